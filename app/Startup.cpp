#include "Startup.h"

#include "FastResponse.h"
#include "Settings.h"
#include "UnitEntradaDeSo.h"
#include "UnitOsciloscopi.h"
#include "UnitPrincipal.h"
#include "Unitabout.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

SettingsStore FileSettings(std::filesystem::path file) {
    return {[file](TFormPrincipal& form) { LoadSettings(form, file); },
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

Program::Program(SyntheticInput& input, SettingsStore settings,
                 const std::filesystem::path& optionsFile)
    : settings_(std::move(settings)), options_(optionsFile) {
    formPrincipal_ = std::make_unique<TFormPrincipal>(input);
    aboutBox_ = std::make_unique<TAboutBox>();
    formOsciloscopi_ = std::make_unique<TFormOsciloscopi>();
    // Only the main window's close ends the program.
    aboutBox_->setAttribute(Qt::WA_QuitOnClose, false);
    formOsciloscopi_->setAttribute(Qt::WA_QuitOnClose, false);

    formPrincipal_->SetOscilloscope(formOsciloscopi_.get());
    formPrincipal_->SetAboutBox(aboutBox_.get());
    // Run by the main window's close handler after the sound input has been released.
    formPrincipal_->SetCloseHook([this] {
        if (settings_.save)
            settings_.save(*formPrincipal_);
    });

    formPrincipal_->MenuCatalaClick();
    if (settings_.load)
        settings_.load(*formPrincipal_);

    // The program's own Options items follow here, each wired by its feature, in the
    // order they appear in the menu.
    AddFastResponseItem(*formPrincipal_, options_);
}

Program::~Program() {
    // The main window knows the other two: it goes last.
    formOsciloscopi_.reset();
    aboutBox_.reset();
    formPrincipal_.reset();
}

void Program::ShowSplash() { ::ShowSplash(*aboutBox_); }

int Program::Run() {
    if (closed_)
        return 0;
    formPrincipal_->show();
    return QApplication::exec();
}

void Program::Close() {
    closed_ = true;
    // Modal boxes first, then every visible window; the main window may not be shown
    // yet, and its close handler must run all the same.
    QApplication::closeAllWindows();
    formPrincipal_->close();
}
