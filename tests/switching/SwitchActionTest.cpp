#include "SwitchAction.h"

#include "FakeSyntheticInput.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

std::string Press(SyntheticInput::KeyCode key) {
    return "press " + std::to_string(key);
}
std::string Release(SyntheticInput::KeyCode key) {
    return "release " + std::to_string(key);
}
// The fake hands out 0x1000 plus the code point for a character its layout lacks.
SyntheticInput::KeyCode Spare(char32_t c) {
    return 0x1000 + static_cast<SyntheticInput::KeyCode>(c);
}

struct SequenceCase {
    const char* name;
    Log expected;
};

TEST(SwitchAction, EventSequencesOfEveryName) {
    const std::vector<SequenceCase> cases = {
        {"leftClick", {"pointer", "screen", "left down 0,0", "left up 0,0"}},
        {"rightClick", {"pointer", "screen", "right down 0,0", "right up 0,0"}},
        {"middleClick", {"pointer", "screen", "middle down 0,0", "middle up 0,0"}},
        {"doubleClick",
         {"pointer", "screen", "left down 0,0", "left up 0,0", "pointer", "screen", "left down 0,0",
          "left up 0,0"}},
        {"scrollUp", {"scroll -3"}},
        {"scrollDown", {"scroll 3"}},
        {"return", {Press(0x0D), Release(0x0D)}},
        {"space", {"lookup 32", Press(Spare(U' ')), Release(Spare(U' '))}},
        {"tab", {Press(0x09), Release(0x09)}},
        {"shiftTab", {Press(0x10), Press(0x09), Release(0x09), Release(0x10)}},
        {"escape", {Press(0x1B), Release(0x1B)}},
        {"backspace", {Press(0x08), Release(0x08)}},
        {"delete", {Press(0x2E), Release(0x2E)}},
        {"up", {Press(0x26), Release(0x26)}},
        {"down", {Press(0x28), Release(0x28)}},
        {"left", {Press(0x25), Release(0x25)}},
        {"right", {Press(0x27), Release(0x27)}},
        {"pageUp", {Press(0x21), Release(0x21)}},
        {"pageDown", {Press(0x22), Release(0x22)}},
        {"home", {Press(0x24), Release(0x24)}},
        {"end", {Press(0x23), Release(0x23)}},
        // The layout's own modifiers for the character, released last.
        {"char:A", {"lookup 65", Press(0x10), Press(0x41), Release(0x41), Release(0x10)}},
        {"char:\u20ac", {"lookup 8364", Press(0xA5), Press(0x45), Release(0x45), Release(0xA5)}},
        // Combinations: modifiers in order, the key, then everything up in reverse.
        {"keys:Ctrl+Z",
         {"lookup 122", Press(0x11), Press(Spare(U'z')), Release(Spare(U'z')), Release(0x11)}},
        {"keys:Ctrl+Shift+Z",
         {"lookup 122", Press(0x11), Press(0x10), Press(Spare(U'z')), Release(Spare(U'z')),
          Release(0x10), Release(0x11)}},
        {"keys:Alt+Tab", {Press(0x12), Press(0x09), Release(0x09), Release(0x12)}},
        {"keys:Ctrl+Alt+Del",
         {Press(0x11), Press(0x12), Press(0x2E), Release(0x2E), Release(0x12), Release(0x11)}},
        {"keys:Meta+F5", {Press(0x5B), Press(0x74), Release(0x74), Release(0x5B)}},
        {"keys:Shift+Backtab", {Press(0x10), Press(0x09), Release(0x09), Release(0x10)}},
        // A combination on a character that needs its own Shift: pressed once.
        {"keys:Shift+!", {"lookup 33", Press(0x10), Press(0x31), Release(0x31), Release(0x10)}},
        {"glide", {}},
        {"pause", {}},
        {"none", {}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyntheticInput input;
        input.layout[U'A'] = {0x41, true, false};
        input.layout[U'\u20ac'] = {0x45, false, true};
        input.layout[U'!'] = {0x31, true, false};
        const auto action = ParseSwitchAction(c.name);
        ASSERT_TRUE(action);
        ActionMemory memory;
        PerformSwitchAction(input, *action, memory);
        EXPECT_EQ(input.log, c.expected);
        EXPECT_FALSE(memory.dragging);
    }
}

TEST(SwitchAction, WhatThePersonHoldsIsLeftAlone) {
    FakeSyntheticInput input;
    input.heldModifiers = {VirtualKey::Control, VirtualKey::Shift};
    ActionMemory memory;
    PerformSwitchAction(input, *ParseSwitchAction("keys:Ctrl+Shift+Tab"), memory);
    PerformSwitchAction(input, *ParseSwitchAction("shiftTab"), memory);
    EXPECT_EQ(input.log, (Log{Press(0x09), Release(0x09), Press(0x09), Release(0x09)}));

    // A drag the person holds is not taken over, and nothing is let go on release.
    input.log.clear();
    input.heldButtons = {SyntheticInput::Button::Left};
    PerformSwitchAction(input, *ParseSwitchAction("dragLock"), memory);
    ReleaseHeldActions(input, memory);
    EXPECT_EQ(input.log, Log{});
}

TEST(SwitchAction, DragLockHoldsUntilTheNextPressOrARelease) {
    FakeSyntheticInput input;
    ActionMemory memory;
    const SwitchAction drag = *ParseSwitchAction("dragLock");
    PerformSwitchAction(input, drag, memory);
    EXPECT_TRUE(memory.dragging);
    PerformSwitchAction(input, drag, memory);
    EXPECT_FALSE(memory.dragging);
    EXPECT_EQ(input.log, (Log{"left down 0,0", "left up 0,0"}));

    // Held, then released by whoever stops listening; a second release does nothing.
    input.log.clear();
    PerformSwitchAction(input, drag, memory);
    ReleaseHeldActions(input, memory);
    ReleaseHeldActions(input, memory);
    EXPECT_EQ(input.log, (Log{"left down 0,0", "left up 0,0"}));
}

TEST(SwitchAction, NamesReadBackAsThemselvesAndBadOnesAreRefused) {
    for (const char* name : {"leftClick",   "rightClick",  "middleClick",
                             "doubleClick", "dragLock",    "scrollUp",
                             "scrollDown",  "return",      "space",
                             "tab",         "shiftTab",    "escape",
                             "backspace",   "delete",      "up",
                             "down",        "left",        "right",
                             "pageUp",      "pageDown",    "home",
                             "end",         "glide",       "pause",
                             "none",        "char:\u00e9", "char:\U0001F600",
                             "keys:Ctrl+Z", "keys:Alt+Tab"}) {
        SCOPED_TRACE(name);
        const auto action = ParseSwitchAction(name);
        ASSERT_TRUE(action);
        EXPECT_EQ(SwitchActionName(*action), name);
    }
    for (const char* bad : {"", "bogus", "Return", "char:", "char:ab", "keys:", "keys:Ctrl+",
                            "keys:Ctrl", "keys:Ctrl+Z, Ctrl+X", "keys:Hyper+Q"}) {
        SCOPED_TRACE(bad);
        std::string why;
        EXPECT_FALSE(ParseSwitchAction(bad, &why));
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
