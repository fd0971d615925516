// The wlroots backend on a real headless sway (tests/servers/with-sway.sh) with a
// recording Wayland window: what the window receives is what a person's applications
// would. The program's end and a lost compositor leave nothing down.
#include "CompositorKeymap.h"
#include "SwitchAction.h"
#include "VirtualKeymap.h"
#include "WlrootsSyntheticInput.h"
#include "../wayland/RecordingWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A panel's choice, named in the action vocabulary and performed as a press performs it.
void PerformPanelChoice(SyntheticInput& input, ChannelSide side, const ChannelSetting& setting) {
    DragLockState dragLock;
    PerformSwitchAction(input, PanelAction(side, setting), dragLock);
}

// The recording window (started after the backend, so that the seat has the virtual
// pointer and keyboard when it maps): its button and key lines, without time stamps.
class Recorder : public RecordingWindow {
public:
    // "button 272 pressed", "key pressed Return"..., one string per line.
    std::string Events() const { return EventList().join(QLatin1Char('\n')).toStdString(); }
    QStringList EventList() const {
        QStringList events;
        for (const QString& line : Lines()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() >= 4 && parts[1] == QLatin1String("button"))
                events << parts.mid(1, 3).join(QLatin1Char(' '));
            else if (parts.size() >= 5 && parts[1] == QLatin1String("key"))
                events << QStringLiteral("key ") + parts.mid(3, 2).join(QLatin1Char(' '));
        }
        return events;
    }
    bool Ready() const {
        return WaitUntil([this] {
            const QStringList lines = Lines();
            return lines.contains(QStringLiteral("keyboard-enter")) &&
                   lines.contains(QStringLiteral("pointer-enter"));
        });
    }
    bool WaitEvents(qsizetype count) const {
        return WaitUntil([this, count] { return EventList().size() >= count; });
    }

};

ChannelSetting Character(char32_t character) {
    ChannelSetting setting;
    setting.action = ChannelAction::Character;
    setting.text = std::u32string(1, character);
    return setting;
}

// The requests this process sends its compositor, as libwayland's own log writes them
// (WAYLAND_DEBUG, read at connection time, to standard error): what the program itself
// sent, apart from what the compositor does on its own when a device goes.
class ProtocolLog {
public:
    ProtocolLog() : file_(RigDir() + QStringLiteral("/protocol.log")) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(file_).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        qputenv("WAYLAND_DEBUG", "client");
    }
    ~ProtocolLog() { Restore(); }
    // "zwp_virtual_keyboard_v1.key(1234, 28, 0)", one a request, in the order sent.
    QStringList Requests() {
        Restore();
        QFile file(file_);
        QStringList requests;
        if (!file.open(QIODevice::ReadOnly))
            return requests;
        static const QRegularExpression request(QStringLiteral(R"(-> (\w+)@\d+\.(\w+\(.*\)))"));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (const auto match = request.match(line); match.hasMatch())
                requests << match.captured(1) + QLatin1Char('.') + match.captured(2);
        }
        return requests;
    }

private:
    void Restore() {
        if (saved_ < 0)
            return;
        qunsetenv("WAYLAND_DEBUG");
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QString file_;
    int saved_ = -1;
};

// Where the first request that `pattern` matches whole stands in `requests`; -1 when none does.
qsizetype Find(const QStringList& requests, const QString& pattern, qsizetype from = 0) {
    return requests.indexOf(QRegularExpression(pattern), from);
}

TEST(WlrootsSway, HeldKeysAndButtonsAreReleasedWhenTheBackendEnds) {
    ProtocolLog log;
    auto input = std::make_unique<WlrootsSyntheticInput>();
    qunsetenv("WAYLAND_DEBUG"); // the connection keeps logging; the recorder need not
    std::string reason;
    ASSERT_EQ(input->CheckReach(reason), InputReach::Reach::Everywhere) << reason;
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready()) << recorder.Lines().join(QLatin1Char('\n')).toStdString();

    input->ButtonTransition(SyntheticInput::Button::Left, true);
    input->KeyTransition(VirtualKey::Shift, true);
    input->KeyTransition(VirtualKey::Return, true);
    ASSERT_TRUE(recorder.WaitEvents(3));
    input.reset();
    ASSERT_TRUE(recorder.WaitEvents(6));
    EXPECT_EQ(recorder.Events(), "button 272 pressed\nkey pressed Shift_L\nkey pressed Return\n"
                                 "key released Return\nkey released Shift_L\nbutton 272 released");

    // The compositor releases what a device held when it goes: the program must have
    // released everything itself first, the modifier last, while its devices existed.
    const QStringList requests = log.Requests();
    const std::string sent = requests.join(QLatin1Char('\n')).toStdString();
    const qsizetype pressed = Find(requests, QStringLiteral(R"(^zwp_virtual_keyboard_v1\.key\(\d+, 28, 1\))"));
    ASSERT_GE(pressed, 0) << sent;
    const qsizetype returnUp =
        Find(requests, QStringLiteral(R"(^zwp_virtual_keyboard_v1\.key\(\d+, 28, 0\))"), pressed);
    const qsizetype shiftUp =
        Find(requests, QStringLiteral(R"(^zwp_virtual_keyboard_v1\.key\(\d+, 42, 0\))"), pressed);
    const qsizetype buttonUp =
        Find(requests, QStringLiteral(R"(^zwlr_virtual_pointer_v1\.button\(\d+, 272, 0\))"), pressed);
    const qsizetype keyboardGone = Find(requests, QStringLiteral(R"(^zwp_virtual_keyboard_v1\.destroy\(\))"));
    const qsizetype pointerGone = Find(requests, QStringLiteral(R"(^zwlr_virtual_pointer_v1\.destroy\(\))"));
    ASSERT_GE(keyboardGone, 0) << sent;
    ASSERT_GE(pointerGone, 0) << sent;
    EXPECT_GT(returnUp, pressed) << sent;
    EXPECT_GT(shiftUp, returnUp) << sent;
    EXPECT_LT(shiftUp, keyboardGone) << sent;
    EXPECT_GT(buttonUp, pressed) << sent;
    EXPECT_LT(buttonUp, pointerGone) << sent;
}

TEST(WlrootsSway, TheOwnKeymapIsUpOnlyForItsStroke) {
    WlrootsSyntheticInput input;
    // What the compositor shows every client, keymap by keymap: the program's own or not.
    CompositorKeymap shown;
    std::vector<bool> own;
    shown.OnChange([&] { own.push_back(VirtualKeymap::IsOwnKeymap(shown.Keymap())); });
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready());

    PerformPanelChoice(input, ChannelSide::Left, Character(U'α'));
    ASSERT_TRUE(recorder.WaitEvents(2));
    ASSERT_TRUE(WaitUntil([&] { return !own.empty() && !own.back(); }));
    EXPECT_NE(std::find(own.begin(), own.end(), true), own.end()) << "the own keymap was never up";
    // A key of the layout types as the layout says.
    PerformPanelChoice(input, ChannelSide::Left, Character(U'q'));
    ASSERT_TRUE(recorder.WaitEvents(4));
    EXPECT_EQ(recorder.Events(),
              "key pressed Greek_alpha\nkey released Greek_alpha\nkey pressed q\nkey released q");
    EXPECT_FALSE(own.back());
}

TEST(WlrootsSway, KeysAreTypedInTheLayoutTheCompositorShows) {
    // The person's keyboard, Spanish, typed on last; the program's own default is US.
    qputenv("XKB_DEFAULT_LAYOUT", "es");
    WlrootsSyntheticInput person;
    qunsetenv("XKB_DEFAULT_LAYOUT");
    person.KeyTransition(VirtualKey::Shift, true);
    person.KeyTransition(VirtualKey::Shift, false);
    std::string reason;
    ASSERT_EQ(person.CheckReach(reason), InputReach::Reach::Everywhere) << reason;
    WaitUntil([] { return false; }, 300); // the compositor takes the keys

    WlrootsSyntheticInput input;
    Recorder recorder;
    ASSERT_TRUE(recorder.Ready());
    PerformPanelChoice(input, ChannelSide::Left, Character(U'@'));
    PerformPanelChoice(input, ChannelSide::Left, Character(U'ñ'));
    ASSERT_TRUE(recorder.WaitEvents(6));
    EXPECT_EQ(recorder.Events(),
              "key pressed ISO_Level3_Shift\nkey pressed at\nkey released at\n"
              "key released ISO_Level3_Shift\nkey pressed ntilde\nkey released ntilde");
    // ñ on its own key of the layout (evdev 39), not on an added one.
    EXPECT_TRUE(recorder.Lines().filter(QStringLiteral(" key 39 pressed ntilde ")).size() == 1)
        << recorder.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST(WlrootsSway, ALostCompositorEndsTheReach) {
    WlrootsSyntheticInput input;
    int changes = 0;
    input.OnReachChanged([&] { ++changes; });
    input.KeyTransition(VirtualKey::Shift, true);

    QFile pidFile(RigDir() + QStringLiteral("/compositor.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    ASSERT_EQ(::kill(pidFile.readAll().trimmed().toInt(), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return changes > 0; }));
    std::string reason;
    EXPECT_EQ(input.CheckReach(reason), InputReach::Reach::Nowhere);
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(input.ModifierHeld(VirtualKey::Shift))
        << "nothing is held on a compositor that is gone";
    // Nothing is sent, nothing breaks, the end is quick.
    PerformPanelChoice(input, ChannelSide::Left, Character(U'a'));
}

TEST(WlrootsNoCompositor, NoDisplayIsNowhere) {
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(WlrootsSyntheticInput::CompositorOffersVirtualInput());
    WlrootsSyntheticInput input;
    std::string reason;
    EXPECT_EQ(input.CheckReach(reason), InputReach::Reach::Nowhere);
    EXPECT_FALSE(reason.empty());
    input.ButtonTransition(SyntheticInput::Button::Left, true);
    EXPECT_FALSE(input.ButtonHeld(SyntheticInput::Button::Left));
}

} // namespace
