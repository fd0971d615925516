#pragma once

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TFormPrincipal;

// What the tray icon shows, most urgent first.
enum class TrayState { NotPermitted, Stopped, NoInput, Paused, Listening };
TrayState TrayStateOf(bool running, bool paused, bool inputLost, bool inputPermitted);

// The program's state at a glance in the desktop's tray, with a menu to run or stop,
// pause or resume, show the main window, or exit; a short pulse of the icon for each action performed,
// so a press shows as taken while the window is minimised. On a desktop without a tray
// nothing is shown and nothing else changes.
class TTrayIcon : public QObject {
    Q_OBJECT

public:
    static constexpr int PulseMilliseconds = 250;

    explicit TTrayIcon(TFormPrincipal& form);
    ~TTrayIcon() override;

    TrayState State() const { return state_; }
    QSystemTrayIcon& Icon() { return *icon_; }
    QAction* RunItem = nullptr;
    QAction* PauseItem = nullptr; // while listening: pause or resume
    QAction* ShowItem = nullptr;
    QAction* ExitItem = nullptr;

    void Pulse();
    void ShowMainWindow();

private:
    void Update();

    TFormPrincipal& form_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::array<QIcon, 5> stateIcons_;
    QIcon pulseIcon_;
    QTimer pulseTimer_;
    TrayState state_ = TrayState::Stopped;
};
