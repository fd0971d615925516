#include "Startup.h"

#include "FastResponse.h"
#include "GnomeRemoteDesktop.h"
#include "InputChoice.h"
#include "PauseGestureItem.h"
#include "Scanning.h"
#include "Settings.h"
#include "StartWithSessionItem.h"
#include "SwitchesItem.h"
#include "TrayIcon.h"
#include "UnitEntradaDeSo.h"
#include "UnitOsciloscopi.h"
#include "UnitPrincipal.h"
#include "Unitabout.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <system_error>
#include <utility>

SettingsStore FileSettings(std::filesystem::path file) {
    return {[file](TFormPrincipal& form) {
                // A first start speaks the system's language; a file always wins. A file
                // that cannot even be looked at gives the defaults, and says why.
                std::error_code error;
                const bool firstStart = !std::filesystem::exists(file, error) && !error;
                if (error)
                    qCWarning(lcSettings).noquote()
                        << "settings file" << QString::fromStdString(file.string())
                        << QStringLiteral("cannot be looked at (%1): the defaults hold")
                               .arg(QString::fromStdString(error.message()));
                LoadSettings(form, file);
                if (firstStart)
                    ApplySystemLanguage(form);
            },
            [file](const TFormPrincipal& form) { SaveSettings(form, file); }};
}

void ShowSplash(TAboutBox& aboutBox) {
    // The frame adds the same amount to the outer height before and after, so shortening
    // the inner height by 28 pixels shortens the outer height by 28 too. The box may be
    // of fixed size, so its lower limit makes way for the splash height and is put back.
    const int height = aboutBox.height();
    const int minimumHeight = aboutBox.minimumHeight();
    aboutBox.OKButton->hide();
    aboutBox.setMinimumHeight(std::min(minimumHeight, height - SplashShortening));
    aboutBox.resize(aboutBox.width(), height - SplashShortening);
    aboutBox.show(); // not modal; its show handler starts the slideshow
    aboutBox.raise();
    aboutBox.activateWindow();
    aboutBox.Timer1->stop(); // the pictures stay still during the splash
    UnitEntradaDeSo::WaitProcessingMessages(SplashMilliseconds);
    aboutBox.hide();
    aboutBox.resize(aboutBox.width(), height);
    aboutBox.setMinimumHeight(minimumHeight);
    aboutBox.OKButton->show();
}

Program::Program(SessionInput& input, SettingsStore settings,
                 const std::filesystem::path& optionsFile)
    : settings_(std::move(settings)), options_(optionsFile) {
    InstallSettingsLog();
    formPrincipal_ = std::make_unique<TFormPrincipal>(input);
    aboutBox_ = std::make_unique<TAboutBox>();
    formOsciloscopi_ = std::make_unique<TFormOsciloscopi>();
    // Only the main window's close ends the program.
    aboutBox_->setAttribute(Qt::WA_QuitOnClose, false);
    formOsciloscopi_->setAttribute(Qt::WA_QuitOnClose, false);

    formPrincipal_->SetOscilloscope(formOsciloscopi_.get());
    formPrincipal_->SetAboutBox(aboutBox_.get());
    const auto save = [this] {
        if (settings_.save)
            settings_.save(*formPrincipal_);
    };
    // Run by the main window's close handler after the sound input has been released.
    formPrincipal_->SetCloseHook(save);

    formPrincipal_->MenuCatalaClick();
    if (settings_.load)
        settings_.load(*formPrincipal_);
    // Saved as soon as chosen: a lost display or a power cut ends the program without
    // its close handler.
    QObject::connect(formPrincipal_.get(), &TFormPrincipal::ChoiceChanged, formPrincipal_.get(),
                     save);

    // The program's own Options items follow here, each wired by its feature, in the
    // order they appear in the menu.
    AddFastResponseItem(*formPrincipal_, options_);
    AddSwitchesItem(*formPrincipal_, options_);
    AddScanning(*formPrincipal_, options_);
    AddStartWithSessionItem(*formPrincipal_);
    AddPauseGestureItem(*formPrincipal_, options_);
    new TTrayIcon(*formPrincipal_); // owned by the main window
    AddGnomeRemoteDesktopItem(*formPrincipal_, options_);
    AddInputChooser(*formPrincipal_, options_);
}

Program::~Program() {
    // The main window knows the other two: it goes last.
    formOsciloscopi_.reset();
    aboutBox_.reset();
    formPrincipal_.reset();
}

void Program::ShowSplash() { ::ShowSplash(*aboutBox_); }

int Program::Run(bool listen) {
    if (closed_)
        return 0;
    startedUp_ = true;
    formPrincipal_->show();
    if (listen || listenRequested_)
        QTimer::singleShot(0, formPrincipal_.get(), [this] { Listen(); });
    return QApplication::exec();
}

void Program::Listen() {
    if (closed_)
        return;
    // Listening, or opening to listen, already: a second open would be one too many.
    if (formPrincipal_->Listening().IsStopped())
        formPrincipal_->ListenWhenReady();
    else if (formPrincipal_->Listening().Paused())
        formPrincipal_->Listening().SetPaused(false); // asked to listen: a pause ends
}

void Program::LaterStart(bool listen) {
    if (closed_)
        return;
    if (!startedUp_) {
        // Start-up shows the window anyway; the listening waits for its end.
        listenRequested_ = listenRequested_ || listen;
        return;
    }
    // Forward first: listening may minimise the program, as choosing Run does.
    TFormPrincipal& form = *formPrincipal_;
    form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    form.show();
    form.raise();
    form.activateWindow();
    if (listen)
        Listen();
}

void Program::Close() {
    closed_ = true;
    // Modal boxes first, then every visible window; the main window may not be shown
    // yet, and its close handler must run all the same.
    QApplication::closeAllWindows();
    formPrincipal_->close();
}
