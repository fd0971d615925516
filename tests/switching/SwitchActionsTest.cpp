/*
 * Drives the switch logic from peak decisions up to whole audio blocks against fake audio and
 * input devices, with no sound card or real key press. Table rows name each case, and the fake
 * input records every call as a line of text, so a test compares whole event sequences, order
 * included. The fake host writes into that same log, which places captions, pauses and repaints
 * among the key and click events. Latch and gesture state live outside the functions under test
 * and are carried from block to block, so the order of blocks within a test matters. The later
 * fixtures build on each other: one feeds whole blocks, the next splits them into fragments.
 */
#include "SwitchActions.h"

#include "FakeSyntheticInput.h"
#include "FakeWaveIn.h"
#include "SoundInput.h"
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whole 1024-frame blocks at 11025 Hz with both switches held that reach two seconds.
constexpr int BlocksToPause = 22;

using Log = std::vector<std::string>;
using CharacterKey = SyntheticInput::CharacterKey;

// Builds the log line expected for a key going down, with the code in decimal: 0x141 becomes
// "press 321". Expected sequences rely on this matching the fake's own wording exactly.
std::string Press(SyntheticInput::KeyCode key) { return "press " + std::to_string(key); }
std::string Release(SyntheticInput::KeyCode key) { return "release " + std::to_string(key); }

// ---- The latch -------------------------------------------------------------------

struct Block {
    std::int32_t left;
    std::int32_t right;
    // Empty means the block must cause no action, whether because it is quiet or because the latch
    // is still set.
    std::optional<ChannelSide> fires;
};
struct LatchCase {
    const char* name;
    // Seeds the latch for the first block only; later blocks use what the previous decision
    // returned.
    bool firedBefore;
    std::vector<Block> blocks;
};

// Covers the decision on its own, with no device or host. The threshold is exclusive: a peak of 30
// is quiet and 31 is loud. Rows with several blocks show that a new action needs a quiet block in
// between, whichever side was loud before.
TEST(DecideTrigger, LatchTableAndBlockSequences) {
    const auto L = ChannelSide::Left;
    const auto R = ChannelSide::Right;
    const std::vector<LatchCase> cases = {
        // The latch table, one block each (after the swap).
        {"clear, both loud: Left wins", false, {{31, 31, L}}},
        {"clear, left loud", false, {{31, 0, L}}},
        {"clear, right loud only", false, {{30, 31, R}}},
        {"clear, quiet at the threshold", false, {{30, 30, {}}}},
        {"held, both loud", true, {{31, 31, {}}}},
        {"held, right loud", true, {{0, 31, {}}}},
        {"held, quiet clears", true, {{30, 30, {}}, {31, 0, L}}},
        // Sequences.
        {"one press, one action", false, {{40, 0, L}, {40, 0, {}}, {0, 0, {}}, {40, 0, L}}},
        {"the latch is shared", false, {{40, 0, L}, {0, 40, {}}, {0, 0, {}}, {0, 40, R}}},
        {"left held, right pressed and released", false,
         {{40, 0, L}, {40, 40, {}}, {40, 0, {}}, {40, 40, {}}, {40, 0, {}}}},
        {"held over a restart: a quiet block first", true, {{40, 0, {}}, {0, 0, {}}, {40, 0, L}}},
        {"largest peaks", false, {{128, 32767, L}, {32767, 128, {}}}},
    };
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool fired = c.firedBefore;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const Block& block = c.blocks[i];
            SCOPED_TRACE("block " + std::to_string(i));
            const TriggerDecision decision = DecideTrigger(block.left, block.right, fired);
            // Comparing optionals checks both whether something fired and which side, so an action
            // on the wrong side fails as well as a missing one.
            EXPECT_EQ(decision.side, block.fires);
            // The latch is set by any loud block and cleared only by a quiet one.
            EXPECT_EQ(decision.fired, block.left > 30 || block.right > 30);
            // Feeds the result into the next block. In "held, quiet clears" the latch starts set,
            // 30/30 clears it, and the 31 that follows can fire Left again.
            fired = decision.fired;
        }
    }
}

// ---- The event sequences ---------------------------------------------------------

constexpr SyntheticInput::KeyCode SpaceKey = 0x141;

struct ActionCase {
    ChannelAction action;
    ChannelSide side;
    // The complete expected log, so an extra event fails the case just as a missing or reordered
    // one does.
    Log events;
};

// Runs each listed action for both sides. The side picks the mouse button or the arrow direction,
// while Return, Space, Tab and Character send the same events from either side. Space goes through
// a layout lookup of code point 32, unlike Return and Tab, which use fixed key codes.
TEST(PerformChannelAction, EveryActionOnBothSides) {
    const auto L = ChannelSide::Left;
    const auto R = ChannelSide::Right;
    const std::vector<ActionCase> cases = {
        {ChannelAction::ClickNormal, L, {"pointer", "screen", "left down 0,0", "left up 0,0"}},
        {ChannelAction::ClickNormal, R, {"pointer", "screen", "right down 0,0", "right up 0,0"}},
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
        // Folds action and side into one number, since these rows carry no name to print on
        // failure.
        SCOPED_TRACE(static_cast<int>(c.action) * 2 + static_cast<int>(c.side));
        FakeSyntheticInput input;
        // The layout maps a character to a key code, then whether it needs Shift, then whether it
        // needs AltGr. The codes are arbitrary to the test; what matters is that the same code
        // comes back in the press and release.
        input.layout[U' '] = {SpaceKey, false, false};
        input.layout[U'x'] = {0x135, false, false};
        // The text is passed with every action, yet "lookup 120" is expected for Character alone,
        // so the other actions must ignore the field.
        PerformChannelAction(input, c.side, {c.action, U"x"});
        EXPECT_EQ(input.log, c.events);
    }
}

struct ClickCase {
    SyntheticInput::Size screen;
    // Empty stands for a pointer position that could not be read.
    std::optional<SyntheticInput::Point> pointer;
    // Expected coordinates as they appear in the log, "x,y", after scaling from pixels.
    const char* at;
};

// Each coordinate is scaled as pixel * 65535 / screen size and then rounded. 384 of 1280 gives
// 19660.5, which goes down to the even 19660, while 512 of 1024 gives 32767.5, which goes up to
// 32768. Rounding halves up would break the first value and truncating would break the second.
// Results are not clamped: -10 of 1280 gives -512.
TEST(PerformChannelAction, ClickScalingRoundsHalvesToEven) {
    const std::vector<ClickCase> cases = {
        {{1280, 1024}, SyntheticInput::Point{384, 512}, "19660,32768"}, // 19660.5, 32767.5
        {{1280, 1024}, SyntheticInput::Point{1279, 1023}, "65484,65471"},
        {{1280, 1024}, SyntheticInput::Point{0, 0}, "0,0"},
        {{1280, 800}, SyntheticInput::Point{640, 400}, "32768,32768"},   // 32767.5 up to even
        {{1280, 1024}, SyntheticInput::Point{-10, 2048}, "-512,131070"}, // off screen: unchanged
        {{1280, 1024}, std::nullopt, "0,0"}, // unreadable pointer: still a click, in place
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.at);
        FakeSyntheticInput input;
        input.screen = c.screen;
        input.pointer = c.pointer;
        PerformChannelAction(input, ChannelSide::Left, {ChannelAction::ClickNormal, {}});
        // Press and release must carry the same position, and the pointer and the screen size are
        // each read once, in that order, before the button goes down.
        EXPECT_EQ(input.log, (Log{"pointer", "screen", std::string("left down ") + c.at,
                                  std::string("left up ") + c.at}));
    }
}

struct CharacterCase {
    const char* name;
    // The field's full contents; the "Ab" row shows that only the first character is typed and the
    // rest is ignored.
    std::u32string text;
    Log events;
};

// The number after "lookup" is the decimal code point, so U+0175 appears as 373. Modifiers go down
// before the key, Shift ahead of AltGr, and come up after it in the opposite order. An empty field
// does not even cause a lookup, whereas an untypeable character is looked up and then dropped.
TEST(PerformChannelAction, CharacterUsesItsOwnModifiers) {
    const auto shift = VirtualKey::Shift;
    const auto altGr = VirtualKey::AltGr;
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
        // One physical key serves several characters here: 0x10a gives 1 plainly, ! with Shift and
        // U+00A1 with Shift and AltGr. The modifier flags, not the key code, must therefore tell
        // them apart.
        input.layout = {
            {U'a', CharacterKey{0x126, false, false}}, {U'A', CharacterKey{0x126, true, false}},
            {U'1', CharacterKey{0x10a, false, false}}, {U'!', CharacterKey{0x10a, true, false}},
            {U'\u00e0', CharacterKey{0x133, false, false}},
            {U'@', CharacterKey{0x118, false, true}},
            {U'\u00a1', CharacterKey{0x10a, true, true}},
        };
        // Separates two kinds of absence from the layout: U+0175 is absent but still gets a
        // temporary key, while a character in this set gets no key at all.
        input.untypeable = {U'\u0001'};
        PerformChannelAction(input, ChannelSide::Right, {ChannelAction::Character, c.text});
        EXPECT_EQ(input.log, c.events);
    }
}

struct HeldCase {
    const char* name;
    ChannelSide side;
    // Mouse buttons already down before the action starts.
    std::set<SyntheticInput::Button> buttons;
    // Modifier keys already down before the action starts; the action must not add events for
    // them.
    std::set<SyntheticInput::KeyCode> modifiers;
    ChannelSetting setting;
    Log events;
};

// What the person holds stays held: the action neither presses it again nor releases it.
TEST(PerformChannelAction, WhatThePersonHoldsIsLeftAlone) {
    using B = SyntheticInput::Button;
    const auto shift = VirtualKey::Shift;
    const auto altGr = VirtualKey::AltGr;
    // In the fourth-level row the character needs both modifiers but AltGr is already down, so
    // just Shift is pressed and released. A held Shift that the character does not need is not
    // lifted either. For the held left button the log stays empty, so the click is dropped before
    // the pointer or the screen is queried.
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
         {"pointer", "screen", "right down 0,0", "right up 0,0"}},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSyntheticInput input;
        input.layout = {{U'a', CharacterKey{0x126, false, false}},
                        {U'A', CharacterKey{0x126, true, false}},
                        {U'\u00a1', CharacterKey{0x10a, true, true}}};
        input.heldButtons = c.buttons;
        input.heldModifiers = c.modifiers;
        PerformChannelAction(input, c.side, c.setting);
        EXPECT_EQ(input.log, c.events);
    }
}

// ---- The block handler -----------------------------------------------------------

// The main window as the block handler sees it; writes into the input's log so that
// the order of caption, events and repaint shows in one sequence.
class FakeHost final : public BlockHost {
public:
    // Keeps a reference to the caller's log, so that log must outlive the host.
    explicit FakeHost(Log& log) : log_(log) {}

    // The two defaults differ so that the key in the log reveals which side acted; the fragment
    // tests depend on this to label actions L or R.
    ChannelSetting left{ChannelAction::Return, {}};
    ChannelSetting right{ChannelAction::Tab, {}};
    bool swap = false;
    bool oscilloscopeVisible = false;
    std::string caption = "Quilmaro";
    // Mutable because the setting is read through a const method that still has to count its
    // calls.
    mutable int settingReads = 0;

    ChannelSetting SettingOf(ChannelSide side) const override {
        ++settingReads;
        return side == ChannelSide::Left ? left : right;
    }
    bool SwapChannels() const override { return swap; }
    // Stores the text as well as logging it, so a test can check the caption after the log has
    // been cleared.
    void SetCaption(const std::string& text) override {
        caption = text;
        log_.push_back("caption " + text);
    }
    bool OscilloscopeVisible() const override { return oscilloscopeVisible; }
    void RepaintOscilloscope() override { log_.push_back("repaint"); }

    bool gestureOn = false;
    // Kept in the host so that a hold can build up across many blocks; the handler reaches it
    // through a pointer.
    PauseGesture gesture;
    bool paused = false;
    bool pointerOverOwn = false;
    // A null pointer is how the host tells the handler that the gesture is switched off.
    PauseGesture* PauseGestureState() override { return gestureOn ? &gesture : nullptr; }
    bool ListeningPaused() const override { return paused; }
    // Logs every call, so a second toggle during one long hold would show up as an extra line.
    void SetListeningPaused(bool on) override {
        paused = on;
        log_.push_back(on ? "paused" : "resumed");
    }
    bool PointerOverOwnWindow() const override { return pointerOverOwn; }
    // Counts the actions reported as carried out, which differs from presses taken: a suppressed
    // click sets the latch but is not counted.
    int performed = 0;
    void ActionPerformed() override { ++performed; }

private:
    Log& log_;
};

// A capture opened on the fake wave input in the format Run uses; each Block() fills
// the block that is due with the given peaks and hands it to the block handler.
class BlockHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake driver has to be in place before the capture is opened, or the open would not
        // reach it. The format fields are likewise set before Open: stereo, 8 bits, 1024 frames at
        // 11025 Hz, about 93 ms a block.
        UnitEntradaDeSo::SetWaveInDriver(&wave);
        capture.AllocateSoundBuffers();
        UnitDades::BufferBaseLength = 1024;
        UnitDades::ChannelCount = 2;
        UnitDades::BitsPerSample = 8;
        UnitDades::SampleRate = 11025;
        ASSERT_EQ(Open(), 0);
    }
    // The driver hook is shared beyond this fixture while the fake wave is a member of it, so the
    // pointer is withdrawn before the fake is destroyed.
    void TearDown() override { UnitEntradaDeSo::SetWaveInDriver(nullptr); }

    std::int32_t Open() {
        // Starts at -1 so that an answer that never comes cannot pass for the 0 that means
        // success. The callback writes to this local by reference, so it has to run before the
        // open call returns.
        std::int32_t result = -1;
        capture.OpenSoundInput(nullptr, [&result](std::int32_t answer) { result = answer; });
        return result;
    }

    // Peaks up to 128, the 8-bit maximum.
    Log Block(std::int32_t left, std::int32_t right) {
        // Samples are unsigned bytes centred on 127, left then right. A peak of 40 becomes 167 and
        // 128 becomes 255; a peak of 129 would wrap round to 0.
        wave.Complete({static_cast<std::uint8_t>(127 + left), static_cast<std::uint8_t>(127 + right)});
        // Cleared after the block is filled and before it is handled, so the returned log holds
        // the events of this block alone.
        input.log.clear();
        HandleBlock(host, input, capture, decider);
        return input.log;
    }

    FakeWaveIn wave;
    SoundInput capture;
    FakeSyntheticInput input;
    // Bound to the input's log, so the input must be declared before the host and constructed
    // first.
    FakeHost host{input.log};
    PressDecider decider; // the latch
};

// Follows the latch through three blocks: 40 on the left fires, 12 is quiet and clears it, and 128
// on the right can fire again. The caption changes on quiet blocks too, and the repaint comes last
// and only while the oscilloscope is visible.
TEST_F(BlockHandler, CaptionActionThenRepaint) {
    host.oscilloscopeVisible = true;
    EXPECT_EQ(Block(40, 3), (Log{"caption 40 - 3", Press(VirtualKey::Return),
                                 Release(VirtualKey::Return), "repaint"}));
    EXPECT_TRUE(decider.Latched());
    EXPECT_EQ(Block(12, 0), (Log{"caption 12 - 0", "repaint"}));
    EXPECT_FALSE(decider.Latched());
    host.oscilloscopeVisible = false;
    EXPECT_EQ(Block(0, 128), (Log{"caption 0 - 128", Press(VirtualKey::Tab), Release(VirtualKey::Tab)}));
    // The block went back to the device: both blocks are queued again.
    EXPECT_EQ(wave.queue.size(), 2u);
}

TEST_F(BlockHandler, SwapKeepsCaptionInPhysicalOrder) {
    host.left = {ChannelAction::ClickNormal, {}};
    host.right = {ChannelAction::ClickNormal, {}};
    host.swap = true;
    // The sound is on the physical right channel, so the caption reads 0 - 40, but the swap makes
    // it act as the left side and click the left button.
    EXPECT_EQ(Block(0, 40), (Log{"caption 0 - 40", "pointer", "screen", "left down 0,0", "left up 0,0"}));
    // This quiet block is needed to clear the latch; without it the next press would send nothing,
    // whatever the swap setting.
    EXPECT_EQ(Block(0, 0), Log{"caption 0 - 0"});
    host.swap = false; // takes effect with the next block
    EXPECT_EQ(Block(0, 40), (Log{"caption 0 - 40", "pointer", "screen", "right down 0,0", "right up 0,0"}));
}

// Changes a setting between blocks without reopening anything, so a value cached at start would
// send the old key.
TEST_F(BlockHandler, SettingsAreReadAtEveryBlock) {
    host.left = {ChannelAction::Character, U"x"};
    host.right = {ChannelAction::Character, U"y"};
    input.layout = {{U'x', CharacterKey{0x135, false, false}}, {U'y', CharacterKey{0x134, false, false}}};
    EXPECT_EQ(Block(50, 0), (Log{"caption 50 - 0", "lookup 120", Press(0x135), Release(0x135)}));
    Block(0, 0);
    EXPECT_EQ(Block(0, 50), (Log{"caption 0 - 50", "lookup 121", Press(0x134), Release(0x134)}));
    Block(0, 0);
    host.left = {ChannelAction::VerticalArrow, {}};
    EXPECT_EQ(Block(50, 0), (Log{"caption 50 - 0", Press(VirtualKey::Up), Release(VirtualKey::Up)}));
    // Quiet blocks count too: five blocks with two reads each give ten, so both settings are
    // fetched before it is known whether anything fires.
    EXPECT_EQ(host.settingReads, 10); // both sides, five blocks
}

TEST_F(BlockHandler, NothingChangesWhileCaptureStops) {
    host.oscilloscopeVisible = true;
    Block(40, 0);
    ASSERT_TRUE(decider.Latched());
    const std::string caption = host.caption;

    capture.StopSoundInput(); // the reset hands every queued block back
    // Taken after the stop, so the calls made by stopping are not counted against the handler.
    const std::size_t callsBefore = wave.calls.size();
    for (int i = 0; i < 2; ++i) {
        input.log.clear();
        // Calls the handler directly instead of through Block, which would fill a new block first.
        // Two rounds match the two blocks that were queued.
        HandleBlock(host, input, capture, decider);
        EXPECT_TRUE(input.log.empty()); // no caption, no action, no repaint
    }
    // Stopping must not clear the latch, otherwise a switch held across a restart would act a
    // second time.
    EXPECT_TRUE(decider.Latched());
    EXPECT_EQ(host.caption, caption);
    EXPECT_EQ(wave.calls.size(), callsBefore); // nothing handed back to a closed device

    // Run again while the switch is still held: a quiet block must come first.
    ASSERT_EQ(Open(), 0);
    // The first loud block after the restart updates the caption and repaints but sends no key,
    // because the latch survived the stop.
    EXPECT_EQ(Block(40, 0), (Log{"caption 40 - 0", "repaint"}));
    EXPECT_EQ(Block(0, 0), (Log{"caption 0 - 0", "repaint"}));
    EXPECT_EQ(Block(40, 0), (Log{"caption 40 - 0", Press(VirtualKey::Return),
                                 Release(VirtualKey::Return), "repaint"}));
}

// ---- Fast response ------------------------------------------------------------------

// One block as fragments: each fragment's own peaks (physical order). The device reports
// the block's running peaks after each fragment that raised them; then the block is full.
using Fragments = std::vector<std::pair<std::int32_t, std::int32_t>>;
struct FastCase {
    const char* name;
    bool swap;
    std::vector<Fragments> blocks;
    std::vector<std::string> fast;   // "block.fragment side" of each action, option on
    std::vector<std::string> slow;   // "block side" of each action, option off
};

// Replays the same blocks with or without early reports, so one table can show when a press acts
// with the option on and that its effect at block level stays comparable with the option off.
class FastResponse : public BlockHandler {
protected:
    // Returns the actions, each as "<block>[.<fragment>] <side>", with Return for the left
    // side and Tab for the right one.
    std::vector<std::string> Run(const std::vector<Fragments>& blocks, bool fast) {
        std::vector<std::string> actions;
        // Turns key presses in the log into labels and then empties the log, so an action is
        // counted once. It recognises the default Return and Tab settings only; with other
        // settings it would find nothing.
        auto note = [&](const std::string& when) {
            for (const std::string& event : input.log) {
                if (event == Press(VirtualKey::Return))
                    actions.push_back(when + " L");
                else if (event == Press(VirtualKey::Tab))
                    actions.push_back(when + " R");
            }
            input.log.clear();
        };
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            std::int32_t left = 0;
            std::int32_t right = 0;
            for (std::size_t f = 0; f < blocks[b].size(); ++f) {
                const auto [l, r] = blocks[b][f];
                // Compares with the highest peaks so far in this block, as the device would: a
                // fragment that is no louder brings no report. In the first case 40 at fragment 0
                // is reported and the equal 40 at fragment 1 is not.
                const bool rose = l > left || r > right;
                left = std::max(left, l);
                right = std::max(right, r);
                if (fast && rose) {
                    input.log.clear();
                    HandleRunningPeaks(host, input, capture, left, right, decider);
                    note(std::to_string(b) + "." + std::to_string(f));
                    // The caption is put back to this text after each block, so any change made by
                    // an early report is noticed here.
                    EXPECT_EQ(host.caption, "Quilmaro") << "the caption changed within a block";
                }
            }
            const std::string caption = std::to_string(left) + " - " + std::to_string(right);
            // The end of the block is handled in both modes, using the peaks of the whole block.
            // If it repeated an early action, a label without a fragment number would appear and
            // the fast expectation would fail.
            input.log = Block(left, right);
            EXPECT_EQ(input.log.front(), "caption " + caption);
            note(std::to_string(b));
            host.caption = "Quilmaro";
        }
        return actions;
    }
};

// Early reports may set the latch but must not clear it. In the faint-sound row, a running peak of
// 3 looks quiet early in the second block; clearing there would let the 40 that follows act again.
// The modes can pick different sides: with right 40 first and left 40 a fragment later, fast mode
// fires R at once, while the whole block reads 40/40 and Left wins.
TEST_F(FastResponse, APressActsOnceAtItsFragmentAndTheSamePressesActAsByBlock) {
    const Fragments quiet{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const std::vector<FastCase> cases = {
        {"a press in the first fragment", false,
         {quiet, {{40, 0}, {40, 0}, {0, 0}, {0, 0}, {0, 0}}, quiet},
         {"1.0 L"}, {"1 L"}},
        {"a press in the last fragment", false, {quiet, {{0, 0}, {0, 0}, {0, 0}, {3, 0}, {0, 40}}},
         {"1.4 R"}, {"1 R"}},
        {"held over three blocks: one action, then a quiet block frees the latch", false,
         {{{0, 0}, {0, 0}, {50, 0}}, {{50, 0}, {50, 0}, {50, 0}}, {{50, 0}, {0, 0}, {0, 0}}, quiet,
          {{0, 0}, {45, 0}, {0, 0}}},
         {"0.2 L", "4.1 L"}, {"0 L", "4 L"}},
        {"released and pressed again within the block: no quiet block, no action", false,
         {{{40, 0}, {0, 0}, {40, 0}}, {{0, 0}, {0, 35}, {0, 0}}, quiet, {{0, 35}}},
         {"0.0 L", "3.0 R"}, {"0 L", "3 R"}},
        {"both loud in one fragment: left wins", false, {{{0, 0}, {31, 31}, {0, 0}}},
         {"0.1 L"}, {"0 L"}},
        {"right first, left a fragment later: the earlier acts", false,
         {{{0, 40}, {40, 0}}}, {"0.0 R"}, {"0 L"}},
        {"held from the last block: a faint sound first does not free the latch", false,
         {{{50, 0}}, {{0, 3}, {40, 0}}, quiet, {{0, 3}, {40, 0}}},
         {"0.0 L", "3.1 L"},
         {"0 L", "3 L"}},
        {"at the threshold nothing acts", false, {{{30, 30}, {30, 0}}, {{0, 30}}}, {}, {}},
        {"unswapped: the right channel is the right side", false, {{{0, 0}, {0, 60}}}, {"0.1 R"},
         {"0 R"}},
        {"swapped: the right channel acts as the left side", true, {{{0, 0}, {0, 60}}}, {"0.1 L"},
         {"0 L"}},
    };
    for (const FastCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.swap = c.swap;
        // Some rows end with the latch set, so it is cleared before each run; otherwise the first
        // press of the next run would be swallowed.
        decider.Reset();
        EXPECT_EQ(Run(c.blocks, true), c.fast);
        decider.Reset();
        EXPECT_EQ(Run(c.blocks, false), c.slow);
    }
}

// Peaks of 90 would fire at once on a running capture, so an empty log and a clear latch show that
// the stopped state is checked before any decision.
TEST_F(FastResponse, PeaksArrivingWhileCaptureStopsChangeNothing) {
    capture.StopSoundInput();
    HandleRunningPeaks(host, input, capture, 90, 90, decider);
    EXPECT_TRUE(input.log.empty());
    EXPECT_FALSE(decider.Latched());
}

// The press is consumed even though there is nothing to type, and no lookup is logged. Whether an
// action produced events has no bearing on the latch.
TEST_F(BlockHandler, EmptyCharacterFieldSetsTheLatchAndSendsNothing) {
    host.left = {ChannelAction::Character, {}};
    EXPECT_EQ(Block(40, 0), Log{"caption 40 - 0"});
    EXPECT_TRUE(decider.Latched());
    EXPECT_EQ(Block(0, 40), Log{"caption 0 - 40"}); // still held: the right press is lost
}

TEST_F(BlockHandler, PauseGestureTogglesOnceAHoldAndNothingActsWhilePaused) {
    host.gestureOn = true;
    // Holding both fires the first action as before, then pauses at the goal.
    EXPECT_EQ(Block(40, 40), (Log{"caption 40 - 40", Press(VirtualKey::Return),
                                  Release(VirtualKey::Return)}));
    // Starts at 2 because the block above was the first of the hold, so the next block after this
    // loop is the 22nd: 22 * 1024 = 22528 frames, past the 22050 that make two seconds.
    for (int i = 2; i < BlocksToPause; ++i)
        EXPECT_EQ(Block(40, 40), Log{"caption 40 - 40"});
    EXPECT_EQ(Block(40, 40), (Log{"caption 40 - 40", "paused"}));
    EXPECT_EQ(Block(40, 40), Log{"caption 40 - 40"}); // held on: no second toggle
    Block(0, 0);

    // Paused: the title stays live, neither switch acts.
    EXPECT_EQ(Block(40, 0), Log{"caption 40 - 0"});
    Block(0, 0);
    EXPECT_EQ(Block(0, 40), Log{"caption 0 - 40"});
    Block(0, 0);

    // The same gesture resumes; the switches still held act on nothing.
    for (int i = 1; i < BlocksToPause; ++i)
        Block(40, 40);
    // The hold that resumes also set the latch while paused, so no Return follows "resumed"; the
    // switches must go quiet before either can act.
    EXPECT_EQ(Block(40, 40), (Log{"caption 40 - 40", "resumed"}));
    EXPECT_EQ(Block(40, 0), Log{"caption 40 - 0"});
    Block(0, 0);
    EXPECT_EQ(Block(0, 40), (Log{"caption 0 - 40", Press(VirtualKey::Tab),
                                 Release(VirtualKey::Tab)}));
    // Counts the Return that began the first hold and the final Tab. Presses taken during the
    // pause add nothing.
    EXPECT_EQ(host.performed, 2);
}

// Holds both switches for 44 blocks, twice what a toggle needs, so the missing pause comes from
// the gesture being off and not from too short a hold.
TEST_F(BlockHandler, GestureOffNeverPauses) {
    for (int i = 0; i < 2 * BlocksToPause; ++i)
        Block(40, 40);
    EXPECT_FALSE(host.paused);
}

TEST_F(BlockHandler, ClickOverOwnWindowIsNotPerformedKeysAre) {
    host.left = {ChannelAction::ClickNormal, {}};
    host.pointerOverOwn = true;
    // The click is dropped before any pointer or screen query is logged, leaving just the caption.
    EXPECT_EQ(Block(40, 0), Log{"caption 40 - 0"});
    EXPECT_TRUE(decider.Latched()); // the press is taken all the same
    Block(0, 0);
    EXPECT_EQ(Block(0, 40), (Log{"caption 0 - 40", Press(VirtualKey::Tab),
                                 Release(VirtualKey::Tab)}));
    Block(0, 0);
    host.pointerOverOwn = false;
    EXPECT_EQ(Block(40, 0), (Log{"caption 40 - 0", "pointer", "screen", "left down 0,0",
                                 "left up 0,0"}));
    // The two are the Tab press and the later click, made once the pointer had left the window.
    EXPECT_EQ(host.performed, 2); // the suppressed click is not counted
}

// Checks that early reports go through the same pause and own-window rules as full blocks, and
// that a press suppressed early is still used up.
TEST_F(FastResponse, EarlyPressesKeepThePauseAndTheOwnWindowsClickRule) {
    host.paused = true;
    HandleRunningPeaks(host, input, capture, 90, 0, decider);
    EXPECT_TRUE(input.log.empty());
    EXPECT_TRUE(decider.Latched()); // taken, so the block's end does not act on it either
    EXPECT_EQ(Block(90, 0), Log{"caption 90 - 0"});

    host.paused = false;
    host.pointerOverOwn = true;
    host.left = {ChannelAction::ClickNormal, {}};
    // The paused press left the latch set; without this reset the next report would be ignored for
    // that reason and the own-window rule would go untested.
    decider.Reset();
    input.log.clear();
    HandleRunningPeaks(host, input, capture, 90, 0, decider);
    EXPECT_TRUE(input.log.empty());
    decider.Reset();
    HandleRunningPeaks(host, input, capture, 0, 90, decider);
    EXPECT_EQ(input.log, (Log{Press(VirtualKey::Tab), Release(VirtualKey::Tab)}));
    // Only the Tab press counts; the paused press and the click over the own window were both
    // suppressed.
    EXPECT_EQ(host.performed, 1);
}

// Runs of frames in which each switch is held (loud) or not.
struct HeldRun {
    bool left, right;
    // Length at 11025 frames a second, so 11025 is one second and 198 is about 18 ms.
    int frames;
};

// How often the gesture toggles over `runs`, fed in blocks of 1024 frames at 11025 Hz.
int PauseToggles(const std::vector<HeldRun>& runs, int repeat = 1, int sourceChannels = 0) {
    std::vector<std::int32_t> left, right;
    for (int r = 0; r < repeat; ++r)
        for (const HeldRun& run : runs) {
            // Writes one level per frame, 40 for held and 0 for released. Runs are joined before
            // being cut into blocks, so a change can fall in the middle of a block, as most run
            // lengths are not multiples of 1024.
            left.insert(left.end(), run.frames, run.left ? 40 : 0);
            right.insert(right.end(), run.frames, run.right ? 40 : 0);
        }
    // Switches let go at the end.
    left.insert(left.end(), 2048, 0);
    right.insert(right.end(), 2048, 0);
    PauseGesture state;
    state.sourceChannels = sourceChannels;
    int toggles = 0;
    for (std::size_t at = 0; at < left.size(); at += 1024) {
        // The last block may be short: 22050 held frames plus the 2048 quiet ones make 24098,
        // which is 23 full blocks and one of 546.
        const std::size_t n = std::min<std::size_t>(1024, left.size() - at);
        const PauseGestureStep step = DecidePauseGesture(state, std::span(left).subspan(at, n),
                                                         std::span(right).subspan(at, n), 11025);
        // The step returns a new state instead of changing its input, so it has to be stored here
        // or the hold would start from nothing at every block.
        state = step.state;
        toggles += step.toggle ? 1 : 0;
    }
    return toggles;
}

TEST(DecidePauseGesture, OnlyBothHeldTogetherForTwoSecondsToggles) {
    // Two seconds in frames, 2 * 11025. The count is exact to the frame: 22050 toggles and 22049
    // does not, wherever the block edges fall.
    constexpr int TwoSeconds = 22050;
    struct Case {
        const char* name;
        std::vector<HeldRun> runs;
        // Plays the whole list of runs this many times in a row.
        int repeat = 1;
        // Zero leaves the gesture working, as two does; one disables it, because a single channel
        // heard on both sides looks just like both switches held.
        int sourceChannels = 0;
        int toggles;
    };
    // The release rows are sized to tell a broken hold from a bridged one: 11025 + 15000 frames
    // would pass 22050 if joined, but 15000 alone is too short. The alternating rows last long
    // enough too, 30 * 800 = 24000 frames and 30 * 992 = 29760, so time spent on one switch at a
    // time must not add up.
    const Case cases[] = {
        {"both held two seconds", {{true, true, TwoSeconds}}, 1, 0, 1},
        {"both held one frame short", {{true, true, TwoSeconds - 1}}, 1, 0, 0},
        {"both held 21 blocks (1.95 s)", {{true, true, 21 * 1024}}, 1, 0, 0},
        {"both held ten seconds toggles once", {{true, true, 5 * TwoSeconds}}, 1, 0, 1},
        {"two holds, two toggles", {{true, true, TwoSeconds + 500}, {false, false, 3000}}, 2, 0, 2},
        {"a short dip of both is still the hold",
         {{true, true, 11025}, {false, false, PauseGestureDipFrames}, {true, true, 11025}},
         1,
         0,
         1},
        {"a release of 18 ms ends the hold",
         {{true, true, 11025}, {false, false, 198}, {true, true, 15000}},
         1,
         0,
         0},
        {"one switch let go for 18 ms ends the hold",
         {{true, true, 11025}, {true, false, 198}, {true, true, 15000}},
         1,
         0,
         0},
        {"alternating 400-frame presses, never together",
         {{true, false, 400}, {false, true, 400}},
         30,
         0,
         0},
        {"alternating 27 ms presses with 18 ms gaps",
         {{true, false, 298}, {false, false, 198}, {false, true, 298}, {false, false, 198}},
         30,
         0,
         0},
        {"one switch held alone", {{true, false, 3 * TwoSeconds}}, 1, 0, 0},
        {"a one-channel source is heard on both sides: never",
         {{true, true, 3 * TwoSeconds}},
         1,
         1,
         0},
        {"a stereo source", {{true, true, TwoSeconds}}, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PauseToggles(c.runs, c.repeat, c.sourceChannels), c.toggles);
    }
}

// Checks the one-channel rule through the block handler with the gesture on. The 66 loud blocks
// are three times the length needed, so a toggle would have shown.
TEST_F(BlockHandler, PauseGestureIsOffOnAOneChannelSource) {
    host.gestureOn = true;
    host.gesture.sourceChannels = 1;
    for (int i = 0; i < 3 * BlocksToPause; ++i)
        Block(40, 40);
    EXPECT_FALSE(host.paused);
}

} // namespace
