#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct xkb_compose_table;
struct xkb_keymap;

// How a character is typed on a Wayland desktop, where the compositor turns keysyms
// into keys of its own layout and drops a keysym that layout lacks: the character's own
// keysym when a key of the layout produces it, else a dead key and a base key that the
// locale's compose table turns into it, else nothing.
class CharacterKeysyms {
public:
    using Keysym = std::uint32_t;

    // Takes a reference to both; either may be null (no keymap: nothing can be typed;
    // no compose table: no dead-key sequences).
    CharacterKeysyms(xkb_keymap* keymap, xkb_compose_table* compose);
    ~CharacterKeysyms();
    CharacterKeysyms(const CharacterKeysyms&) = delete;
    CharacterKeysyms& operator=(const CharacterKeysyms&) = delete;

    // The keysyms to stroke one after the other; empty when the layout cannot type it.
    std::vector<Keysym> For(char32_t character);

    // Whether some key of the layout produces `keysym`, at any level.
    bool Has(Keysym keysym) const;

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
    std::map<char32_t, std::vector<Keysym>> cache_;
};

// The compose table of the user's locale (LC_ALL, LC_CTYPE, LANG; C.UTF-8 when none is
// set), as the applications that receive the keys use it; null when none is installed.
xkb_compose_table* NewLocaleComposeTable();
