/*
 * Checks what a switch action sends by reading the log of a fake input, where buttons, keys,
 * scrolls and character lookups are written as text in the order they came. An action comes from a
 * name through ParseSwitchAction, or from a side and a channel setting through PanelAction, and
 * PerformSwitchAction carries it out on the fake. The DragLockState passed along keeps a locked
 * drag from one action to the next, and ReleaseHeldActions ends it. The fake's layout and what the
 * person holds must be set before the action runs, because they change what is sent. MayPerform
 * judges from the same state and must leave the log empty.
 */
#include "SwitchAction.h"

#include "FakeSyntheticInput.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
using CharacterKey = SyntheticInput::CharacterKey;

// Has to match the fake's wording exactly. The code is written in decimal, so Press(0x0D) is
// "press 13" in a failure message.
std::string Press(SyntheticInput::KeyCode key) {
    return "press " + std::to_string(key);
}
std::string Release(SyntheticInput::KeyCode key) {
    return "release " + std::to_string(key);
}
// The fake hands out 0x1000 plus the code point for a character its layout lacks.
SyntheticInput::KeyCode Spare(char32_t c) {
    // For z, 0x7A, this gives 0x107A, well above the key codes the test layouts use, so a spare
    // key cannot be mistaken for one of theirs.
    return 0x1000 + static_cast<SyntheticInput::KeyCode>(c);
}

struct SequenceCase {
    const char* name;
    Log expected;
};

TEST(SwitchAction, EventSequencesOfEveryName) {
    // Named keys such as Tab, Del and F5 go out directly, while space and the letter of a
    // combination are looked up in the layout first. Ctrl+Z looks up 122, the small z, so that no
    // Shift is sent unless the name asks for it. In Shift+! both the name and the layout want
    // Shift, and the log must show it once. The last three names send nothing here: a glide, a
    // pause and none are not input events.
    const std::vector<SequenceCase> cases = {
        {"leftClick", {"left down", "left up"}},
        {"rightClick", {"right down", "right up"}},
        {"middleClick", {"middle down", "middle up"}},
        {"doubleClick", {"left down", "left up", "left down", "left up"}},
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
        // Super alone: the desktop's launcher.
        {"keys:Meta", {Press(0x5B), Release(0x5B)}},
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
        // The fields are the key, then whether it needs Shift, then AltGr. So A is Shift with 0x41
        // and the euro sign AltGr with 0x45; characters not listed get a spare key.
        input.layout[U'A'] = {0x41, true, false};
        input.layout[U'\u20ac'] = {0x45, false, true};
        input.layout[U'!'] = {0x31, true, false};
        const auto action = ParseSwitchAction(c.name);
        // Fatal, since the action is dereferenced below.
        ASSERT_TRUE(action);
        DragLockState dragLock;
        PerformSwitchAction(input, *action, dragLock);
        EXPECT_EQ(input.log, c.expected);
        // No name in the table may leave a drag behind, not even the clicks, which press the same
        // left button as the lock.
        EXPECT_FALSE(dragLock.dragging);
    }
}

TEST(SwitchAction, WhatThePersonHoldsIsLeftAlone) {
    FakeSyntheticInput input;
    // Both modifiers of the combination are already down. Pressing them again would be followed by
    // a release, which would take the keys from under the person's fingers, so Tab alone is left
    // of both actions.
    input.heldModifiers = {VirtualKey::Control, VirtualKey::Shift};
    DragLockState dragLock;
    PerformSwitchAction(input, *ParseSwitchAction("keys:Ctrl+Shift+Tab"), dragLock);
    PerformSwitchAction(input, *ParseSwitchAction("shiftTab"), dragLock);
    EXPECT_EQ(input.log, (Log{Press(0x09), Release(0x09), Press(0x09), Release(0x09)}));

    // A drag the person holds is not taken over, and nothing is let go on release.
    input.log.clear();
    // The left button is down before the lock is asked for. The lock must not count that drag as
    // its own, or the release that follows would let go of the person's button.
    input.heldButtons = {SyntheticInput::Button::Left};
    PerformSwitchAction(input, *ParseSwitchAction("dragLock"), dragLock);
    ReleaseHeldActions(input, dragLock);
    EXPECT_EQ(input.log, Log{});
}

TEST(SwitchAction, DragLockHoldsUntilTheNextPressOrARelease) {
    FakeSyntheticInput input;
    DragLockState dragLock;
    // The same action both starts and ends the drag; which of the two it does depends on the state
    // handed in with it, so all the calls here share one.
    const SwitchAction drag = *ParseSwitchAction("dragLock");
    PerformSwitchAction(input, drag, dragLock);
    EXPECT_TRUE(dragLock.dragging);
    PerformSwitchAction(input, drag, dragLock);
    EXPECT_FALSE(dragLock.dragging);
    EXPECT_EQ(input.log, (Log{"left down", "left up"}));

    // Held, then released by whoever stops listening; a second release does nothing.
    input.log.clear();
    PerformSwitchAction(input, drag, dragLock);
    ReleaseHeldActions(input, dragLock);
    // The first release cleared the state, so this one finds no drag and adds no second "left up"
    // to the log.
    ReleaseHeldActions(input, dragLock);
    EXPECT_EQ(input.log, (Log{"left down", "left up"}));
}

// The panels' seven choices, named in the vocabulary and performed as every press is.
void PerformPanelChoice(SyntheticInput& input, ChannelSide side, const ChannelSetting& setting) {
    // A new state for each choice, which is enough because none of the panel actions tried here
    // locks a drag.
    DragLockState dragLock;
    PerformSwitchAction(input, PanelAction(side, setting), dragLock);
}

// Gives space a key of its own in the layout, so the lookup finds this one and not the spare key
// 0x1020 seen in the table of names.
constexpr SyntheticInput::KeyCode SpaceKey = 0x141;

// The side is part of a case because a click and the two arrows turn it into a different button or
// key; the other actions send the same on both.
struct ActionCase {
    ChannelAction action;
    ChannelSide side;
    Log events;
};

// Every case is given the text x, which only the Character action uses: its lookup of 120 is that
// letter. The other actions must ignore the field, so any lookup of 120 in their logs would be a
// failure.
TEST(PanelAction, EveryActionOnBothSides) {
    const auto L = ChannelSide::Left;
    const auto R = ChannelSide::Right;
    const std::vector<ActionCase> cases = {
        {ChannelAction::ClickNormal, L, {"left down", "left up"}},
        {ChannelAction::ClickNormal, R, {"right down", "right up"}},
        {ChannelAction::Return, L, {Press(VirtualKey::Return), Release(VirtualKey::Return)}},
        {ChannelAction::Return, R, {Press(VirtualKey::Return), Release(VirtualKey::Return)}},
        {ChannelAction::Space, L, {"lookup 32", Press(SpaceKey), Release(SpaceKey)}},
        {ChannelAction::Space, R, {"lookup 32", Press(SpaceKey), Release(SpaceKey)}},
        {ChannelAction::Tab, L, {Press(VirtualKey::Tab), Release(VirtualKey::Tab)}},
        {ChannelAction::Tab, R, {Press(VirtualKey::Tab), Release(VirtualKey::Tab)}},
        {ChannelAction::HorizontalArrow, L, {Press(VirtualKey::Left), Release(VirtualKey::Left)}},
        {ChannelAction::HorizontalArrow, R, {Press(VirtualKey::Right), Release(VirtualKey::Right)}},
        {ChannelAction::VerticalArrow, L, {Press(VirtualKey::Up), Release(VirtualKey::Up)}},
        {ChannelAction::VerticalArrow, R, {Press(VirtualKey::Down), Release(VirtualKey::Down)}},
        {ChannelAction::Character, L, {"lookup 120", Press(0x135), Release(0x135)}},
        {ChannelAction::Character, R, {"lookup 120", Press(0x135), Release(0x135)}},
    };
    for (const ActionCase& c : cases) {
        // Two numbers for each action, one for each side, so that a failure message points to one
        // row of the table.
        SCOPED_TRACE(static_cast<int>(c.action) * 2 + static_cast<int>(c.side));
        FakeSyntheticInput input;
        input.layout[U' '] = {SpaceKey, false, false};
        input.layout[U'x'] = {0x135, false, false};
        PerformPanelChoice(input, c.side, {c.action, U"x"});
        EXPECT_EQ(input.log, c.events);
    }
}

// The text stands for what the person put in the character field, which may be empty or longer
// than the one character that is typed.
struct CharacterCase {
    const char* name;
    std::u32string text;
    Log events;
};

TEST(PanelAction, CharacterUsesItsOwnModifiers) {
    const auto shift = VirtualKey::Shift;
    const auto altGr = VirtualKey::AltGr;
    // The fourth-level case shows the whole order: Shift, AltGr and the key go down, then come up
    // as key, AltGr, Shift. U+0175 has no key in the layout and gets 0x1000 + 0x175. The field
    // "Ab" looks up 65 and never the b. An empty field does not reach the lookup at all, while
    // U+0001 is looked up, found impossible and followed by nothing.
    const std::vector<CharacterCase> cases = {
        {"lower case", U"a", {"lookup 97", Press(0x126), Release(0x126)}},
        {"upper case with Shift", U"A",
         {"lookup 65", Press(shift), Press(0x126), Release(0x126), Release(shift)}},
        {"a digit types the digit", U"1", {"lookup 49", Press(0x10a), Release(0x10a)}},
        {"shifted punctuation", U"!",
         {"lookup 33", Press(shift), Press(0x10a), Release(0x10a), Release(shift)}},
        {"an accented letter on its own key", U"\u00e0", {"lookup 224", Press(0x133), Release(0x133)}},
        {"third level with AltGr", U"@",
         {"lookup 64", Press(altGr), Press(0x118), Release(0x118), Release(altGr)}},
        {"fourth level: Shift and AltGr, released in reverse", U"\u00a1",
         {"lookup 161", Press(shift), Press(altGr), Press(0x10a), Release(0x10a), Release(altGr),
          Release(shift)}},
        {"no key in the layout: a temporary key, never 255", U"\u0175",
         {"lookup 373", Press(0x1000 + 0x175), Release(0x1000 + 0x175)}},
        {"a longer field: its first character, with its own modifiers", U"Ab",
         {"lookup 65", Press(shift), Press(0x126), Release(0x126), Release(shift)}},
        {"empty field: nothing", U"", {}},
        {"cannot be typed at all: nothing", U"\u0001", {"lookup 1"}},
    };
    for (const CharacterCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyntheticInput input;
        // Letters share keys as on a real keyboard: a and A are both 0x126, and 1, ! and U+00A1
        // are all 0x10a. Only the modifiers tell them apart, so a missing or extra one would type
        // another character.
        input.layout = {
            {U'a', CharacterKey{0x126, false, false}}, {U'A', CharacterKey{0x126, true, false}},
            {U'1', CharacterKey{0x10a, false, false}}, {U'!', CharacterKey{0x10a, true, false}},
            {U'\u00e0', CharacterKey{0x133, false, false}},
            {U'@', CharacterKey{0x118, false, true}},
            {U'\u00a1', CharacterKey{0x10a, true, true}},
        };
        // Without this the fake would hand out a spare key for U+0001, as it does for other
        // characters its layout lacks, and the failed lookup would go untested.
        input.untypeable = {U'\u0001'};
        PerformPanelChoice(input, ChannelSide::Right, {ChannelAction::Character, c.text});
        EXPECT_EQ(input.log, c.events);
    }
}

// The buttons and modifiers are those the person has down before the action begins; the events are
// only what the action adds.
struct HeldCase {
    const char* name;
    ChannelSide side;
    std::set<SyntheticInput::Button> buttons;
    std::set<SyntheticInput::KeyCode> modifiers;
    ChannelSetting setting;
    Log events;
};

// What the person holds stays held: the action neither presses it again nor releases it.
TEST(PanelAction, WhatThePersonHoldsIsLeftAlone) {
    using B = SyntheticInput::Button;
    const auto shift = VirtualKey::Shift;
    const auto altGr = VirtualKey::AltGr;
    // U+00A1 needs Shift and AltGr. With AltGr already held, Shift alone is pressed and released,
    // and the person's AltGr does not appear in the log. A held Shift is not lifted for a plain a
    // either: the key goes out by itself. A left click over a held left button sends nothing,
    // because its release would end the person's own press; the right button is free and clicks as
    // usual.
    const std::vector<HeldCase> cases = {
        {"Shift held, a shifted character", ChannelSide::Left, {}, {shift}, {ChannelAction::Character, U"A"},
         {"lookup 65", Press(0x126), Release(0x126)}},
        {"AltGr held, a fourth-level character: only Shift is ours", ChannelSide::Left, {}, {altGr},
         {ChannelAction::Character, U"\u00a1"},
         {"lookup 161", Press(shift), Press(0x10a), Release(0x10a), Release(shift)}},
        {"Shift held, a character without modifiers", ChannelSide::Left, {}, {shift},
         {ChannelAction::Character, U"a"}, {"lookup 97", Press(0x126), Release(0x126)}},
        {"button 1 held: the left click sends nothing", ChannelSide::Left, {B::Left}, {},
         {ChannelAction::ClickNormal, {}}, {}},
        {"button 1 held: the right click is a click", ChannelSide::Right, {B::Left}, {},
         {ChannelAction::ClickNormal, {}},
         {"right down", "right up"}},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyntheticInput input;
        input.layout = {{U'a', CharacterKey{0x126, false, false}},
                        {U'A', CharacterKey{0x126, true, false}},
                        {U'\u00a1', CharacterKey{0x10a, true, true}}};
        // Set before the choice is performed, since the action looks at what is down to decide
        // which presses are its own to make and to undo.
        input.heldButtons = c.buttons;
        input.heldModifiers = c.modifiers;
        PerformPanelChoice(input, c.side, c.setting);
        EXPECT_EQ(input.log, c.events);
    }
}

// The held buttons and the dragging flag are separate because a left button that is down looks the
// same in both cases: the flag tells whether the lock pressed it or the person did.
struct VerdictCase {
    const char* name;
    const char* action;
    PerformConditions now;
    std::set<SyntheticInput::Button> held;
    bool dragging;
    PerformVerdict verdict;
};

// One answer says whether a press acts now: the controller gates the action with it and
// the Switches window's test line reports it.
TEST(MayPerform, WhatHoldsAnActionBack) {
    using V = PerformVerdict;
    using B = SyntheticInput::Button;
    // The defaults are the ordinary state: permitted, not paused, not only metering and not over
    // an own window. The conditions after it change one field each, so a verdict can be traced to
    // that field.
    const PerformConditions listening;
    const PerformConditions metering{.metering = true};
    const PerformConditions refused{.permitted = false};
    const PerformConditions paused{.paused = true};
    const PerformConditions overOwn{.pointerOverOwnWindow = true};
    // More than one thing can hold an action back, and the table fixes which is reported: refused
    // and paused together is NotPermitted. A pause passes the paused check, as it is the way to
    // resume, but not the metering or the refusal. Over an own window, clicks and the drag lock
    // are held back, even the press that would let the lock go, while keys, scrolls and glides are
    // not. A button the person holds stops only the actions that would press that same button.
    const std::vector<VerdictCase> cases = {
        {"a key, listening", "return", listening, {}, false, V::Perform},
        {"a click, listening", "leftClick", listening, {}, false, V::Perform},
        {"the meters alone: not even a pause", "pause", metering, {}, false, V::Metering},
        {"the desktop refuses: not even a pause", "pause", refused, {}, false, V::NotPermitted},
        {"the desktop refuses, paused too", "return", {.permitted = false, .paused = true}, {},
         false, V::NotPermitted},
        {"none", "none", listening, {}, false, V::Nothing},
        {"paused: a key", "return", paused, {}, false, V::Paused},
        {"paused: a glide", "glide", paused, {}, false, V::Paused},
        {"paused: a click", "leftClick", paused, {}, false, V::Paused},
        {"paused: a pause resumes", "pause", paused, {}, false, V::Perform},
        {"over its own windows: a click", "leftClick", overOwn, {}, false, V::OverOwnWindow},
        {"over its own windows: a right click", "rightClick", overOwn, {}, false, V::OverOwnWindow},
        {"over its own windows: a middle click", "middleClick", overOwn, {}, false,
         V::OverOwnWindow},
        {"over its own windows: a double click", "doubleClick", overOwn, {}, false,
         V::OverOwnWindow},
        {"over its own windows: a drag lock", "dragLock", overOwn, {}, false, V::OverOwnWindow},
        {"over its own windows: letting go of the lock", "dragLock", overOwn, {B::Left}, true,
         V::OverOwnWindow},
        {"over its own windows: a key", "return", overOwn, {}, false, V::Perform},
        {"over its own windows: a scroll", "scrollDown", overOwn, {}, false, V::Perform},
        {"over its own windows: a glide", "glide", overOwn, {}, false, V::Perform},
        {"the person holds the left button: a left click", "leftClick", listening, {B::Left},
         false, V::ButtonHeld},
        {"the person holds the left button: a double click", "doubleClick", listening, {B::Left},
         false, V::ButtonHeld},
        {"the person holds the left button: a right click", "rightClick", listening, {B::Left},
         false, V::Perform},
        {"the person holds the left button: a key", "return", listening, {B::Left}, false,
         V::Perform},
        {"the person holds the middle button: a middle click", "middleClick", listening,
         {B::Middle}, false, V::ButtonHeld},
        {"the person holds the left button: no drag lock over it", "dragLock", listening,
         {B::Left}, false, V::ButtonHeld},
        {"the lock's own button: the next press lets go", "dragLock", listening, {B::Left}, true,
         V::Perform},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyntheticInput input;
        input.heldButtons = c.held;
        const auto action = ParseSwitchAction(c.action);
        ASSERT_TRUE(action);
        // The verdict depends on the action, the conditions, the buttons the fake reports as held
        // and the drag state; all four come from the case, so nothing is left over from the one
        // before.
        EXPECT_EQ(MayPerform(*action, c.now, input, DragLockState{c.dragging}), c.verdict);
        // Lookups are logged too, so an empty log shows that judging a key does not even ask the
        // layout for it.
        EXPECT_TRUE(input.log.empty()) << "judging sends nothing";
    }
}

TEST(SwitchAction, NamesReadBackAsThemselvesAndBadOnesAreRefused) {
    // U+1F600 takes two UTF-16 units in a QString, so it shows that char: counts code points: a
    // count of units would refuse it as two characters.
    for (const char* name : {"leftClick",   "rightClick",  "middleClick",
                             "doubleClick", "dragLock",    "scrollUp",
                             "scrollDown",  "return",      "space",
                             "tab",         "shiftTab",    "escape",
                             "backspace",   "delete",      "up",
                             "down",        "left",        "right",
                             "pageUp",      "pageDown",    "home",
                             "end",         "glide",       "pause",
                             "none",        "char:\u00e9", "char:\U0001F600",
                             "keys:Ctrl+Z", "keys:Alt+Tab", "keys:Meta"}) {
        SCOPED_TRACE(name);
        const auto action = ParseSwitchAction(name);
        ASSERT_TRUE(action);
        // The name must come back exactly as given, or an action written out by name would be read
        // as another, or be refused, the next time.
        EXPECT_EQ(SwitchActionName(*action), name);
    }
    // Names are matched by case, so "Return" is refused. A char: takes exactly one character, and
    // a keys: one combination that ends in a key. Meta may stand alone, but Ctrl may not, nor may
    // Meta after Shift; two combinations in a row and a modifier that is not known, such as Hyper,
    // are refused as well.
    for (const char* bad : {"", "bogus", "Return", "char:", "char:ab", "keys:", "keys:Ctrl+",
                            "keys:Ctrl", "keys:Ctrl+Z, Ctrl+X", "keys:Hyper+Q",
                            "keys:Shift+Meta"}) {
        SCOPED_TRACE(bad);
        std::string why;
        EXPECT_FALSE(ParseSwitchAction(bad, &why));
        // Each refusal has to give a reason, even for the empty name, so that a caller has
        // something to show. The reason is optional to ask for: the names above are parsed without
        // it.
        EXPECT_FALSE(why.empty());
    }
}

} // namespace
