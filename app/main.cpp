// The program's entry: the command line, one program per session, the start-up order,
// then the message loop until the main window closes (its close handler releases the
// sound input, then saves the settings).
#include "Backends.h"
#include "CommandLine.h"
#include "Options.h"
#include "SessionInstance.h"
#include "SettingsFile.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"
#include "XlibTitleRecords.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// How long a start waits for a program that is closing (its release wait included).
constexpr int ClosingProgramWaitMs = 10000;

Language startupLanguage = Language::Catalan;
QtMessageHandler qtHandler = nullptr;

// While the application object is made: Qt ends the program with an abort when it cannot
// open any display. Said plainly instead, in the person's language, with exit code 1.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qtHandler)
            qtHandler(type, context, text);
        return;
    }
    const QString line = QStringLiteral("quilmaro: ") + NoDisplayText(startupLanguage) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the application object: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine =
        ParseCommandLine(arguments, HelpLanguage(SettingsFile::SettingsFilePath()));
    if (commandLine.outcome == CommandLine::Outcome::Exit) {
        std::fputs(commandLine.out.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.error.toLocal8Bit().constData(), stderr);
        return commandLine.exitCode;
    }

    // The capture state starts at its initial values with the program (static
    // initialisation). No application display name: Qt would add it to every title.
    startupLanguage = StartupLanguage(SettingsFile::SettingsFilePath());
    qtHandler = qInstallMessageHandler(NoDisplayHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(qtHandler);

    // Claimed before the settings are read: never two captures, never two writers.
    SessionInstance session;
    if (!session.Claim()) {
        switch (session.HandOver(commandLine.listen)) {
        case SessionInstance::HandOverResult::Done:
            return 0;
        case SessionInstance::HandOverResult::NoAnswer:
            return 1;
        case SessionInstance::HandOverResult::Closing:
            // It saves and lets the sound input go, then ends: we start after it.
            if (!session.ClaimWhenFree(ClosingProgramWaitMs))
                return 1;
            break;
        }
    }

    const Options options;
    const std::unique_ptr<WaveInDriver> waveIn = CreateWaveInDriver(options);
    UnitEntradaDeSo::SetWaveInDriver(waveIn.get());
    // Asked for now, so that the desktop's question comes while whoever started us is here.
    const std::unique_ptr<SessionInput> input = CreateSessionInput(options);

    Program program(*input, FileSettings(SettingsFile::SettingsFilePath()));
    session.SetRequestHandler([&program](bool listen) { program.LaterStart(listen); });
    // From its first moment a close refuses later starts, which then start after it.
    session.SetClosingWith(program.FormPrincipal());
    // The peaks in the title change with every block.
    if (const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>())
        ForgetXlibTitleRecords(program.FormPrincipal(), x11->display());
    const TerminationSignals closeOnSignal([&program] { program.Close(); });
    program.ShowSplash();
    const int exitCode = program.Run(commandLine.listen);
    session.SetRequestHandler({});
    // The settings are saved and the sound input let go: a new start may begin.
    session.Release();
    UnitEntradaDeSo::SetWaveInDriver(nullptr);
    return exitCode;
}
