// The program's entry: the command line, one program per session, the start-up order,
// then the message loop until the main window closes (its close handler releases the
// sound input, then saves the settings).
#include "CommandLine.h"
#include "GnomeRemoteDesktop.h"
#include "Options.h"
#include "PulseWaveIn.h"
#include "SessionInstance.h"
#include "SettingsFile.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"
#include "WaylandSyntheticInput.h"
#include "X11SyntheticInput.h"
#include "XlibTitleRecords.h"

#include <QApplication>

#include <cstdio>

namespace {

// On Wayland only the desktop's remote-desktop service reaches every application: the
// portal, or GNOME's own interface when the person chose it. XTest on X11.
std::unique_ptr<SyntheticInput> CreateSessionInput() {
    if (!IsWaylandSession())
        return CreateX11SyntheticInput();
    const bool gnome = Options().Flag(QString::fromLatin1(GnomeRemoteDesktopKey));
    return std::make_unique<WaylandSyntheticInput>(
        gnome ? WaylandSyntheticInput::Service::GnomeCompositor
              : WaylandSyntheticInput::Service::Portal);
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the application object: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(arguments);
    if (commandLine.outcome == CommandLine::Outcome::Exit) {
        std::fputs(commandLine.out.toLocal8Bit().constData(), stdout);
        std::fputs(commandLine.error.toLocal8Bit().constData(), stderr);
        return commandLine.exitCode;
    }

    // The capture state starts at its initial values with the program (static
    // initialisation). No application display name: Qt would add it to every title.
    QApplication application(argc, argv);

    // Claimed before the settings are read: never two captures, never two writers.
    SessionInstance session;
    if (!session.Claim())
        return session.HandOver(commandLine.listen) ? 0 : 1;

    PulseWaveInDriver waveIn;
    UnitEntradaDeSo::SetWaveInDriver(&waveIn);
    InstallOpenErrorBox();
    // Asked for now, so that the desktop's question comes while whoever started us is here.
    const std::unique_ptr<SyntheticInput> input = CreateSessionInput();

    Program program(*input, FileSettings(SettingsFile::SettingsFilePath()));
    session.SetRequestHandler([&program](bool listen) { program.LaterStart(listen); });
    // The peaks in the title change with every block.
    if (const auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>())
        ForgetXlibTitleRecords(program.FormPrincipal(), x11->display());
    const TerminationSignals closeOnSignal([&program] { program.Close(); });
    program.ShowSplash();
    const int exitCode = program.Run(commandLine.listen);
    session.SetRequestHandler({});
    UnitEntradaDeSo::SetWaveInDriver(nullptr);
    return exitCode;
}
