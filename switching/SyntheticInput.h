#pragma once

#include <cstdint>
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
    enum class Button { Left, Right };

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
        Everywhere,    // every application receives the events
        X11AppsOnly,   // a Wayland desktop: only X11 (Xwayland) applications receive them
        Nowhere,       // no display or no injection extension: nothing can be sent
    };

    virtual ~SyntheticInput() = default;

    // The pointer's position in screen pixels; nullopt when it cannot be read.
    virtual std::optional<Point> PointerPosition() = 0;
    // The primary screen's size in pixels, both greater than zero.
    virtual Size ScreenSize() = 0;
    // A button transition at the pointer's place (x, y are the absolute 0..65535
    // coordinates, carried for the record; the pointer never moves).
    virtual void ButtonTransition(Button button, bool down, int x, int y) = 0;
    // A key transition for the focused window.
    virtual void KeyTransition(KeyCode key, bool down) = 0;
    // The key and modifiers that type `character` in the current layout; a backend
    // may hand out a temporary key for a character no key produces. nullopt only when
    // the character cannot be typed at all.
    virtual std::optional<CharacterKey> LookUpCharacter(char32_t character) = 0;

    // Whether events reach anything, with a one-line reason for the user when not
    // Everywhere.
    virtual Reach CheckReach(std::string& reason) = 0;
};

// Virtual-key codes of the keys the actions press.
namespace VirtualKey {
inline constexpr SyntheticInput::KeyCode Tab = 0x09;
inline constexpr SyntheticInput::KeyCode Return = 0x0D;
inline constexpr SyntheticInput::KeyCode Shift = 0x10;
inline constexpr SyntheticInput::KeyCode Left = 0x25;
inline constexpr SyntheticInput::KeyCode Up = 0x26;
inline constexpr SyntheticInput::KeyCode Right = 0x27;
inline constexpr SyntheticInput::KeyCode Down = 0x28;
inline constexpr SyntheticInput::KeyCode AltGr = 0xA5; // right Alt: the third level
} // namespace VirtualKey
