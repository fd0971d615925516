/*
 * Turns starting at login on and off through one desktop entry file, and tells whether the desktop
 * would act on it. ReadAutostartState, EnableAutostart and DisableAutostart each begin with Read,
 * which loads the file, splits its Exec value into arguments and decides whether the entry is the
 * program's own; nothing is kept between calls. Enabling writes a whole entry when there is none
 * and otherwise changes single keys, while disabling removes the file or hides the entry.
 * DesktopExecArgument and DesktopExecArguments must stay each other's inverse, since an Exec line
 * is read with one and written back with the other.
 */
#include "Autostart.h"

#include "IniFile.h"
#include "SessionInstance.h"
#include "SettingsFile.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::string_view Group = "Desktop Entry";
// Serves both as the file name that marks an argument as the program and as the name looked for on
// PATH, so it has to match the installed executable.
constexpr std::string_view ProgramName = "quilmaro";
const QString Listen = QStringLiteral("--listen");
// Exec lines with a caregiver's environment run long.
constexpr std::size_t LongestValue = 4096;

QString PathText(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

std::optional<QString> ValueOf(const std::string& content, std::string_view key) {
    const auto value = IniFile::FindValue(content, Group, key, LongestValue);
    if (!value)
        return std::nullopt;
    // The reader takes enclosing quotes away; in Exec they are the desktop's quoting.
    const QString text = QString::fromStdString(value->text);
    // Without the quotes put back, Exec="/opt/my apps/quilmaro" would split at the space into two
    // arguments.
    return value->quoted ? u'"' + text + u'"' : text;
}

// The key's string escapes (\s \n \t \r \\) undone.
QString Unescaped(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Taking the next character along with the backslash keeps \\s a backslash and an s, not a
        // backslash and a space. An unknown pair such as \$ stays whole, so DesktopExecArguments
        // can still undo it as part of the quoting.
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else
            out += QStringLiteral("\\") + next;
    }
    return out;
}

// Compares the file name alone, so quilmaro and /opt/x/quilmaro both match while quilmaro.sh does
// not.
bool IsProgramArgument(const QString& argument) {
    return QFileInfo(argument).fileName() == QLatin1String(ProgramName.data(), ProgramName.size());
}

// Why the desktop cannot run `program` (empty when it can).
QString WhyNotRunnable(const QString& program) {
    if (program.isEmpty())
        return QStringLiteral("the program it runs is empty (the program was removed?)");
    // A bare name is looked up on PATH; anything with a slash must be absolute, so bin/quilmaro is
    // refused whatever the current folder.
    if (!program.contains(u'/'))
        return QStandardPaths::findExecutable(program).isEmpty()
                   ? QStringLiteral("the program %1 is not on PATH").arg(program)
                   : QString();
    if (!program.startsWith(u'/'))
        return QStringLiteral("the program path %1 is not absolute").arg(program);
    if (::access(program.toLocal8Bit().constData(), X_OK) != 0)
        return QStringLiteral("the program %1 is not there or cannot be run (%2)")
            .arg(program, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// What Read found. With `error` set the rest keeps its defaults, so `ours` is false for a file
// that could not be read and callers have to test `error` first.
struct EntryFile {
    std::string content;
    int error = 0;
    QString exec;     // as it stands in the file
    QStringList args; // what it runs
    // True for a missing or empty Exec too, which splits into no arguments, so `args` needs its
    // own test for emptiness.
    bool parsed = false;
    bool ours = false; // the program's own entry (whoever wrote it)
};

EntryFile Read(const std::filesystem::path& file) {
    EntryFile entry;
    const IniFile::FileText text = IniFile::ReadFile(file);
    entry.error = text.error;
    if (text.error != 0)
        return entry;
    entry.content = text.content;
    entry.exec = ValueOf(entry.content, "Exec").value_or(QString());
    if (const auto args = DesktopExecArguments(entry.exec)) {
        entry.args = *args;
        entry.parsed = true;
    }
    // Either sign is enough. The name still marks the entry when its Exec is broken, and the
    // argument test finds the program behind a wrapper, as in env LANG=ca quilmaro --listen, even
    // under a changed Name.
    const bool named = ValueOf(entry.content, "Name") == QStringLiteral("Quilmaro");
    entry.ours = named || std::any_of(entry.args.begin(), entry.args.end(), IsProgramArgument);
    return entry;
}

// Where the program stands among the entry's arguments.
qsizetype ProgramIndex(const QStringList& args) {
    for (qsizetype i = 0; i < args.size(); ++i)
        if (IsProgramArgument(args[i]))
            return i;
    return 0;
}

QString ExecOf(const QStringList& args) {
    QStringList quoted;
    for (const QString& arg : args)
        quoted << DesktopExecArgument(arg);
    return quoted.join(u' ');
}

bool Write(const std::filesystem::path& file,
           const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<IniFile::Entry> entries;
    for (const auto& [key, value] : changes)
        entries.push_back({key, value});
    return IniFile::WriteEntries(file, Group, entries);
}

} // namespace

std::filesystem::path AutostartEntryPath() {
    return SettingsFile::ConfigDirectory() / "autostart" / "quilmaro.desktop";
}

// Adds two layers, the quoting first and the key's escapes last; DesktopExecArguments takes them
// off in the reverse order. For a$b the quoting gives "a\$b", and the escapes make that "a\\$b" in
// the file.
QString DesktopExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument needs the quotes, or it would vanish between the spaces.
    bool quote = argument.isEmpty();
    QString quoted;
    for (const QChar c : argument) {
        if (reserved.contains(c))
            quote = true;
        // These four take a backslash inside quotes. All of them are in `reserved` as well, so the
        // added backslash is never left without its quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    QString exec = quote ? u'"' + quoted + u'"' : argument;
    exec.replace(u'%', QStringLiteral("%%"));
    // The key's value is a string: its own escapes come on top of the quoting.
    exec.replace(u'\\', QStringLiteral("\\\\"));
    // Only after the backslashes are doubled: done earlier, the backslash of \n would be doubled
    // too and read back as a backslash and an n.
    exec.replace(u'\n', QStringLiteral("\\n"));
    exec.replace(u'\t', QStringLiteral("\\t"));
    return exec;
}

std::optional<QStringList> DesktopExecArguments(const QString& exec) {
    const QString line = Unescaped(exec);
    QStringList args;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a backslash disappears only before a character it can escape; before
            // any other it stays. Outside quotes it is an ordinary character.
            if (c == u'\\' && i + 1 < line.size() && QStringLiteral("\"`$\\").contains(line[i + 1]))
                current += line[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                args << current;
            current.clear();
            inArgument = false;
        } else {
            // An opening quote sets this as well, so "" yields an empty argument, and a"b c"d
            // yields the single argument ab cd.
            inArgument = true;
            if (c == u'"')
                quoted = true;
            else
                current += c;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        args << current;
    QStringList result;
    for (QString arg : args) {
        static const QStringList fieldCodes = {"%f", "%F", "%u", "%U", "%i", "%c", "%k"};
        // Tested while the percents are still doubled: %%f is not a field code here and becomes
        // the plain text %f, which would be dropped if the order were turned round.
        if (fieldCodes.contains(arg))
            continue;
        result << arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return result;
}

// DisableAutostart compares the file with this text byte for byte, so after a change here an entry
// written with the former wording counts as edited and is hidden instead of removed.
QString AutostartEntry(const QString& programPath) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quilmaro\n"
                          "Comment=Work the computer with two switches on a stereo microphone input\n"
                          "Comment[ca]=Fer anar l'ordinador amb dos interruptors a una entrada de micròfon estèreo\n"
                          "Comment[es]=Manejar el ordenador con dos pulsadores en una entrada de micrófono estéreo\n"
                          "Exec=%1 --listen\n"
                          "Icon=quilmaro\n"
                          "Terminal=false\n")
        .arg(DesktopExecArgument(programPath));
}

std::optional<QString> AutostartProgram(const QString& programPath) {
    if (!programPath.contains(u'%'))
        return programPath;
    const QString name = QString::fromLatin1(ProgramName.data(), ProgramName.size());
    if (!QStandardPaths::findExecutable(name).isEmpty())
        return name;
    return std::nullopt;
}

AutostartState ReadAutostartState(const std::filesystem::path& file) {
    const EntryFile entry = Read(file);
    // Only a missing file is off without a reason; each later exit that says off gives one.
    if (entry.error == ENOENT)
        return {};
    if (entry.error != 0)
        return {false,
                QStringLiteral("%1 cannot be read: %2")
                    .arg(PathText(file), QString::fromLocal8Bit(std::strerror(entry.error)))};
    if (!entry.ours)
        return {false, QStringLiteral("%1 runs another program").arg(PathText(file))};
    if (ValueOf(entry.content, "Hidden") == QStringLiteral("true"))
        return {false, QStringLiteral("%1 is hidden (Hidden=true)").arg(PathText(file))};
    if (ValueOf(entry.content, "X-GNOME-Autostart-enabled") == QStringLiteral("false"))
        return {false, QStringLiteral("%1 is turned off (X-GNOME-Autostart-enabled=false)")
                           .arg(PathText(file))};
    if (!entry.parsed || entry.args.isEmpty())
        return {false, QStringLiteral("%1 has no Exec line a desktop can run").arg(PathText(file))};
    // Looked for in the line itself, since `args` has its percents halved already:
    // /opt/50%/quilmaro stands in the file as /opt/50%%/quilmaro.
    if (Unescaped(entry.exec).contains(QStringLiteral("%%")))
        return {
            false,
            QStringLiteral("%1 runs a path with a '%', which desktops refuse").arg(PathText(file))};
    if (const QString why = WhyNotRunnable(entry.args.first()); !why.isEmpty())
        return {false, QStringLiteral("%1: %2").arg(PathText(file), why)};
    // Desktops skip an entry whose TryExec cannot be run, however good its Exec is.
    if (const auto tryExec = ValueOf(entry.content, "TryExec")) {
        if (const QString why = WhyNotRunnable(*tryExec); !why.isEmpty())
            return {false, QStringLiteral("%1 (TryExec): %2").arg(PathText(file), why)};
    }
    return {true, {}};
}

bool EnableAutostart(const QString& programPath, const std::filesystem::path& file) {
    // Settled before the file is read, so when no usable name is found an existing entry stays as
    // it was.
    const std::optional<QString> program = AutostartProgram(programPath);
    if (!program) {
        qCWarning(lcSession).noquote()
            << "cannot start with the session: desktops refuse the '%' in" << programPath << "and"
            << ProgramName.data() << "is not on PATH";
        return false;
    }
    const EntryFile entry = Read(file);
    // Also when something else stands where the folder should be.
    if (entry.error == ENOENT || entry.error == ENOTDIR) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            qCWarning(lcSession).noquote()
                << "cannot start with the session: cannot make the folder"
                << PathText(file.parent_path())
                << QStringLiteral("(%1)").arg(QString::fromStdString(error.message()));
            return false;
        }
        // An empty answer means success; otherwise it is the reason for the failure.
        const std::string failure =
            IniFile::ReplaceFile(file, AutostartEntry(*program).toStdString());
        if (!failure.empty())
            qCWarning(lcSession).noquote()
                << "cannot start with the session: cannot write" << PathText(file)
                << QStringLiteral("(%1)").arg(QString::fromStdString(failure));
        return failure.empty();
    }
    if (entry.error != 0) {
        qCWarning(lcSession).noquote()
            << "cannot start with the session:" << PathText(file)
            << QStringLiteral("cannot be read (%1)")
                   .arg(QString::fromLocal8Bit(std::strerror(entry.error)));
        return false;
    }
    if (!entry.ours) {
        qCWarning(lcSession).noquote() << "cannot start with the session:" << PathText(file)
                                       << "is another program's entry, left alone";
        return false;
    }
    std::vector<std::pair<std::string, std::string>> changes;
    // The two switches are written only where they stand in the way; absent or harmless ones are
    // not added.
    if (ValueOf(entry.content, "Hidden") == QStringLiteral("true"))
        changes.emplace_back("Hidden", "false");
    if (ValueOf(entry.content, "X-GNOME-Autostart-enabled") == QStringLiteral("false"))
        changes.emplace_back("X-GNOME-Autostart-enabled", "true");
    // A broken or empty Exec has nothing to keep and is rebuilt from the program alone; otherwise
    // wrappers and extra arguments stay.
    QStringList args = entry.parsed ? entry.args : QStringList();
    if (args.isEmpty())
        args << *program;
    const qsizetype at = ProgramIndex(args);
    // The program is replaced only when it cannot be run or the line holds a doubled percent; a
    // path that works stays as someone wrote it.
    if (!WhyNotRunnable(args[at]).isEmpty() || Unescaped(entry.exec).contains(QStringLiteral("%%")))
        args[at] = *program;
    // Right behind the program, so that a wrapper does not take the option for its own: env A=1
    // quilmaro -style fusion becomes env A=1 quilmaro --listen -style fusion.
    if (!args.contains(Listen))
        args.insert(at + 1, Listen);
    const QString exec = ExecOf(args);
    // Compared as text, so an equivalent line in another spelling is written anew. With no change
    // at all the file is not touched and the call succeeds.
    if (!entry.parsed || exec != entry.exec)
        changes.emplace_back("Exec", exec.toStdString());
    return changes.empty() || Write(file, changes);
}

bool DisableAutostart(const std::filesystem::path& file) {
    const EntryFile entry = Read(file);
    if (entry.error == ENOENT)
        return true;
    if (entry.error != 0 || !entry.ours) {
        qCInfo(lcSession).noquote() << PathText(file) << "is not the program's entry: left alone";
        // Another program's entry is no failure, as there is nothing to stop; an unreadable file
        // is one, as it may still start the program.
        return entry.error == 0;
    }
    // Untouched since the program wrote it: removed, as it came.
    if (entry.parsed && entry.args.size() == 2 && entry.args[1] == Listen &&
        entry.content == AutostartEntry(entry.args[0]).toStdString()) {
        // The comparison used the program named in the entry, not the running one's path, so an
        // entry for a copy in another folder is removed too.
        std::error_code error;
        std::filesystem::remove(file, error);
        if (error)
            qCWarning(lcSession).noquote()
                << "cannot remove" << PathText(file)
                << QStringLiteral("(%1)").arg(QString::fromStdString(error.message()));
        return !error;
    }
    // Someone's edits stay; the desktop skips a hidden entry.
    return Write(file, {{"Hidden", "true"}});
}
