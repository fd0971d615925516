/*
 * Turns the command line into a CommandLine value and picks the language for text shown before a
 * window exists. ParseCommandLine first drops Qt's own options, then lets QCommandLineParser judge
 * the rest; it prints nothing and ends nothing, but leaves the texts and the exit code in the
 * result for its caller. The language functions look at the settings file first and fall back to
 * the system's languages. No step here needs an application object, so all of it can run before
 * one is made.
 */
#include "CommandLine.h"

#include "IniFile.h"
#include "Settings.h"
#include "SettingsFile.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>

namespace {

// The options every Qt program takes (QGuiApplication, QApplication and the X11
// platform), with or without a second leading dash.
constexpr std::array QtOptionsWithValue = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "geometry",
    "qwindowicon",
    "icon",
    "qwindowtitle",
    "title",
    "session",
    "display",
    "name",
    "style",
    "stylesheet",
    "qmljsdebugger",
    "dialogs",
    "fontengine",
    "visual",
};
// These take no value, so the argument after one is still looked at in its own right.
constexpr std::array QtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

// `arguments` without Qt's own options and their values.
QStringList WithoutQtOptions(const QStringList& arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The first argument is the program's name, which the parser expects in that place and
        // skips.
        if (i == 0 || !argument.startsWith(u'-') || argument == u"--") {
            kept << argument;
            continue;
        }
        // In quilmaro -platform xcb --listen the name becomes platform, which takes xcb away with
        // it and leaves quilmaro --listen. With -platform=xcb the value sits in the same argument
        // and nothing more is skipped. Left in, -platform would be read by the parser as a row of
        // one-letter options.
        QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        const bool inlineValue = equals >= 0;
        if (inlineValue)
            name.truncate(equals);
        const auto is = [&name](const char* option) { return name == QLatin1String(option); };
        if (std::any_of(QtOptionsWithValue.begin(), QtOptionsWithValue.end(), is)) {
            // If the value is missing at the end of the line, this steps past the last index and
            // the loop simply ends.
            if (!inlineValue)
                ++i; // its value
            continue;
        }
        // A flag given a value, such as --sync=1, is kept and so ends up reported as an unknown
        // option.
        if (!inlineValue && std::any_of(QtFlags.begin(), QtFlags.end(), is))
            continue;
        kept << argument;
    }
    return kept;
}

// The texts of a LocalText stand in the order Catalan, Castilian, English.
constexpr LocalText NoDisplay{
    "no hi ha cap pantalla on obrir la finestra: ni DISPLAY ni WAYLAND_DISPLAY no porten a cap "
    "servidor gràfic.",
    "no hay ninguna pantalla donde abrir la ventana: ni DISPLAY ni WAYLAND_DISPLAY llevan a un "
    "servidor gráfico.",
    "there is no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY leads to a "
    "graphical server."};

constexpr LocalText Description{
    "Dos interruptors en una entrada de so estèreo esdevenen clics del ratolí i tecles.\n"
    "També s'accepten les opcions estàndard de Qt (-platform, -display, -session, ...).",
    "Dos pulsadores en una entrada de sonido estéreo se convierten en clics del ratón y "
    "teclas.\nTambién se aceptan las opciones estándar de Qt (-platform, -display, -session, "
    "...).",
    "Two switches on a stereo sound input become mouse clicks and key strokes.\n"
    "Qt's standard options (-platform, -display, -session, ...) are accepted too."};
constexpr LocalText HelpOption{"Mostra aquesta ajuda i surt.", "Muestra esta ayuda y sale.",
                               "Show this help and exit."};
constexpr LocalText VersionOption{"Mostra la versió i surt.", "Muestra la versión y sale.",
                                  "Show the version and exit."};
constexpr LocalText ListenOption{
    "Comença a escoltar en acabar l'arrencada, com en triar Activar. Si el programa ja "
    "s'està executant, el fa escoltar.",
    "Empieza a escuchar al acabar el arranque, como al elegir Activar. Si el programa ya se "
    "está ejecutando, lo hace escuchar.",
    "Start listening once start-up ends, as choosing Run does. If the program is already "
    "running, make it listen."};

QString UsageText(const QCommandLineParser& parser, const QString& programName) {
    // Without an application object the parser cannot know the program's name.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), programName);
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments, Language language) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Description.In(language));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  HelpOption.In(language));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     VersionOption.In(language));
    const QCommandLineOption listen(QStringLiteral("listen"), ListenOption.In(language));
    // The help text lists the options in the order they are added.
    parser.addOptions({listen, help, version});

    // /usr/bin/quilmaro gives quilmaro, the name used in the usage, error and version texts.
    const QString programName =
        arguments.isEmpty() ? QStringLiteral("quilmaro") : QFileInfo(arguments.first()).fileName();
    CommandLine result;
    // parse() only reports, where process() would print and end the program itself. The parser
    // accepts stray arguments without an error, hence the second test; when there is one, it is
    // named in place of errorText().
    if (!parser.parse(WithoutQtOptions(arguments)) || !parser.positionalArguments().isEmpty()) {
        const QString reason = parser.positionalArguments().isEmpty()
                                   ? parser.errorText()
                                   : QStringLiteral("Unexpected argument '%1'.")
                                         .arg(parser.positionalArguments().first());
        result.outcome = CommandLine::Outcome::Exit;
        result.exitCode = 2;
        result.error = programName + QStringLiteral(": ") + reason + QLatin1Char('\n') +
                       UsageText(parser, programName);
        return result;
    }
    // Help wins when --version is given too. Both leave the exit code at 0 and `listen` false,
    // even with --listen on the line.
    if (parser.isSet(help)) {
        result.outcome = CommandLine::Outcome::Exit;
        result.out = UsageText(parser, programName);
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CommandLine::Outcome::Exit;
        // QUILMARO_VERSION has to be defined as a string literal, since QStringLiteral takes
        // nothing else.
        result.out = programName + QLatin1Char(' ') + QStringLiteral(QUILMARO_VERSION) +
                     QLatin1Char('\n');
        return result;
    }
    result.listen = parser.isSet(listen);
    return result;
}

Language StartupLanguage(const std::filesystem::path& settingsFile) {
    const std::string content = IniFile::ReadFile(settingsFile).content;
    if (const auto language =
            IniFile::FindValue(content, SettingsFile::Section, SettingsFile::KeyLanguage)) {
        if (language->text == SettingsFile::Castella)
            return Language::Castilian;
        if (language->text == SettingsFile::English)
            return Language::English;
        // Any other stored value, even an unknown one, counts as Catalan; the system's languages
        // are asked only when the key is not found.
        return Language::Catalan;
    }
    return LanguageOfLocale(QLocale::system().uiLanguages());
}

Language HelpLanguage(const std::filesystem::path& settingsFile) {
    std::error_code error;
    // A file that exists but names no language also goes this way, and so gets its answer from
    // LanguageOfLocale, not from the loop below. With `error` passed, a failed check counts as no
    // file instead of throwing.
    if (std::filesystem::exists(settingsFile, error))
        return StartupLanguage(settingsFile);
    // No choice made yet: the system's language where the program speaks it, else
    // English, the language of command lines.
    for (const QString& tag : QLocale::system().uiLanguages()) {
        // The list runs from the most preferred language down and the first match wins, so fr-FR
        // followed by es-ES gives Castilian.
        if (tag.startsWith(QLatin1String("ca")))
            return Language::Catalan;
        if (tag.startsWith(QLatin1String("es")))
            return Language::Castilian;
        if (tag.startsWith(QLatin1String("en")))
            return Language::English;
    }
    return Language::English;
}

QString NoDisplayText(Language language) {
    return NoDisplay.In(language);
}
