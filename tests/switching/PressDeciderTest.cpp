#include "PressDecider.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t Rate = 11025;
constexpr std::int32_t BlockFrames = 1024;
constexpr std::int32_t WindowFrames = 128;
constexpr std::int32_t FragmentFrames = 220; // about 20 ms, as the sound servers deliver

std::int64_t Frames(int ms) {
    return std::int64_t{ms} * Rate / 1000;
}

// A press on one physical channel: its start and length, and its peak.
struct Press {
    int channel; // 0 left jack side, 1 right
    int startMs;
    int lengthMs;
    std::int32_t peak = 100;
};

struct Heard {
    PressOutcome outcome;
    std::int64_t atFrame; // where in the stream it was decided
    bool operator==(const Heard&) const = default;
};

// A press placed to the frame: where a boundary between windows or blocks matters.
struct FramePress {
    int channel;
    std::int64_t start;
    std::int64_t length;
    std::int32_t peak = 100;
};

// Plays `presses` through a decider block by block (or, with `fast`, also fragment by
// fragment as fast response hears them) for `total` frames, and returns what it decided.
std::vector<Heard> PlayFrames(const SwitchTuning& tuning, const std::vector<FramePress>& presses,
                              std::int64_t total, bool fast, bool swap = false) {
    PressDecider decider;
    decider.SetTuning(tuning);
    std::vector<std::int32_t> left(static_cast<std::size_t>(total)), right(left.size());
    for (const FramePress& press : presses) {
        auto& samples = press.channel == 0 ? left : right;
        const std::int64_t end = std::min(total, press.start + press.length);
        for (std::int64_t i = press.start; i < end; ++i)
            samples[static_cast<std::size_t>(i)] = press.peak;
    }
    std::vector<Heard> heard;
    for (std::int64_t block = 0; block + BlockFrames <= total; block += BlockFrames) {
        const auto* l = left.data() + block;
        const auto* r = right.data() + block;
        if (fast) {
            std::int32_t runningLeft = 0, runningRight = 0;
            for (std::int32_t at = 0; at < BlockFrames; at += FragmentFrames) {
                const std::int32_t end = std::min(BlockFrames, at + FragmentFrames);
                for (std::int32_t i = at; i < end; ++i) {
                    runningLeft = std::max(runningLeft, l[i]);
                    runningRight = std::max(runningRight, r[i]);
                }
                if (const auto outcome = decider.Early(runningLeft, runningRight, swap))
                    heard.push_back({*outcome, block + end});
            }
        }
        std::array<SoundWindow, BlockFrames / WindowFrames> windows{};
        const std::size_t count = SplitIntoWindows(l, r, BlockFrames, WindowFrames, windows);
        if (const auto outcome = decider.Block(std::span(windows.data(), count), swap))
            heard.push_back({*outcome, block + BlockFrames});
    }
    return heard;
}

// The same with presses and length in milliseconds.
std::vector<Heard> Play(const SwitchTuning& tuning, const std::vector<Press>& presses, int totalMs,
                        bool fast, bool swap = false) {
    std::vector<FramePress> framed;
    for (const Press& press : presses) {
        const std::int64_t start = Frames(press.startMs);
        framed.push_back({press.channel, start, Frames(press.startMs + press.lengthMs) - start,
                          press.peak});
    }
    return PlayFrames(tuning, framed, Frames(totalMs), fast, swap);
}

const PressOutcome LeftShort{ChannelSide::Left, false};
const PressOutcome RightShort{ChannelSide::Right, false};
const PressOutcome LeftLong{ChannelSide::Left, true};

std::vector<PressOutcome> Outcomes(const std::vector<Heard>& heard) {
    std::vector<PressOutcome> outcomes;
    for (const Heard& h : heard)
        outcomes.push_back(h.outcome);
    return outcomes;
}

// The original latch, block by block, as the oracle the decider's defaults must match:
// one press, one action, shared by both channels; a new action needs a block in which
// both channels are quiet. `left` and `right` are the peaks after the swap.
struct TriggerDecision {
    std::optional<ChannelSide> side; // the side whose action to perform, if any
    bool fired = false;              // the latch's next value
};
TriggerDecision DecideTrigger(std::int32_t left, std::int32_t right, bool fired) {
    const bool leftLoud = left > TriggerThreshold;
    const bool rightLoud = right > TriggerThreshold;
    if (fired)
        return {std::nullopt, leftLoud || rightLoud};
    if (leftLoud)
        return {ChannelSide::Left, true};
    if (rightLoud)
        return {ChannelSide::Right, true};
    return {std::nullopt, false};
}
// The same latch judged early, on the running peaks of the block being filled: a press
// sets the latch, and only a finished quiet block clears it.
TriggerDecision DecideEarlyTrigger(std::int32_t left, std::int32_t right, bool fired) {
    if (fired)
        return {std::nullopt, true};
    return DecideTrigger(left, right, false);
}

struct LatchBlock {
    std::int32_t left;
    std::int32_t right;
    std::optional<ChannelSide> fires;
};
struct LatchCase {
    const char* name;
    bool firedBefore;
    std::vector<LatchBlock> blocks;
};

// The latch's table, held by the oracle and by the decider with its defaults alike.
TEST(PressDecider, LatchTableAndBlockSequences) {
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
        PressDecider decider;
        decider.Reset(c.firedBefore);
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const LatchBlock& block = c.blocks[i];
            SCOPED_TRACE("block " + std::to_string(i));
            const TriggerDecision decision = DecideTrigger(block.left, block.right, fired);
            EXPECT_EQ(decision.side, block.fires);
            // The latch is set by any loud block and cleared only by a quiet one.
            EXPECT_EQ(decision.fired, block.left > 30 || block.right > 30);
            fired = decision.fired;

            const SoundWindow window{WindowFrames, block.left, block.right};
            const auto outcome = decider.Block(std::span(&window, 1), false);
            EXPECT_EQ(outcome ? std::optional(outcome->side) : std::nullopt, block.fires);
            EXPECT_EQ(decider.Latched(), fired);
        }
    }
}

// With the default tuning the decider is the original latch, block by block and with
// fast response: compared with it over random blocks of random windows.
TEST(PressDecider, DefaultsDecideExactlyAsTheLatch) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> quietOrLoud(0, 3);
    for (const auto& [swap, fast] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        PressDecider decider;
        bool fired = false;
        for (int block = 0; block < 20000; ++block) {
            std::array<SoundWindow, 8> windows{};
            std::int32_t peakLeft = 0, peakRight = 0;
            for (SoundWindow& window : windows) {
                // Mostly quiet, sometimes loud, at and around the threshold too.
                const auto peak = [&] {
                    const int kind = quietOrLoud(random);
                    return kind < 2 ? kind * 15 : 29 + static_cast<std::int32_t>(random() % 4);
                };
                window = {128, peak(), peak()};
                peakLeft = std::max(peakLeft, window.left);
                peakRight = std::max(peakRight, window.right);
            }
            // Fast response hears the block's windows as they arrive first.
            std::int32_t runningLeft = 0, runningRight = 0;
            for (const SoundWindow& window : windows) {
                if (!fast)
                    break;
                runningLeft = std::max(runningLeft, window.left);
                runningRight = std::max(runningRight, window.right);
                const TriggerDecision expected =
                    swap ? DecideEarlyTrigger(runningRight, runningLeft, fired)
                         : DecideEarlyTrigger(runningLeft, runningRight, fired);
                fired = expected.fired;
                const auto outcome = decider.Early(runningLeft, runningRight, swap);
                ASSERT_EQ(outcome.has_value(), expected.side.has_value()) << block;
                if (outcome) {
                    ASSERT_EQ(outcome->side, *expected.side) << block;
                }
            }
            if (swap)
                std::swap(peakLeft, peakRight);
            const TriggerDecision expected = DecideTrigger(peakLeft, peakRight, fired);
            fired = expected.fired;
            const auto outcome = decider.Block(windows, swap);
            ASSERT_EQ(outcome.has_value(), expected.side.has_value()) << block;
            if (outcome) {
                ASSERT_EQ(outcome->side, *expected.side) << block;
            }
            ASSERT_EQ(decider.Latched(), fired) << block;
        }
    }
}

struct TuningCase {
    const char* name;
    SwitchTuning tuning;
    std::vector<Press> presses;
    bool swap;
    std::vector<PressOutcome> expected;
};

SwitchTuning Thresholds(std::int32_t left, std::int32_t right) {
    SwitchTuning tuning;
    tuning.threshold = {left, right};
    return tuning;
}
SwitchTuning Accept(int ms) {
    SwitchTuning tuning;
    tuning.acceptFrames = Frames(ms);
    return tuning;
}
SwitchTuning IgnoreRepeats(int ms) {
    SwitchTuning tuning;
    tuning.ignoreRepeatsFrames = Frames(ms);
    return tuning;
}
SwitchTuning LongPress(int ms, bool leftHasOne, bool rightHasOne, bool pauseGesture = false) {
    SwitchTuning tuning;
    tuning.longPressFrames = Frames(ms);
    tuning.longAction = {leftHasOne, rightHasOne};
    tuning.pauseGesture = pauseGesture;
    return tuning;
}

// Every case holds alike block by block and with fast response.
TEST(PressDecider, TuningTableInBothResponseModes) {
    const std::vector<TuningCase> cases = {
        {"a weak press counts on a sensitive channel",
         Thresholds(20, 30),
         {{0, 200, 300, 25}},
         false,
         {LeftShort}},
        {"a weak press does not count at the default",
         Thresholds(30, 30),
         {{0, 200, 300, 25}},
         false,
         {}},
        {"the other channel keeps its own threshold",
         Thresholds(20, 30),
         {{1, 200, 300, 25}},
         false,
         {}},
        {"the threshold stays with the physical switch under swap",
         Thresholds(20, 30),
         {{0, 200, 300, 25}},
         true,
         {RightShort}},
        {"a bump shorter than the accept time does nothing",
         Accept(100),
         {{0, 200, 40}},
         false,
         {}},
        {"a press longer than the accept time acts once",
         Accept(100),
         {{0, 200, 300}},
         false,
         {LeftShort}},
        {"a bouncing switch: each bump too short",
         Accept(100),
         {{0, 200, 40}, {0, 260, 40}, {0, 320, 40}},
         false,
         {}},
        {"repeats within the ignore time do nothing",
         IgnoreRepeats(600),
         {{0, 200, 100}, {0, 500, 100}},
         false,
         {LeftShort}},
        {"presses after the ignore time act",
         IgnoreRepeats(200),
         {{0, 200, 100}, {0, 700, 100}},
         false,
         {LeftShort, LeftShort}},
        {"no ignore time: one quiet block is enough",
         SwitchTuning{},
         {{0, 200, 100}, {0, 500, 100}},
         false,
         {LeftShort, LeftShort}},
        {"a long press gives the long action once",
         LongPress(1000, true, false),
         {{0, 200, 1600}},
         false,
         {LeftLong}},
        {"a short press with a long press set acts at its end",
         LongPress(1000, true, false),
         {{0, 200, 300}},
         false,
         {LeftShort}},
        {"a side without a long action acts at once",
         LongPress(1000, true, false),
         {{1, 200, 1600}},
         false,
         {RightShort}},
        {"both held with the pause gesture on: no long press",
         LongPress(1000, true, true, true),
         {{0, 200, 2600}, {1, 250, 2500}},
         false,
         {}},
        {"both held without the gesture: the first side's long press",
         LongPress(1000, true, true),
         {{0, 200, 2600}, {1, 250, 2500}},
         false,
         {LeftLong}},
    };
    for (const bool fast : {false, true}) {
        for (const TuningCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fast ? " (fast response)" : " (block by block)"));
            EXPECT_EQ(Outcomes(Play(c.tuning, c.presses, 3500, fast, c.swap)), c.expected);
        }
    }
}

TEST(PressDecider, TimingIsCountedInFramesOfTheStream) {
    // Accepted once loud for 100 ms: decided within a block after that, in both modes.
    for (const bool fast : {false, true}) {
        const auto heard = Play(Accept(100), {{0, 200, 300}}, 1500, fast);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_GE(heard[0].atFrame, Frames(300));
        EXPECT_LE(heard[0].atFrame, Frames(300) + BlockFrames);
    }
    // A short press with a long press set acts when it ends, not before.
    const auto heard = Play(LongPress(1000, true, false), {{0, 200, 300}}, 1500, false);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GE(heard[0].atFrame, Frames(500));
    // Fast response acts on an immediate press before its block is full.
    const auto early = Play(SwitchTuning{}, {{0, 200, 300}}, 1500, true);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_LT(early[0].atFrame, Frames(200) + BlockFrames);
    EXPECT_LE(early[0].atFrame - Frames(200), FragmentFrames + 1);
}

// A press counts once loud for the accept time, judged window by window: a press as long
// as the accept time counts, one a window shorter does not, within a block or across one.
TEST(PressDecider, AcceptTimeBoundaryBothWays) {
    SwitchTuning tuning;
    tuning.acceptFrames = 8 * WindowFrames;
    struct Case {
        const char* name;
        std::int64_t start;
        std::int64_t length;
        std::size_t actions;
    };
    const Case cases[] = {
        {"exactly the accept time, within a block", 2 * BlockFrames, 8 * WindowFrames, 1},
        {"exactly the accept time, across two blocks", 2 * BlockFrames + 4 * WindowFrames,
         8 * WindowFrames, 1},
        {"one window short, within a block", 2 * BlockFrames, 7 * WindowFrames, 0},
        {"one window short, across two blocks", 2 * BlockFrames + 4 * WindowFrames,
         7 * WindowFrames, 0},
    };
    for (const bool fast : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fast ? " (fast response)" : " (block by block)"));
            const auto heard = PlayFrames(tuning, {{0, c.start, c.length}}, 8 * BlockFrames, fast);
            ASSERT_EQ(heard.size(), c.actions);
            if (c.actions == 1) {
                // Decided at the end of the block in which the accept time was reached.
                const std::int64_t reached = c.start + tuning.acceptFrames;
                EXPECT_EQ(heard[0].atFrame, (reached + BlockFrames - 1) / BlockFrames * BlockFrames);
                EXPECT_EQ(heard[0].outcome, LeftShort);
            }
        }
    }
}

TEST(PressDecider, SplitIntoWindowsKeepsEveryFrame) {
    std::vector<std::int32_t> left(1000), right(1000);
    left[999] = 7;
    right[0] = 9;
    std::array<SoundWindow, 8> out{};
    ASSERT_EQ(SplitIntoWindows(left.data(), right.data(), 1000, 128, out), 8u);
    EXPECT_EQ(out[0].right, 9);
    EXPECT_EQ(out[7].frames, 1000 - 7 * 128);
    EXPECT_EQ(out[7].left, 7);
    std::array<SoundWindow, 2> small{};
    EXPECT_EQ(SplitIntoWindows(left.data(), right.data(), 1000, 128, small), 2u);
    EXPECT_EQ(SplitIntoWindows(left.data(), right.data(), 1000, 0, out), 0u);
}

} // namespace
