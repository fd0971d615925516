#include "WlrootsSyntheticInput.h"

#include "CompositorKeymap.h"
#include "InputLog.h"
#include "KeySymbols.h"
#include "VirtualKeymap.h"
#include "XkbHandles.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace {

std::uint32_t ButtonCode(SyntheticInput::Button button) {
    switch (button) {
    case SyntheticInput::Button::Left: return BTN_LEFT;
    case SyntheticInput::Button::Middle: return BTN_MIDDLE;
    case SyntheticInput::Button::Right: return BTN_RIGHT;
    }
    return BTN_LEFT;
}

using Keycode = VirtualKeymap::Keycode;
using KeyCode = SyntheticInput::KeyCode;

// Codes handed out by LookUpCharacter: this base plus an index into the characters.
constexpr KeyCode CharacterBase = 0x100;
// xkbcommon's keycodes are the evdev codes the protocol carries, plus 8.
constexpr Keycode EvdevOffset = 8;
// How long the program's own keymap stays up after the stroke that needed it.
constexpr std::chrono::milliseconds OwnKeymapGrace{500};
// How long the end waits for the compositor to take the last releases.
constexpr int FinalWaitMs = 1000;

struct DisplayDisconnect {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct StateUnref {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
struct Free {
    void operator()(char* text) const { std::free(text); }
};

// The connection and the globals the virtual devices come from.
struct Connection {
    std::unique_ptr<wl_display, DisplayDisconnect> display{wl_display_connect(nullptr)};
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;

    Connection() {
        if (!display)
            return;
        registry = wl_display_get_registry(display.get());
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(display.get()) == -1)
            display.reset();
    }
    ~Connection() {
        if (!display)
            return; // proxies of a lost display go with it
        if (keyboards)
            zwp_virtual_keyboard_manager_v1_destroy(keyboards);
        if (pointers)
            zwlr_virtual_pointer_manager_v1_destroy(pointers);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool OffersVirtualInput() const { return seat && pointers && keyboards; }

    static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto& c = *static_cast<Connection*>(data);
        const auto is = [interface](const wl_interface& i) {
            return std::strcmp(interface, i.name) == 0;
        };
        // Version 1 of each is all that is used.
        if (is(wl_seat_interface) && !c.seat)
            c.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (is(zwlr_virtual_pointer_manager_v1_interface) && !c.pointers)
            c.pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        else if (is(zwp_virtual_keyboard_manager_v1_interface) && !c.keyboards)
            c.keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{&Global, &GlobalRemove};
};

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string KeymapText(xkb_keymap* keymap) {
    const std::unique_ptr<char, Free> text(
        xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1));
    return text ? std::string(text.get()) : std::string();
}

} // namespace

struct WlrootsSyntheticInput::State {
    // A key down: the code the action pressed, the keycode that went out for it, and
    // whether it needed the program's own keymap.
    struct HeldKey {
        KeyCode code = 0;
        Keycode keycode = 0;
        bool own = false;
    };

    Connection connection;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    std::string reason; // why nothing can be sent; empty while everything can
    std::function<void()> reachChanged;
    std::function<void(char32_t)> cannotType;

    CompositorKeymap compositorKeymap; // the person's layout
    std::unique_ptr<xkb_context, ContextUnref> context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
    std::unique_ptr<xkb_keymap, KeymapUnref> userKeymap;
    std::string userText;
    bool userChanged = true;

    std::string uploadedText; // what the virtual keyboard types with now
    std::unique_ptr<xkb_keymap, KeymapUnref> uploadedKeymap;
    std::unique_ptr<xkb_state, StateUnref> uploadedState; // follows our keys for the modifiers
    std::array<std::uint32_t, 4> sentModifiers{};

    QTimer restoreUser;            // puts the person's layout back after a stroke that needed ours
    std::vector<HeldKey> heldKeys; // in the order pressed
    std::vector<std::uint32_t> heldButtons;
    std::vector<char32_t> characters; // by code - CharacterBase

    bool Ready() const { return keyboard && pointer && reason.empty(); }
    xkb_keymap* UserKeymap();
    bool Upload(const std::string& text);
    void SendModifiers(bool always);
    void SendKey(Keycode keycode, bool down);
    void Flush();
    void Dispatch();
    void Lose(std::string why);
    void ReleaseAll();
    void WaitForCompositor(int timeoutMs);
};

xkb_keymap* WlrootsSyntheticInput::State::UserKeymap() {
    if (userChanged) {
        userChanged = false;
        // While the program's own keymap is up the compositor shows it to every client:
        // it is not the person's.
        xkb_keymap* shown = compositorKeymap.Keymap();
        if (shown && !VirtualKeymap::IsOwnKeymap(shown) && shown != userKeymap.get()) {
            userKeymap.reset(xkb_keymap_ref(shown));
            userText = KeymapText(shown);
        }
    }
    if (!userKeymap && context) {
        // No keyboard on the seat (a headless compositor, a person with switches only),
        // so none is shown: the layout libxkbcommon names by default (XKB_DEFAULT_LAYOUT
        // in the program's environment, else us). Not necessarily sway's: it gives a
        // keyboard that comes its config's xkb_layout, which clients see only once that
        // keyboard types; until then they read the keymap uploaded here.
        userKeymap.reset(
            xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (userKeymap)
            userText = KeymapText(userKeymap.get());
        qCInfo(lcInput, "the compositor showed no keymap; keys are typed in the default layout");
    }
    return userKeymap.get();
}

bool WlrootsSyntheticInput::State::Upload(const std::string& text) {
    if (text == uploadedText)
        return true;
    std::unique_ptr<xkb_keymap, KeymapUnref> compiled(xkb_keymap_new_from_string(
        context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    std::unique_ptr<xkb_state, StateUnref> state(compiled ? xkb_state_new(compiled.get())
                                                          : nullptr);
    if (!state)
        return false;
    const int fd = memfd_create("quilmaro-keymap", MFD_CLOEXEC);
    const std::size_t size = text.size() + 1; // with its NUL, as the compositor reads it
    if (fd < 0)
        return false;
    bool written = true;
    for (std::size_t done = 0; done < size && written;) {
        const ssize_t n = write(fd, text.c_str() + done, size - done);
        written = n > 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (written)
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(size));
    close(fd); // the request carries a duplicate
    if (!written)
        return false;
    uploadedText = text;
    uploadedKeymap = std::move(compiled);
    uploadedState = std::move(state);
    // Keys still down keep their state in the new keymap.
    for (const HeldKey& held : heldKeys)
        xkb_state_update_key(uploadedState.get(), held.keycode, XKB_KEY_DOWN);
    SendModifiers(true);
    return true;
}

void WlrootsSyntheticInput::State::SendModifiers(bool always) {
    // The compositor takes a virtual keyboard's modifiers from its client alone.
    const std::array<std::uint32_t, 4> now{
        xkb_state_serialize_mods(uploadedState.get(), XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(uploadedState.get(), XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(uploadedState.get(), XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(uploadedState.get(), XKB_STATE_LAYOUT_EFFECTIVE)};
    if (!always && now == sentModifiers)
        return;
    sentModifiers = now;
    zwp_virtual_keyboard_v1_modifiers(keyboard, now[0], now[1], now[2], now[3]);
}

void WlrootsSyntheticInput::State::SendKey(Keycode keycode, bool down) {
    zwp_virtual_keyboard_v1_key(keyboard, NowMs(), keycode - EvdevOffset,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(uploadedState.get(), keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    SendModifiers(false);
}

void WlrootsSyntheticInput::State::Flush() {
    if (wl_display_flush(connection.display.get()) == -1 && errno != EAGAIN)
        Lose(std::string("the compositor connection failed: ") + std::strerror(errno));
}

void WlrootsSyntheticInput::State::Dispatch() {
    if (wl_display_dispatch(connection.display.get()) == -1)
        Lose(wl_display_get_error(connection.display.get()) == EPROTO
                 ? "the compositor refused a request of the virtual keyboard or pointer"
                 : "the compositor connection was lost");
}

void WlrootsSyntheticInput::State::Lose(std::string why) {
    if (!reason.empty())
        return;
    notifier.reset();
    // Nothing can be released any more; the compositor drops what a gone client held.
    heldKeys.clear();
    heldButtons.clear();
    reason = std::move(why);
    qCWarning(lcInput, "%s", reason.c_str());
    if (reachChanged)
        reachChanged();
}

void WlrootsSyntheticInput::State::ReleaseAll() {
    if (!Ready())
        return;
    for (auto held = heldKeys.rbegin(); held != heldKeys.rend(); ++held)
        SendKey(held->keycode, false);
    heldKeys.clear();
    for (const std::uint32_t button : heldButtons) {
        zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
    }
    heldButtons.clear();
}

void WlrootsSyntheticInput::State::WaitForCompositor(int timeoutMs) {
    // A compositor that sees a client hang up drops what it has not read yet: the last
    // releases must have been read first. Bounded, so that a stalled compositor cannot
    // hold the exit.
    wl_display* display = connection.display.get();
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    static constexpr wl_callback_listener syncDone{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &syncDone, &done);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) == -1)
                break;
            continue;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) == -1 || wl_display_dispatch_pending(display) == -1)
            break;
    }
    wl_callback_destroy(callback);
}

WlrootsSyntheticInput::WlrootsSyntheticInput() : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!s.connection.display) {
        s.reason = "no Wayland display to send clicks and keys to";
        return;
    }
    if (!s.connection.OffersVirtualInput()) {
        s.reason = "the compositor offers no virtual pointer and keyboard "
                   "(zwlr_virtual_pointer_manager_v1, zwp_virtual_keyboard_manager_v1)";
        return;
    }
    s.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s.connection.pointers,
                                                                       s.connection.seat);
    s.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s.connection.keyboards,
                                                                         s.connection.seat);
    // A virtual keyboard takes no key before its keymap.
    if (!s.UserKeymap() || !s.Upload(s.userText)) {
        s.reason = "no keyboard layout could be given to the virtual keyboard";
        return;
    }
    s.compositorKeymap.OnChange([this] { state_->userChanged = true; });
    s.restoreUser.setSingleShot(true);
    QObject::connect(&s.restoreUser, &QTimer::timeout, [this] {
        State& state = *state_;
        if (state.Ready() && state.heldKeys.empty() && state.Upload(state.userText))
            state.Flush();
    });
    s.notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(s.connection.display.get()),
                                                   QSocketNotifier::Read);
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, [this] { state_->Dispatch(); });
    s.Flush();
}

WlrootsSyntheticInput::~WlrootsSyntheticInput() {
    State& s = *state_;
    s.notifier.reset();
    s.restoreUser.stop();
    const bool reachable = s.Ready();
    s.ReleaseAll();
    if (s.keyboard)
        zwp_virtual_keyboard_v1_destroy(s.keyboard);
    if (s.pointer)
        zwlr_virtual_pointer_v1_destroy(s.pointer);
    if (reachable)
        s.WaitForCompositor(FinalWaitMs);
}

bool WlrootsSyntheticInput::CompositorOffersVirtualInput() {
    return Connection().OffersVirtualInput();
}

std::optional<SyntheticInput::Point> WlrootsSyntheticInput::PointerPosition() {
    return std::nullopt; // Wayland shows no client where the pointer is; clicks need it not
}

std::optional<SyntheticInput::Size> WlrootsSyntheticInput::ScreenSize() {
    return std::nullopt; // nor the screen
}

void WlrootsSyntheticInput::ButtonTransition(Button button, bool down) {
    State& s = *state_;
    if (!s.Ready()) {
        if (down)
            qCWarning(lcInput, "a click is not sent: %s", s.reason.c_str());
        return;
    }
    const std::uint32_t code = ButtonCode(button);
    const auto held = std::find(s.heldButtons.begin(), s.heldButtons.end(), code);
    if (down == (held != s.heldButtons.end()))
        return; // pressed already, or its press never went out
    if (down)
        s.heldButtons.push_back(code);
    else
        s.heldButtons.erase(held);
    zwlr_virtual_pointer_v1_button(s.pointer, NowMs(), code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED
                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.Flush();
}

void WlrootsSyntheticInput::Scroll(int notches) {
    State& s = *state_;
    if (!s.Ready() || notches == 0)
        return;
    // A wheel's notch: 15 units of the axis, as wheels report it, and one discrete step.
    zwlr_virtual_pointer_v1_axis_source(s.pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(s.pointer, NowMs(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(15 * notches), notches);
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.Flush();
}

void WlrootsSyntheticInput::MovePointer(int dx, int dy) {
    State& s = *state_;
    if (!s.Ready() || (dx == 0 && dy == 0))
        return;
    zwlr_virtual_pointer_v1_motion(s.pointer, NowMs(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.Flush();
}

void WlrootsSyntheticInput::KeyTransition(KeyCode key, bool down) {
    State& s = *state_;
    if (!s.Ready()) {
        if (down)
            qCWarning(lcInput, "a key is not sent: %s", s.reason.c_str());
        return;
    }
    if (!down) {
        const auto held = std::find_if(s.heldKeys.rbegin(), s.heldKeys.rend(),
                                       [key](const State::HeldKey& h) { return h.code == key; });
        if (held == s.heldKeys.rend())
            return; // its press never went out
        const State::HeldKey released = *held;
        s.heldKeys.erase(std::next(held).base());
        s.SendKey(released.keycode, false);
        // The person's layout goes back up once X applications under Xwayland have looked
        // the character up: they read the keymap the server has when they handle the key,
        // not the one it had when the key was sent. Ours holds all of the person's keys
        // meanwhile, and the next stroke puts theirs back at once.
        if (released.own)
            s.restoreUser.start(OwnKeymapGrace);
        s.Flush();
        return;
    }

    xkb_keymap* user = s.UserKeymap();
    // A new layout goes up between strokes, never under a key that is down.
    if (s.heldKeys.empty() && !s.Upload(s.userText))
        return;
    std::optional<VirtualKeymap::KeyPlace> place;
    bool own = false;
    if (key < CharacterBase) {
        if (const auto keysym = KeySymbols::OfVirtualKey(key))
            place = VirtualKeymap::FindKeysym(s.uploadedKeymap.get(), *keysym);
    } else if (key - CharacterBase < s.characters.size()) {
        const char32_t character = s.characters[key - CharacterBase];
        place = VirtualKeymap::FindCharacter(s.uploadedKeymap.get(), character);
        if (!place) {
            const auto spare = VirtualKeymap::SpareKeycode(user);
            const std::string text =
                spare ? VirtualKeymap::WithKeysymOnSpare(s.context.get(), user, *spare,
                                                         VirtualKeymap::KeysymOf(character))
                      : std::string();
            if (!text.empty() && s.Upload(text)) {
                place = VirtualKeymap::KeyPlace{*spare, false, false};
                own = true;
            }
        }
    }
    if (!place) {
        qCWarning(lcInput, "no key for code 0x%x in the layout", key);
        return;
    }
    s.heldKeys.push_back({key, place->keycode, own});
    s.SendKey(place->keycode, true);
    s.Flush();
}

std::optional<SyntheticInput::CharacterKey>
WlrootsSyntheticInput::LookUpCharacter(char32_t character) {
    State& s = *state_;
    const auto cannot = [&s, character]() -> std::optional<CharacterKey> {
        if (s.cannotType)
            s.cannotType(character);
        return std::nullopt;
    };
    switch (KeySymbols::KindOf(character)) {
    case KeySymbols::CharacterKind::ControlKey:
        return CharacterKey{KeySymbols::ControlKeyOf(character) == KeySymbols::Tab
                                ? VirtualKey::Tab
                                : VirtualKey::Return};
    case KeySymbols::CharacterKind::Never:
        return cannot();
    case KeySymbols::CharacterKind::Symbol:
        break;
    }
    xkb_keymap* user = s.UserKeymap();
    const auto place = VirtualKeymap::FindCharacter(user, character);
    // Off the layout it goes on an empty key of a keymap of our own.
    if (!place && (!VirtualKeymap::SpareKeycode(user) ||
                   VirtualKeymap::KeysymOf(character) == XKB_KEY_NoSymbol))
        return cannot();
    auto known = std::find(s.characters.begin(), s.characters.end(), character);
    if (known == s.characters.end())
        known = s.characters.insert(s.characters.end(), character);
    const KeyCode code = CharacterBase + static_cast<KeyCode>(known - s.characters.begin());
    return CharacterKey{code, place && place->shift, place && place->altGr};
}

void WlrootsSyntheticInput::OnCannotType(std::function<void(char32_t)> told) {
    state_->cannotType = std::move(told);
}

InputReach::Reach WlrootsSyntheticInput::CheckReach(std::string& reason) {
    reason = state_->reason;
    return state_->Ready() ? Reach::Everywhere : Reach::Nowhere;
}

void WlrootsSyntheticInput::OnReachChanged(std::function<void()> told) {
    state_->reachChanged = std::move(told);
}

bool WlrootsSyntheticInput::ButtonHeld(Button button) {
    const std::uint32_t code = ButtonCode(button);
    return std::find(state_->heldButtons.begin(), state_->heldButtons.end(), code) !=
           state_->heldButtons.end();
}

bool WlrootsSyntheticInput::ModifierHeld(KeyCode modifier) {
    return std::any_of(state_->heldKeys.begin(), state_->heldKeys.end(),
                       [modifier](const State::HeldKey& h) { return h.code == modifier; });
}
