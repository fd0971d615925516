// Decoding a block into samples and peaks, over the four formats.
#include "RunningPeaks.h"
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Negative, so that the mono right peak (taken over the untouched entries) stays 0.
constexpr std::int32_t Untouched = -12345;

struct DecodeCase {
    std::string name;
    std::int32_t channels;
    std::int32_t bits;
    std::vector<std::uint8_t> frames;  // the decoded frames, back to back
    std::vector<std::int32_t> left;
    std::optional<std::vector<std::int32_t>> right;  // nullopt: must stay untouched (mono)
    std::int32_t leftPeak;
    std::int32_t rightPeak;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

const std::vector<DecodeCase> Cases = {
    {"U8StereoZeroLevel", 2, 8, {127, 127, 127, 127}, {0, 0}, {{0, 0}}, 0, 0},
    {"U8StereoLeftHighRightLow", 2, 8, {200, 100, 200, 100}, {73, 73}, {{-27, -27}}, 73, 0},
    {"U8StereoPeaksTakeOnlyLargerPositives", 2, 8, {130, 120, 140, 127, 100, 135},
     {3, 13, -27}, {{-7, 0, 8}}, 13, 8},
    {"U8StereoExtremes", 2, 8, {0, 255, 255, 0}, {-127, 128}, {{128, -127}}, 128, 128},
    {"U8MonoScaleAround127", 1, 8, {127, 128, 0, 255}, {0, 1, -127, 128}, std::nullopt, 128, 0},
    {"U8MonoAllNegative", 1, 8, {0, 126}, {-127, -1}, std::nullopt, 0, 0},
    {"S16MonoSignCases", 1, 16, {0, 128, 255, 127, 255, 255, 128, 0, 128, 255},
     {-32768, 32767, -1, 128, -128}, std::nullopt, 32767, 0},
    {"S16MonoOnlyNegative", 1, 16, {0, 128, 255, 255}, {-32768, -1}, std::nullopt, 0, 0},
    {"S16StereoLowByteFirstLeftFirst", 2, 16, {128, 0, 0, 128, 128, 255, 255, 127},
     {128, -128}, {{-32768, 32767}}, 128, 32767},
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, SamplesAndPeaks) {
    const DecodeCase& c = GetParam();
    const auto frameCount = static_cast<std::int32_t>(c.left.size());
    // Bytes past the decoded frames would give large peaks if they were read.
    std::vector<std::uint8_t> block = c.frames;
    block.resize(block.size() + 64, 255);
    UnitDades::SampleArray left, right;
    left.fill(Untouched);
    right.fill(Untouched);

    const auto peaks = UnitEntradaDeSo::DecodeBlock(block.data(), frameCount, c.channels, c.bits,
                                                    left.data(), right.data());

    EXPECT_EQ(peaks.left, c.leftPeak);
    EXPECT_EQ(peaks.right, c.rightPeak);
    for (std::int32_t i = 0; i < frameCount; ++i) {
        EXPECT_EQ(left[i], c.left[i]) << "left frame " << i;
        EXPECT_EQ(right[i], c.right ? (*c.right)[i] : Untouched) << "right frame " << i;
    }
    for (std::size_t i = frameCount; i < left.size(); ++i) {
        ASSERT_EQ(left[i], Untouched) << "left entry " << i << " beyond the block";
        ASSERT_EQ(right[i], Untouched) << "right entry " << i << " beyond the block";
    }
}

INSTANTIATE_TEST_SUITE_P(FourFormats, Decode, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return p.param.name; });

TEST(Decode, NoFramesDecodesNothing) {
    const std::vector<std::uint8_t> block(16, 255);
    UnitDades::SampleArray left, right;
    left.fill(Untouched);
    right.fill(Untouched);
    for (const std::int32_t frames : {0, -5}) {
        const auto peaks =
            UnitEntradaDeSo::DecodeBlock(block.data(), frames, 2, 8, left.data(), right.data());
        EXPECT_EQ(peaks.left, 0);
        EXPECT_EQ(peaks.right, 0);
        EXPECT_EQ(left[0], Untouched);
        EXPECT_EQ(right[0], Untouched);
    }
}

// The running peaks of a block filled piece by piece: after every piece they are the
// decoder's peaks of the whole frames so far, whatever the pieces' sizes (a piece may end
// inside a frame), and they rise exactly when those peaks rise.
TEST(RunningPeaks, AreTheDecodersPeaksOfTheFramesSoFarInEveryFormat) {
    constexpr std::int32_t Frames = 1024;
    for (const std::int32_t channels : {1, 2}) {
        for (const std::int32_t bits : {8, 16}) {
            const auto frameBytes = static_cast<std::size_t>(channels * bits / 8);
            std::vector<std::uint8_t> block(Frames * frameBytes);
            // Quiet but for a few bursts, the later ones larger, the right channel later.
            std::uint32_t noise = 12345;
            for (std::size_t i = 0; i < block.size(); ++i) {
                noise = noise * 1103515245 + 12345;
                const bool burst = (i / frameBytes) % 300 == 299;
                block[i] = static_cast<std::uint8_t>(burst ? noise >> 16 : 120 + (noise >> 29));
            }
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, frameBytes * 220,
                                            frameBytes * 1000 + 1, block.size()}) {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) +
                             " bits, pieces of " + std::to_string(piece));
                RunningPeaks running(channels, bits);
                UnitEntradaDeSo::ChannelPeaks before{};
                for (std::size_t recorded = 0; recorded < block.size();) {
                    recorded = std::min(recorded + piece, block.size());
                    const bool rose = running.Update(block.data(), recorded);
                    UnitDades::SampleArray left{}, right{};
                    const auto expected = UnitEntradaDeSo::DecodeBlock(
                        block.data(), static_cast<std::int32_t>(recorded / frameBytes), channels,
                        bits, left.data(), right.data());
                    ASSERT_EQ(running.Peaks().left, expected.left) << recorded << " bytes";
                    ASSERT_EQ(running.Peaks().right, expected.right) << recorded << " bytes";
                    ASSERT_EQ(rose, expected.left > before.left || expected.right > before.right);
                    before = expected;
                }
                EXPECT_GT(before.left, 0); // the case tests something
                running.Clear();
                EXPECT_EQ(running.Peaks().left, 0);
                EXPECT_EQ(running.Peaks().right, 0);
                // After a clear the block is taken in again from its start.
                EXPECT_EQ(running.Update(block.data(), block.size()), true);
                EXPECT_EQ(running.Peaks().left, before.left);
            }
        }
    }
}

} // namespace
