/*
 * Passes queued calls to send_ one by one. New calls, answers and the timer lead to SendNext,
 * which sends only when nothing is in flight and the gap after the last answer is over. A refusal
 * outside closing stops this chain and is left to failed, when that is set.
 */
#include "SessionEvents.h"

#include <utility>

SessionEvents::SessionEvents(Sender send) : send_(std::move(send)) {
    pacer_.setSingleShot(true);
    pacer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pacer_, &QTimer::timeout, &pacer_, [this] { SendNext(); });
}

void SessionEvents::Push(QDBusMessage call, std::chrono::milliseconds gapAfter) {
    Enqueue({std::move(call), false, gapAfter});
}

void SessionEvents::PushMotion(QDBusMessage call) {
    if (!queue_.empty() && queue_.back().motion) {
        QList<QVariant> waiting = queue_.back().call.arguments();
        const QList<QVariant> added = call.arguments();
        const qsizetype x = waiting.size() - 2;
        const double waitingX = waiting[x].toDouble();
        const double waitingY = waiting[x + 1].toDouble();
        const double addedX = added[added.size() - 2].toDouble();
        const double addedY = added[added.size() - 1].toDouble();
        // Opposite signs on an axis give a negative product: waiting (5, 0) takes in (3, -2) and
        // becomes (8, -2), but (-1, 0) is queued by itself.
        if (waitingX * addedX >= 0 && waitingY * addedY >= 0) {
            waiting[x] = waitingX + addedX;
            waiting[x + 1] = waitingY + addedY;
            queue_.back().call.setArguments(waiting);
            return;
        }
    }
    Enqueue({std::move(call), true});
}

void SessionEvents::DropMotions() {
    std::erase_if(queue_, [](const Event& event) { return event.motion; });
}

void SessionEvents::Close(QDBusMessage close, std::function<void()> closed) {
    closing_ = true;
    closed_ = std::move(closed);
    Enqueue({std::move(close)});
}

void SessionEvents::Enqueue(Event event) {
    queue_.push_back(std::move(event));
    SendNext();
}

void SessionEvents::SendNext() {
    if (inFlight_ || queue_.empty() || pacer_.isActive())
        return;
    if (lastAnswered_.isValid()) {
        const auto since = std::chrono::milliseconds(lastAnswered_.elapsed());
        if (since < gap_) {
            // With a gap of 10 ms and 4 ms gone, the timer runs for 6 ms.
            pacer_.start(gap_ - since);
            return;
        }
    }
    Event next = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = true;
    gap_ = next.gapAfter;
    // last is worked out at sending, so an event already in flight when Close is called is not
    // taken for the close.
    send_(next.call, [this, last = queue_.empty() && closing_](const QDBusError& error) {
        inFlight_ = false;
        lastAnswered_.start();
        if (last) {
            if (const auto closed = std::exchange(closed_, nullptr))
                closed();
            return;
        }
        // While closing, a refusal is passed over, so that the remaining releases and the close
        // still go out.
        if (error.isValid() && !closing_ && failed) {
            failed(error);
            return; // the owner closes or drops the session
        }
        SendNext();
    });
}
