#include "PointerGlide.h"

#include <gtest/gtest.h>

namespace {

using Motion = PointerGlide::Motion;
constexpr SyntheticInput::Size Screen{1000, 800};

TEST(PointerGlide, AcrossThenDownThenStopsWhereThePersonChose) {
    PointerGlide glide;
    EXPECT_EQ(glide.Press(SyntheticInput::Point{100, 100}, Screen), Motion{});
    EXPECT_EQ(glide.CurrentPhase(), PointerGlide::Phase::Horizontal);
    EXPECT_EQ(glide.Advance(1.0, 250), (Motion{250, 0}));
    // Past the right edge it turns back: 350 + 1000 reflected at 999 is 648.
    EXPECT_EQ(glide.Advance(4.0, 250), (Motion{298, 0}));
    EXPECT_EQ(glide.Advance(0.4, 250), (Motion{-100, 0}));

    EXPECT_EQ(glide.Press(SyntheticInput::Point{548, 100}, Screen), Motion{});
    EXPECT_EQ(glide.CurrentPhase(), PointerGlide::Phase::Vertical);
    EXPECT_EQ(glide.Advance(0.5, 250), (Motion{0, 125}));

    EXPECT_EQ(glide.Press(SyntheticInput::Point{548, 225}, Screen), Motion{});
    EXPECT_EQ(glide.CurrentPhase(), PointerGlide::Phase::Idle);
    EXPECT_EQ(glide.Advance(1.0, 250), Motion{});
}

TEST(PointerGlide, WithoutThePointersPlaceItParksAtTheEdgeFirst) {
    PointerGlide glide;
    EXPECT_EQ(glide.Press(std::nullopt, Screen), (Motion{-1000, 0}));
    EXPECT_EQ(glide.Advance(0.2, 250), (Motion{50, 0}));
    EXPECT_EQ(glide.Press(std::nullopt, Screen), (Motion{0, -800}));
    EXPECT_EQ(glide.Advance(0.2, 250), (Motion{0, 50}));
    // Many small steps add up to the same place as one long one: 4000 pixels down from
    // 50 bounce between 0 and 799 (749 down, 799 up, down, up, down, then 55 up) to 744.
    PointerGlide once = glide;
    int y = 50;
    for (int i = 0; i < 1000; ++i)
        y += glide.Advance(0.016, 250).dy;
    EXPECT_EQ(y, 744);
    EXPECT_EQ(50 + once.Advance(16.0, 250).dy, 744);
}

TEST(PointerGlide, NothingMovesOnAnUnknownScreenOrAfterAStop) {
    PointerGlide glide;
    glide.Press(SyntheticInput::Point{0, 0}, {0, 0});
    EXPECT_EQ(glide.Advance(1.0, 250), Motion{});
    glide.Press(SyntheticInput::Point{0, 0}, Screen);
    glide.Stop();
    EXPECT_EQ(glide.Advance(1.0, 250), Motion{});
}

} // namespace
