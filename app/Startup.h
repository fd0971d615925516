#pragma once

#include "Options.h"

#include <filesystem>
#include <functional>
#include <memory>

class SessionInput;
class TAboutBox;
class TFormOsciloscopi;
class TFormPrincipal;

// Where the settings come from at start-up and go to at close: the settings file in the
// program; tests wrap it to watch the order.
struct SettingsStore {
    std::function<void(TFormPrincipal&)> load;
    std::function<void(const TFormPrincipal&)> save;
};
SettingsStore FileSettings(std::filesystem::path file);

// The splash: the about box, 28 pixels shorter and without its OK button, shown alone
// and raised for 1500 ms with its slideshow stopped; then put back as it was.
inline constexpr int SplashMilliseconds = 1500;
inline constexpr int SplashShortening = 28;
void ShowSplash(TAboutBox& aboutBox);

// The program's three windows, created once each and kept until the program ends.
// Needs a QApplication, a wave-input driver installed in UnitEntradaDeSo, and `input`
// living longer than the Program.
class Program {
public:
    // Creates the main window, the about box and the oscilloscope window in that order,
    // wires them (closing the main window saves the settings), applies the Catalan texts,
    // then loads the settings. The program's own options come from `optionsFile`.
    Program(SessionInput& input, SettingsStore settings,
            const std::filesystem::path& optionsFile = OptionsFilePath());
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void ShowSplash();
    // Shows the main window and runs the message loop until the main window has been
    // closed; returns the loop's exit code (0). Returns 0 at once after Close. With
    // `listen` (or a later start's request during start-up), listening starts as soon as
    // the loop runs, exactly as choosing Run does.
    int Run(bool listen = false);
    // Starts listening as choosing Run does, unless already listening or opening to; ends
    // a pause.
    void Listen();
    // Another start of the program in this session: the main window comes forward and,
    // with `listen`, listening starts if it was stopped.
    void LaterStart(bool listen);
    // Ends the program as closing the main window does, also before the loop runs (a
    // termination signal during the splash): open boxes are closed, then the main window,
    // whose close handler releases the sound input and saves the settings.
    void Close();

    TFormPrincipal& FormPrincipal() { return *formPrincipal_; }
    TAboutBox& AboutBox() { return *aboutBox_; }
    TFormOsciloscopi& FormOsciloscopi() { return *formOsciloscopi_; }
    Options& ProgramOptions() { return options_; }

private:
    SettingsStore settings_;
    Options options_;
    std::unique_ptr<TFormPrincipal> formPrincipal_;
    std::unique_ptr<TAboutBox> aboutBox_;
    std::unique_ptr<TFormOsciloscopi> formOsciloscopi_;
    bool closed_ = false;
    bool startedUp_ = false;
    bool listenRequested_ = false;
};
