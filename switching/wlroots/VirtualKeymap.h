#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

// The keymaps a virtual keyboard types with: where a keysym or a character sits in the
// person's layout, and the program's own keymap for a character that layout lacks (the
// layout with that character added on a key it leaves empty). Plain functions of
// xkbcommon keymaps; only the first layout (group) is read, as the virtual keyboard
// types in it.
namespace VirtualKeymap {

using Keysym = std::uint32_t;
using Keycode = std::uint32_t; // xkbcommon's: the evdev code plus 8

// A key and the modifier keys to hold for it.
struct KeyPlace {
    Keycode keycode = 0;
    bool shift = false;
    bool altGr = false;

    friend bool operator==(const KeyPlace&, const KeyPlace&) = default;
};

// The key that produces `keysym` with the fewest modifiers (none, Shift, AltGr, both: a
// modifier only when some key of the layout produces it), the lowest keycode first;
// nullopt when no key does. Only keycodes up to 255 count: X clients under Xwayland
// receive no other (a character only beyond them is typed as one off the layout).
std::optional<KeyPlace> FindKeysym(xkb_keymap* keymap, Keysym keysym);
// The same for the key that types `character`, whichever keysym spells it.
std::optional<KeyPlace> FindCharacter(xkb_keymap* keymap, char32_t character);

// The highest named keycode up to 255 (the most X clients under Xwayland understand)
// that the layout leaves without symbols; nullopt when it has none.
std::optional<Keycode> SpareKeycode(xkb_keymap* keymap);

// `keymap` with `keysym` alone on `spare`, marked as the program's own, as keymap text;
// empty when it cannot be built.
std::string WithKeysymOnSpare(xkb_context* context, xkb_keymap* keymap, Keycode spare,
                              Keysym keysym);

// Whether a keymap is one WithKeysymOnSpare built (the compositor shows it to every
// client while it is in use).
bool IsOwnKeymap(xkb_keymap* keymap);

// The keysym that spells `character` in a keymap (the legacy one where there is one).
Keysym KeysymOf(char32_t character);

} // namespace VirtualKeymap
