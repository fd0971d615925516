#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QDBusPendingCallWatcher;

// Where the program's notices go, and the notices that must never take the keyboard from
// the application the person works in: shown by the desktop's notification service
// (org.freedesktop.Notifications), which shows them without focus on every desktop.
// Nothing here waits on the bus.
class DesktopNotices final : public QObject {
    Q_OBJECT

public:
    // `quietBoxes`: whether a box shown without activation leaves the keyboard where it is.
    explicit DesktopNotices(QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr, bool quietBoxes = QuietBoxesHere());
    // On X11 a box shown without activation takes no focus; Wayland compositors activate
    // it all the same (Xwayland's windows too).
    static bool QuietBoxesHere();

    // Tells the person `text` (a later notice of the same `kind` replaces it). Stopped
    // (`listening` false): `showBox` shows it in the program's own window. Listening: the
    // notification service and the log, never a window that would take the keyboard;
    // with no service, `showBox` only where its box takes no focus, else the title, the
    // tray and the log say it.
    void Tell(const QString& kind, const QString& text, bool listening,
              const std::function<void()>& showBox);

    // Whether a notification service answers on the bus (as last heard; false until the
    // first answer).
    bool Available() const { return available_; }
    // Shows a notice; a later notice of the same `kind` replaces it.
    void Show(const QString& kind, const QString& summary, const QString& body);
    // Takes the notice of `kind` away, if it is shown.
    void Withdraw(const QString& kind);

signals:
    void AvailabilityChanged(bool available);

private:
    // One kind's notice: the service's id for it, and what waits for that id to arrive
    // (a notice sent before would not replace the one still on its way).
    struct Kind {
        uint id = 0;
        bool sending = false;
        std::optional<std::pair<QString, QString>> next; // summary, body
        bool withdraw = false;
    };
    void SetAvailable(bool available);
    void Send(const QString& kind, const QString& summary, const QString& body);
    void Close(uint id);

    QDBusConnection bus_;
    bool quietBoxes_;
    bool available_ = false;
    QHash<QString, Kind> kinds_;
};
