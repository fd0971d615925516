/*
 * Speaks Mutter's remote-desktop D-Bus interface on behalf of RemoteSession. Open creates a
 * session, passes its object path to Name and then starts it, each step running in the reply to
 * the one before; errors and success are reported through Finish. The other methods mostly build
 * messages addressed to Path() and return them without sending them.
 */
#include "GnomeSession.h"

#include <QDBusObjectPath>
#include <QDBusPendingReply>

namespace {

const QString Service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString ServicePath = QStringLiteral("/org/gnome/Mutter/RemoteDesktop");
const QString Session = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

} // namespace

GnomeSession::GnomeSession(QDBusConnection bus, QObject* parent)
    : RemoteSession(std::move(bus), parent) {}

RemoteSession::NameRole GnomeSession::RoleOf(const QString& name) {
    return name == Service ? NameRole::FrontEnd : NameRole::Other;
}

void GnomeSession::Open() {
    // The service and its main interface share one name, hence Service twice.
    const QDBusMessage create = QDBusMessage::createMethodCall(Service, ServicePath, Service,
                                                               QStringLiteral("CreateSession"));
    Ask(create, [this](const QDBusPendingCall& created) {
        const QDBusPendingReply<QDBusObjectPath> reply = created;
        if (reply.isError()) {
            // Silent, it is there but not answering; otherwise this is no GNOME.
            const bool silent = Silent(reply.error());
            Finish(
                silent ? Outcome::NotAnswering : Outcome::Unavailable,
                (silent ? "GNOME's remote desktop did not answer: " : "no GNOME remote desktop: ") +
                    reply.error().message().toStdString());
            return;
        }
        // When Name returns false, the session is not started and nothing is reported from here.
        if (!Name(reply.value().path()))
            return;
        Ask(Call(QStringLiteral("Start")), [this](const QDBusPendingCall& started) {
            // Tested before the plain error, since a call that got no answer is an error too and
            // would otherwise be reported as a refusal.
            if (started.isError() && Unanswered(started.error()))
                Finish(Outcome::NotAnswering, "GNOME did not answer about remote input: " +
                                                  started.error().message().toStdString());
            else if (started.isError())
                Finish(Outcome::Refused,
                       "GNOME refused remote input: " + started.error().message().toStdString());
            else
                Finish(Outcome::Started);
        });
    });
}

QDBusMessage GnomeSession::Call(const QString& method, const QList<QVariant>& arguments) const {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path(), Session, method);
    call.setArguments(arguments);
    return call;
}

// QtDBus picks the wire type from the C++ type in each QVariant, so the cast makes the keysym a
// D-Bus uint32 and `down` goes as a boolean. Changing an argument's type changes the signature
// Mutter receives.
QDBusMessage GnomeSession::KeyCall(Keysym keysym, bool down) const {
    return Call(QStringLiteral("NotifyKeyboardKeysym"), {static_cast<unsigned>(keysym), down});
}

QDBusMessage GnomeSession::ButtonCall(int code, bool down) const {
    return Call(QStringLiteral("NotifyPointerButton"), {code, down});
}

QDBusMessage GnomeSession::MotionCall(double dx, double dy) const {
    return Call(QStringLiteral("NotifyPointerMotionRelative"), {dx, dy});
}

// The axis is written 0u for the same reason: a plain 0 would go out as a signed int32.
QDBusMessage GnomeSession::ScrollCall(int notches) const {
    // Axis 0 is the vertical one.
    return Call(QStringLiteral("NotifyPointerAxisDiscrete"), {0u, notches});
}

QDBusMessage GnomeSession::CloseCall() const {
    return Call(QStringLiteral("Stop"));
}

// The empty service name accepts the signal from any sender, leaving path and interface to select
// it. Disconnecting has to repeat the same arguments, so Path() must not change between the two
// calls.
void GnomeSession::WatchClosed(bool watch) {
    if (watch)
        Bus().connect(QString(), Path(), Session, QStringLiteral("Closed"), this,
                      SLOT(ClosedByDesktop()));
    else
        Bus().disconnect(QString(), Path(), Session, QStringLiteral("Closed"), this,
                         SLOT(ClosedByDesktop()));
}

// Found by name through SLOT, so renaming it means changing both strings above; the compiler does
// not check them.
void GnomeSession::ClosedByDesktop() {
    Ended();
}
