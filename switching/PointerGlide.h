#pragma once

#include "SyntheticInput.h"

#include <optional>

// Moving the pointer with two switches: a press of the glide action starts the pointer
// gliding across the screen, the next stops it there and starts it gliding down, the
// next stops it; the other switch's action then acts where it stopped. At an edge the
// glide turns back. Plain state: the caller keeps time and sends the motions.
class PointerGlide {
public:
    enum class Phase { Idle, Horizontal, Vertical };
    struct Motion {
        int dx = 0;
        int dy = 0;
        bool operator==(const Motion&) const = default;
    };

    // A press of the glide action. `pointer` is where the pointer is when the desktop can
    // tell; when it cannot, the motion returned parks the pointer at the edge the glide
    // starts from (the desktop stops it there), so that the edges are known.
    Motion Press(std::optional<SyntheticInput::Point> pointer, SyntheticInput::Size screen);
    // `seconds` of gliding at `speed` pixels a second: the motion to send now.
    Motion Advance(double seconds, double speed);
    // Listening stopped or paused: no glide goes on.
    void Stop() { phase_ = Phase::Idle; }
    Phase CurrentPhase() const { return phase_; }

private:
    Phase phase_ = Phase::Idle;
    SyntheticInput::Size screen_;
    double position_ = 0; // along the gliding axis, in pixels from the top or left edge
    int sent_ = 0;        // the position the motions sent so far add up to
    int direction_ = 1;
};
