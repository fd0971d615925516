#pragma once

#include "ChannelTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// How the person's switches are judged: a threshold for each input channel, and the
// timing of a press. The defaults are the program's original behaviour: a channel is
// loud above 30, a press acts at once, one quiet block frees the latch, no long press.
struct SwitchTuning {
    // By physical input channel (0 the left jack side, 1 the right); the swap leaves it
    // with its switch.
    std::array<std::int32_t, 2> threshold{TriggerThreshold, TriggerThreshold};
    std::int64_t acceptFrames = 0;        // a press counts once loud this long
    std::int64_t ignoreRepeatsFrames = 0; // presses starting this soon after an action do nothing
    std::int64_t longPressFrames = 0;     // 0: no long press
    // By side (after the swap): whether that side has a long action. A side without one
    // acts as soon as its press counts, never waiting for the press to end.
    std::array<bool, 2> longAction{};
    // With the pause gesture on, both switches held together are the gesture: a press
    // still waiting to tell short from long is dropped.
    bool pauseGesture = false;
};

// A stretch of the stream and each channel's peak over it, in physical order.
struct SoundWindow {
    std::int32_t frames = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// What a decided press performs.
struct PressOutcome {
    ChannelSide side = ChannelSide::Left;
    bool longPress = false; // the side's long action instead of its normal one

    bool operator==(const PressOutcome&) const = default;
};

// The windows of a block's decoded samples, `windowFrames` each (the last one shorter).
// Writes at most out.size() windows and returns how many.
std::size_t SplitIntoWindows(const std::int32_t* left, const std::int32_t* right,
                             std::int32_t frames, std::int32_t windowFrames,
                             std::span<SoundWindow> out);

// One latch shared by both switches: one press gives one action; while one switch is
// held the other is ignored; after an action a whole quiet block frees the latch. Time
// is counted in frames of the stream, so a press is judged alike whether it is heard
// block by block or, with fast response, as it arrives. Plain state; no clock, no Qt.
class PressDecider {
public:
    void SetTuning(const SwitchTuning& tuning) { tuning_ = tuning; }
    const SwitchTuning& Tuning() const { return tuning_; }

    // A finished block, as its windows in stream order. Within one block the left side
    // wins when both sides' presses count (as the block's peaks alone would decide).
    std::optional<PressOutcome> Block(std::span<const SoundWindow> windows, bool swap);
    // Fast response: the running peaks (physical order) of the block being filled. Acts
    // on a side whose press counts at once (no accept time, no long action), exactly as
    // the finished block would; the block itself then finds the latch set.
    std::optional<PressOutcome> Early(std::int32_t left, std::int32_t right, bool swap);

    bool Latched() const { return fired_; }
    // Listening starts or stops: no press is under way.
    void Reset(bool latched = false);

private:
    struct Run {
        std::int64_t frames = 0; // loud in a row so far; 0 while quiet
        bool spent = false;      // this press has counted (or may never count)
    };
    std::array<bool, 2> Loud(std::int32_t left, std::int32_t right, bool swap) const;
    bool Immediate(int side) const;

    SwitchTuning tuning_;
    bool fired_ = false;
    std::array<Run, 2> runs_{};
    std::optional<int> pending_; // a counted press waiting to tell short from long
    std::int64_t now_ = 0;       // frames heard
    std::optional<std::int64_t> lastAction_;
};
