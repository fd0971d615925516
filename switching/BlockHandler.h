#pragma once

#include "PauseGesture.h"
#include "PressDecider.h"

#include <cstdint>
#include <string>

class SoundInput;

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
