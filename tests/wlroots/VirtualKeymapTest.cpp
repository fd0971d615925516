// The virtual keyboard's keymaps on the real layouts xkbcommon compiles: where keys and
// characters sit, and the program's own keymap for a character a layout lacks.
#include "VirtualKeymap.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <xkbcommon/xkbcommon.h>

namespace {

using VirtualKeymap::KeyPlace;

// Gives back the reference that xkb_context_new returned; xkbcommon counts references, so a plain
// delete would be wrong here.
struct ContextUnref {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapUnref {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapUnref>;

// Googletest builds a new fixture for each test, so no context or keymap passes from one test to
// the next. A compiled keymap holds its own reference to the context.
class VirtualKeymapTest : public ::testing::Test {
protected:
    // A layout that does not compile is noted with EXPECT, since ASSERT cannot be used in a
    // function that returns a value. The caller then goes on with a null keymap.
    Keymap Layout(const char* layout) {
        // The evdev rules number the keys as the constants below do: the A key is evdev 30, so
        // keycode 38.
        const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
        Keymap keymap(
            xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        EXPECT_TRUE(keymap) << layout;
        return keymap;
    }
    // Gives null when the text does not parse and expects nothing itself, so the caller can show
    // the text in its own failure message.
    Keymap Compile(const std::string& text) {
        return Keymap(xkb_keymap_new_from_string(
            context_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    std::unique_ptr<xkb_context, ContextUnref> context_{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
};

// xkbcommon's keycodes: the evdev code plus 8.
constexpr VirtualKeymap::Keycode KeyA = 38, Key1 = 10, Key2 = 11, KeyE = 26, KeyQ = 24, KeyY = 29,
                                 KeyMinus = 20, KeySemicolon = 47, KeySpace = 65, KeyReturn = 36,
                                 KeyRight = 114, KeyLeftShift = 50, KeyLevel3 = 92;

// In a KeyPlace the first flag stands for Shift and the second for the third level, as the cases
// show: the Spanish ñ needs neither, Ñ needs Shift and € needs the third level.
TEST_F(VirtualKeymapTest, CharactersAreFoundWithTheModifiersTheirLevelNeeds) {
    struct Case {
        const char* layout;
        char32_t character;
        std::optional<KeyPlace> place;
    };
    // Places follow the symbols of the layout and not the names of the constants: the German z is
    // expected on KeyY, keycode 29. A character that no key of the layout gives has no place at
    // all.
    const Case cases[] = {
        {"us", U'a', KeyPlace{KeyA, false, false}},
        {"us", U'A', KeyPlace{KeyA, true, false}},
        {"us", U'!', KeyPlace{Key1, true, false}},
        {"us", U' ', KeyPlace{KeySpace, false, false}},
        // The main block's minus, not the keypad's (a higher keycode).
        {"us", U'-', KeyPlace{KeyMinus, false, false}},
        {"us", U'ñ', std::nullopt},
        {"us", U'€', std::nullopt},
        {"us", U'α', std::nullopt},
        {"es", U'ñ', KeyPlace{KeySemicolon, false, false}},
        {"es", U'Ñ', KeyPlace{KeySemicolon, true, false}},
        {"es", U'€', KeyPlace{KeyE, false, true}},
        {"es", U'@', KeyPlace{Key2, false, true}},
        {"de", U'€', KeyPlace{KeyE, false, true}},
        {"de", U'@', KeyPlace{KeyQ, false, true}},
        {"de", U'z', KeyPlace{KeyY, false, false}},
        // A legacy keysym (Greek_alpha) spells the character too.
        {"gr", U'α', KeyPlace{KeyA, false, false}},
    };
    // Each case compiles its own keymap, and EXPECT lets the remaining cases run after one fails.
    for (const Case& c : cases) {
        const Keymap keymap = Layout(c.layout);
        EXPECT_EQ(VirtualKeymap::FindCharacter(keymap.get(), c.character), c.place)
            << c.layout << " U+" << std::hex << static_cast<unsigned>(c.character);
    }
}

TEST_F(VirtualKeymapTest, TheActionsKeysAndModifiersAreFoundByKeysym) {
    const Keymap us = Layout("us");
    EXPECT_EQ(VirtualKeymap::FindKeysym(us.get(), XKB_KEY_Return),
              (KeyPlace{KeyReturn, false, false}));
    EXPECT_EQ(VirtualKeymap::FindKeysym(us.get(), XKB_KEY_Right),
              (KeyPlace{KeyRight, false, false}));
    EXPECT_EQ(VirtualKeymap::FindKeysym(us.get(), XKB_KEY_Shift_L),
              (KeyPlace{KeyLeftShift, false, false}));
    // Every evdev layout has the third-level key <LVL3>, below right Alt.
    const Keymap es = Layout("es");
    // Right Alt gives the same keysym in the Spanish layout, on keycode 108; the lower keycode,
    // 92, is the one expected.
    EXPECT_EQ(VirtualKeymap::FindKeysym(es.get(), XKB_KEY_ISO_Level3_Shift),
              (KeyPlace{KeyLevel3, false, false}));
    // Keys beyond 255 are not taken: the euro key of multimedia keyboards (KEY_EURO).
    EXPECT_EQ(VirtualKeymap::FindKeysym(us.get(), XKB_KEY_EuroSign), std::nullopt);
    // A null keymap is a permitted argument and finds nothing.
    EXPECT_EQ(VirtualKeymap::FindKeysym(nullptr, XKB_KEY_Return), std::nullopt);
}

// Follows an own keymap through its whole making: find an empty key, write the layout out as text
// with the character on that key, compile the text, then compare the result with the layout it
// came from.
TEST_F(VirtualKeymapTest, TheOwnKeymapIsTheLayoutWithTheCharacterOnAnEmptyKey) {
    struct Case {
        const char* layout;
        char32_t character;
    };
    // Off the layout: Latin-1, a legacy keysym, one with Unicode's keysym only.
    for (const Case c : {Case{"us", U'ñ'}, Case{"us", U'€'}, Case{"us", U'α'}, Case{"es", U'α'},
                         Case{"de", U'\U0001F600'}}) {
        // Names the case in each failure below. A failing ASSERT ends the whole test, so the cases
        // after it do not run.
        SCOPED_TRACE(testing::Message()
                     << c.layout << " U+" << std::hex << static_cast<unsigned>(c.character));
        const Keymap user = Layout(c.layout);
        const auto spare = VirtualKeymap::SpareKeycode(user.get());
        ASSERT_TRUE(spare);
        EXPECT_LE(*spare, 255u);
        // No layouts for the key means that it carries no symbols, so taking it costs the person
        // nothing.
        EXPECT_EQ(xkb_keymap_num_layouts_for_key(user.get(), *spare), 0u);

        const std::string text = VirtualKeymap::WithKeysymOnSpare(
            context_.get(), user.get(), *spare, VirtualKeymap::KeysymOf(c.character));
        // The text is judged by what xkbcommon makes of it, because text that is not empty could
        // still fail to compile.
        const Keymap own = Compile(text);
        ASSERT_TRUE(own) << text;
        // The mark that tells an own keymap must survive being written as text and compiled again,
        // and must not be seen in a plain layout.
        EXPECT_TRUE(VirtualKeymap::IsOwnKeymap(own.get()));
        EXPECT_FALSE(VirtualKeymap::IsOwnKeymap(user.get()));
        // The character sits on the first level, so one stroke without modifiers types it.
        EXPECT_EQ(VirtualKeymap::FindCharacter(own.get(), c.character),
                  (KeyPlace{*spare, false, false}));
        // Every other key keeps every symbol: keys held across the change keep their meaning.
        for (xkb_keycode_t key = 8; key <= 255; ++key) {
            if (key == *spare)
                continue;
            // The levels are counted in the user's keymap, and only layout 0 is compared, since
            // Layout() is given a single layout.
            for (xkb_level_index_t level = 0;
                 level < xkb_keymap_num_levels_for_key(user.get(), key, 0); ++level) {
                // Both arrays belong to their keymaps and are not to be freed; they stay valid
                // while `user` and `own` live.
                const xkb_keysym_t* was = nullptr;
                const xkb_keysym_t* is = nullptr;
                const int wasCount =
                    xkb_keymap_key_get_syms_by_level(user.get(), key, 0, level, &was);
                // The counts must agree before the symbols are compared: the loop below reads `is`
                // up to wasCount, which would run past its end if the own keymap had fewer.
                ASSERT_EQ(xkb_keymap_key_get_syms_by_level(own.get(), key, 0, level, &is), wasCount)
                    << "key " << key << " level " << level;
                for (int i = 0; i < wasCount; ++i)
                    EXPECT_EQ(is[i], was[i]) << "key " << key << " level " << level;
            }
        }
    }
}

// The refusals: a key that already has symbols, a keycode the keymap does not have, and no keymap
// at all.
TEST_F(VirtualKeymapTest, NoOwnKeymapWithoutAnEmptyNamedKey) {
    const Keymap us = Layout("us");
    // A key of the layout keeps its own symbols; a keycode without a name is no key.
    EXPECT_EQ(VirtualKeymap::WithKeysymOnSpare(context_.get(), us.get(), KeyA, XKB_KEY_Greek_alpha),
              "");
    EXPECT_EQ(VirtualKeymap::WithKeysymOnSpare(context_.get(), us.get(), 4000, XKB_KEY_Greek_alpha),
              "");
    EXPECT_EQ(VirtualKeymap::WithKeysymOnSpare(context_.get(), nullptr, 200, XKB_KEY_Greek_alpha),
              "");
    // Without a keymap there is no empty key to offer either.
    EXPECT_EQ(VirtualKeymap::SpareKeycode(nullptr), std::nullopt);
}

} // namespace
