#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// The injector: how clicks, keys, the wheel and pointer motion reach the desktop, and the
// keyboard layout characters are looked up in. Whether they get through at all is the
// backend's InputReach. Every call is made on the user-interface thread; the backend
// never blocks for long.
class SyntheticInput {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };
    enum class Button { Left, Right, Middle };

    // A key: a virtual-key code below 0x100 (VirtualKey::Return...), or a code of
    // 0x100 or above that the backend handed out from LookUpCharacter, which only that
    // backend understands.
    using KeyCode = std::uint32_t;
    // Modifier levels a character's key needs in the current layout.
    struct CharacterKey {
        KeyCode key = 0;
        bool shift = false;
        bool altGr = false;
    };

    virtual ~SyntheticInput() = default;

    // The pointer's position in screen pixels; nullopt when it cannot be read.
    virtual std::optional<Point> PointerPosition() = 0;
    // The screen's size in pixels, both greater than zero; nullopt when the backend
    // cannot tell (the program's windows can).
    virtual std::optional<Size> ScreenSize() = 0;
    // A button transition where the pointer is (a click never moves the pointer).
    virtual void ButtonTransition(Button button, bool down) = 0;
    // A key transition for the focused window.
    virtual void KeyTransition(KeyCode key, bool down) = 0;
    // Turns the wheel under the pointer by `notches`: negative up, positive down.
    virtual void Scroll(int notches) = 0;
    // Moves the pointer by (dx, dy) pixels; the desktop keeps it on the screen.
    virtual void MovePointer(int dx, int dy) = 0;
    // A glide has stopped: motion that a backend still holds back (a slow desktop has
    // not taken the previous one yet) is dropped, so the pointer stops where it was seen.
    virtual void DropPendingMotion() {}
    // The key and modifiers that type `character` in the current layout; a backend
    // may hand out a temporary key for a character no key produces. nullopt only when
    // the character cannot be typed at all.
    virtual std::optional<CharacterKey> LookUpCharacter(char32_t character) = 0;
    // Where the backend says, on the user-interface thread, that the layout cannot type a
    // character an action asked for; replaces any earlier one.
    virtual void OnCannotType(std::function<void(char32_t)>) {}

    // What the person holds down now, by any device, so that an action leaves it held:
    // `button`, or the modifier of VirtualKey::Shift, Control, Alt, Super or AltGr (held
    // or latched). False when the backend cannot tell (a desktop portal shows no input
    // state); the action then presses and releases as if nothing were held.
    virtual bool ButtonHeld(Button) { return false; }
    virtual bool ModifierHeld(KeyCode) { return false; }
};

// Virtual-key codes of the keys the actions press.
namespace VirtualKey {
inline constexpr SyntheticInput::KeyCode Backspace = 0x08;
inline constexpr SyntheticInput::KeyCode Tab = 0x09;
inline constexpr SyntheticInput::KeyCode Return = 0x0D;
inline constexpr SyntheticInput::KeyCode Shift = 0x10;
inline constexpr SyntheticInput::KeyCode Control = 0x11;
inline constexpr SyntheticInput::KeyCode Alt = 0x12;
inline constexpr SyntheticInput::KeyCode Escape = 0x1B;
inline constexpr SyntheticInput::KeyCode PageUp = 0x21;
inline constexpr SyntheticInput::KeyCode PageDown = 0x22;
inline constexpr SyntheticInput::KeyCode End = 0x23;
inline constexpr SyntheticInput::KeyCode Home = 0x24;
inline constexpr SyntheticInput::KeyCode Left = 0x25;
inline constexpr SyntheticInput::KeyCode Up = 0x26;
inline constexpr SyntheticInput::KeyCode Right = 0x27;
inline constexpr SyntheticInput::KeyCode Down = 0x28;
inline constexpr SyntheticInput::KeyCode Insert = 0x2D;
inline constexpr SyntheticInput::KeyCode Delete = 0x2E;
inline constexpr SyntheticInput::KeyCode Super = 0x5B;
inline constexpr SyntheticInput::KeyCode F1 = 0x70; // F1 to F12 follow in order
inline constexpr SyntheticInput::KeyCode F12 = 0x7B;
inline constexpr SyntheticInput::KeyCode AltGr = 0xA5; // right Alt: the third level
} // namespace VirtualKey
