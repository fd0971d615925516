/*
 * Turns key, button, wheel and motion requests into D-Bus calls on a paced queue, remembers what
 * is held down, and takes the session from its naming to its deletion. The derived kinds build the
 * calls and report the opening through Name, Abandoned and Finish, while events_ hands its calls
 * back to Ask for sending. Closing a named session releases what is held, sends the close, and
 * frees the object after the answer.
 */
#include "RemoteSession.h"

#include "InputLog.h"

#include <QDBusPendingCallWatcher>
#include <algorithm>
#include <utility>

RemoteSession::RemoteSession(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)),
      events_([this](const QDBusMessage& call, SessionEvents::Answered answered) {
          Ask(call, [answered = std::move(answered)](const QDBusPendingCall& reply) {
              answered(reply.isError() ? reply.error() : QDBusError());
          });
      }) {
    // A refused event: the session is no good any more.
    events_.failed = [this](const QDBusError& error) {
        qCWarning(lcInput, "an event was refused: %s", qUtf8Printable(error.message()));
        if (lost && !std::exchange(lostTold_, true))
            lost("the desktop refused an event: " + error.message().toStdString(), true);
    };
}

bool RemoteSession::Silent(const QDBusError& error) {
    const QDBusError::ErrorType type = error.type();
    return type == QDBusError::NoReply || type == QDBusError::Timeout ||
           type == QDBusError::TimedOut;
}

bool RemoteSession::Unanswered(const QDBusError& error) {
    // NameHasNoOwner is matched by its name because QDBusError::ErrorType has no value for it.
    return Silent(error) || error.type() == QDBusError::ServiceUnknown ||
           error.type() == QDBusError::Disconnected ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

void RemoteSession::Ask(const QDBusMessage& call,
                        std::function<void(const QDBusPendingCall&)> answered) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                // The watcher is still emitting finished here, so it must not be deleted directly.
                w->deleteLater();
                answered(*w);
            });
}

void RemoteSession::Key(Keysym keysym, bool down) {
    events_.Push(KeyCall(keysym, down));
}

void RemoteSession::Press(Keysym keysym) {
    heldKeys_.push_back(keysym);
    Key(keysym, true);
}

void RemoteSession::Unpress(Keysym keysym) {
    const auto held = std::find(heldKeys_.rbegin(), heldKeys_.rend(), keysym);
    if (held == heldKeys_.rend())
        return;
    // Takes out the newest of equal entries: with {a, b, a}, Unpress(a) leaves {a, b}.
    // std::next(held).base() is the forward iterator to the element held refers to.
    heldKeys_.erase(std::next(held).base());
    Key(keysym, false);
}

void RemoteSession::PressButton(int code) {
    // Unlike a key, a button already down is not pressed again, so one release ends it.
    if (std::find(heldButtons_.begin(), heldButtons_.end(), code) != heldButtons_.end())
        return;
    heldButtons_.push_back(code);
    events_.Push(ButtonCall(code, true));
}

void RemoteSession::UnpressButton(int code) {
    const auto held = std::find(heldButtons_.begin(), heldButtons_.end(), code);
    if (held == heldButtons_.end())
        return;
    heldButtons_.erase(held);
    events_.Push(ButtonCall(code, false));
}

void RemoteSession::Scroll(int notches) {
    events_.Push(ScrollCall(notches));
}

void RemoteSession::Move(int dx, int dy) {
    events_.PushMotion(MotionCall(dx, dy));
}

void RemoteSession::KeyFirst(Keysym keysym, std::chrono::milliseconds settle) {
    // Only a release goes out, and heldKeys_ is untouched. It is queued last like other events, so
    // it comes first only if called before them.
    events_.Push(KeyCall(keysym, false), settle);
}

void RemoteSession::Close(std::function<void()> closed) {
    if (std::exchange(closing_, true))
        return;
    if (std::exchange(watching_, false))
        WatchClosed(false);
    if (!Named()) {
        // Closed once the desktop names it (Name), unless its opening has ended.
        if (finished_)
            deleteLater();
        return;
    }
    closed_ = std::move(closed);
    // Buttons go first, then keys, each from the newest: keys 1, 2 and button 272 go out as 272,
    // 2, 1.
    while (!heldButtons_.empty()) {
        events_.Push(ButtonCall(heldButtons_.back(), false));
        heldButtons_.pop_back();
    }
    while (!heldKeys_.empty()) {
        Key(heldKeys_.back(), false);
        heldKeys_.pop_back();
    }
    SendClose();
}

void RemoteSession::Drop() {
    // With closing_ set, a late Finish or Ended stays quiet until the deferred deletion.
    closing_ = true;
    if (std::exchange(watching_, false))
        WatchClosed(false);
    events_.Drop();
    heldKeys_.clear();
    heldButtons_.clear();
    deleteLater();
}

bool RemoteSession::Name(QString path) {
    path_ = std::move(path);
    if (closing_) {
        // Abandoned before the desktop named it: closed all the same.
        SendClose();
        return false;
    }
    watching_ = true;
    WatchClosed(true);
    return true;
}

void RemoteSession::Finish(Outcome outcome, const std::string& why) {
    // finished_ is set before opened runs, so that a Close called from inside it deletes an
    // unnamed session instead of waiting for a name.
    if (Abandoned() || std::exchange(finished_, true))
        return;
    if (opened)
        opened(outcome, why);
}

bool RemoteSession::Abandoned() {
    if (!closing_)
        return false;
    if (!Named())
        deleteLater(); // nothing to close, and nobody waits for it
    return true;
}

void RemoteSession::Ended() {
    if (!closing_ && lost && !std::exchange(lostTold_, true))
        lost("the desktop ended the remote-desktop session", false);
}

void RemoteSession::SendClose() {
    events_.Close(CloseCall(), [this] {
        // Runs also when the close is refused; closed_ is empty for a session abandoned before its
        // naming.
        if (const auto closed = std::exchange(closed_, nullptr))
            closed();
        deleteLater();
    });
}
