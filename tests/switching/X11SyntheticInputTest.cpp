// The X11 backend against a real X server: the events an action sends reach a test
// window with the right buttons and keysyms, no key stays down, and the keyboard map
// is left as it was.
#include "SwitchAction.h"
#include "X11SyntheticInput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool) clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A panel's choice, named in the action vocabulary and performed as a press performs it.
void PerformPanelChoice(SyntheticInput& input, ChannelSide side, const ChannelSetting& setting) {
    // A fresh state for each call, so no drag lock carries over from one choice to the next.
    DragLockState dragLock;
    PerformSwitchAction(input, PanelAction(side, setting), dragLock);
}

// The part of an X event that the tests compare. Key events leave button at 0, and button events
// leave keysym and state empty, so whole lists can be compared with ==.
struct Received {
    int type = 0;
    unsigned button = 0;
    KeySym keysym = NoSymbol;
    unsigned state = 0;
    bool operator==(const Received&) const = default;
};

// Lets a failed comparison print events by name. The index is the X event type: KeyPress is 2 and
// ButtonRelease is 5, and no event has type 0 or 1, hence the two empty names.
std::ostream& operator<<(std::ostream& out, const Received& r) {
    const char* names[] = {"", "", "KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease"};
    // std::hex stays set on a stream, so std::dec puts it back for whatever is printed next.
    return out << (r.type >= 2 && r.type <= 5 ? names[r.type] : "other") << " button " << r.button
               << " keysym 0x" << std::hex << r.keysym << " state 0x" << r.state << std::dec;
}

// A window on its own connection, focused, with the pointer inside it.
class Receiver {
public:
    explicit Receiver(const char* displayName) : display_(XOpenDisplay(displayName)) {
        // Without a connection mapped_ stays false, and Ready() reports the failure to SetUp.
        if (!display_)
            return;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 100, 100, 300, 200, 0,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
        // Chosen before the window is mapped: StructureNotifyMask is what brings the MapNotify
        // awaited below, and an event sent before the selection would be lost.
        XSelectInput(display_, window_,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                         StructureNotifyMask);
        XMapRaised(display_, window_);
        XEvent event;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // Takes only the MapNotify out of the queue. Other events stay there until the Drain
            // at the end of the constructor.
            if (WaitForEvent(deadline) && XCheckTypedWindowEvent(display_, window_, MapNotify, &event)) {
                mapped_ = true;
                break;
            }
        }
        // No window manager: focus and point at the window ourselves.
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        // 150, 100 is the middle of the 300 by 200 window, so clicks land in it.
        XWarpPointer(display_, None, window_, 0, 0, 0, 0, 150, 100);
        XSync(display_, False);
        // Throws away what the setup itself caused, so that a test's first Drain returns only its
        // own events.
        Drain();
    }
    ~Receiver() {
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }

    bool Ready() const { return display_ && mapped_; }
    Display* display() const { return display_; }

    // Every input event that reached the window so far. The backend waits for the
    // server after each transition, so after our own round trip they are all queued.
    std::vector<Received> Drain() {
        // False keeps the queued events; True would discard the very ones to be read.
        XSync(display_, False);
        std::vector<Received> received;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            switch (event.type) {
            case MappingNotify:
                // Lending a keycode changes the server's map, and Xlib would go on translating
                // with its old copy. The refresh fetches the map as it is now, so a lent keycode
                // must still be lent when its events are drained.
                XRefreshKeyboardMapping(&event.xmapping);
                break;
            case KeyPress:
            case KeyRelease: {
                char text[16];
                KeySym keysym = NoSymbol;
                // Applies the modifiers in the event, so the result is the character typed and not
                // just the key: the "a" key with Shift gives XK_A.
                XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                // Keeps Shift and Mod5 only, so that Caps Lock, Num Lock or a held button does not
                // upset a comparison. X reports the state just before the event: the press of
                // Shift itself carries 0, and its release carries ShiftMask.
                received.push_back({event.type, 0, keysym, event.xkey.state & (ShiftMask | Mod5Mask)});
                break;
            }
            case ButtonPress:
            case ButtonRelease:
                received.push_back({event.type, event.xbutton.button, NoSymbol, 0});
                break;
            default:
                break;
            }
        }
        return received;
    }

    // Asks the server for the map rather than Xlib's copy, so changes made over the backend's own
    // connection are seen.
    std::vector<KeySym> KeyboardMap() const {
        int minCode = 0, maxCode = 0, perKeycode = 0;
        XDisplayKeycodes(display_, &minCode, &maxCode);
        // The result is one flat array with perKeycode keysyms for each keycode: keycodes 8 to 255
        // with 7 keysyms each would make 248 * 7 = 1736. Xlib allocates it, so it is copied and
        // then freed.
        KeySym* keysyms =
            XGetKeyboardMapping(display_, static_cast<::KeyCode>(minCode), maxCode - minCode + 1, &perKeycode);
        std::vector<KeySym> map(keysyms, keysyms + (maxCode - minCode + 1) * perKeycode);
        XFree(keysyms);
        return map;
    }

    // The server gives 32 bytes with one bit for each of 256 keycodes, so any byte other than 0
    // means a key is down, whichever client pressed it.
    bool AnyKeyDown() const {
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        return std::any_of(std::begin(keys), std::end(keys), [](char bits) { return bits != 0; });
    }

    // The position in root window coordinates, which is what the backend's PointerPosition is
    // compared with.
    std::pair<int, int> Pointer() const {
        Window root, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

private:
    // Waits at most 100 ms for an event, so the caller's loop can look at its deadline again. True
    // means that at least one event is queued, not that it is the one wanted.
    bool WaitForEvent(const QDeadlineTimer& deadline) {
        // poll watches the socket only: a request still in Xlib's buffer would never be answered.
        XFlush(display_);
        // Events that Xlib has already read no longer make the socket readable, so the queue is
        // checked before poll.
        if (XPending(display_) > 0)
            return true;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
        return XPending(display_) > 0;
    }

    Display* display_;
    Window window_ = None;
    bool mapped_ = false;
};

// Shorthand for expected events. The state is that before the event, as Drain reports it.
Received KeyDown(KeySym keysym, unsigned state = 0) { return {KeyPress, 0, keysym, state}; }
Received KeyUp(KeySym keysym, unsigned state = 0) { return {KeyRelease, 0, keysym, state}; }

// Gives each test a backend and a separate window that listens. After each test it checks that no
// key is down and that the keyboard map is as before.
class X11Backend : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "needs an X server in DISPLAY (the test command starts Xvfb)";
        receiver = std::make_unique<Receiver>(display);
        ASSERT_TRUE(receiver->Ready()) << "the test window did not appear";
        // Taken before any action, since a lent keycode would already show in it.
        mapBefore = receiver->KeyboardMap();
    }
    void TearDown() override {
        // TearDown also runs after a skip, and then there is no window to ask.
        if (!receiver)
            return;
        // Has to come before the two checks, because a keycode may still be lent when the test
        // body ends.
        input.reset(); // restores every lent keycode
        EXPECT_FALSE(receiver->AnyKeyDown());
        EXPECT_EQ(receiver->KeyboardMap(), mapBefore);
    }

    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<X11SyntheticInput> input = std::make_unique<X11SyntheticInput>();
    std::vector<KeySym> mapBefore;
};

TEST_F(X11Backend, ReachesEverythingOnAPlainXServer) {
    // Starts with text in it to show that CheckReach clears the reason when everything can be
    // reached.
    std::string reason = "stale";
    EXPECT_EQ(input->CheckReach(reason), InputReach::Reach::Everywhere);
    EXPECT_EQ(reason, "");
    const auto size = input->ScreenSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, DisplayWidth(receiver->display(), DefaultScreen(receiver->display())));
    EXPECT_EQ(size->height, DisplayHeight(receiver->display(), DefaultScreen(receiver->display())));
    const auto pointer = input->PointerPosition();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(std::make_pair(pointer->x, pointer->y), receiver->Pointer());
}

TEST_F(X11Backend, ClicksActWhereThePointerIs) {
    const auto pointerBefore = receiver->Pointer();
    PerformPanelChoice(*input, ChannelSide::Left, {ChannelAction::ClickNormal, {}});
    PerformPanelChoice(*input, ChannelSide::Right, {ChannelAction::ClickNormal, {}});
    // The left side clicks button 1 and the right side button 3. The exact list also rules out a
    // second click or a stray key event.
    EXPECT_EQ(receiver->Drain(), (std::vector<Received>{{ButtonPress, 1, NoSymbol, 0},
                                                        {ButtonRelease, 1, NoSymbol, 0},
                                                        {ButtonPress, 3, NoSymbol, 0},
                                                        {ButtonRelease, 3, NoSymbol, 0}}));
    EXPECT_EQ(receiver->Pointer(), pointerBefore);
}

struct KeyCase {
    ChannelAction action;
    ChannelSide side;
    // Used by Character only; the other actions leave it empty.
    std::u32string text;
    std::vector<Received> events;
};

TEST_F(X11Backend, KeysAndCharactersReachTheFocusedWindow) {
    const auto L = ChannelSide::Left;
    const auto R = ChannelSide::Right;
    // "A" shows the full order: Shift goes down with state 0, the letter goes down and up with
    // ShiftMask, and Shift comes up last. U+0175 has no older keysym, so it is 0x1000000 plus the
    // code point, 0x1000175, while U+00E9 has the Latin-1 name XK_eacute. U+00E9 comes twice, with
    // U+0175 in between, so a character is asked for again after another one was lent a keycode.
    const std::vector<KeyCase> cases = {
        {ChannelAction::Return, L, {}, {KeyDown(XK_Return), KeyUp(XK_Return)}},
        {ChannelAction::Tab, R, {}, {KeyDown(XK_Tab), KeyUp(XK_Tab)}},
        {ChannelAction::Space, L, {}, {KeyDown(XK_space), KeyUp(XK_space)}},
        {ChannelAction::HorizontalArrow, L, {}, {KeyDown(XK_Left), KeyUp(XK_Left)}},
        {ChannelAction::HorizontalArrow, R, {}, {KeyDown(XK_Right), KeyUp(XK_Right)}},
        {ChannelAction::VerticalArrow, L, {}, {KeyDown(XK_Up), KeyUp(XK_Up)}},
        {ChannelAction::VerticalArrow, R, {}, {KeyDown(XK_Down), KeyUp(XK_Down)}},
        {ChannelAction::Character, L, U"a", {KeyDown(XK_a), KeyUp(XK_a)}},
        {ChannelAction::Character, R, U"A",
         {KeyDown(XK_Shift_L), KeyDown(XK_A, ShiftMask), KeyUp(XK_A, ShiftMask),
          KeyUp(XK_Shift_L, ShiftMask)}},
        {ChannelAction::Character, L, U"1", {KeyDown(XK_1), KeyUp(XK_1)}},
        {ChannelAction::Character, L, U"!",
         {KeyDown(XK_Shift_L), KeyDown(XK_exclam, ShiftMask), KeyUp(XK_exclam, ShiftMask),
          KeyUp(XK_Shift_L, ShiftMask)}},
        // Not on the default layout: typed through a lent keycode.
        {ChannelAction::Character, L, U"\u00e9", {KeyDown(XK_eacute), KeyUp(XK_eacute)}},
        {ChannelAction::Character, R, U"\u0175", {KeyDown(0x1000175), KeyUp(0x1000175)}},
        {ChannelAction::Character, R, U"\u00e9", {KeyDown(XK_eacute), KeyUp(XK_eacute)}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        // Only a label for failures: each code point is cut to one char, so U+0175 shows as 0x75,
        // "u".
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()).c_str());
        PerformPanelChoice(*input, c.side, {c.action, c.text});
        // Drained in every case, so that one case's events cannot count for the next.
        EXPECT_EQ(receiver->Drain(), c.events);
        EXPECT_FALSE(receiver->AnyKeyDown());
    }
}

// The scanning panel's launcher item: Super pressed and released with no other key.
TEST_F(X11Backend, SuperAloneReachesTheDesktopAsItsOwnKey) {
    DragLockState memory;
    PerformSwitchAction(*input, *ParseSwitchAction("keys:Meta"), memory);
    // Meta in the action's name arrives as the left Super key. Comparing the whole list shows that
    // no other key came between press and release.
    EXPECT_EQ(receiver->Drain(), (std::vector<Received>{KeyDown(XK_Super_L), KeyUp(XK_Super_L)}));
}

// The restoring runs from the event loop, so this test makes an application object and turns the
// loop itself instead of leaving the work to TearDown.
TEST_F(X11Backend, LentKeycodeIsRestoredAfterItsGraceByTheEventLoop) {
    int argc = 1;
    char name[] = "switching_x11_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    PerformPanelChoice(*input, ChannelSide::Left, {ChannelAction::Character, U"\u0175"});
    // Drained before the loop runs, while the keycode is still lent and can be translated.
    EXPECT_EQ(receiver->Drain(), (std::vector<Received>{KeyDown(0x1000175), KeyUp(0x1000175)}));
    // A limit, so that a keycode that is never given back fails the comparison below instead of
    // hanging the test.
    const QDeadlineTimer deadline(20000);
    while (receiver->KeyboardMap() != mapBefore && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(receiver->KeyboardMap(), mapBefore);
    EXPECT_EQ(input->RestoreSpareKeys(), 0);
}

// Caps Lock turns the letters' levels around: the lookup must account for it so that
// the character typed is the character chosen.
TEST_F(X11Backend, CharactersUnderCapsLockAreTheChosenOnes) {
    Display* display = receiver->display();
    // Caps Lock is locked in the server, so it holds for the backend's connection too.
    ASSERT_TRUE(XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask));
    // The backend uses another connection, and the server keeps no order between the two. The
    // round trip makes sure that the lock is in force before the first character.
    XSync(display, False);
    struct Case {
        std::u32string text;
        KeySym typed;
    };
    const Case cases[] = {{U"a", XK_a}, {U"A", XK_A}, {U"1", XK_1}, {U"!", XK_exclam}};
    std::vector<KeySym> typed;
    for (const Case& c : cases) {
        PerformPanelChoice(*input, ChannelSide::Left, {ChannelAction::Character, c.text});
        // Shift is left out because its use differs here: under Caps Lock "a" needs it and "A"
        // does not, while "1" and "!" are as usual. What counts is the keysym that arrives.
        for (const Received& r : receiver->Drain())
            if (r.type == KeyPress && r.keysym != XK_Shift_L)
                typed.push_back(r.keysym);
    }
    // Taken off before the comparison, and no ASSERT stands between lock and unlock, so a wrong
    // character cannot leave Caps Lock on for later tests.
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
    XSync(display, False);
    EXPECT_EQ(typed, (std::vector<KeySym>{XK_a, XK_A, XK_1, XK_exclam}));
}

// A Shift or a button that the person holds (a sticky key, a second device, a drag)
// is still held after an action: it is neither pressed again nor released.
TEST_F(X11Backend, WhatThePersonHoldsStaysHeld) {
    Display* display = receiver->display();
    const auto shiftKey = XKeysymToKeycode(display, XK_Shift_L);
    // Asks the server whether Shift and button 1 are down, in that order. The key is one bit of
    // the 32 bytes: keycode 50 would be byte 6, bit 2.
    const auto held = [&] {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        Window root, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::make_pair((keys[shiftKey / 8] >> (shiftKey % 8) & 1) != 0,
                              (mask & Button1Mask) != 0);
    };

    // Pressed over the window's connection, not through the backend, so to the backend it is a key
    // that someone else holds.
    XTestFakeKeyEvent(display, shiftKey, True, CurrentTime);
    XSync(display, False);
    // Removes the press of Shift itself, so that the next list holds only what the backend sent.
    receiver->Drain();
    PerformPanelChoice(*input, ChannelSide::Left, {ChannelAction::Character, U"A"});
    // The letter carries ShiftMask, yet no Shift event appears: the held key was used as it was.
    EXPECT_EQ(receiver->Drain(), (std::vector<Received>{KeyDown(XK_A, ShiftMask),
                                                        KeyUp(XK_A, ShiftMask)}));
    EXPECT_EQ(held(), std::make_pair(true, false)) << "Shift was released";
    XTestFakeKeyEvent(display, shiftKey, False, CurrentTime);

    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    // From here the events are kept until the last check, which covers both clicks together.
    receiver->Drain();
    // Button 1 is already down, so a left click has nothing it may send: a release would drop what
    // is being dragged.
    PerformPanelChoice(*input, ChannelSide::Left, {ChannelAction::ClickNormal, {}});
    EXPECT_EQ(held(), std::make_pair(false, true)) << "the drag was ended";
    PerformPanelChoice(*input, ChannelSide::Right, {ChannelAction::ClickNormal, {}});
    EXPECT_EQ(held(), std::make_pair(false, true));
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    // The left click left no trace, the right click came through whole, and the one release of
    // button 1 is the test's own.
    EXPECT_EQ(receiver->Drain(), (std::vector<Received>{{ButtonPress, 3, NoSymbol, 0},
                                                        {ButtonRelease, 3, NoSymbol, 0},
                                                        {ButtonRelease, 1, NoSymbol, 0}}));
}

// ---- Reach without a usable display ----------------------------------------------

class ScopedEnv {
public:
    // Sets a variable for one scope, or removes it when value is nullptr. The old value is copied
    // because setenv may overwrite what getenv points to. Only the pointer to the name is kept, so
    // the name must outlive the object; here it is a literal.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty means that the variable was not set, which is not the same as set to "": the
    // destructor then removes it.
    std::optional<std::string> old_;
};

struct ReachCase {
    const char* name;
    const char* display;         // DISPLAY; nullptr keeps the test's
    const char* waylandDisplay;  // WAYLAND_DISPLAY
    const char* sessionType;     // XDG_SESSION_TYPE
    InputReach::Reach reach;
    // A part of the reason. An empty text is found in any reason, so the cases that reach
    // everything do not check it.
    const char* reasonHas;
};

// Stands outside the fixture, because each case needs a backend built under its own environment.
TEST(X11Reach, SaysWhyEventsCannotReachEverything) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "needs an X server in DISPLAY (the test command starts Xvfb)";
    using Reach = InputReach::Reach;
    const std::vector<ReachCase> cases = {
        {"no display", "", nullptr, nullptr, Reach::Nowhere, "DISPLAY"},
        {"a display nobody serves", ":9876", nullptr, nullptr, Reach::Nowhere, ":9876"},
        // The session type is main's business: the display alone decides here.
        {"Wayland socket beside the display", nullptr, "wayland-0", nullptr, Reach::Everywhere, ""},
        {"X11 session", nullptr, nullptr, "x11", Reach::Everywhere, ""},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The variables are set before the backend is built. Locals are destroyed in reverse
        // order, so the backend is gone before the environment is put back.
        ScopedEnv displayEnv("DISPLAY", c.display ? c.display : display);
        ScopedEnv waylandEnv("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnv sessionEnv("XDG_SESSION_TYPE", c.sessionType);
        X11SyntheticInput input;
        std::string reason;
        EXPECT_EQ(input.CheckReach(reason), c.reach);
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
        if (c.reach == Reach::Nowhere) {
            // Nothing to send to: every operation is a harmless no-op.
            EXPECT_FALSE(input.PointerPosition());
            EXPECT_FALSE(input.ScreenSize());
            PerformPanelChoice(input, ChannelSide::Left, {ChannelAction::ClickNormal, {}});
            // This character would need a lent keycode, so that path is also tried without a
            // server. Neither action has a result to compare: the test passes if they return.
            PerformPanelChoice(input, ChannelSide::Left, {ChannelAction::Character, U"\u0175"});
        }
    }
}

} // namespace
