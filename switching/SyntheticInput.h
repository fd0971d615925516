#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The five operations through which actions reach the system's input. Every call is
// made on the user-interface thread; the backend never blocks for long.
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

    // How far synthetic input can reach on this system.
    enum class Reach {
        Everywhere,  // every application receives the events
        Nowhere,     // no display or no injection extension: nothing can be sent
        Asking,      // the desktop is asking the person for leave; nothing is sent meanwhile
        Refused,     // the desktop or the person refused leave; AskAgain may ask again
        Ended,       // the desktop ended the leave it gave; AskAgain may ask again
        NoPortal,    // a Wayland desktop without a usable remote-desktop portal
    };

    // What a backend tells the program on its own, on the user-interface thread.
    struct Listener {
        std::function<void()> reachChanged;             // CheckReach may answer otherwise now
        std::function<void(char32_t)> cannotType;       // a character the layout cannot type
    };

    virtual ~SyntheticInput() = default;

    // The pointer's position in screen pixels; nullopt when it cannot be read.
    virtual std::optional<Point> PointerPosition() = 0;
    // The primary screen's size in pixels, both greater than zero.
    virtual Size ScreenSize() = 0;
    // A button transition at the pointer's place (x, y are the absolute 0..65535
    // coordinates, carried for the record; a click never moves the pointer).
    virtual void ButtonTransition(Button button, bool down, int x, int y) = 0;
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

    // Whether events reach anything, with a one-line technical reason (English, for the
    // log) when not Everywhere. Asks nobody anything.
    virtual Reach CheckReach(std::string& reason) = 0;
    // Asks the desktop again for leave after Refused or Ended; does nothing otherwise.
    virtual void AskAgain() {}
    // A switch pressed while nothing reaches the desktop: asks again as AskAgain does, and
    // also after a question left unanswered, but at most once every few seconds (a held
    // or bouncing switch never floods the desktop with questions). True when it asked.
    virtual bool AskAgainOnPress() { return false; }
    // Where the backend's notices go; replaces any earlier listener.
    virtual void SetListener(Listener) {}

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
