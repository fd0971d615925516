// The Wayland backend on real headless desktops (tests/servers/with-wayland.sh): real
// compositors, the real portals, a recording Wayland window. What the window receives
// is what a person's applications would.
#include "RecordingWindow.h"
#include "SwitchAction.h"
#include "WaylandSyntheticInput.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Lists of events read in failure messages.
void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join(QLatin1String(" | ")).toStdString() << ']';
}

namespace {

// A panel's choice, named in the action vocabulary and performed as a press performs it.
void PerformPanelChoice(SyntheticInput& input, ChannelSide side, const ChannelSetting& setting) {
    DragLockState dragLock;
    PerformSwitchAction(input, PanelAction(side, setting), dragLock);
}

using Reach = InputReach::Reach;

// The recording window, its lines read from a file.
class Recorder : public RecordingWindow {
public:
    // Button and key lines from `from` on, without their time stamps and masks.
    QStringList Events(qsizetype from = 0) const {
        QStringList events;
        for (const QString& line : Lines()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 4 &&
                (parts[1] == QLatin1String("button") || parts[1] == QLatin1String("key")))
                events << (parts[1] == QLatin1String("key") ? parts.mid(3, 2) : parts.mid(1, 3))
                              .join(QLatin1Char(' '));
        }
        return events.mid(from);
    }
    // The buttons and keys (by evdev code) pressed and not released.
    QStringList StillDown() const {
        QMap<QString, int> down;
        for (const QString& line : Lines()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 4 &&
                (parts[1] == QLatin1String("button") || parts[1] == QLatin1String("key")))
                down[parts[1] + QLatin1Char(' ') + parts[2]] +=
                    parts[3] == QLatin1String("pressed") ? 1 : -1;
        }
        QStringList held;
        for (auto it = down.cbegin(); it != down.cend(); ++it)
            if (it.value() != 0)
                held << it.key();
        return held;
    }
    // Whether the window holds the keyboard now: a desktop's question takes it while it is
    // asked and gives it back a moment after it is answered.
    bool HasKeyboard() const {
        const QStringList lines = Lines();
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (*line == QLatin1String("keyboard-enter"))
                return true;
            if (*line == QLatin1String("keyboard-leave"))
                return false;
        }
        return false;
    }
    // Waits until it holds the keyboard again, after a desktop's question.
    ::testing::AssertionResult KeyboardBack() const {
        if (WaitUntil([this] { return HasKeyboard(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the recording window never got the keyboard back: " << Seen();
    }
    std::string Seen() const { return Lines().join(QLatin1String(" | ")).toStdString(); }
    // Waits for the window to be mapped, focused and under the pointer.
    bool Ready() {
        if (!WaitUntil([this] { return Has(QStringLiteral("keyboard-enter")); }, 10000))
            return false;
        // The pointer moves a pixel until the window notices it is under it: a busy
        // desktop takes seconds to map the window and to answer the keeper.
        const QByteArray keeper = qgetenv("QUILMARO_WAYLAND_KEEPER");
        if (keeper.isEmpty())
            return true;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            ::kill(keeper.toInt(), SIGUSR1);
            if (WaitUntil([this] { return Has(QStringLiteral("pointer-enter")); }, 500))
                return true;
        }
        return false;
    }
};

// Answers the GNOME portal's question as a person would, through AT-SPI.
std::unique_ptr<QProcess> Answer(const char* answer) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral("/usr/bin/python3"),
                   {QString::fromUtf8(QUILMARO_SERVERS) + QStringLiteral("/consent.py"),
                    QString::fromLatin1(answer), QStringLiteral("30")});
    return process;
}

struct Backend {
    std::unique_ptr<WaylandSyntheticInput> input;
    std::vector<Reach> changes;
    std::vector<char32_t> untypeable;

    explicit Backend(WaylandSyntheticInput::Service service,
                     std::filesystem::path stateDir = RigDir().toStdString() + "/state") {
        input = std::make_unique<WaylandSyntheticInput>(service, QDBusConnection::sessionBus(),
                                                        std::move(stateDir));
        input->OnReachChanged([this] { changes.push_back(Now()); });
        input->OnCannotType([this](char32_t c) { untypeable.push_back(c); });
    }
    Reach Now() {
        std::string reason;
        return input->CheckReach(reason);
    }
    // Also true when the reach passed through it since the change numbered `since` (by
    // default, since now): a session the desktop ends may be asked for again at once, and
    // Ended then lasts only until the asking.
    bool WaitFor(Reach reach, int milliseconds = 30000,
                 std::optional<std::size_t> since = std::nullopt) {
        const std::size_t from = std::min(since.value_or(changes.size()), changes.size());
        return WaitUntil(
            [&] {
                return Now() == reach ||
                       std::find(changes.begin() + static_cast<std::ptrdiff_t>(from), changes.end(),
                                 reach) != changes.end();
            },
            milliseconds);
    }
};

// Every action the panels offer, then a character the layout lacks; in the order sent.
void PerformEveryAction(SyntheticInput& input) {
    const std::vector<std::pair<ChannelSide, ChannelSetting>> actions = {
        {ChannelSide::Left, {ChannelAction::ClickNormal, {}}},
        {ChannelSide::Right, {ChannelAction::ClickNormal, {}}},
        {ChannelSide::Left, {ChannelAction::Return, {}}},
        {ChannelSide::Left, {ChannelAction::Space, {}}},
        {ChannelSide::Left, {ChannelAction::Tab, {}}},
        {ChannelSide::Left, {ChannelAction::HorizontalArrow, {}}},
        {ChannelSide::Right, {ChannelAction::HorizontalArrow, {}}},
        {ChannelSide::Left, {ChannelAction::VerticalArrow, {}}},
        {ChannelSide::Right, {ChannelAction::VerticalArrow, {}}},
        {ChannelSide::Left, {ChannelAction::Character, U"a"}},
        {ChannelSide::Left, {ChannelAction::Character, U"A"}},
        {ChannelSide::Left, {ChannelAction::Character, U"\u00e9"}},
    };
    for (const auto& [side, setting] : actions)
        PerformPanelChoice(input, side, setting);
}

// The presses without the modifiers the compositor added, and every press released.
void ExpectEveryActionReceived(const Recorder& recorder, qsizetype from) {
    QStringList events;
    ASSERT_TRUE(WaitUntil(
        [&] {
            events = recorder.Events(from);
            return events.size() >= 24;
        },
        5000))
        << events.join(QLatin1String(" | ")).toStdString();
    WaitUntil([] { return false; }, 300); // anything late, such as a stray é
    events = recorder.Events(from);
    QStringList pressed;
    for (const QString& event : events) {
        const QStringList parts = event.split(QLatin1Char(' '));
        const QString what =
            parts[0] == QLatin1String("button") ? parts.mid(0, 2).join(QLatin1Char(' ')) : parts[1];
        if (event.contains(QLatin1String("pressed")) && !what.startsWith(QLatin1String("Shift")) &&
            !what.startsWith(QLatin1String("ISO_Level3")))
            pressed << what;
    }
    EXPECT_EQ(pressed.join(QLatin1Char(',')).toStdString(),
              "button 272,button 273,Return,space,Tab,Left,Right,Up,Down,a,A");
    EXPECT_EQ(recorder.StillDown(), QStringList{});
}

// The keys pressed from event `from` on, without the Shift and AltGr that made them.
QStringList Typed(const Recorder& recorder, qsizetype from = 0) {
    QStringList keys;
    for (const QString& event : recorder.Events(from)) {
        const QStringList parts = event.split(QLatin1Char(' '));
        if (parts[0] == QLatin1String("pressed") && !parts[1].startsWith(QLatin1String("Shift")) &&
            !parts[1].startsWith(QLatin1String("ISO_Level3")))
            keys << parts[1];
    }
    return keys;
}

// The remote-desktop sessions mutter holds, but for the rig's own keeper.
QStringList MutterSessions() {
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
        QStringLiteral("/org/gnome/Mutter/RemoteDesktop/Session"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(introspect);
    QFile keeperLog(RigDir() + QStringLiteral("/keeper.log"));
    keeperLog.open(QIODevice::ReadOnly);
    const QString keeper =
        QString::fromUtf8(keeperLog.readAll()).section(QLatin1Char(' '), 1).trimmed();
    QStringList sessions;
    const QString xml = reply.arguments().value(0).toString();
    for (const auto& match :
         QRegularExpression(QStringLiteral("<node name=\"([^\"]+)\"")).globalMatch(xml)) {
        const QString path =
            QStringLiteral("/org/gnome/Mutter/RemoteDesktop/Session/") + match.captured(1);
        if (path != keeper)
            sessions << path;
    }
    return sessions;
}

// Ends the GNOME portal's back-end, as a crash or a logout would: mutter ends the
// sessions it held.
void EndGnomePortalBackEnd() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
        << QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"));
    if (const uint pid = reply.arguments().value(0).toUInt())
        ::kill(static_cast<pid_t>(pid), SIGTERM);
}

void StopMutterSessions() {
    for (const QString& path : MutterSessions())
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path,
            QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Stop")));
}

// A key down when the desktop ends the session comes up all the same.
void ExpectSessionEndReleasesTheKey(Backend& backend, Recorder& recorder, bool ownSession) {
    const qsizetype from = recorder.Events().size();
    backend.input->KeyTransition(VirtualKey::Return, true);
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events(from).size() == 1; }, 5000))
        << recorder.Events(from).join(QLatin1String(" | ")).toStdString();
    ASSERT_EQ(MutterSessions().size(), 1) << "the backend's session is not the only one";
    const std::size_t reachFrom = backend.changes.size();
    // Only a session's own client may stop it: the portal's is ended with its back-end.
    if (ownSession)
        StopMutterSessions();
    else
        EndGnomePortalBackEnd();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events(from).size() >= 2; }, 5000));
    EXPECT_EQ(recorder.Events(from),
              (QStringList{QStringLiteral("pressed Return"), QStringLiteral("released Return")}));
    EXPECT_EQ(recorder.StillDown(), QStringList{});
    // Said at once, also when the portal's back end has gone (GNOME 43's portal itself
    // does not say so): as the desktop not answering then, never as a refusal.
    const Reach news = ownSession ? Reach::Ended : Reach::NotAnswering;
    ASSERT_TRUE(backend.WaitFor(news, 5000, reachFrom));
    ASSERT_GT(backend.changes.size(), reachFrom);
    EXPECT_EQ(backend.changes[reachFrom], news) << "the end was not the first news";
    backend.input->KeyTransition(VirtualKey::Return, false); // breaks nothing
}

TEST(GnomePortal, SharedSessionCarriesEveryActionAndItsEnd) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready());
    const auto answer = Answer("Share");
    Backend backend(WaylandSyntheticInput::Service::Portal);
    EXPECT_EQ(backend.Now(), Reach::Asking);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    ASSERT_TRUE(recorder.KeyboardBack());
    const qsizetype from = recorder.Events().size();
    PerformEveryAction(*backend.input);
    ExpectEveryActionReceived(recorder, from);
    EXPECT_EQ(backend.untypeable, std::vector<char32_t>{U'\u00e9'}); // told, not sent
    ExpectSessionEndReleasesTheKey(backend, recorder, false);
}

TEST(GnomePortal, RefusalIsReportedAndRunAsksAgain) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready());
    auto answer = Answer("Cancel");
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Refused));
    EXPECT_EQ(backend.changes, std::vector<Reach>{Reach::Refused});
    // Nothing goes out while refused.
    const qsizetype from = recorder.Events().size();
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Return, {}});
    answer->waitForFinished(5000);

    answer = Answer("Share");
    backend.input->AskAgain();
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere));
    ASSERT_TRUE(recorder.KeyboardBack());
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events(from).size() >= 2; }, 5000));
    EXPECT_EQ(recorder.Events(from),
              (QStringList{QStringLiteral("pressed Tab"), QStringLiteral("released Tab")}));
}

// Real GNOME Shell with a Spanish layout (the rig started with QUILMARO_WAYLAND_LAYOUT=es):
// the Shift and AltGr it adds for a keysym come out right, ten presses each.
// Whether GNOME Shell's overview, which keeps the keyboard from new windows, is closed (the
// rig's keeper closes it whenever it opens).
bool GnomeShellOverviewClosed() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
        << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive"));
    return reply.type() == QDBusMessage::ReplyMessage &&
           !reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

TEST(GnomeShell, ShiftAndAltGrCharactersArriveAsThemselves) {
    ASSERT_TRUE(WaitUntil(GnomeShellOverviewClosed, 30000)) << "GNOME Shell's overview stayed open";
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready()) << "the recording window saw: "
                                  << recorder.Lines().join(QLatin1String(" | ")).toStdString();
    const auto answer = Answer("Share");
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    ASSERT_TRUE(recorder.KeyboardBack());
    const std::vector<std::pair<char32_t, QString>> characters = {
        {U'A', QStringLiteral("A")},
        {U'!', QStringLiteral("exclam")},
        {U'@', QStringLiteral("at")},
        {U'\u20ac', QStringLiteral("EuroSign")},
        {U'\u00f1', QStringLiteral("ntilde")}};
    const qsizetype from = recorder.Events().size();
    QStringList expected;
    for (const auto& [character, name] : characters) {
        for (int press = 0; press < 10; ++press) {
            PerformPanelChoice(*backend.input, ChannelSide::Left,
                               {ChannelAction::Character, std::u32string(1, character)});
            expected << name;
            // A switch is never pressed faster than the latch lets it.
            WaitUntil([] { return false; }, 100);
        }
    }
    WaitUntil([&] { return Typed(recorder, from).size() >= expected.size(); }, 5000);
    EXPECT_EQ(Typed(recorder, from), expected) << "the recording window saw: " << recorder.Seen();
    EXPECT_TRUE(backend.untypeable.empty());
    EXPECT_EQ(recorder.StillDown(), QStringList{});
}

TEST(GnomeCompositor, OwnRemoteDesktopAsksNobody) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready());
    Backend backend(WaylandSyntheticInput::Service::GnomeCompositor);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    const qsizetype from = recorder.Events().size();
    PerformEveryAction(*backend.input);
    ExpectEveryActionReceived(recorder, from);
    EXPECT_EQ(backend.untypeable, std::vector<char32_t>{U'\u00e9'});
    ExpectSessionEndReleasesTheKey(backend, recorder, true);
}

TEST(KdePortal, SessionCarriesEveryAction) {
    Recorder recorder;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has(QStringLiteral("keyboard-enter")); }, 10000));
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    ASSERT_TRUE(recorder.KeyboardBack());
    const qsizetype from = recorder.Events().size();
    PerformEveryAction(*backend.input);
    ExpectEveryActionReceived(recorder, from);
    EXPECT_EQ(backend.untypeable, std::vector<char32_t>{U'\u00e9'});
}

// The first key of a new session arrives whole.
TEST(KdePortal, FirstKeyOfASessionArrives) {
    Recorder recorder;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has(QStringLiteral("keyboard-enter")); }, 10000));
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Return, {}});
    ASSERT_TRUE(WaitUntil(
        [&] { return recorder.Events().contains(QStringLiteral("released Return")); }, 5000));
    EXPECT_EQ(recorder.Events(),
              (QStringList{QStringLiteral("pressed Return"), QStringLiteral("released Return")}));
}

// KDE Plasma 5.27 does not release what a closed session held: a key still down when
// the backend goes (the program's exit) is released before the session is closed, also
// while its press is still on its way.
TEST(KdePortal, KeyHeldAtTheEndIsReleased) {
    Recorder recorder;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has(QStringLiteral("keyboard-enter")); }, 10000));
    {
        Backend backend(WaylandSyntheticInput::Service::Portal);
        ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
        PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
        ASSERT_TRUE(WaitUntil(
            [&] { return recorder.Events().contains(QStringLiteral("released Tab")); }, 5000));
        backend.input->KeyTransition(VirtualKey::Return, true);
        backend.input->ButtonTransition(SyntheticInput::Button::Left, true);
    }
    ASSERT_TRUE(WaitUntil(
        [&] { return recorder.Events().contains(QStringLiteral("pressed Return")); }, 5000))
        << recorder.Events().join(QLatin1String(" | ")).toStdString();
    WaitUntil([] { return false; }, 1000); // a late release, or a late press
    EXPECT_EQ(recorder.StillDown(), QStringList{})
        << recorder.Events().join(QLatin1String(" | ")).toStdString();
}

// A layout chosen while listening changes what can be typed at once: ñ, which the US
// layout lacks, is typed after the Spanish layout is chosen.
TEST(KdePortal, LayoutChangeWhileListeningIsFollowed) {
    Recorder recorder;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has(QStringLiteral("keyboard-enter")); }, 10000));
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    EXPECT_FALSE(backend.input->LookUpCharacter(U'\u00f1'));
    // As the keyboard settings do: the new layout list, then the signal kwin follows.
    QFile config(qEnvironmentVariable("HOME") + QStringLiteral("/.config/kxkbrc"));
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("HOME") + QStringLiteral("/.config")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[Layout]\nLayoutList=es\nUse=true\n");
    config.close();
    QDBusConnection::sessionBus().send(
        QDBusMessage::createSignal(QStringLiteral("/Layouts"), QStringLiteral("org.kde.keyboard"),
                                   QStringLiteral("reloadConfig")));
    ASSERT_TRUE(
        WaitUntil([&] { return backend.input->LookUpCharacter(U'\u00f1').has_value(); }, 10000))
        << "the new layout was not followed";
    // A Tab first: a key sent the very moment the keymap changed was seen to lose its
    // press (its release arriving alone), the portal's back end still on the old layout.
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    ASSERT_TRUE(WaitUntil(
        [&] { return recorder.Events().contains(QStringLiteral("released Tab")); }, 5000));
    const qsizetype from = recorder.Events().size();
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Character, U"\u00f1"});
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events(from).size() >= 2; }, 5000))
        << recorder.Lines().join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(recorder.Events(from).join(QLatin1Char(',')).toStdString(),
              "pressed ntilde,released ntilde");
}

// On a layout with dead keys (the rig started with QUILMARO_WAYLAND_LAYOUT=es), a
// character the layout composes is typed as the dead key and the letter.
TEST(KdePortal, DeadKeyLayoutComposesWhatItLacks) {
    Recorder recorder;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has(QStringLiteral("keyboard-enter")); }, 10000));
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    // A Tab first: the first keys after the portal's back end started are
    // FirstCharactersAfterTheBackEndStartedAreTheLayouts' concern.
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    ASSERT_TRUE(WaitUntil(
        [&] { return recorder.Events().contains(QStringLiteral("released Tab")); }, 5000));
    const qsizetype from = recorder.Events().size();
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Character, U"\u00e9"});
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Character, U"\u00f1"});
    ASSERT_TRUE(WaitUntil([&] { return recorder.Events(from).size() >= 6; }, 5000))
        << recorder.Events(from).join(QLatin1String(" | ")).toStdString()
        << "; characters told untypeable: " << backend.untypeable.size();
    EXPECT_EQ(
        recorder.Events(from),
        (QStringList{QStringLiteral("pressed dead_acute"), QStringLiteral("released dead_acute"),
                     QStringLiteral("pressed e"), QStringLiteral("released e"),
                     QStringLiteral("pressed ntilde"), QStringLiteral("released ntilde")}));
    EXPECT_TRUE(backend.untypeable.empty());
    EXPECT_EQ(recorder.StillDown(), QStringList{});
}

// The first characters a portal back end just started is given, on a Spanish layout (the
// rig started with QUILMARO_WAYLAND_LAYOUT=es). KDE Plasma 5.27's back end reads the
// compositor's keymap only when its first keysym comes, and looks that one up in a US
// layout: @ (AltGr+2 here, Shift+2 there) came out as " and left Shift down, and ñ (on no
// US key) lost its press.
TEST(KdePortal, FirstCharactersAfterTheBackEndStartedAreTheLayouts) {
    Recorder recorder;
    ASSERT_TRUE(WaitUntil([&] { return recorder.Has(QStringLiteral("keyboard-enter")); }, 10000));
    Backend backend(WaylandSyntheticInput::Service::Portal);
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere)) << "the portal never started the session";
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Character, U"@"});
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Character, U"\u00f1"});
    WaitUntil([&] { return recorder.StillDown().isEmpty() && Typed(recorder).size() >= 2; }, 5000);
    WaitUntil([] { return false; }, 300); // anything late
    EXPECT_EQ(Typed(recorder), (QStringList{QStringLiteral("at"), QStringLiteral("ntilde")}))
        << recorder.Events().join(QLatin1String(" | ")).toStdString();
    EXPECT_EQ(recorder.StillDown(), QStringList{});
}

// The stand-in portal (fake-portal.py) on the test's own bus, and what it was told.
class FakePortal {
public:
    explicit FakePortal(int version = 1) {
        dir_ = QDir::tempPath() + QStringLiteral("/quilmaro-fake-portal-%1-%2")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(++count_);
        QDir(dir_).removeRecursively();
        QDir().mkpath(dir_);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QString::fromUtf8(QUILMARO_FAKE_PORTAL), dir_, QString::number(version)});
        process_.waitForReadyRead(10000);
    }
    ~FakePortal() {
        process_.kill();
        process_.waitForFinished();
        QDir(dir_).removeRecursively();
    }
    bool Ready() const { return process_.state() == QProcess::Running; }
    std::filesystem::path StateDir() const { return dir_.toStdString() + "/state"; }
    QString Read(const QString& name) const {
        QFile file(dir_ + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }
    QList<QJsonObject> Calls() const {
        QList<QJsonObject> calls;
        for (const QString& line :
             Read(QStringLiteral("calls.log")).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            calls << QJsonDocument::fromJson(line.toUtf8()).object();
        return calls;
    }
    QStringList Sessions() const {
        QStringList sessions;
        for (const QJsonObject& call : Calls())
            if (call[QStringLiteral("method")] == QStringLiteral("CreateSession"))
                sessions << call[QStringLiteral("session")].toString();
        return sessions;
    }
    // What reached `session`: "key <keysym> <1|0>", "button <code> <1|0>", "close".
    QStringList Events(const QString& session) const {
        QStringList events;
        for (const QJsonObject& call : Calls()) {
            if (call[QStringLiteral("session")].toString() != session)
                continue;
            const QString method = call[QStringLiteral("method")].toString();
            const QJsonArray args = call[QStringLiteral("args")].toArray();
            if (method == QStringLiteral("Close"))
                events << QStringLiteral("close");
            else if (method.startsWith(QStringLiteral("Notify")))
                events << QStringLiteral("%1 %2 %3")
                              .arg(method == QStringLiteral("NotifyPointerButton") ? "button"
                                                                                   : "key")
                              .arg(args[0].toInt())
                              .arg(args[1].toInt());
        }
        return events;
    }
    void Control(const QString& method, const QList<QVariant>& arguments = {}) const {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/control"),
            QStringLiteral("io.github.quilmaro.FakePortal"), method);
        call.setArguments(arguments);
        QDBusConnection::sessionBus().call(call);
    }

private:
    static inline int count_ = 0;
    QString dir_;
    QProcess process_;
};

const QString ReturnDown = QStringLiteral("key 65293 1");
const QString ReturnUp = QStringLiteral("key 65293 0");
const QString TabDown = QStringLiteral("key 65289 1");
const QString TabUp = QStringLiteral("key 65289 0");
const QString LeftDown = QStringLiteral("button 272 1");
const QString LeftUp = QStringLiteral("button 272 0");

// A portal of version 2 remembers the permission: the backend asks for that, keeps the
// token it gets, and hands it back next time, replacing it with each new one (a token
// serves once).
TEST(PortalVersion2, KeepsEachNewRestoreToken) {
    FakePortal portal(2);
    ASSERT_TRUE(portal.Ready()) << "the stand-in portal did not start";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
        ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
        EXPECT_EQ(portal.Read(QStringLiteral("state/restore-token")),
                  QStringLiteral("token-%1").arg(start));
    }
    QStringList selected;
    for (const QJsonObject& call : portal.Calls())
        if (call[QStringLiteral("method")] == QStringLiteral("SelectDevices"))
            selected << QString::fromUtf8(QJsonDocument(call[QStringLiteral("options")].toObject())
                                              .toJson(QJsonDocument::Compact));
    ASSERT_EQ(selected.size(), 2);
    EXPECT_TRUE(selected[0].contains(QLatin1String("\"persist_mode\":2")));
    EXPECT_FALSE(selected[0].contains(QLatin1String("restore_token")));
    EXPECT_TRUE(selected[1].contains(QLatin1String("\"restore_token\":\"token-1\"")));
}

// The program's end releases what is held, last pressed first, then closes the session;
// the desktop answers slowly, and the event loop keeps running meanwhile. Whether the
// presses are still on their way or long answered, the close comes last.
TEST(FakePortal, EndReleasesWhatIsHeldThenClosesWithoutBlocking) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "presses answered" : "presses on their way");
        FakePortal portal;
        ASSERT_TRUE(portal.Ready());
        auto backend =
            std::make_unique<Backend>(WaylandSyntheticInput::Service::Portal, portal.StateDir());
        ASSERT_TRUE(backend->WaitFor(Reach::Everywhere, 10000));
        portal.Control(QStringLiteral("Delay"), {100u});
        backend->input->KeyTransition(VirtualKey::Return, true);
        backend->input->ButtonTransition(SyntheticInput::Button::Left, true);
        if (answered) {
            ASSERT_TRUE(
                WaitUntil([&] { return portal.Events(portal.Sessions()[0]).size() == 2; }, 5000));
            WaitUntil([] { return false; }, 300); // its answer, and the gap after it
        }
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        backend.reset();
        EXPECT_GT(ticks, 0) << "the event loop was blocked while the session was closed";
        ASSERT_EQ(portal.Sessions().size(), 1);
        EXPECT_EQ(portal.Events(portal.Sessions()[0]),
                  (QStringList{ReturnDown, LeftDown, LeftUp, ReturnUp, QStringLiteral("close")}));
    }
}

// A refused event ends the session: what it held is released, it is closed, and a new
// session is opened by itself; the refused press is not sent again.
TEST(FakePortal, RefusedEventReleasesClosesAndOpensANewSession) {
    FakePortal portal;
    ASSERT_TRUE(portal.Ready());
    Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    backend.input->KeyTransition(VirtualKey::Return, true);
    portal.Control(QStringLiteral("Refuse"), {QStringLiteral("NotifyPointerButton")});
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::ClickNormal, {}});
    ASSERT_TRUE(WaitUntil([&] { return portal.Sessions().size() == 2; }, 15000));
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    EXPECT_EQ(backend.changes, (std::vector<Reach>{Reach::Everywhere, Reach::Ended, Reach::Asking,
                                                   Reach::Everywhere}));
    const QString first = portal.Sessions()[0];
    ASSERT_TRUE(
        WaitUntil([&] { return portal.Events(first).contains(QStringLiteral("close")); }, 5000));
    EXPECT_EQ(portal.Events(first),
              (QStringList{ReturnDown, LeftDown, LeftUp, ReturnUp, QStringLiteral("close")}));
    backend.input->KeyTransition(VirtualKey::Return, false); // its press was in the old session
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    const QString second = portal.Sessions()[1];
    ASSERT_TRUE(WaitUntil([&] { return portal.Events(second).size() >= 2; }, 5000));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(portal.Events(second), (QStringList{TabDown, TabUp}));
}

// The answer to an event of a session that has ended leaves the next session alone, and
// that session's events do not wait for it.
TEST(FakePortal, AnOldSessionsAnswerLeavesTheNewOneAlone) {
    FakePortal portal;
    ASSERT_TRUE(portal.Ready());
    Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    portal.Control(QStringLiteral("Delay"), {1500u});
    portal.Control(QStringLiteral("Refuse"), {QStringLiteral("NotifyKeyboardKeysym")});
    backend.input->KeyTransition(VirtualKey::Return, true); // refused, 1.5 s from now
    ASSERT_TRUE(WaitUntil([&] { return !portal.Events(portal.Sessions()[0]).isEmpty(); }, 5000));
    portal.Control(QStringLiteral("Delay"), {0u});
    portal.Control(QStringLiteral("End"));
    ASSERT_TRUE(backend.WaitFor(Reach::Ended, 5000));
    backend.input->AskAgain();
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 5000));
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    ASSERT_EQ(portal.Sessions().size(), 2);
    const QString second = portal.Sessions()[1];
    ASSERT_TRUE(WaitUntil([&] { return portal.Events(second).size() >= 2; }, 1000))
        << "the new session's events waited for the old session's answer";
    WaitUntil([] { return false; }, 2000); // the old answer comes meanwhile
    EXPECT_EQ(backend.Now(), Reach::Everywhere);
    EXPECT_EQ(portal.Events(second), (QStringList{TabDown, TabUp}));
}

// The portal's back end gone: said at once, as the desktop not answering (neither a
// refusal nor an end of the leave), a press meanwhile is dropped (never replayed), and a
// new session is opened as soon as the desktop offers one.
TEST(FakePortal, GoneBackEndIsToldAtOnceAndANewSessionOpened) {
    FakePortal portal;
    ASSERT_TRUE(portal.Ready());
    qputenv("XDG_CURRENT_DESKTOP", "fake");
    Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    portal.Control(QStringLiteral("DropBackEnd"));
    ASSERT_TRUE(backend.WaitFor(Reach::NotAnswering, 5000));
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Return, {}});
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 15000));
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    ASSERT_EQ(portal.Sessions().size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return portal.Events(portal.Sessions()[1]).size() >= 2; }, 5000));
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(portal.Events(portal.Sessions()[1]), (QStringList{TabDown, TabUp}));
    EXPECT_TRUE(portal.Events(portal.Sessions()[0]).isEmpty());
    EXPECT_EQ(std::count(backend.changes.begin(), backend.changes.end(), Reach::Ended), 0);
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// An opening that does not succeed: a refusal where the desktop's back end is there to
// give it, or the person's, is told as refused and stands; one while no back end is
// there, or a call nobody answers, is the desktop not answering, and the program asks
// again by itself once the back end is back (or at the pace of questions).
TEST(FakePortal, OpeningWithoutAnAnswerIsNoRefusal) {
    struct Case {
        const char* name;
        bool backEndThere;
        QString control; // with "Start" or "CreateSession"
        QString method;
        Reach told;
    };
    const Case cases[] = {
        {"the desktop refuses", true, QStringLiteral("Fail"), QStringLiteral("Start"),
         Reach::Refused},
        {"the person refuses", true, QStringLiteral("Refuse"), QStringLiteral("Start"),
         Reach::Refused},
        {"refused with no back end there", false, QStringLiteral("Fail"), QStringLiteral("Start"),
         Reach::NotAnswering},
        {"a call of the opening is never answered", true, QStringLiteral("Silence"),
         QStringLiteral("CreateSession"), Reach::NotAnswering},
    };
    qputenv("XDG_CURRENT_DESKTOP", "fake");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortal portal;
        ASSERT_TRUE(portal.Ready());
        if (!c.backEndThere)
            portal.Control(QStringLiteral("DropBackEnd"));
        portal.Control(c.control, {c.method});
        Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
        ASSERT_TRUE(WaitUntil([&] { return !backend.changes.empty(); }, 10000));
        EXPECT_EQ(backend.changes.front(), c.told);
        if (c.told == Reach::Refused) {
            WaitUntil([] { return false; }, 1500); // a new question would be asked at once
            EXPECT_EQ(backend.Now(), Reach::Refused);
            EXPECT_EQ(portal.Sessions().size(), 1);
            continue;
        }
        if (!c.backEndThere)
            portal.Control(QStringLiteral("OwnBackEnd"));
        ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 15000));
        EXPECT_EQ(std::count(backend.changes.begin(), backend.changes.end(), Reach::Refused), 0);
        PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
        const QString session = portal.Sessions().back();
        ASSERT_TRUE(WaitUntil([&] { return portal.Events(session).size() >= 2; }, 5000));
        EXPECT_EQ(portal.Events(session), (QStringList{TabDown, TabUp}));
    }
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// The back end coming back: a session it refused while failing is asked for again at
// once, and a refusal right after its restart is its not being ready, asked again a
// moment later; the person's refusal stands (a switch asks again, in its own time).
TEST(FakePortal, ReturningBackEndRetriesTheDesktopsRefusalNotThePersons) {
    qputenv("XDG_CURRENT_DESKTOP", "fake");
    for (const auto& [how, askedAgain] :
         {std::pair{QStringLiteral("Fail"), true}, std::pair{QStringLiteral("Refuse"), false}}) {
        SCOPED_TRACE(how.toStdString());
        FakePortal portal;
        ASSERT_TRUE(portal.Ready());
        portal.Control(how, {QStringLiteral("Start")});
        Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
        ASSERT_TRUE(backend.WaitFor(Reach::Refused, 10000));
        portal.Control(QStringLiteral("DropBackEnd"));
        if (askedAgain)
            portal.Control(QStringLiteral("Fail"), {QStringLiteral("Start")}); // not ready yet
        portal.Control(QStringLiteral("OwnBackEnd"));
        if (askedAgain) {
            ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
            EXPECT_EQ(backend.changes,
                      (std::vector<Reach>{Reach::Refused, Reach::Asking, Reach::NotAnswering,
                                          Reach::Asking, Reach::Everywhere}));
            PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
            ASSERT_EQ(portal.Sessions().size(), 3);
            ASSERT_TRUE(
                WaitUntil([&] { return portal.Events(portal.Sessions()[2]).size() >= 2; }, 5000));
            EXPECT_EQ(portal.Events(portal.Sessions()[2]), (QStringList{TabDown, TabUp}));
        } else {
            WaitUntil([] { return false; }, 1500); // a new question would be asked at once
            EXPECT_EQ(backend.Now(), Reach::Refused);
            EXPECT_EQ(portal.Sessions().size(), 1);
        }
    }
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// The back end coming back while a question is on its way: the failure that question
// brings is its absence, asked again a moment later, never a refusal that waits for a press.
TEST(FakePortal, AFailureAskedWhileTheBackEndWasAwayIsAskedAgain) {
    qputenv("XDG_CURRENT_DESKTOP", "fake");
    FakePortal portal;
    ASSERT_TRUE(portal.Ready());
    portal.Control(QStringLiteral("DropBackEnd"));
    portal.Control(QStringLiteral("Delay"), {1500u}); // each answer: the return comes first
    portal.Control(QStringLiteral("Fail"), {QStringLiteral("Start")});
    Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
    portal.Control(QStringLiteral("OwnBackEnd"));
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 30000));
    EXPECT_EQ(std::count(backend.changes.begin(), backend.changes.end(), Reach::Refused), 0);
    EXPECT_EQ(backend.changes.front(), Reach::NotAnswering);
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// Refused: a switch press asks again, but never twice within a few seconds, and the
// next press after the leave is given acts.
TEST(FakePortal, PressAsksAgainAfterARefusalAtMostEveryFewSeconds) {
    FakePortal portal;
    ASSERT_TRUE(portal.Ready());
    portal.Control(QStringLiteral("Refuse"), {QStringLiteral("Start")});
    Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
    ASSERT_TRUE(backend.WaitFor(Reach::Refused, 10000));
    EXPECT_FALSE(backend.input->AskAgainOnPress()) << "asked again at once";
    EXPECT_EQ(portal.Sessions().size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return backend.input->AskAgainOnPress(); }, 15000));
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    EXPECT_EQ(portal.Sessions().size(), 2);
    EXPECT_FALSE(backend.input->AskAgainOnPress()) << "asked while the leave is given";
    PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Tab, {}});
    ASSERT_TRUE(WaitUntil([&] { return portal.Events(portal.Sessions()[1]).size() >= 2; }, 5000));
    EXPECT_EQ(portal.Events(portal.Sessions()[1]), (QStringList{TabDown, TabUp}));
    // The refused session was closed.
    EXPECT_EQ(portal.Events(portal.Sessions()[0]), QStringList{QStringLiteral("close")});
}

// The events of a stroke reach the desktop spaced out (GNOME Shell loses the Shift it
// adds otherwise): each the gap after the desktop answered the one before, so that the
// desktop sees the whole gap however late a busy machine let it handle that one.
TEST(FakePortal, EventsOfAStrokeAreSpacedOut) {
    FakePortal portal;
    ASSERT_TRUE(portal.Ready());
    Backend backend(WaylandSyntheticInput::Service::Portal, portal.StateDir());
    ASSERT_TRUE(backend.WaitFor(Reach::Everywhere, 10000));
    const auto key = backend.input->LookUpCharacter(U'a');
    ASSERT_TRUE(key);
    for (int i = 0; i < 3; ++i)
        PerformPanelChoice(*backend.input, ChannelSide::Left, {ChannelAction::Return, {}});
    std::vector<double> at;
    ASSERT_TRUE(WaitUntil(
        [&] {
            at.clear();
            for (const QJsonObject& call : portal.Calls())
                if (call[QStringLiteral("method")].toString().startsWith(QStringLiteral("Notify")))
                    at.push_back(call[QStringLiteral("at")].toDouble());
            return at.size() == 6;
        },
        5000));
    for (std::size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 0.008) << "between events " << i - 1 << " and " << i;
}

TEST(NoPortal, AWaylandSessionWithoutThePortalSaysSo) {
    // A bus on which no portal can be activated.
    QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                        QStringLiteral("none"));
    WaylandSyntheticInput input(WaylandSyntheticInput::Service::Portal, bus, "/nonexistent");
    std::string reason;
    EXPECT_EQ(input.CheckReach(reason), Reach::NoPortal);
    PerformPanelChoice(input, ChannelSide::Left, {ChannelAction::ClickNormal, {}});
}

} // namespace
