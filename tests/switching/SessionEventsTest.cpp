// The events of a remote-desktop session on their way out, with a desktop whose answers
// the test gives: what goes out while an event awaits its answer, and in which order.
#include "SessionEvents.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A desktop that takes each event and answers it when the test says.
struct Desktop {
    std::vector<std::string> received; // "key 1", "motion 16,0", "close"
    std::vector<SessionEvents::Answered> unanswered;
    SessionEvents events{[this](const QDBusMessage& call, SessionEvents::Answered answered) {
        const QList<QVariant> arguments = call.arguments();
        std::string what = call.member().toStdString();
        if (call.member() == QLatin1String("Motion"))
            what += ' ' + std::to_string(arguments[0].toInt()) + ',' +
                    std::to_string(arguments[1].toInt());
        else if (!arguments.isEmpty())
            what += ' ' + std::to_string(arguments[0].toInt());
        received.push_back(what);
        unanswered.push_back(std::move(answered));
    }};

    static QDBusMessage Call(const char* member, QList<QVariant> arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.example.Desktop"), QStringLiteral("/session"),
            QStringLiteral("org.example.Session"), QString::fromLatin1(member));
        call.setArguments(arguments);
        return call;
    }
    void Move(int dx, int dy) {
        events.PushMotion(Call("Motion", {static_cast<double>(dx), static_cast<double>(dy)}));
    }
    void Key(int code) { events.Push(Call("Key", {code})); }
    // Answers the event awaiting its answer.
    void Answer(QDBusError error = {}) {
        ASSERT_FALSE(unanswered.empty()) << "no event awaits its answer";
        const SessionEvents::Answered answered = std::move(unanswered.front());
        unanswered.erase(unanswered.begin());
        answered(error);
    }
    // Answers each event as it comes until `count` have come (each goes out a gap after
    // the answer before), then a little longer for any that should not come.
    void AnswerUntil(std::size_t count) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000 && (received.size() < count || !unanswered.empty())) {
            if (!unanswered.empty())
                Answer();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }
};

using Received = std::vector<std::string>;

TEST(SessionEvents, MotionsWaitingAddUpUnlessTheyTurnBack) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> motions; // after one already sent
        Received received;
    };
    const std::vector<Case> cases = {
        {"a glide's steps", {{16, 0}, {17, 0}, {16, 0}}, {"Motion 49,0"}},
        {"steps on both axes", {{3, 0}, {0, 4}, {2, 5}}, {"Motion 5,9"}},
        // The desktop stops the pointer at the edge: the steps away from it must not be
        // swallowed by the park.
        {"a park, then steps away from the edge",
         {{0, -1024}, {0, 5}, {0, 6}},
         {"Motion 0,-1024", "Motion 0,11"}},
        {"a turn at the far edge", {{20, 0}, {-7, 0}, {-8, 0}}, {"Motion 20,0", "Motion -15,0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop desktop;
        desktop.Move(1, 0); // sent at once, awaiting its answer
        for (const auto& [dx, dy] : c.motions)
            desktop.Move(dx, dy);
        EXPECT_EQ(desktop.received, Received{"Motion 1,0"});
        Received expected{"Motion 1,0"};
        expected.insert(expected.end(), c.received.begin(), c.received.end());
        desktop.AnswerUntil(expected.size());
        EXPECT_EQ(desktop.received, expected);
    }
}

// A glide stopped: the motion not sent yet is dropped, the keys around it are not.
TEST(SessionEvents, DroppedMotionsNeverGoOutAndTheRestKeepsItsOrder) {
    Desktop desktop;
    desktop.Move(16, 0);
    desktop.Move(16, 0);
    desktop.Key(1);
    desktop.Move(0, 16);
    desktop.events.DropMotions();
    desktop.Move(0, -1024); // the next axis parks after the stop
    desktop.AnswerUntil(3);
    EXPECT_EQ(desktop.received, (Received{"Motion 16,0", "Key 1", "Motion 0,-1024"}));
}

// The close goes out after everything waiting, and `closed` runs at its answer; a refused
// event stops what follows until the owner acts.
TEST(SessionEvents, CloseComesLastAndARefusalStopsTheQueue) {
    Desktop desktop;
    int closed = 0;
    std::vector<std::string> failures;
    desktop.events.failed = [&](const QDBusError& error) {
        failures.push_back(error.message().toStdString());
    };
    desktop.Key(1);
    desktop.Key(2);
    desktop.Answer(QDBusError(QDBusError::Failed, QStringLiteral("refused")));
    desktop.AnswerUntil(1);
    EXPECT_EQ(desktop.received, Received{"Key 1"});
    EXPECT_EQ(failures, std::vector<std::string>{"refused"});
    desktop.events.Close(Desktop::Call("Close"), [&] { ++closed; });
    EXPECT_TRUE(desktop.events.Closing());
    desktop.AnswerUntil(3);
    EXPECT_EQ(desktop.received, (Received{"Key 1", "Key 2", "Close"}));
    EXPECT_EQ(closed, 1);
}

} // namespace
