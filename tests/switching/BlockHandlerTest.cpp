#include "BlockHandler.h"

#include "FakeWaveIn.h"
#include "SoundInput.h"
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// Whole 1024-frame blocks at 11025 Hz with both switches held that reach two seconds.
constexpr int BlocksToPause = 22;

using Log = std::vector<std::string>;

// A capture opened on the fake wave input in the format Run uses; each Block() fills
// the block that is due with the given peaks, hands it to the block handler and writes
// what it decided into one log, in the order its owner acts on it: the peaks, the pause
// gesture's toggle (kept here as the owner would), the press.
class BlockHandler : public ::testing::Test {
protected:
    void SetUp() override {
        UnitEntradaDeSo::SetWaveInDriver(&wave);
        capture.AllocateSoundBuffers();
        UnitDades::BufferBaseLength = 1024;
        UnitDades::ChannelCount = 2;
        UnitDades::BitsPerSample = 8;
        UnitDades::SampleRate = 11025;
        ASSERT_EQ(Open(), 0);
    }
    void TearDown() override { UnitEntradaDeSo::SetWaveInDriver(nullptr); }

    std::int32_t Open() {
        std::int32_t result = -1;
        capture.OpenSoundInput(nullptr, [&result](std::int32_t answer) { result = answer; });
        return result;
    }

    // Peaks up to 128, the 8-bit maximum.
    Log Block(std::int32_t left, std::int32_t right) {
        wave.Complete({static_cast<std::uint8_t>(127 + left), static_cast<std::uint8_t>(127 + right)});
        log.clear();
        const auto outcome = HandleBlock(capture, decider, swap, gestureOn ? &gesture : nullptr);
        if (!outcome)
            return log;
        log.push_back("peaks " + std::to_string(outcome->left) + " - " +
                      std::to_string(outcome->right));
        if (outcome->togglePause) {
            paused = !paused;
            log.push_back(paused ? "paused" : "resumed");
        }
        if (outcome->press)
            log.push_back(Name(*outcome->press));
        return log;
    }
    static std::string Name(const PressOutcome& press) {
        return std::string(press.side == ChannelSide::Left ? "left" : "right") +
               (press.longPress ? " long" : "");
    }

    FakeWaveIn wave;
    SoundInput capture;
    Log log;
    PressDecider decider; // the latch
    bool swap = false;
    bool gestureOn = false;
    PauseGesture gesture;
    bool paused = false;
};

TEST_F(BlockHandler, PeaksThenPress) {
    EXPECT_EQ(Block(40, 3), (Log{"peaks 40 - 3", "left"}));
    EXPECT_TRUE(decider.Latched());
    EXPECT_EQ(Block(12, 0), (Log{"peaks 12 - 0"}));
    EXPECT_FALSE(decider.Latched());
    EXPECT_EQ(Block(0, 128), (Log{"peaks 0 - 128", "right"}));
    // The block went back to the device: both blocks are queued again.
    EXPECT_EQ(wave.queue.size(), 2u);
}

TEST_F(BlockHandler, SwapKeepsThePeaksInPhysicalOrder) {
    swap = true;
    EXPECT_EQ(Block(0, 40), (Log{"peaks 0 - 40", "left"}));
    EXPECT_EQ(Block(0, 0), Log{"peaks 0 - 0"});
    swap = false; // takes effect with the next block
    EXPECT_EQ(Block(0, 40), (Log{"peaks 0 - 40", "right"}));
}

TEST_F(BlockHandler, NothingChangesWhileCaptureStops) {
    Block(40, 0);
    ASSERT_TRUE(decider.Latched());

    capture.StopSoundInput(); // the reset hands every queued block back
    const std::size_t callsBefore = wave.calls.size();
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(HandleBlock(capture, decider, swap, nullptr)); // nothing to show or do
    EXPECT_TRUE(decider.Latched());
    EXPECT_EQ(wave.calls.size(), callsBefore); // nothing handed back to a closed device

    // Run again while the switch is still held: a quiet block must come first.
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Block(40, 0), (Log{"peaks 40 - 0"}));
    EXPECT_EQ(Block(0, 0), (Log{"peaks 0 - 0"}));
    EXPECT_EQ(Block(40, 0), (Log{"peaks 40 - 0", "left"}));
}

// ---- Fast response ------------------------------------------------------------------

// One block as fragments: each fragment's own peaks (physical order). The device reports
// the block's running peaks after each fragment that raised them; then the block is full.
using Fragments = std::vector<std::pair<std::int32_t, std::int32_t>>;
struct FastCase {
    const char* name;
    bool swap;
    std::vector<Fragments> blocks;
    std::vector<std::string> fast;   // "block.fragment side" of each press, option on
    std::vector<std::string> slow;   // "block side" of each press, option off
};

class FastResponse : public BlockHandler {
protected:
    // Returns the decided presses, each as "<block>[.<fragment>] <side>".
    std::vector<std::string> Run(const std::vector<Fragments>& blocks, bool fast) {
        std::vector<std::string> presses;
        auto note = [&](const std::string& when, const std::string& press) {
            if (press == "left")
                presses.push_back(when + " L");
            else if (press == "right")
                presses.push_back(when + " R");
        };
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            std::int32_t left = 0;
            std::int32_t right = 0;
            for (std::size_t f = 0; f < blocks[b].size(); ++f) {
                const auto [l, r] = blocks[b][f];
                const bool rose = l > left || r > right;
                left = std::max(left, l);
                right = std::max(right, r);
                if (fast && rose) {
                    if (const auto press = HandleRunningPeaks(capture, left, right, swap, decider))
                        note(std::to_string(b) + "." + std::to_string(f), Name(*press));
                }
            }
            const Log block = Block(left, right);
            EXPECT_EQ(block.front(), "peaks " + std::to_string(left) + " - " + std::to_string(right));
            for (const std::string& event : block)
                note(std::to_string(b), event);
        }
        return presses;
    }
};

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
        swap = c.swap;
        decider.Reset();
        EXPECT_EQ(Run(c.blocks, true), c.fast);
        decider.Reset();
        EXPECT_EQ(Run(c.blocks, false), c.slow);
    }
}

TEST_F(FastResponse, PeaksArrivingWhileCaptureStopsChangeNothing) {
    capture.StopSoundInput();
    EXPECT_FALSE(HandleRunningPeaks(capture, 90, 90, swap, decider));
    EXPECT_FALSE(decider.Latched());
}

TEST_F(BlockHandler, PauseGestureTogglesOnceAHoldAndTheLatchRunsWhilePaused) {
    gestureOn = true;
    // Holding both decides the first press as before, then pauses at the goal.
    EXPECT_EQ(Block(40, 40), (Log{"peaks 40 - 40", "left"}));
    for (int i = 2; i < BlocksToPause; ++i)
        EXPECT_EQ(Block(40, 40), Log{"peaks 40 - 40"});
    EXPECT_EQ(Block(40, 40), (Log{"peaks 40 - 40", "paused"}));
    EXPECT_EQ(Block(40, 40), Log{"peaks 40 - 40"}); // held on: no second toggle
    Block(0, 0);

    // Paused: presses are still decided (the owner holds them back).
    EXPECT_EQ(Block(40, 0), (Log{"peaks 40 - 0", "left"}));
    Block(0, 0);

    // The same gesture resumes; the switches still held decide nothing.
    for (int i = 1; i < BlocksToPause; ++i)
        Block(40, 40);
    EXPECT_EQ(Block(40, 40), (Log{"peaks 40 - 40", "resumed"}));
    EXPECT_EQ(Block(40, 0), Log{"peaks 40 - 0"});
    Block(0, 0);
    EXPECT_EQ(Block(0, 40), (Log{"peaks 0 - 40", "right"}));
}

TEST_F(BlockHandler, GestureOffNeverPauses) {
    for (int i = 0; i < 2 * BlocksToPause; ++i)
        Block(40, 40);
    EXPECT_FALSE(paused);
}

TEST_F(BlockHandler, PauseGestureIsOffOnAOneChannelSource) {
    gestureOn = true;
    gesture.sourceChannels = 1;
    for (int i = 0; i < 3 * BlocksToPause; ++i)
        Block(40, 40);
    EXPECT_FALSE(paused);
}

// The gesture hears each switch as a press does: above its own channel's threshold.
TEST_F(BlockHandler, PauseGestureHoldsEachSwitchByItsOwnThreshold) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 2> threshold; // by physical channel
        bool swap;
        std::int32_t left, right;              // both held, physical order
        bool pauses;
    };
    const Case cases[] = {
        {"a weak press on a sensitive left channel counts", {20, 30}, false, 25, 40, true},
        {"a weak press on a sensitive right channel counts", {30, 20}, false, 40, 25, true},
        {"the default holds: a weak press is no hold", {30, 30}, false, 25, 40, false},
        {"the other channel keeps its own threshold", {20, 30}, false, 40, 25, false},
        {"at the threshold is not above it", {25, 30}, false, 25, 40, false},
        {"swapped: each threshold stays with its channel", {20, 30}, true, 25, 40, true},
        {"swapped, weak on the other channel", {20, 30}, true, 40, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwitchTuning tuning;
        tuning.threshold = c.threshold;
        decider.SetTuning(tuning);
        decider.Reset();
        swap = c.swap;
        gestureOn = true;
        gesture = {};
        paused = false;
        for (int i = 0; i < BlocksToPause; ++i)
            Block(c.left, c.right);
        EXPECT_EQ(paused, c.pauses);
    }
}

} // namespace
