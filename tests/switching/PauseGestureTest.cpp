/*
 * Checks the pause gesture by turning rows of held and released runs into two sample streams and
 * counting the toggles that come back. Each table row goes through PauseToggles, which starts from
 * a fresh state and hands DecidePauseGesture one block at a time, so no row affects another. The
 * holds span many blocks, so the result depends on the state carried from call to call.
 */
#include "PauseGesture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace {

// Runs of frames in which each switch is held (loud) or not.
struct HeldRun {
    bool left, right;
    int frames;
};

// How often the gesture toggles over `runs`, fed in blocks of 1024 frames at 11025 Hz.
int PauseToggles(const std::vector<HeldRun>& runs, int repeat = 1, int sourceChannels = 0) {
    std::vector<std::int32_t> left, right;
    for (int r = 0; r < repeat; ++r)
        for (const HeldRun& run : runs) {
            // 40 lies above the threshold of 30 passed below and 0 lies under it, so a run is
            // wholly loud or wholly quiet.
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
        // The last block may be short: 22050 held frames plus 2048 quiet ones make 24098, which is
        // 23 full blocks and one of 546.
        const std::size_t n = std::min<std::size_t>(1024, left.size() - at);
        const PauseGestureStep step =
            DecidePauseGesture(state, std::span(left).subspan(at, n),
                               std::span(right).subspan(at, n), 11025, {30, 30});
        // The returned state must go into the next call, or a two-second hold, longer than 21
        // blocks, could never add up.
        state = step.state;
        toggles += step.toggle ? 1 : 0;
    }
    return toggles;
}

TEST(DecidePauseGesture, OnlyBothHeldTogetherForTwoSecondsToggles) {
    constexpr int TwoSeconds = 22050;
    struct Case {
        const char* name;
        std::vector<HeldRun> runs;
        int repeat = 1;
        int sourceChannels = 0;
        // This follows members with defaults, so a row must spell out repeat and sourceChannels
        // too; otherwise its toggle count would land in one of them.
        int toggles;
    };
    // The alternating rows repeat every 800 or 992 frames, so each full 1024-frame block within
    // them has loud frames on both sides, for over 22050 frames in total. Block peaks alone would
    // look like a hold.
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

} // namespace
