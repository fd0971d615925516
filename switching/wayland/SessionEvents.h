#pragma once

#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

// The events of one remote-desktop session on their way to the desktop, in order, one at a
// time: each goes out after the previous one is answered (the portal handles each call on
// a thread of its own, so calls sent together may overtake each other) and at least
// EventGap after that answer. Relative motions still waiting add up into one, so that a
// glide never lags behind a slow desktop, and a glide's stop drops the motion not sent
// yet. User-interface thread only.
class SessionEvents {
public:
    // The least time between an event's answer and the next event (counted from the
    // answer, so that a desktop slowed down by a busy machine still gets the whole gap).
    // GNOME Shell was seen to apply the Shift or AltGr it adds for a keysym wrongly when a
    // client sent a stroke's events back to back, and right with about 10 ms between
    // them. Measured on GNOME Shell 43.8 with a Spanish layout through the portal, with
    // each event sent after the previous one's answer: every case right from 0 ms on (200
    // of 200 at 0 ms); 10 ms is kept as a margin for a busier desktop. An event after a
    // pause goes out at once, so the first event of a press is never delayed.
    static constexpr auto EventGap = std::chrono::milliseconds(10);

    // Runs once the desktop has answered `call`: with an invalid error when it took it.
    using Answered = std::function<void(const QDBusError&)>;
    // Sends `call` and runs `answered` once its answer comes (never before returning).
    using Sender = std::function<void(const QDBusMessage& call, Answered answered)>;

    explicit SessionEvents(Sender send);
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // Runs when an event is refused, unless the session is closing; nothing more goes out
    // until Close or Drop.
    std::function<void(const QDBusError&)> failed;

    // `gapAfter`: the least time between its answer and the next event.
    void Push(QDBusMessage call, std::chrono::milliseconds gapAfter = EventGap);
    // A relative motion, its last two arguments dx and dy. It adds up with the motion
    // waiting last unless it turns back on an axis: the desktop stops the pointer at the
    // screen's edges, so a motion towards an edge and one away from it are not their sum
    // (a glide parks the pointer at an edge and glides away from it).
    void PushMotion(QDBusMessage call);
    // Drops the motions not sent yet: a glide stopped where the person saw it.
    void DropMotions();
    // Sends `close` after everything waiting; `closed` runs once it is answered (or
    // refused). Nothing may be pushed after it.
    void Close(QDBusMessage close, std::function<void()> closed);
    bool Closing() const { return closing_; }
    // The desktop has ended the session: nothing waiting goes out.
    void Drop() { queue_.clear(); }

private:
    struct Event {
        QDBusMessage call;
        bool motion = false;
        std::chrono::milliseconds gapAfter = EventGap;
    };

    void Enqueue(Event event);
    void SendNext();

    Sender send_;
    std::deque<Event> queue_; // not sent yet, oldest first
    bool inFlight_ = false;   // an event awaits its answer
    bool closing_ = false;
    std::function<void()> closed_;
    QElapsedTimer lastAnswered_;
    std::chrono::milliseconds gap_ = EventGap; // after lastAnswered_
    QTimer pacer_;
};
