/*
 * Searches a compiled xkbcommon keymap for the key and modifiers that give a keysym or character,
 * and builds keymap text for a character the layout lacks. Both searches go through Find, which
 * tries modifier combinations with FindWith on simulated keyboard states. For a missing character,
 * the keycode from SpareKeycode goes to WithKeysymOnSpare, whose result carries an alias that
 * IsOwnKeymap later recognises. Nothing is kept between calls, and failure shows as nullopt or
 * empty text.
 */
#include "VirtualKeymap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <xkbcommon/xkbcommon.h>

namespace VirtualKeymap {

namespace {

// The name of the alias that marks the program's own keymap.
constexpr const char* OwnMark = "QLMR";

struct StateUnref {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
// xkb_keymap_get_as_string hands over malloc'ed text, so it is released with free, not delete.
struct Free {
    void operator()(char* text) const { std::free(text); }
};

using SymbolTest = std::function<bool(xkb_keysym_t)>;

// Keycodes past this reach no X client under Xwayland.
constexpr Keycode HighestXKeycode = 255;

// The lowest keycode up to HighestXKeycode that produces exactly one keysym passing
// `test` while the keys `held` are down.
std::optional<Keycode> FindWith(xkb_keymap* keymap, std::initializer_list<Keycode> held,
                                const SymbolTest& test) {
    // A fresh state for each search, so keys held for one combination cannot affect the next.
    const std::unique_ptr<xkb_state, StateUnref> state(xkb_state_new(keymap));
    if (!state)
        return std::nullopt;
    // Pressing the real modifier keys lets the keymap itself decide which level they select.
    for (const Keycode key : held)
        xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
    const Keycode last = std::min<Keycode>(HighestXKeycode, xkb_keymap_max_keycode(keymap));
    for (Keycode key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        const xkb_keysym_t* symbols = nullptr;
        // A key without symbols returns 0 and leaves `symbols` null, so the count is tested before
        // the first entry is read.
        if (xkb_state_key_get_syms(state.get(), key, &symbols) == 1 && test(symbols[0]))
            return key;
    }
    return std::nullopt;
}

std::optional<KeyPlace> Find(xkb_keymap* keymap, const SymbolTest& test) {
    if (!keymap)
        return std::nullopt;
    const auto is = [](xkb_keysym_t wanted) {
        return [wanted](xkb_keysym_t s) { return s == wanted; };
    };
    // Both modifiers are looked up with nothing held; a layout that lacks one skips the
    // combinations that need it.
    const std::optional<Keycode> shift = FindWith(keymap, {}, is(XKB_KEY_Shift_L));
    const std::optional<Keycode> altGr = FindWith(keymap, {}, is(XKB_KEY_ISO_Level3_Shift));
    // Fewest modifiers first: what the person would press.
    const std::array<std::pair<bool, bool>, 4> levels{
        {{false, false}, {true, false}, {false, true}, {true, true}}};
    for (const auto& [withShift, withAltGr] : levels) {
        if ((withShift && !shift) || (withAltGr && !altGr))
            continue;
        std::optional<Keycode> found;
        if (withShift && withAltGr)
            found = FindWith(keymap, {*shift, *altGr}, test);
        else if (withShift)
            found = FindWith(keymap, {*shift}, test);
        else if (withAltGr)
            found = FindWith(keymap, {*altGr}, test);
        else
            found = FindWith(keymap, {}, test);
        // For 'A' on a US layout the bare pass finds nothing, then the Shift pass stops at keycode
        // 38 (evdev 30 plus 8), giving {38, true, false}.
        if (found)
            return KeyPlace{*found, withShift, withAltGr};
    }
    return std::nullopt;
}

// Puts `addition` right after the opening brace of the section that `section` begins.
bool InsertInSection(std::string& text, std::string_view section, std::string_view addition) {
    const std::size_t start = text.find(section);
    if (start == std::string::npos)
        return false;
    const std::size_t brace = text.find('{', start);
    if (brace == std::string::npos)
        return false;
    text.insert(brace + 1, addition);
    return true;
}

} // namespace

std::optional<KeyPlace> FindKeysym(xkb_keymap* keymap, Keysym keysym) {
    return Find(keymap, [keysym](xkb_keysym_t s) { return s == keysym; });
}

std::optional<KeyPlace> FindCharacter(xkb_keymap* keymap, char32_t character) {
    // Comparing code points accepts either spelling: Cyrillic_a (0x6c1) and U0430 (0x1000430) both
    // give U+0430.
    return Find(keymap,
                [character](xkb_keysym_t s) { return xkb_keysym_to_utf32(s) == character; });
}

std::optional<Keycode> SpareKeycode(xkb_keymap* keymap) {
    if (!keymap)
        return std::nullopt;
    // Keycodes are unsigned: the bound of 8 ends the countdown before it could wrap below zero in
    // a keymap whose minimum is 0.
    for (Keycode key = std::min<Keycode>(HighestXKeycode, xkb_keymap_max_keycode(keymap));
         key >= xkb_keymap_min_keycode(keymap) && key >= 8; --key) {
        // The key needs a name because WithKeysymOnSpare refers to it by name in the keymap text.
        if (xkb_keymap_key_get_name(keymap, key) &&
            xkb_keymap_num_layouts_for_key(keymap, key) == 0)
            return key;
    }
    return std::nullopt;
}

std::string WithKeysymOnSpare(xkb_context* context, xkb_keymap* keymap, Keycode spare,
                              Keysym keysym) {
    if (!context || !keymap)
        return {};
    const char* name = xkb_keymap_key_get_name(keymap, spare);
    std::array<char, 64> symbol{};
    if (!name || xkb_keysym_get_name(keysym, symbol.data(), symbol.size()) <= 0)
        return {};
    const std::unique_ptr<char, Free> base(
        xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1));
    if (!base)
        return {};
    std::string text = base.get();
    const std::string key = std::string("<") + name + ">";
    // With a spare key named I255, this adds "alias <QLMR> = <I255>;" to the keycodes and a
    // one-level "key <I255>" entry to the symbols.
    if (!InsertInSection(text, "xkb_keycodes",
                         "\n\talias <" + std::string(OwnMark) + "> = " + key + ";") ||
        !InsertInSection(text, "xkb_symbols", "\n\tkey " + key + " { [ " + symbol.data() + " ] };"))
        return {};
    // Compiled here first: the compositor ends a client whose keymap it cannot read.
    const std::unique_ptr<xkb_keymap, KeymapUnref> own(xkb_keymap_new_from_string(
        context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    const xkb_keysym_t* placed = nullptr;
    // Confirms that the keysym sits alone on the first level of the first layout, since the caller
    // presses the spare key without modifiers.
    if (!own || !IsOwnKeymap(own.get()) ||
        xkb_keymap_key_get_syms_by_level(own.get(), spare, 0, 0, &placed) != 1 ||
        placed[0] != keysym)
        return {};
    const std::unique_ptr<char, Free> compiled(
        xkb_keymap_get_as_string(own.get(), XKB_KEYMAP_FORMAT_TEXT_V1));
    return compiled ? std::string(compiled.get()) : std::string();
}

bool IsOwnKeymap(xkb_keymap* keymap) {
    // The lookup by name resolves aliases too, which is how the mark is found though no key bears
    // that name itself.
    return keymap && xkb_keymap_key_by_name(keymap, OwnMark) != XKB_KEYCODE_INVALID;
}

Keysym KeysymOf(char32_t character) {
    // Gives XKB_KEY_NoSymbol for a code point without a keysym; LookUpCharacter tests for that.
    return xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
}

} // namespace VirtualKeymap
