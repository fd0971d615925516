/*
 * Sends notices to the desktop's notification service over D-Bus and keeps track of one notice for
 * each kind. Calls go out asynchronously, and their answers come back through the event loop to
 * update the shared table of kinds and the availability flag. While a Notify call is under way, a
 * newer text or a withdrawal is only noted in the table, and the answer's handler carries it out
 * once the id is known. Availability decides whether a notice goes to the service or, where boxes
 * leave the focus alone, to a box.
 */
#include "DesktopNotices.h"

#include "InputLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString AppId = QStringLiteral("io.github.quilmaro.Quilmaro");

} // namespace

// Without a bus nothing is watched or asked, so available_ stays false for the object's whole
// life.
DesktopNotices::DesktopNotices(QDBusConnection bus, QObject* parent, bool quietBoxes)
    : QObject(parent), bus_(std::move(bus)), quietBoxes_(quietBoxes) {
    if (!bus_.isConnected())
        return;
    // The watcher reports changes only and is set up before the questions below, so an owner that
    // appears while they are under way is still noticed.
    auto* watcher =
        new QDBusServiceWatcher(Service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // A new service knows none of the old ids.
                for (Kind& kind : kinds_)
                    kind.id = 0;
                // An empty new owner means that the service has left the bus.
                SetAvailable(!owner.isEmpty());
            });
    // The service may be started on demand by the bus: activatable names count too.
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    auto* activatable = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(activatable, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QStringList> names = *call;
                // A failed call or a missing name changes nothing here. Both questions can only
                // turn availability on, so the order of their answers does not matter.
                if (names.isValid() && names.value().contains(Service))
                    SetAvailable(true);
                call->deleteLater();
            });
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // Finds a service that was already running, which the watcher would not report.
    owner << Service;
    auto* owned = new QDBusPendingCallWatcher(bus_.asyncCall(owner), this);
    connect(owned, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<bool> has = *call;
        if (has.isValid() && has.value())
            SetAvailable(true);
        call->deleteLater();
    });
}

bool DesktopNotices::QuietBoxesHere() {
    // Either variable is enough to count as Wayland. The environment is read at the first call
    // only, so later changes to it have no effect.
    static const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    return !wayland;
}

void DesktopNotices::Tell(const QString& kind, const QString& text, bool listening,
                          const std::function<void()>& showBox) {
    if (!listening) {
        showBox();
        return;
    }
    // Logged before the way is chosen, so the text is on record even when neither the service nor
    // a box shows it.
    qCInfo(lcInput).noquote() << "told the person:" << text;
    if (available_)
        Show(kind, QStringLiteral("Quilmaro"), text);
    else if (quietBoxes_)
        showBox();
}

void DesktopNotices::SetAvailable(bool available) {
    // Both questions may answer yes; the signal is still emitted once.
    if (available_ == available)
        return;
    available_ = available;
    emit AvailabilityChanged(available);
}

void DesktopNotices::Show(const QString& kind, const QString& summary, const QString& body) {
    if (!bus_.isConnected())
        return;
    Kind& k = kinds_[kind];
    // A new notice cancels a withdrawal still waiting for the id.
    k.withdraw = false;
    if (k.sending) {
        // Only the latest text waits: with A under way, B and then C, the answer to A sends C, and
        // B is never shown.
        k.next = std::pair(summary, body);
        return;
    }
    Send(kind, summary, body);
}

// Must not be called while a call of the same kind is under way, for the id to replace would not
// be known yet.
void DesktopNotices::Send(const QString& kind, const QString& summary, const QString& body) {
    Kind& k = kinds_[kind];
    k.sending = true;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), AppId);
    // The id makes the service replace the earlier notice, with 0 asking for a new one; the final
    // -1 leaves the display time to the service.
    notify << QStringLiteral("Quilmaro") << k.id << AppId << summary << body << QStringList()
           << hints << -1;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, kind](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> id = *w;
                // Looked up again by name, because a reference kept from Send could dangle once
                // the hash has grown.
                Kind& state = kinds_[kind];
                state.sending = false;
                // After a failed call the old id stays, and what was waiting is still handled.
                if (id.isValid())
                    state.id = id.value();
                // A withdrawal and a waiting text are never both set: Show clears the one and
                // Withdraw the other.
                if (state.withdraw) {
                    // The id is set to 0 as it is used, so the next notice of this kind starts
                    // afresh.
                    Close(std::exchange(state.id, 0u));
                    state.withdraw = false;
                } else if (state.next) {
                    const auto [nextSummary, nextBody] = *std::exchange(state.next, std::nullopt);
                    Send(kind, nextSummary, nextBody);
                }
            });
}

void DesktopNotices::Withdraw(const QString& kind) {
    // find() adds no entry for a kind that was never shown, as operator[] would.
    const auto found = kinds_.find(kind);
    if (found == kinds_.end())
        return;
    found->next.reset();
    if (found->sending) {
        // The id is not known yet, so the answer's handler does the closing.
        found->withdraw = true;
        return;
    }
    Close(std::exchange(found->id, 0u));
}

void DesktopNotices::Close(uint id) {
    // An id of 0 means there is no notice to close.
    if (id == 0 || !bus_.isConnected())
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                        QStringLiteral("CloseNotification"));
    close << id;
    // The answer is not read, since nothing here depends on it.
    bus_.asyncCall(close);
}
