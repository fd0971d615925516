/*
 * Sends clicks, wheel turns, pointer motions and keys to an X server through XTEST, and reads the
 * keyboard map through XKB to find which keycode types a character. LookUpCharacter turns a
 * character into a code that wraps an X keycode, and KeyTransition later unwraps that code and
 * presses the key. When the layout has no key for it, Bind lends a spare keycode the missing
 * keysym; the loan is listed in State::bindings and RestoreDue gives the keycode back once its
 * grace is over and it is up. Requests that the server can reject run under an ErrorTrap, whose
 * round trip also makes sure they have been handled before the code goes on. If the display cannot
 * be used, the operations do nothing or return empty, and CheckReach gives the reason.
 */
#include "X11SyntheticInput.h"

#include "InputLog.h"
#include "KeySymbols.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using KeyCode = SyntheticInput::KeyCode;

// Core X numbers the buttons from left to right, so the middle one is 2 and the right one 3.
unsigned ButtonNumber(SyntheticInput::Button button) {
    switch (button) {
    case SyntheticInput::Button::Left: return 1;
    case SyntheticInput::Button::Middle: return 2;
    case SyntheticInput::Button::Right: return 3;
    }
    // Reached only by a value outside the enumeration; it counts as the left button.
    return 1;
}

// Codes handed out by LookUpCharacter: this offset plus the X keycode, so that they
// never collide with the virtual-key codes below 0x100.
constexpr KeyCode BackendKeyBase = 0x100;
constexpr unsigned UnicodeKeysymBase = KeySymbols::UnicodeBase;

// Deleter for the connection; unique_ptr does not call it for a display that failed to open.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// True frees the whole description including the record itself, which is why the component mask
// can be 0.
struct KeyboardFreer {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
using KeyboardPtr = std::unique_ptr<XkbDescRec, KeyboardFreer>;

// Xlib allocates the row that XGetKeyboardMapping returns, so it has to go back through XFree and
// not delete.
struct KeysymsFreer {
    void operator()(KeySym* keysyms) const { XFree(keysyms); }
};

// Catches X protocol errors on one display while it lives: Xlib's default handler
// would end the program. Finish() waits until the server has handled every request
// sent so far (which also flushes them) and tells whether any failed.
class ErrorTrap {
public:
    // Traps form a stack through outer_, and only the outermost one swaps the process-wide
    // handler. The stack is static, so traps must end in the reverse order of their creation and
    // stay on one thread.
    ErrorTrap(Display* display, const char* what) : display_(display), what_(what) {
        outer_ = active_;
        active_ = this;
        if (!outer_)
            previous_ = XSetErrorHandler(&Handle);
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() {
        // X errors arrive asynchronously. Without this round trip, an error from a request sent
        // under the trap could arrive after the handler is gone and reach the default one.
        if (!finished_)
            Finish();
        active_ = outer_;
        if (!outer_)
            XSetErrorHandler(previous_);
    }

    // May be called more than once: each call synchronizes again, but a failure is logged a single
    // time. Code that needs the server's verdict before its next step calls this instead of
    // leaving it to the destructor.
    bool Finish() {
        XSync(display_, False);
        finished_ = true;
        if (errorCode_ != 0 && !reported_) {
            reported_ = true;
            char text[128] = {};
            XGetErrorText(display_, errorCode_, text, sizeof text);
            qCWarning(lcInput, "%s failed: %s (request %d.%d)", what_, text, requestCode_,
                      minorCode_);
        }
        return errorCode_ == 0;
    }

private:
    // Gives the error to the innermost trap on the same display; errors of other connections go on
    // to the handler that was installed before. Xlib ignores the returned value.
    static int Handle(Display* display, XErrorEvent* event) {
        for (ErrorTrap* trap = active_; trap; trap = trap->outer_) {
            if (trap->display_ == display) {
                // Keeps the first error, since later ones are often just its consequences.
                if (trap->errorCode_ == 0) {
                    trap->errorCode_ = event->error_code;
                    trap->requestCode_ = event->request_code;
                    trap->minorCode_ = event->minor_code;
                }
                return 0;
            }
        }
        return previous_ ? previous_(display, event) : 0;
    }

    // Innermost living trap, the head of the stack that Handle walks.
    static inline ErrorTrap* active_ = nullptr;
    // Handler in force before the outermost trap; put back when that trap ends.
    static inline XErrorHandler previous_ = nullptr;

    Display* display_;
    const char* what_;
    ErrorTrap* outer_ = nullptr;
    bool finished_ = false;
    bool reported_ = false;
    // 0 means no error so far, as X error codes start at 1.
    int errorCode_ = 0;
    int requestCode_ = 0;
    int minorCode_ = 0;
};

// The keysyms that stand for a character: Latin-1 has its own keysyms (equal to the
// code point), every character has its Unicode keysym.
std::vector<KeySym> KeysymsOfCharacter(char32_t character) {
    // The order of the result matters: FindKey accepts any of these keysyms, but LookUpCharacter
    // lends a spare key the first one. For U+00E9 the result is 0xE9, then UnicodeKeysymBase +
    // 0xE9. An empty result means that the character cannot be typed.
    switch (KeySymbols::KindOf(character)) {
    case KeySymbols::CharacterKind::ControlKey: return {*KeySymbols::ControlKeyOf(character)};
    case KeySymbols::CharacterKind::Never: return {};
    case KeySymbols::CharacterKind::Symbol: break;
    }
    const auto cp = static_cast<KeySym>(character);
    if (cp < 0x100)
        return {cp, UnicodeKeysymBase + cp};
    // Layouts commonly carry the euro under its own older keysym, so a search for the Unicode form
    // alone would miss the key.
    if (cp == KeySymbols::EuroSign)
        return {XK_EuroSign, UnicodeKeysymBase + cp};
    return {UnicodeKeysymBase + cp};
}

// The group a key shows while `group` is the keyboard's group, by the key's own rule
// for groups it does not have; -1 for a key without symbols.
int EffectiveGroup(XkbDescPtr keyboard, unsigned keycode, int group) {
    // Keys can have fewer groups than the keyboard. For a key with 2 groups while group 2 (the
    // third) is active, clamping gives group 1 and wrapping gives 2 % 2 = 0.
    const int count = XkbKeyNumGroups(keyboard, keycode);
    if (count <= 0)
        return -1;
    if (group < count)
        return group;
    const unsigned info = XkbKeyGroupInfo(keyboard, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange: return count - 1;
    case XkbRedirectIntoRange: {
        const int target = static_cast<int>(XkbOutOfRangeGroupNumber(info));
        // A redirect to a group that the key does not have falls back to its first group.
        return target < count ? target : 0;
    }
    default: return group % count;
    }
}

// The shift level a key type gives for a modifier state.
int LevelFor(const XkbKeyTypeRec& type, unsigned mods) {
    // Modifiers outside the type's mask do not matter, and a combination without an active entry
    // means level 0. Take a type with the mask Shift+Lock and entries for Shift alone and Lock
    // alone, both giving level 1: Shift and Lock together match neither entry, so the key is back
    // at level 0.
    for (int i = 0; i < type.map_count; ++i) {
        const XkbKTMapEntryRec& entry = type.map[i];
        if (entry.active && (mods & type.mods.mask) == entry.mods.mask)
            return entry.level;
    }
    return 0;
}

// A way to type a keysym: the key to press and the modifiers that must be held with it.
struct KeyChoice {
    unsigned keycode = 0;
    unsigned mods = 0; // the modifiers to add to the locked ones
};

// The key of `keysyms` that needs the fewest of the `available` modifiers in the
// current group, given the modifiers locked now (Caps Lock turns levels around).
std::optional<KeyChoice> FindKey(XkbDescPtr keyboard, int group, unsigned lockedMods,
                                 unsigned available, const std::vector<KeySym>& keysyms) {
    // Fewest modifiers first.
    const unsigned thirdLevel = available & ~static_cast<unsigned>(ShiftMask);
    // With Shift (0x01) and Mod5 (0x80) available, the candidates are 0, 0x01, 0x80 and 0x81. With
    // nothing available only 0 is left, so a key matches only if it gives the keysym with no
    // modifier added.
    std::vector<unsigned> candidates{0};
    if (available & ShiftMask)
        candidates.push_back(ShiftMask);
    if (thirdLevel) {
        candidates.push_back(thirdLevel);
        if (available & ShiftMask)
            candidates.push_back(thirdLevel | ShiftMask);
    }

    std::optional<KeyChoice> best;
    // Goes through the whole keyboard, because a later key may need fewer modifiers. On a tie the
    // lower keycode stays, as the comparison below is strict.
    for (unsigned keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
        const int keyGroup = EffectiveGroup(keyboard, keycode, group);
        if (keyGroup < 0)
            continue;
        const XkbKeyTypeRec& type = *XkbKeyKeyType(keyboard, keycode, keyGroup);
        const int width = XkbKeyGroupWidth(keyboard, keycode, keyGroup);
        for (int level = 0; level < width; ++level) {
            const KeySym keysym = XkbKeySymEntry(keyboard, keycode, level, keyGroup);
            // Compares keysyms first, so that the modifier test runs only for levels that carry a
            // wanted symbol.
            if (std::find(keysyms.begin(), keysyms.end(), keysym) == keysyms.end())
                continue;
            for (const unsigned mods : candidates) {
                // The locked modifiers take part because they act on the stroke too. While Caps
                // Lock is on, a capital letter may need no modifier and a small one may need
                // Shift.
                if (LevelFor(type, mods | lockedMods) != level)
                    continue;
                if (!best || std::popcount(mods) < std::popcount(best->mods))
                    best = KeyChoice{keycode, mods};
                // Later candidates for this level cannot need fewer modifiers, so the first match
                // is enough.
                break;
            }
        }
    }
    return best;
}

} // namespace

// The connection and what has to be undone on it: the lent keycodes and the virtual keys held
// down.
struct X11SyntheticInput::State {
    // A spare keycode bound to a keysym the layout lacks, until its grace has passed.
    struct Binding {
        // At most one binding exists per keycode and per keysym: Bind reuses a keysym already lent
        // and skips keycodes already lent.
        unsigned keycode = 0;
        KeySym keysym = NoSymbol;
        std::vector<KeySym> original; // the keycode's row before, restored afterwards
        // Applications look the keysym up when they handle the event, which can be well after it
        // was sent, so the row must outlive the stroke.
        Clock::time_point restoreAfter;
        // While true, the row is not put back: the key would change its meaning while held.
        bool down = false;
    };

    std::string displayName;
    // Kept even if an extension is missing, so an open display alone does not make the backend
    // usable; see Usable.
    DisplayPtr display;
    std::string failure; // why nothing can be sent; empty when the display works
    std::vector<Binding> bindings;
    // Lets a release find its key after a layout change, and the destructor release what is still
    // down.
    std::map<KeyCode, unsigned> pressedVirtualKeys; // virtual key -> keycode pressed
    QObject timerContext;                           // its timers end with the backend

    bool Open();
    KeyboardPtr Keyboard(XkbStateRec& keyboardState);
    std::optional<unsigned> KeycodeOfVirtualKey(KeyCode key);
    // The pointer's place on the root window and its button mask.
    struct PointerState {
        Point at;
        unsigned buttons = 0;
    };
    std::optional<PointerState> QueryPointer(const char* what);
    std::optional<unsigned> Bind(KeySym keysym, XkbDescPtr keyboard);
    bool Restore(Binding& binding);
    int RestoreDue(bool now);
    void ScheduleRestore();
    bool Usable() const { return display && failure.empty(); }
};

bool X11SyntheticInput::State::Open() {
    // A connection is opened at most once, and a missing extension stays the verdict for it.
    // Without a connection, a later call tries again from the start.
    if (display)
        return failure.empty();
    // An explicitly given name wins over the environment.
    const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
    if (!name || !*name) {
        failure = "No X display is set (DISPLAY is empty): clicks and keys cannot be sent.";
        return false;
    }
    display.reset(XOpenDisplay(name));
    if (!display) {
        failure = std::string("The X display ") + name +
                  " cannot be opened: clicks and keys cannot be sent.";
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0, opcode = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor)) {
        failure = std::string("The X display ") + name +
                  " has no XTEST extension: clicks and keys cannot be sent.";
        return false;
    }
    // XkbQueryExtension reads these as the version wanted and overwrites them with the server's.
    // The XTEST query has just filled them with its own version, so they must be set again.
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(display.get(), &opcode, &event, &error, &major, &minor)) {
        failure = std::string("The X display ") + name +
                  " has no XKEYBOARD extension: keys cannot be looked up.";
        return false;
    }
    failure.clear();
    return true;
}

// Reads the map and the state (group and modifiers) anew at each call, so a layout switched in
// between is noticed. Returns null if either cannot be read; the caller owns the map.
KeyboardPtr X11SyntheticInput::State::Keyboard(XkbStateRec& keyboardState) {
    ErrorTrap trap(display.get(), "reading the keyboard map");
    KeyboardPtr keyboard(XkbGetMap(display.get(), XkbAllClientInfoMask, XkbUseCoreKbd));
    // XkbGetState reports success as Success, which is 0, so the result must not be tested as a
    // plain truth value.
    const bool stateRead = XkbGetState(display.get(), XkbUseCoreKbd, &keyboardState) == Success;
    if (!trap.Finish() || !keyboard || !stateRead || !keyboard->map)
        return nullptr;
    return keyboard;
}

// Finds the key that gives the virtual key's keysym with no modifier added, and lends a spare
// keycode if the layout has none. The binding made here is handled like one made for a character.
std::optional<unsigned> X11SyntheticInput::State::KeycodeOfVirtualKey(KeyCode key) {
    const auto keysym = KeySymbols::OfVirtualKey(key);
    if (!keysym)
        return std::nullopt;
    XkbStateRec keyboardState{};
    const KeyboardPtr keyboard = Keyboard(keyboardState);
    if (!keyboard)
        return std::nullopt;
    std::vector<KeySym> wanted{*keysym};
    // Either Shift key will do, for layouts that have given the left one another function.
    if (*keysym == XK_Shift_L)
        wanted.push_back(XK_Shift_R);
    if (const auto found =
            FindKey(keyboard.get(), keyboardState.group, keyboardState.locked_mods, 0, wanted))
        return found->keycode;
    // A layout without the key: a modifier cannot be lent, any other key can.
    if (KeySymbols::IsModifier(key))
        return std::nullopt;
    // Bind takes a keycode with no modifier assigned, so a modifier's keysym placed there would
    // not set the modifier. That is why modifiers have returned above.
    return Bind(*keysym, keyboard.get());
}

// Lends a keycode to `keysym` and returns it, or nothing if none can be had. The grace starts now,
// before any stroke, so the key still has its meaning when the caller presses it; KeyTransition
// extends the grace.
std::optional<unsigned> X11SyntheticInput::State::Bind(KeySym keysym, XkbDescPtr keyboard) {
    for (Binding& binding : bindings) {
        // Typing the same missing character again reuses its keycode and spares the applications
        // another keyboard change.
        if (binding.keysym == keysym) {
            binding.restoreAfter = Clock::now() + SpareKeyGrace;
            return binding.keycode;
        }
    }

    // A spare keycode: no symbols, no modifier, not lent already. High codes first:
    // they are the least likely to exist on a real keyboard.
    std::optional<unsigned> spare;
    for (unsigned keycode = keyboard->max_key_code; keycode > keyboard->min_key_code; --keycode) {
        const bool lent = std::any_of(bindings.begin(), bindings.end(),
                                      [&](const Binding& b) { return b.keycode == keycode; });
        if (!lent && XkbKeyNumSyms(keyboard, keycode) == 0 && keyboard->map->modmap[keycode] == 0) {
            spare = keycode;
            break;
        }
    }
    if (!spare) {
        // Every spare keycode is lent: take back the oldest one that is not held.
        auto oldest = std::find_if(bindings.begin(), bindings.end(),
                                   [](const Binding& b) { return !b.down; });
        // Bindings stand in the order in which they were lent, so the first one not held is the
        // oldest. If its row cannot be put back the loan fails and the binding stays listed, so
        // that its original row is not forgotten.
        if (oldest == bindings.end() || !Restore(*oldest))
            return std::nullopt;
        spare = oldest->keycode;
        bindings.erase(oldest);
    }

    Binding binding;
    binding.keycode = *spare;
    binding.keysym = keysym;
    {
        // The row must be saved before it is overwritten, as Restore has nothing else to go by.
        // This block also ends the first trap before the next one starts.
        ErrorTrap trap(display.get(), "reading a spare key");
        int perKeycode = 0;
        std::unique_ptr<KeySym, KeysymsFreer> row(
            XGetKeyboardMapping(display.get(), static_cast<::KeyCode>(*spare), 1, &perKeycode));
        if (!trap.Finish() || !row || perKeycode <= 0)
            return std::nullopt;
        binding.original.assign(row.get(), row.get() + perKeycode);
    }
    // The same keysym on both levels: Shift or Caps Lock held by the user changes nothing.
    std::array<KeySym, 2> symbols{keysym, keysym};
    ErrorTrap trap(display.get(), "binding a spare key");
    XChangeKeyboardMapping(display.get(), static_cast<int>(*spare), 2, symbols.data(), 1);
    // Finish waits for the server, so the new keysym is in place before the caller can send a
    // stroke. After a failure the old row is written back and no binding is recorded.
    if (!trap.Finish()) {
        Restore(binding);
        return std::nullopt;
    }
    binding.restoreAfter = Clock::now() + SpareKeyGrace;
    bindings.push_back(std::move(binding));
    return *spare;
}

// Writes back the saved row at its own width. The caller removes the binding from the list, and
// does so only when this returns true.
bool X11SyntheticInput::State::Restore(Binding& binding) {
    ErrorTrap trap(display.get(), "restoring a spare key");
    XChangeKeyboardMapping(display.get(), static_cast<int>(binding.keycode),
                           static_cast<int>(binding.original.size()), binding.original.data(), 1);
    return trap.Finish();
}

// Puts back the rows whose grace is over, or with `now` those still within it too; held keys stay
// lent in both cases. Returns how many bindings remain, and 0 if the display is unusable.
int X11SyntheticInput::State::RestoreDue(bool now) {
    if (!Usable())
        return 0;
    const Clock::time_point time = Clock::now();
    std::erase_if(bindings, [&](Binding& binding) {
        if (binding.down || (!now && time < binding.restoreAfter))
            return false;
        // A binding that cannot be restored now stays, and is tried again later.
        return Restore(binding);
    });
    return static_cast<int>(bindings.size());
}

void X11SyntheticInput::State::ScheduleRestore() {
    // Without an event loop in this thread the next operation or the destructor restores.
    if (!QAbstractEventDispatcher::instance())
        return;
    // The extra 20 ms bring the timer past the grace that was just set; firing exactly at its end
    // could find the binding not yet due. If another stroke renews the grace meanwhile, this timer
    // leaves the binding alone and the one from the later release takes it back.
    QTimer::singleShot(SpareKeyGrace + std::chrono::milliseconds(20), &timerContext,
                       [this] { RestoreDue(false); });
}

X11SyntheticInput::X11SyntheticInput(std::string displayName) : state_(std::make_unique<State>()) {
    state_->displayName = std::move(displayName);
    // The result can be ignored here: a failure is kept as text, and CheckReach reports it.
    state_->Open();
}

X11SyntheticInput::~X11SyntheticInput() {
    if (!state_->Usable())
        return;
    // Keys come up before the rows are restored, so that a lent keycode still has its keysym when
    // it is released.
    for (auto& [key, keycode] : state_->pressedVirtualKeys) {
        ErrorTrap trap(state_->display.get(), "releasing a key");
        XTestFakeKeyEvent(state_->display.get(), keycode, False, CurrentTime);
    }
    // RestoreDue skips bindings marked as down, and there is no later moment to restore them.
    for (auto& binding : state_->bindings)
        binding.down = false;
    state_->RestoreDue(true);
}

// Asks the server for the position and the button mask in one request. Nothing is returned if the
// request fails or the pointer is on another screen than the default one.
auto X11SyntheticInput::State::QueryPointer(const char* what) -> std::optional<PointerState> {
    Window root = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    ErrorTrap trap(display.get(), what);
    const Bool onScreen = XQueryPointer(display.get(), DefaultRootWindow(display.get()), &root,
                                        &child, &rootX, &rootY, &windowX, &windowY, &mask);
    if (!trap.Finish() || !onScreen)
        return std::nullopt;
    return PointerState{{rootX, rootY}, mask};
}

std::optional<SyntheticInput::Point> X11SyntheticInput::PointerPosition() {
    if (!state_->Usable())
        return std::nullopt;
    // Also the chance to take back expired loans in a thread without an event loop.
    state_->RestoreDue(false);
    if (const auto pointer = state_->QueryPointer("reading the pointer position"))
        return pointer->at;
    return std::nullopt;
}

std::optional<SyntheticInput::Size> X11SyntheticInput::ScreenSize() {
    if (!state_->Usable())
        return std::nullopt;
    Display* display = state_->display.get();
    const int screen = DefaultScreen(display);
    // Neither side is ever below 1, so a caller can divide by the size.
    return Size{std::max(DisplayWidth(display, screen), 1),
                std::max(DisplayHeight(display, screen), 1)};
}

void X11SyntheticInput::ButtonTransition(Button button, bool down) {
    if (!state_->Usable())
        return;
    // A release goes out without first changing the keyboard map.
    if (down)
        state_->RestoreDue(false);
    ErrorTrap trap(state_->display.get(), "a button transition");
    // A zero result means that Xlib did not send the request, while a refusal by the server
    // appears in the trap; hence both checks.
    if (!XTestFakeButtonEvent(state_->display.get(), ButtonNumber(button), down ? True : False,
                              CurrentTime))
        qCWarning(lcInput, "XTEST refused a button transition");
    trap.Finish();
}

// -3 sends three clicks of button 4, 2 sends two of button 5, and 0 sends none. One trap spans the
// whole turn, so there is a single round trip at the end rather than one per notch.
void X11SyntheticInput::Scroll(int notches) {
    if (!state_->Usable())
        return;
    // A wheel notch is a click of button 4 (up) or 5 (down) on X.
    const unsigned button = notches < 0 ? 4 : 5;
    ErrorTrap trap(state_->display.get(), "a wheel turn");
    for (int i = 0; i < std::abs(notches); ++i) {
        if (!XTestFakeButtonEvent(state_->display.get(), button, True, CurrentTime) ||
            !XTestFakeButtonEvent(state_->display.get(), button, False, CurrentTime))
            qCWarning(lcInput, "XTEST refused a wheel turn");
    }
    trap.Finish();
}

// The distance is relative to where the pointer is when the server handles the request, so no
// position has to be read first.
void X11SyntheticInput::MovePointer(int dx, int dy) {
    if (!state_->Usable() || (dx == 0 && dy == 0))
        return;
    ErrorTrap trap(state_->display.get(), "a pointer motion");
    if (!XTestFakeRelativeMotionEvent(state_->display.get(), dx, dy, CurrentTime))
        qCWarning(lcInput, "XTEST refused a pointer motion");
    trap.Finish();
}

// Finds the keycode in one of three ways: unwrapped from a LookUpCharacter code, remembered from
// the press, or looked up in the current layout. A release of a virtual key that is not recorded
// as pressed is dropped silently.
void X11SyntheticInput::KeyTransition(KeyCode key, bool down) {
    if (!state_->Usable())
        return;
    std::optional<unsigned> keycode;
    if (key >= BackendKeyBase) {
        // X keycodes fit in 8 bits. The code 0x126 stands for keycode 0x26, which is 38; a code
        // above 0x1FF names no key. Expired loans are not taken back on this path, as that could
        // hit the very keycode being pressed.
        if (key - BackendKeyBase <= 255)
            keycode = key - BackendKeyBase;
    } else if (!down) {
        // Release exactly the key that was pressed, whatever the layout says now.
        if (auto pressed = state_->pressedVirtualKeys.find(key);
            pressed != state_->pressedVirtualKeys.end()) {
            keycode = pressed->second;
            state_->pressedVirtualKeys.erase(pressed);
        }
    } else {
        // Expired loans go back first, so that the lookup does not settle on a keycode about to
        // lose its keysym.
        state_->RestoreDue(false);
        keycode = state_->KeycodeOfVirtualKey(key);
        if (keycode)
            state_->pressedVirtualKeys[key] = *keycode;
    }
    if (!keycode) {
        if (down)
            qCWarning(lcInput, "no key for code 0x%x", key);
        return;
    }

    // Marks a lent key as held before the event goes out, and starts the grace anew on both press
    // and release. The time therefore counts from the last event, and the release arranges for the
    // row to be put back.
    for (auto& binding : state_->bindings) {
        if (binding.keycode == *keycode) {
            binding.down = down;
            binding.restoreAfter = Clock::now() + SpareKeyGrace;
            if (!down)
                state_->ScheduleRestore();
        }
    }
    ErrorTrap trap(state_->display.get(), "a key transition");
    if (!XTestFakeKeyEvent(state_->display.get(), *keycode, down ? True : False, CurrentTime))
        qCWarning(lcInput, "XTEST refused a key transition");
    trap.Finish();
}

// Finds the key and modifiers for a character in the current group, or lends a spare keycode. The
// answer holds for the layout and locks of this moment, so the stroke should follow soon; for a
// lent key, within the grace.
std::optional<SyntheticInput::CharacterKey> X11SyntheticInput::LookUpCharacter(char32_t character) {
    if (!state_->Usable())
        return std::nullopt;
    state_->RestoreDue(false);
    const std::vector<KeySym> keysyms = KeysymsOfCharacter(character);
    if (keysyms.empty())
        return std::nullopt;
    XkbStateRec keyboardState{};
    const KeyboardPtr keyboard = state_->Keyboard(keyboardState);
    if (!keyboard)
        return std::nullopt;

    // The modifiers we can press: Shift and the third level, each only when the layout
    // has a key for it.
    const auto modifierKey = [&](std::vector<KeySym> keysym) -> std::optional<KeyChoice> {
        // Passing 0 as the available modifiers asks for a key that gives the modifier's keysym
        // when pressed alone.
        return FindKey(keyboard.get(), keyboardState.group, keyboardState.locked_mods, 0, keysym);
    };
    unsigned available = 0;
    if (modifierKey({XK_Shift_L, XK_Shift_R}))
        available |= ShiftMask;
    unsigned thirdLevel = 0;
    // The modifier map tells which modifier bit the third-level key sets. Shift is taken out so
    // that the two flags of the result stay distinct; if nothing is left, the third level counts
    // as unavailable.
    if (const auto key = modifierKey({XK_ISO_Level3_Shift}))
        thirdLevel = keyboard->map->modmap[key->keycode] & ~static_cast<unsigned>(ShiftMask);
    available |= thirdLevel;

    if (const auto found = FindKey(keyboard.get(), keyboardState.group, keyboardState.locked_mods,
                                   available, keysyms)) {
        // A character on the third level of keycode 24, found with mods 0x80, gives the code 0x118
        // without Shift and with the third level.
        return CharacterKey{BackendKeyBase + found->keycode, (found->mods & ShiftMask) != 0,
                            (found->mods & thirdLevel) != 0};
    }
    // No key of the layout types it: lend a spare keycode its keysym for the stroke.
    if (const auto spare = state_->Bind(keysyms.front(), keyboard.get()))
        return CharacterKey{BackendKeyBase + *spare, false, false};
    // No key types the character and no keycode could be lent.
    return std::nullopt;
}

// The server's mask does not tell devices apart, so a button held by the user counts just like one
// pressed through XTEST.
bool X11SyntheticInput::ButtonHeld(Button button) {
    if (!state_->Usable())
        return false;
    const auto pointer = state_->QueryPointer("reading the pointer buttons");
    const unsigned mask = button == Button::Left     ? Button1Mask
                          : button == Button::Middle ? Button2Mask
                                                     : Button3Mask;
    return pointer && (pointer->buttons & mask);
}

bool X11SyntheticInput::ModifierHeld(KeyCode modifier) {
    if (!state_->Usable())
        return false;
    Display* display = state_->display.get();
    ErrorTrap trap(display, "reading the keyboard state");
    // The third level's modifier is whichever the layout binds its key to (Mod5 mostly).
    unsigned mask = 0;
    // Shift and Control have fixed bits in X; other modifiers sit wherever the layout puts them
    // and have to be asked for.
    if (modifier == VirtualKey::Shift)
        mask = ShiftMask;
    else if (modifier == VirtualKey::Control)
        mask = ControlMask;
    else if (KeySymbols::IsModifier(modifier))
        mask = XkbKeysymToModifiers(display, *KeySymbols::OfVirtualKey(modifier));
    XkbStateRec keyboardState{};
    const bool read = XkbGetState(display, XkbUseCoreKbd, &keyboardState) == Success;
    if (!trap.Finish() || !read)
        return false;
    // Locked modifiers do not count, as a lock stays on with no key held. An empty mask means that
    // the layout has no such modifier; without the first test it would compare equal and count as
    // held.
    return mask != 0 && ((keyboardState.base_mods | keyboardState.latched_mods) & mask) == mask;
}

InputReach::Reach X11SyntheticInput::CheckReach(std::string& reason) {
    // Tries again while there is no connection, so an X server that starts later is found at the
    // next check.
    if (!state_->display)
        state_->Open();
    if (!state_->Usable()) {
        reason = state_->failure;
        return Reach::Nowhere;
    }
    reason.clear();
    return Reach::Everywhere;
}

// Gives the caller direct control over the loans; a result above 0 means that some keycodes are
// still lent, because they are held, within their grace or could not be restored.
int X11SyntheticInput::RestoreSpareKeys(bool now) {
    return state_->RestoreDue(now);
}

std::unique_ptr<SessionInput> CreateX11SyntheticInput() {
    return std::make_unique<X11SyntheticInput>();
}
