/*
 * Turns presses and elapsed time into relative pointer motions, first along x, then along y. Press
 * sets the phase and starting position; Advance moves that position and returns the whole-pixel
 * step.
 */
#include "PointerGlide.h"

#include <cmath>

PointerGlide::Motion PointerGlide::Press(std::optional<SyntheticInput::Point> pointer,
                                         SyntheticInput::Size screen) {
    screen_ = screen;
    direction_ = 1;
    switch (phase_) {
    case Phase::Idle:
        phase_ = Phase::Horizontal;
        if (pointer) {
            position_ = pointer->x;
            // Equal to position_, so the first step covers only the distance glided.
            sent_ = pointer->x;
            return {};
        }
        position_ = 0;
        sent_ = 0;
        return {-screen.width, 0};
    case Phase::Horizontal:
        phase_ = Phase::Vertical;
        if (pointer) {
            position_ = pointer->y;
            sent_ = pointer->y;
            return {};
        }
        position_ = 0;
        sent_ = 0;
        return {0, -screen.height};
    case Phase::Vertical: phase_ = Phase::Idle; return {};
    }
    return {};
}

PointerGlide::Motion PointerGlide::Advance(double seconds, double speed) {
    const int extent = phase_ == Phase::Horizontal ? screen_.width : screen_.height;
    // An extent of 1 would make last 0, and the loop below would flip the sign forever.
    if (phase_ == Phase::Idle || extent <= 1 || seconds <= 0 || speed <= 0)
        return {};
    const double last = extent - 1;
    position_ += direction_ * speed * seconds;
    // Back and forth between the edges, however far one step went.
    while (position_ < 0 || position_ > last) {
        if (position_ > last) {
            // With last 99, position 105 becomes 93.
            position_ = 2 * last - position_;
            direction_ = -1;
        } else {
            position_ = -position_;
            direction_ = 1;
        }
    }
    const int target = static_cast<int>(std::lround(position_));
    // Subtracting rounded positions keeps fractions: moving 0.4 a call from 0 gives steps 0, 1, 0.
    const int step = target - sent_;
    sent_ = target;
    return phase_ == Phase::Horizontal ? Motion{step, 0} : Motion{0, step};
}
