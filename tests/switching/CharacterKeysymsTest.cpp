// What a character becomes on a Wayland desktop, against the real xkeyboard-config
// layouts and the real compose table: its keysym, a dead-key sequence, or nothing.
#include "CharacterKeysyms.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ContextUnref {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct ComposeUnref {
    void operator()(xkb_compose_table* t) const { xkb_compose_table_unref(t); }
};

std::unique_ptr<xkb_context, ContextUnref> context{xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)};

std::unique_ptr<xkb_keymap, KeymapUnref> Layout(const char* layout) {
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    return std::unique_ptr<xkb_keymap, KeymapUnref>(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::vector<std::string> Names(const std::vector<CharacterKeysyms::Keysym>& keysyms) {
    std::vector<std::string> names;
    for (const auto keysym : keysyms) {
        char name[64] = {};
        xkb_keysym_get_name(keysym, name, sizeof name);
        names.emplace_back(name);
    }
    return names;
}

struct Case {
    const char* layout;
    char32_t character;
    std::vector<std::string> keysyms; // empty: cannot be typed
};

TEST(CharacterKeysyms, KeysymDeadKeySequenceOrNothingByLayout) {
    std::unique_ptr<xkb_compose_table, ComposeUnref> compose(xkb_compose_table_new_from_locale(
        context.get(), "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS));
    ASSERT_TRUE(compose) << "the compose table of en_US.UTF-8 is missing";
    const std::vector<Case> cases = {
        {"us", U'a', {"a"}},
        {"us", U'A', {"A"}},     // the compositor adds Shift itself
        {"us", U'!', {"exclam"}},
        {"us", U' ', {"space"}},
        {"us", U'\t', {"Tab"}},
        {"us", U'\u00e9', {}},   // é: no key and no dead key on US
        {"us", U'\u00df', {}},   // ß
        {"us", U'\u0007', {}},   // a control character has no key
        {"es", U'\u00f1', {"ntilde"}},
        {"es", U'\u00e9', {"dead_acute", "e"}},      // é through the dead acute
        {"es", U'\u00c9', {"dead_acute", "E"}},
        {"es", U'\u00fc', {"dead_diaeresis", "u"}},  // ü
        {"es", U'\u00ea', {"dead_circumflex", "e"}}, // ê
        {"es", U'\u20ac', {"EuroSign"}},             // AltGr level: the compositor adds it
        {"es", U'\u0175', {"dead_circumflex", "w"}}, // ŵ composes too
        {"es", U'\u0416', {}},                       // Ж: nothing on es
        {"ru", U'\u0416', {"Cyrillic_ZHE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " U+" + std::to_string(static_cast<unsigned>(c.character)));
        const auto keymap = Layout(c.layout);
        ASSERT_TRUE(keymap);
        CharacterKeysyms keysyms(keymap.get(), compose.get());
        EXPECT_EQ(Names(keysyms.For(c.character)), c.keysyms);
        EXPECT_EQ(Names(keysyms.For(c.character)), c.keysyms); // the cached answer is the same
    }
}

TEST(CharacterKeysyms, WithoutAComposeTableOnlyKeysOfTheLayoutType) {
    const auto keymap = Layout("es");
    CharacterKeysyms keysyms(keymap.get(), nullptr);
    EXPECT_EQ(Names(keysyms.For(U'e')), std::vector<std::string>{"e"});
    EXPECT_TRUE(keysyms.For(U'\u00e9').empty());
    CharacterKeysyms none(nullptr, nullptr);
    EXPECT_TRUE(none.For(U'a').empty());
}

} // namespace
