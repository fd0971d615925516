#include "CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

QString UsageText(const QCommandLineParser& parser, const QString& programName) {
    // Without an application object the parser cannot know the program's name.
    return parser.helpText().replace(QStringLiteral("<executable_name>"), programName);
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Two switches on a stereo sound input become mouse clicks and key strokes."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Start listening once start-up ends, as choosing Run does. If the "
                       "program is already running, make it listen."));
    parser.addOptions({listen, help, version});

    const QString programName =
        arguments.isEmpty() ? QStringLiteral("quilmaro") : QFileInfo(arguments.first()).fileName();
    CommandLine result;
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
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
    if (parser.isSet(help)) {
        result.outcome = CommandLine::Outcome::Exit;
        result.out = UsageText(parser, programName);
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = CommandLine::Outcome::Exit;
        result.out = programName + QLatin1Char(' ') + QStringLiteral(QUILMARO_VERSION) +
                     QLatin1Char('\n');
        return result;
    }
    result.listen = parser.isSet(listen);
    return result;
}
