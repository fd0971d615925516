#include "ChannelLevels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds `peaks` after `rest` blocks at `quiet`; the under-threshold reports in order.
std::vector<std::int32_t> UnderThreshold(ChannelLevels& levels, std::int32_t quiet,
                                         const std::vector<std::int32_t>& peaks,
                                         std::int32_t threshold, int rest = 20) {
    std::vector<std::int32_t> reports;
    const auto feed = [&](std::int32_t peak) {
        if (const auto under = levels.Block(peak, threshold).underThreshold)
            reports.push_back(*under);
    };
    for (int i = 0; i < rest; ++i)
        feed(quiet);
    for (const std::int32_t peak : peaks)
        feed(peak);
    return reports;
}

} // namespace

TEST(ChannelLevelsTest, KeepsTheLastPressPeakAndSaysWhenItChanges) {
    ChannelLevels levels;
    EXPECT_FALSE(levels.LastPress());
    // A press of three blocks with its peak in the middle, then rest, then a weaker press.
    const std::vector<std::pair<std::int32_t, bool>> blocks{{3, false},  {40, true}, {55, true},
                                                            {45, false}, {3, true},  {3, false},
                                                            {31, true},  {2, true}};
    std::vector<std::int32_t> seen;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto [peak, changed] = blocks[i];
        EXPECT_EQ(levels.Block(peak, 30).pressChanged, changed) << "block " << i;
        seen.push_back(levels.LastPress().value_or(-1));
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{-1, 40, 55, 55, 55, 55, 31, 31}));
    EXPECT_FALSE(levels.Pressed());
    // At the threshold is no press, as for the latch.
    levels.Block(30, 30);
    EXPECT_EQ(levels.LastPress(), 31);
    levels.Reset();
    EXPECT_FALSE(levels.LastPress());
    EXPECT_FALSE(levels.Quiet());
}

TEST(ChannelLevelsTest, TheQuietLevelIgnoresPressesAndShortSoundsAndFollowsTheRoom) {
    ChannelLevels levels;
    for (int i = 0; i < 10; ++i)
        levels.Block(4, 30);
    EXPECT_EQ(levels.Quiet(), 4);
    // Long presses and a few loud blocks at rest leave it where it was.
    for (int i = 0; i < 100; ++i)
        levels.Block(90, 30);
    for (const std::int32_t peak : {25, 28, 20})
        levels.Block(peak, 30);
    EXPECT_EQ(levels.Quiet(), 4);
    // A room that got louder for good: within the quiet level's window it is the new rest.
    for (int i = 0; i < ChannelLevels::QuietBlocks / 2 + 1; ++i)
        levels.Block(14, 30);
    EXPECT_EQ(levels.Quiet(), 14);
    for (int i = 0; i < ChannelLevels::QuietBlocks; ++i)
        levels.Block(2, 30);
    EXPECT_EQ(levels.Quiet(), 2);
}

TEST(ChannelLevelsTest, ASoundUnderTheThresholdIsReportedOnceWhenItEnds) {
    struct Case {
        const char* what;
        std::int32_t quiet;
        std::vector<std::int32_t> peaks;
        std::int32_t threshold;
        std::vector<std::int32_t> reports;
    };
    const std::vector<Case> cases{
        {"a short sound", 4, {22, 4}, 30, {22}},
        {"a sound of several blocks, once, at its peak", 4, {18, 22, 19, 4, 4}, 30, {22}},
        {"two sounds", 4, {20, 3, 25, 3}, 30, {20, 25}},
        {"at the threshold is still under it", 4, {30, 4}, 30, {30}},
        {"not over yet", 4, {22, 23}, 30, {}},
        {"a press's rise and fall are no miss", 4, {18, 50, 60, 20, 4}, 30, {}},
        {"the room's flicker, under half the threshold", 4, {9, 14, 6, 4}, 30, {}},
        {"a noisy room: twice its quiet level counts, less does not",
         12,
         {22, 12, 24, 12},
         30,
         {24}},
        {"a quiet line: 4 over the quiet level, and half the threshold", 0, {3, 0, 5, 0}, 6, {5}},
        {"a threshold near the quiet level leaves no room under it", 6, {10, 6}, 10, {}},
    };
    for (const Case& c : cases) {
        ChannelLevels levels;
        EXPECT_EQ(UnderThreshold(levels, c.quiet, c.peaks, c.threshold), c.reports) << c.what;
    }
}
