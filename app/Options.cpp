#include "Options.h"

#include "IniFile.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <QAction>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace {

constexpr std::string_view Section = "General";
// Source names and key sequences run longer than the settings file's values.
constexpr std::size_t MaxOptionCharacters = 1024;

// Each odd value is told once a run, however many readers the file has.
QStringList toldBadFlags;

QString PathText(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// How a value is written so that it reads back whole: blanks at either end or enclosing
// quotes would otherwise be taken away by the reader.
std::string Stored(const std::string& value) {
    const bool blankEnd =
        !value.empty() && (IniFile::IsBlank(value.front()) || IniFile::IsBlank(value.back()));
    const bool quotedLook = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return blankEnd || quotedLook ? '"' + value + '"' : value;
}

// The key's value in [General], or among the lines before any group, which Qt's own
// reader of this format took as [General] too.
std::optional<IniFile::Value> Find(const std::string& content, const QString& key,
                                   std::size_t maxCharacters) {
    const std::string name = key.toStdString();
    if (auto value = IniFile::FindValue(content, Section, name, maxCharacters))
        return value;
    std::size_t head = 0;
    while (head < content.size()) {
        const std::size_t start = content.find_first_not_of(" \t", head);
        if (start != std::string::npos && content[start] == '[')
            break;
        const std::size_t end = content.find('\n', head);
        head = end == std::string::npos ? content.size() : end + 1;
    }
    return IniFile::FindValue("[General]\n" + content.substr(0, head), Section, name,
                              maxCharacters);
}

} // namespace

std::filesystem::path OptionsFilePath() {
    return SettingsFile::ConfigDirectory() / "quilmaro" / "quilmaro.conf";
}

Options::Options(const std::filesystem::path& file) : file_(file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file_, error);
    if (!error && size > MaxOptionsFileBytes) {
        writable_ = false;
        qCWarning(lcSettings).noquote() << "options file" << PathText(file_) << "is" << size
                                        << "bytes, over the" << MaxOptionsFileBytes
                                        << "a program's options take: not read, the defaults hold, "
                                           "and changes are not saved to it";
        return;
    }
    const IniFile::FileText text = IniFile::ReadFile(file_);
    if (text.error == 0) {
        content_ = text.content;
    } else if (text.error != ENOENT) {
        writable_ = false;
        qCWarning(lcSettings).noquote()
            << "options file" << PathText(file_)
            << QStringLiteral(
                   "cannot be read (%1): the defaults hold, and changes are not saved to it")
                   .arg(QString::fromLocal8Bit(std::strerror(text.error)));
    }
}

bool Options::Flag(const QString& key, bool fallback) const {
    const auto value = Find(content_, key, IniFile::MaxValueCharacters);
    if (!value)
        return fallback;
    const QString text = QString::fromStdString(value->text);
    if (IsTrueOptionValue(text))
        return true;
    const bool plainFalse = IsFalseOptionValue(text);
    const QString told = PathText(file_) + u'\n' + key + u'=' + text;
    if (!plainFalse && !toldBadFlags.contains(told)) {
        toldBadFlags.append(told);
        qCWarning(lcSettings).noquote() << "option" << key << "has the value" << text
                                        << "(not true, 1, yes or on): taken as off";
    }
    return false;
}

void Options::SetFlag(const QString& key, bool on) {
    Set(key, on ? "true" : "false");
}

QString Options::Text(const QString& key, const QString& fallback) const {
    const auto value = Find(content_, key, MaxOptionCharacters);
    return value ? QString::fromStdString(value->text) : fallback;
}

void Options::SetText(const QString& key, const QString& text) {
    // One line each: line ends would split the value.
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    Set(key, line.toStdString());
}

void Options::Set(const QString& key, const std::string& value) {
    const std::string name = key.toStdString();
    const std::string stored = Stored(value);
    const IniFile::Entry entry{name, stored};
    // This run goes on with the choice, saved or not.
    content_ = IniFile::UpdateContent(content_, Section, {&entry, 1});
    if (!writable_) {
        qCWarning(lcSettings).noquote() << "option" << key << "not saved: the options file"
                                        << PathText(file_) << "is left alone";
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // IniFile reports its own failure in the log, with the reason.
    if (IniFile::WriteEntries(file_, Section, {&entry, 1}))
        qCDebug(lcSettings).noquote() << "option" << key << "saved to" << PathText(file_);
}

void BindOptionFlag(QAction& item, Options& options, const QString& key, bool fallback) {
    item.setCheckable(true);
    item.setChecked(options.Flag(key, fallback));
    QObject::connect(&item, &QAction::toggled, &item,
                     [&options, key](bool on) { options.SetFlag(key, on); });
}
