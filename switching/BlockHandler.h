#pragma once

#include "PauseGesture.h"
#include "PressDecider.h"

#include <cstdint>
#include <optional>

class SoundInput;

// What one finished block decided, for its owner to show and act on in this order: the
// peaks, the pause gesture's toggle, the press.
struct BlockOutcome {
    std::int32_t left = 0; // the block's peaks, in physical order
    std::int32_t right = 0;
    bool togglePause = false;          // the pause gesture's hold has reached its goal
    std::optional<PressOutcome> press; // decided by the latch, whether or not it may act now
};

// How many frames of a block each decision window holds (about 12 ms at 11025 Hz): the
// finest time step of the accept, ignore-repeats and long-press times.
inline constexpr std::int32_t DecisionWindowFrames = 128;

// Handles one finished block of `capture`: decodes it (handing it back to the device),
// passes it through the pause gesture (`gesture`, null while the gesture is off) and the
// latch (`decider`, which applies `swap`). Nothing while the capture stops: the blocks
// handed back then change nothing at all.
std::optional<BlockOutcome> HandleBlock(SoundInput& capture, PressDecider& decider, bool swap,
                                        PauseGesture* gesture);

// Fast response: the running peaks (physical order) of the block being filled give at
// once the press that block would decide when finished. Nothing while the capture stops.
std::optional<PressOutcome> HandleRunningPeaks(const SoundInput& capture, std::int32_t left,
                                               std::int32_t right, bool swap,
                                               PressDecider& decider);
