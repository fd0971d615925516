#pragma once

#include <array>
#include <cstdint>
#include <span>

// The pause gesture: both switches held down together, continuously, for at least two
// seconds toggles between listening and paused. Judged frame by frame, since a block's
// peaks cannot tell both held together from quick presses of one after the other.
inline constexpr double PauseGestureSeconds = 2.0;
// A held switch's signal may dip below the threshold for a moment (a crossing of zero);
// a dip up to this long (about 12 ms at 11025 Hz) does not end the hold, a longer one does.
inline constexpr int PauseGestureDipFrames = 128;
struct PauseGesture {
    std::int64_t heldFrames = 0;                // frames in a row with both switches held
    int leftQuiet = PauseGestureDipFrames + 1;  // frames since the left channel was loud
    int rightQuiet = PauseGestureDipFrames + 1; // the same for the right channel
    bool toggled = false;                       // this hold has toggled already
    // The source's own channel count (0 while unknown). A one-channel source is heard on
    // both channels at once, so one switch would look like both: the gesture is off then.
    int sourceChannels = 0;
};
struct PauseGestureStep {
    PauseGesture state;
    bool toggle = false; // once per hold, when the hold reaches PauseGestureSeconds
};
// `left` and `right` are one block's samples in physical order (the same length),
// recorded at `sampleRate` frames a second; a switch is held while its channel is above
// its own threshold (SwitchTuning::threshold, by physical channel), as for any press.
PauseGestureStep DecidePauseGesture(PauseGesture state, std::span<const std::int32_t> left,
                                    std::span<const std::int32_t> right, std::int32_t sampleRate,
                                    const std::array<std::int32_t, 2>& threshold);
