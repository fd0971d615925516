#pragma once

#include "ChannelTypes.h"
#include "SyntheticInput.h"

class SoundInput;

#include <cstdint>
#include <optional>
#include <string>

// The latch shared by both channels: one press, one action; a new action needs a
// block in which both channels are quiet.
struct TriggerDecision {
    std::optional<ChannelSide> side; // the side whose action to perform, if any
    bool fired = false;              // the latch's next value
};
// `left` and `right` are the peaks after the swap.
TriggerDecision DecideTrigger(std::int32_t left, std::int32_t right, bool fired);
// The same latch judged early, on the running peaks (after the swap) of the block being
// filled: a press acts as soon as it is heard, and sets the latch, which keeps the block
// from acting on it again. Only a finished quiet block clears the latch.
TriggerDecision DecideEarlyTrigger(std::int32_t left, std::int32_t right, bool fired);

// The pause gesture: both switches held together for about two seconds toggles
// between listening and paused. `heldBlocks` counts the blocks in a row with both loud.
inline constexpr int PauseGestureBlocks = 22; // 22 blocks of 1024 frames at 11025 Hz: 2.04 s
struct PauseGestureStep {
    int heldBlocks = 0;
    bool toggle = false; // once per hold, when the count reaches PauseGestureBlocks
};
// `left` and `right` are the block's peaks.
PauseGestureStep DecidePauseGesture(std::int32_t left, std::int32_t right, int heldBlocks);
struct PauseGesture {
    int heldBlocks = 0;
};

// Sends the events of one action; every press is released before it returns.
void PerformChannelAction(SyntheticInput& input, ChannelSide side,
                          const ChannelSetting& setting);

// What the block handler needs of the main window.
class BlockHost {
public:
    virtual ~BlockHost() = default;
    virtual ChannelSetting SettingOf(ChannelSide side) const = 0;
    virtual bool SwapChannels() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual bool OscilloscopeVisible() const = 0;
    // Paints the oscilloscope at once, before returning.
    virtual void RepaintOscilloscope() = 0;

    // The pause gesture's state while the gesture is on; nullptr while it is off.
    virtual PauseGesture* PauseGestureState() { return nullptr; }
    // Paused: blocks are still shown but no action is performed.
    virtual bool ListeningPaused() const { return false; }
    virtual void SetListeningPaused(bool) {}
    // Whether the pointer is over one of the program's own windows: a click there is
    // not performed, so the program's own clicks can never stop or close it.
    virtual bool PointerOverOwnWindow() const { return false; }
    // Told after each action performed.
    virtual void ActionPerformed() {}
};

// Handles one finished block of `capture`: decode it, show the peaks, pass the swap, the
// pause gesture and the latch, perform the firing side's action unless paused or a click
// over the program's own windows, repaint the oscilloscope. `fired` is the latch.
void HandleBlock(BlockHost& host, SyntheticInput& input, SoundInput& capture, bool& fired);

// Fast response: handles the running peaks (physical order) of the block being filled,
// performing at once the action that block would perform when finished. The caption and
// the oscilloscope stay per block.
void HandleRunningPeaks(BlockHost& host, SyntheticInput& input, const SoundInput& capture,
                        std::int32_t left, std::int32_t right, bool& fired);
