// Notices through the desktop's notification service, against a stand-in service on a
// private bus.
#include "DesktopNotices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

// What a notification service is asked, in order.
class StandInNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    std::vector<Notice> notices;
    std::vector<uint> closed;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon,
                             const QString& summary, const QString& body, const QStringList&,
                             const QVariantMap& hints, int) {
        notices.push_back({app, replaces, icon, summary, body, hints});
        return replaces != 0 ? replaces : static_cast<uint>(notices.size()) + 40;
    }
    Q_SCRIPTABLE void CloseNotification(uint id) { closed.push_back(id); }
};

namespace {

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=" QUILMARO_PRIVATE_BUS_CONF),
                       QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon_.waitForReadyRead(10000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("notices-client")));
        ASSERT_TRUE(client_->isConnected());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("notices-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notices-server"));
        daemon_.kill();
        daemon_.waitForFinished();
    }
    // The stand-in service, on a connection of its own as a separate program would be.
    QDBusConnection StartService(StandInNotifications& service) {
        QDBusConnection server =
            QDBusConnection::connectToBus(address_, QStringLiteral("notices-server"));
        EXPECT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &service, QDBusConnection::ExportScriptableSlots));
        EXPECT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        return server;
    }

    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> client_;
};

TEST_F(PrivateBus, NoticesGoToTheServiceAndReplaceTheirKind) {
    StandInNotifications service;
    StartService(service);
    DesktopNotices notices(*client_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.Available(); }, 10000));

    notices.Show(QStringLiteral("reach"), QStringLiteral("Quilmaro"), QStringLiteral("first"));
    // Sent before the first one's id is back: it still replaces it.
    notices.Show(QStringLiteral("reach"), QStringLiteral("Quilmaro"), QStringLiteral("second"));
    notices.Show(QStringLiteral("mono"), QStringLiteral("Quilmaro"), QStringLiteral("other kind"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.notices.size() == 3; }, 10000));

    const auto find = [&](const char* body) {
        for (const auto& notice : service.notices)
            if (notice.body == QLatin1String(body))
                return notice;
        ADD_FAILURE() << body;
        return StandInNotifications::Notice{};
    };
    const auto first = find("first");
    EXPECT_EQ(first.app, QStringLiteral("Quilmaro"));
    EXPECT_EQ(first.icon, QStringLiteral("io.github.quilmaro.Quilmaro"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("io.github.quilmaro.Quilmaro"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(find("second").replaces, 41u); // the first one's id
    EXPECT_EQ(find("other kind").replaces, 0u);

    notices.Withdraw(QStringLiteral("mono"));
    notices.Withdraw(QStringLiteral("never shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.closed.size() == 1; }, 10000));
    EXPECT_EQ(service.closed[0], 42u);
}

TEST_F(PrivateBus, WithoutAServiceNothingIsAvailableUntilOneComes) {
    DesktopNotices notices(*client_);
    QSignalSpy changed(&notices, &DesktopNotices::AvailabilityChanged);
    QTest::qWait(300);
    EXPECT_FALSE(notices.Available());
    notices.Show(QStringLiteral("reach"), QStringLiteral("Quilmaro"), QStringLiteral("lost"));

    StandInNotifications service;
    StartService(service);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.Available(); }, 10000));
    EXPECT_EQ(changed.count(), 1);
}

// Stopped, the program's own box says it; listening, nothing may take the keyboard from
// the application the person works in.
TEST_F(PrivateBus, ANoticeWhileListeningNeverTakesTheKeyboard) {
    struct Case {
        const char* name;
        bool listening;
        bool quietBoxes; // a box shown without activation takes no focus (X11)
        bool box;        // the program's own box shows it
        bool notified;   // the notification service shows it
    };
    const Case withoutService[] = {
        {"stopped: the program's box", false, true, true, false},
        {"stopped on Wayland: the program's box all the same", false, false, true, false},
        {"listening on X11: a box that takes no focus", true, true, true, false},
        {"listening on Wayland: the title, the tray and the log alone", true, false, false, false},
    };
    const Case withService[] = {
        {"stopped: the program's box", false, true, true, false},
        {"listening on X11: the service", true, true, false, true},
        {"listening on Wayland: the service", true, false, false, true},
    };
    const auto tell = [&](const Case& c, bool serviceUp) {
        SCOPED_TRACE(c.name);
        DesktopNotices notices(*client_, nullptr, c.quietBoxes);
        if (serviceUp) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return notices.Available(); }, 10000));
        }
        bool shown = false;
        notices.Tell(QStringLiteral("kind"), QString::fromUtf8(c.name), c.listening,
                     [&shown] { shown = true; });
        EXPECT_EQ(shown, c.box);
    };
    for (const Case& c : withoutService)
        tell(c, false);

    StandInNotifications service;
    StartService(service);
    std::vector<QString> expected;
    for (const Case& c : withService) {
        tell(c, true);
        if (c.notified)
            expected.push_back(QString::fromUtf8(c.name));
    }
    // Calls on one connection arrive in order: what came in is all that was sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.notices.size() >= expected.size(); }, 10000));
    std::vector<QString> bodies;
    for (const auto& notice : service.notices)
        bodies.push_back(notice.body);
    EXPECT_EQ(bodies, expected);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "DesktopNoticesTest.moc"
