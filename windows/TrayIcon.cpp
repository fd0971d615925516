/*
 * Reduces the listening controller's flags to one state and shows it as the tray's picture,
 * tooltip and menu captions. The constructor draws the pictures once, builds the menu and connects
 * it to the form, then fills everything through Update before the icon is shown. State and
 * language changes run Update again, which reads everything afresh. A performed action swaps in
 * the pulse picture, and the timer's end calls Update to put the state's picture back.
 */
#include "TrayIcon.h"

#include "Languages.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

namespace {

// Indexed by the numeric value of TrayState, so the rows must keep the enum's order: NotPermitted
// is 0, Listening is 4.
constexpr LocalText StateTexts[] = {
    {"Quilmaro: l'escriptori no deixa passar els clics i les tecles",
     "Quilmaro: el escritorio no deja pasar los clics y las teclas",
     "Quilmaro: the desktop does not let the clicks and keys through"},
    {"Quilmaro: aturat", "Quilmaro: detenido", "Quilmaro: stopped"},
    {"Quilmaro: sense entrada de so", "Quilmaro: sin entrada de sonido",
     "Quilmaro: no sound input"},
    {"Quilmaro: en pausa (els dos interruptors 2 s per continuar)",
     "Quilmaro: en pausa (los dos pulsadores 2 s para seguir)",
     "Quilmaro: paused (both switches 2 s to go on)"},
    {"Quilmaro: escoltant", "Quilmaro: escuchando", "Quilmaro: listening"},
};
// Same order as TrayState too; the constructor reads one name for each element of stateIcons_.
constexpr const char* StatePictures[] = {"tray-not-permitted", "tray-stopped", "tray-no-input",
                                         "tray-paused", "tray-listening"};
constexpr LocalText WaitingText{"Quilmaro: esperant l'entrada de so",
                                "Quilmaro: esperando la entrada de sonido",
                                "Quilmaro: waiting for the sound input"};
constexpr LocalText PauseText{"&Pausar", "&Pausar", "&Pause"};
constexpr LocalText ResumeText{"&Continuar", "&Reanudar", "&Resume"};
constexpr LocalText ShowWindowText{"&Mostrar la finestra", "&Mostrar la ventana",
                                   "&Show the window"};

// Drawn at the sizes trays ask for, so that no tray scales a bitmap.
QIcon IconFromPicture(const char* name) {
    QSvgRenderer renderer(QStringLiteral(":/tray/%1.svg").arg(QLatin1String(name)));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined, so it is cleared before the picture is drawn over
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TrayState TrayStateOf(bool running, bool paused, bool inputLost, bool inputPermitted) {
    // The first match wins, so the order of the tests is the order of urgency: a running program
    // that is both paused and without input gives NoInput, not Paused.
    if (!inputPermitted)
        return TrayState::NotPermitted;
    if (!running)
        return TrayState::Stopped;
    if (inputLost)
        return TrayState::NoInput;
    return paused ? TrayState::Paused : TrayState::Listening;
}

TTrayIcon::TTrayIcon(TFormPrincipal& form)
    : QObject(&form), form_(form), menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    for (std::size_t i = 0; i < stateIcons_.size(); ++i)
        stateIcons_[i] = IconFromPicture(StatePictures[i]);
    pulseIcon_ = IconFromPicture("tray-pulse");

    menu_->setObjectName(QStringLiteral("TrayMenu"));
    RunItem = menu_->addAction(QString());
    PauseItem = menu_->addAction(QString());
    ShowItem = menu_->addAction(QString());
    menu_->addSeparator();
    ExitItem = menu_->addAction(QString());
    connect(RunItem, &QAction::triggered, &form_, &TFormPrincipal::MenuEjecutarClick);
    connect(ShowItem, &QAction::triggered, this, &TTrayIcon::ShowMainWindow);
    connect(PauseItem, &QAction::triggered, this, [this] {
        ListeningController& listening = form_.Listening();
        listening.SetPaused(!listening.Paused());
    });
    connect(ExitItem, &QAction::triggered, &form_, &TFormPrincipal::MenuExitClick);
    // The tray icon does not take ownership of the menu. menu_ is declared before icon_, so the
    // icon is destroyed first and never outlives its menu.
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    ShowMainWindow();
            });

    pulseTimer_.setSingleShot(true);
    pulseTimer_.setInterval(PulseMilliseconds);
    connect(&pulseTimer_, &QTimer::timeout, this, &TTrayIcon::Update);
    connect(&form_.Listening(), &ListeningController::StateChanged, this, &TTrayIcon::Update);
    // The form emits this after setting its own captions, so Update copies the new language's
    // texts.
    connect(&form_, &TFormPrincipal::LanguageChanged, this, &TTrayIcon::Update);
    connect(&form_.Listening(), &ListeningController::SwitchActed, this, &TTrayIcon::Pulse);
    Update();
    // Shown even while no tray is there: Qt docks the icon when a tray appears later
    // (a panel that starts after the program at login).
    icon_->show();
}

// Defined here because the header only forward-declares QMenu and QSystemTrayIcon, and unique_ptr
// needs the complete types to delete them.
TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::Update() {
    const ListeningController& listening = form_.Listening();
    // An input still opening is not there yet.
    state_ =
        TrayStateOf(!listening.IsStopped(), listening.Paused(),
                    listening.InputLost() || listening.IsOpening() || listening.Waiting(),
                    listening.InputPermitted());
    const auto index = static_cast<std::size_t>(state_);
    const Language language = form_.CurrentLanguage();
    // A change during a pulse leaves the pulse picture up. The single-shot timer is no longer
    // active when its timeout calls Update, so the current state's picture is set then.
    if (!pulseTimer_.isActive())
        icon_->setIcon(stateIcons_[index]);
    icon_->setToolTip((listening.Waiting() ? WaitingText : StateTexts[index]).In(language));
    // Pausing is for a program that listens.
    PauseItem->setVisible(listening.Running());
    PauseItem->setText((listening.Paused() ? ResumeText : PauseText).In(language));
    // The original menu's own texts, as they stand now.
    RunItem->setText(form_.MenuEjecutar->text());
    ExitItem->setText(form_.MenuExit->text());
    ShowItem->setText(ShowWindowText.In(language));
}

void TTrayIcon::Pulse() {
    icon_->setIcon(pulseIcon_);
    // Starting a running timer restarts it: a second action 100 ms into a pulse keeps the picture
    // up until 350 ms after the first.
    pulseTimer_.start();
}

void TTrayIcon::ShowMainWindow() {
    // Clears only the minimised bit, so other window states stay; show alone would leave a
    // minimised window minimised.
    form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    form_.show();
    form_.raise();
    form_.activateWindow();
}
