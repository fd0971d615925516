#pragma once

#include "ChannelTypes.h"
#include "PressDecider.h"

class SoundInput;

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

// What the block handler needs of its owner.
class BlockHost {
public:
    virtual ~BlockHost() = default;
    virtual bool SwapChannels() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual bool OscilloscopeVisible() const = 0;
    // Paints the oscilloscope at once, before returning.
    virtual void RepaintOscilloscope() = 0;

    // The pause gesture's state while the gesture is on; nullptr while it is off.
    virtual PauseGesture* PauseGestureState() { return nullptr; }
    // What the gesture toggles. Blocks are still shown while paused.
    virtual bool ListeningPaused() const { return false; }
    virtual void SetListeningPaused(bool) {}
    // Each finished block's peaks, in physical order (for level meters).
    virtual void PeaksHeard(std::int32_t left, std::int32_t right) {
        static_cast<void>(left);
        static_cast<void>(right);
    }
    // A press the latch has decided, whether or not its action may be performed now: the
    // latch has taken it either way.
    virtual void Perform(const PressOutcome& press) = 0;
};

// How many frames of a block each decision window holds (about 12 ms at 11025 Hz): the
// finest time step of the accept, ignore-repeats and long-press times.
inline constexpr std::int32_t DecisionWindowFrames = 128;

// Handles one finished block of `capture`: decode it, show the peaks, pass the pause
// gesture and the latch (`decider`, which applies the swap), hand the decided press to
// the host, repaint the oscilloscope.
void HandleBlock(BlockHost& host, SoundInput& capture, PressDecider& decider);

// Fast response: handles the running peaks (physical order) of the block being filled,
// handing the host at once the press that block would decide when finished. The caption
// and the oscilloscope stay per block.
void HandleRunningPeaks(BlockHost& host, const SoundInput& capture, std::int32_t left,
                        std::int32_t right, PressDecider& decider);
