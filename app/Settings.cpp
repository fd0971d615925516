#include "Settings.h"

#include "IniFile.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include <string>
#include <system_error>
#include <vector>

Q_LOGGING_CATEGORY(lcSettings, "quilmaro.settings", QtInfoMsg)

void InstallSettingsLog() {
    IniFile::SetFailureReporter(
        [](const std::string& line) { qCWarning(lcSettings).noquote() << QString::fromStdString(line); });
}

namespace {

using namespace SettingsFile;

void ApplyChannel(TFormPrincipal& form, ChannelSide side, const IniFile::Value& value) {
    const std::optional<ChannelChoice> choice = DecodeChannel(value);
    if (!choice)
        return;
    // The button group is exclusive: checking one unchecks the channel's previous one.
    form.RadioButtonFor(side, choice->action)->setChecked(true);
    if (choice->action != ChannelAction::Character)
        return;
    // The field takes one typed character, but a loaded text stays whole: its limit
    // grows to the loaded length, since Qt would otherwise cut the text to the limit.
    QLineEdit* edit = form.CharacterEditFor(side);
    const QString text = QString::fromStdString(choice->text);
    if (edit->maxLength() < text.size())
        edit->setMaxLength(static_cast<int>(text.size()));
    edit->setText(text);
}

std::string ChannelValue(const TFormPrincipal& form, ChannelSide side) {
    return EncodeChannel(form.SelectedAction(side),
                         form.CharacterEditFor(side)->text().toStdString());
}

} // namespace

void LoadSettings(TFormPrincipal& form, const std::filesystem::path& file) {
    // Read once; a file that cannot be read is as good as an empty one.
    const std::string content = IniFile::ReadFile(file).content;
    const auto read = [&](std::string_view key, std::string_view fallback) {
        return IniFile::FindValue(content, Section, key)
            .value_or(IniFile::Value{std::string(fallback), false});
    };

    ApplyChannel(form, ChannelSide::Left, read(KeyLeft, "0"));
    ApplyChannel(form, ChannelSide::Right, read(KeyRight, "0"));

    // Whole-text, case-sensitive comparisons; anything else keeps what is in force.
    const std::string language = read(KeyLanguage, Catala).text;
    if (language == Castella)
        form.MenuCastellanoClick();
    else if (language == English)
        form.MenuEnglishClick();

    // The check marks are set directly; the items' click handlers do not run.
    if (read(KeySwap, No).text == Yes)
        form.MenuIntercanviarclicks->setChecked(true);
    if (read(KeyMinimise, No).text == Yes)
        form.MenuAlActivarMinimitzar->setChecked(true);
}

bool SaveSettings(const TFormPrincipal& form, const std::filesystem::path& file) {
    std::string_view language = Catala;
    if (form.MenuCatala->isChecked())
        language = Catala;
    else if (form.MenuCastellano->isChecked())
        language = Castella;
    else if (form.MenuEnglish->isChecked())
        language = English;
    const std::string left = ChannelValue(form, ChannelSide::Left);
    const std::string right = ChannelValue(form, ChannelSide::Right);

    const std::vector<IniFile::Entry> entries = {
        {KeyLanguage, language},
        {KeySwap, form.MenuIntercanviarclicks->isChecked() ? Yes : No},
        {KeyMinimise, form.MenuAlActivarMinimitzar->isChecked() ? Yes : No},
        {KeyLeft, left},
        {KeyRight, right},
    };
    if (file.has_parent_path()) {
        std::error_code ignored; // a failure here shows up as the write's own failure
        if (std::filesystem::create_directories(file.parent_path(), ignored))
            std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all,
                                         ignored);
    }
    return IniFile::WriteEntries(file, Section, entries);
}

Language LanguageOfLocale(const QStringList& uiLanguages) {
    for (const QString& tag : uiLanguages) {
        const QString language = tag.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (language == u"ca")
            return Language::Catalan;
        if (language == u"es")
            return Language::Castilian;
        if (language == u"en")
            return Language::English;
    }
    return Language::Catalan;
}

void ApplySystemLanguage(TFormPrincipal& form) {
    switch (LanguageOfLocale(QLocale::system().uiLanguages())) {
    case Language::Catalan:
        form.MenuCatalaClick();
        break;
    case Language::Castilian:
        form.MenuCastellanoClick();
        break;
    case Language::English:
        form.MenuEnglishClick();
        break;
    }
}
