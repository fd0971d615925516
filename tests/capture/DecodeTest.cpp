// Decoding a block into samples and peaks, over the four formats.
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"

#include <gtest/gtest.h>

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

} // namespace
