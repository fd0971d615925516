// The program's entry: the start-up order, then the message loop until the main window
// closes (its close handler releases the sound input, then saves the settings).
#include "PulseWaveIn.h"
#include "SettingsFile.h"
#include "Startup.h"
#include "TerminationSignals.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"
#include "X11SyntheticInput.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The capture state starts at its initial values with the program (static
    // initialisation). No application display name: Qt would add it to every title.
    QApplication application(argc, argv);

    PulseWaveInDriver waveIn;
    UnitEntradaDeSo::SetWaveInDriver(&waveIn);
    InstallOpenErrorBox();
    const std::unique_ptr<SyntheticInput> input = CreateX11SyntheticInput();

    Program program(*input, FileSettings(SettingsFile::SettingsFilePath()));
    const TerminationSignals closeOnSignal([&program] { program.Close(); });
    program.ShowSplash();
    const int exitCode = program.Run();
    UnitEntradaDeSo::SetWaveInDriver(nullptr);
    return exitCode;
}
