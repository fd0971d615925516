/*
 * Works out which keysyms to stroke for a character on a given keymap. The constructor flattens
 * the keymap into one set of keysyms; For then tries a control key, the character's own keysym and
 * a dead key with a base key, in that order, and caches the answer. Neither the set nor the cache
 * is refreshed, so another keymap needs a new object. NewLocaleComposeTable makes a table that
 * fits the constructor's second argument.
 */
#include "CharacterKeysyms.h"

#include "KeySymbols.h"
#include "XkbHandles.h"

#include <array>
#include <cstdlib>
#include <set>
#include <string>

namespace {

bool IsDeadKey(xkb_keysym_t keysym) {
    // The dead-key block of the keysym space: dead_grave 0xfe50 to dead_longsolidusoverlay.
    return keysym >= 0xfe50 && keysym <= 0xfe93;
}

// The length from xkbcommon counts the closing NUL, so 1 or less means no text. U+0151 becomes
// keysym 0x1000151, gives the bytes C5 91 and a NUL, and so has length 3.
std::string Utf8(char32_t character) {
    std::array<char, 8> text{};
    // xkbcommon encodes a keysym's text; the Unicode keysym of a character is its text.
    const int length = xkb_keysym_to_utf8(0x1000000 | static_cast<std::uint32_t>(character),
                                          text.data(), text.size());
    return length > 1 ? std::string(text.data()) : std::string();
}

} // namespace

struct CharacterKeysyms::Tables {
    std::unique_ptr<xkb_keymap, KeymapUnref> keymap;
    std::unique_ptr<xkb_compose_table, ComposeUnref> compose;
    std::set<xkb_keysym_t> keysyms; // every keysym some key produces
};

CharacterKeysyms::CharacterKeysyms(xkb_keymap* keymap, xkb_compose_table* compose)
    : tables_(std::make_unique<Tables>()) {
    // The object holds references of its own, so the caller still has to release the ones it
    // passed in.
    if (keymap)
        tables_->keymap.reset(xkb_keymap_ref(keymap));
    if (compose)
        tables_->compose.reset(xkb_compose_table_ref(compose));
    if (!keymap)
        return;
    // Keysyms of all layouts and levels land in one set, so Has does not tell which layout or
    // modifiers a keysym needs.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
         ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
                for (int i = 0; i < count; ++i)
                    tables_->keysyms.insert(syms[i]);
            }
        }
    }
}

// Defaulted here because unique_ptr can delete Tables only where the type is complete.
CharacterKeysyms::~CharacterKeysyms() = default;

bool CharacterKeysyms::Has(Keysym keysym) const {
    return tables_->keysyms.contains(keysym);
}

std::vector<CharacterKeysyms::Keysym> CharacterKeysyms::For(char32_t character) {
    if (const auto cached = cache_.find(character); cached != cache_.end())
        return cached->second;
    // This puts an empty entry in the cache at once. Each return below either fills it or leaves
    // it empty, so a character that cannot be typed is not searched for again.
    std::vector<Keysym>& result = cache_[character];

    switch (KeySymbols::KindOf(character)) {
    case KeySymbols::CharacterKind::ControlKey:
        // Returned without asking Has. The dereference relies on ControlKeyOf having a value for
        // each character of this kind.
        return result = {*KeySymbols::ControlKeyOf(character)};
    case KeySymbols::CharacterKind::Never:
        return result;
    case KeySymbols::CharacterKind::Symbol:
        break;
    }
    const auto cp = static_cast<std::uint32_t>(character);

    // A layout may name the character by its legacy keysym or by its Unicode one.
    for (const Keysym keysym : {xkb_utf32_to_keysym(cp), KeySymbols::UnicodeBase | cp}) {
        if (keysym != XKB_KEY_NoSymbol && Has(keysym))
            return result = {keysym};
    }

    if (!tables_->compose)
        return result;
    const std::string wanted = Utf8(character);
    std::unique_ptr<xkb_compose_state, ComposeStateUnref> state(
        xkb_compose_state_new(tables_->compose.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    if (!state || wanted.empty())
        return result;
    // Tries each dead key with each keysym of the layout, in ascending order, and takes the first
    // pair that composes to the wanted text. For ô, dead_circumflex (0xfe52) and o (0x6f) give
    // {0xfe52, 0x6f}. Longer sequences are not tried.
    for (const xkb_keysym_t dead : tables_->keysyms) {
        if (!IsDeadKey(dead))
            continue;
        for (const xkb_keysym_t base : tables_->keysyms) {
            // A pair that is still composing would otherwise pass its prefix on to the next pair.
            xkb_compose_state_reset(state.get());
            xkb_compose_state_feed(state.get(), dead);
            xkb_compose_state_feed(state.get(), base);
            if (xkb_compose_state_get_status(state.get()) != XKB_COMPOSE_COMPOSED)
                continue;
            std::array<char, 64> text{};
            xkb_compose_state_get_utf8(state.get(), text.data(), text.size());
            if (wanted == text.data())
                return result = {dead, base};
        }
    }
    return result;
}

// The caller owns the returned reference. The table keeps its own reference to the context, which
// may therefore be released on return.
xkb_compose_table* NewLocaleComposeTable() {
    std::unique_ptr<xkb_context, ContextUnref> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return nullptr;
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset: LC_ALL="" with LANG=de_DE.UTF-8 gives de_DE.UTF-8.
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // C.UTF-8 is also the fallback when a locale is set but no table can be made for it.
    for (const char* name : {locale, "C.UTF-8"}) {
        if (!name)
            continue;
        if (xkb_compose_table* table = xkb_compose_table_new_from_locale(
                context.get(), name, XKB_COMPOSE_COMPILE_NO_FLAGS))
            return table;
    }
    return nullptr;
}
