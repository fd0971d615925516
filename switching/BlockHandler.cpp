/*
 * Turns recorded sound into decisions along two paths that share one PressDecider. A finished
 * block is read first, then goes through the pause gesture and, cut into short windows, through
 * the latch. The running peaks of an unfinished block skip those steps and ask the latch for an
 * early press. Both paths give nothing once the capture is stopping.
 */
#include "BlockHandler.h"

#include "SoundInput.h"
#include "UnitDades.h"

#include <algorithm>
#include <array>

std::optional<PressOutcome> HandleRunningPeaks(const SoundInput& capture, std::int32_t left,
                                               std::int32_t right, bool swap,
                                               PressDecider& decider) {
    if (capture.CaptureStopping())
        return std::nullopt;
    return decider.Early(left, right, swap);
}

std::optional<BlockOutcome> HandleBlock(SoundInput& capture, PressDecider& decider, bool swap,
                                        PauseGesture* gesture) {
    if (capture.CaptureStopping())
        return std::nullopt;

    const auto [left, right] = capture.ReadChannelPeaks();
    BlockOutcome outcome{.left = left, .right = right};

    // A negative count would turn huge in the cast to size_t, and one past the array length would
    // take first() over the end.
    const auto frames = std::clamp(UnitDades::FramesPerBlock, 0, UnitDades::SampleArrayLength);
    if (gesture) {
        const auto count = static_cast<std::size_t>(frames);
        const PauseGestureStep step = DecidePauseGesture(
            *gesture, std::span(UnitDades::LeftSamples).first(count),
            std::span(UnitDades::RightSamples).first(count), UnitDades::SampleRate,
            decider.Tuning().threshold);
        *gesture = step.state;
        outcome.togglePause = step.toggle;
    }

    // The latch runs while paused too, so that the switches still held when the gesture
    // resumes listening do not act on their release.
    std::array<SoundWindow, UnitDades::SampleArrayLength / DecisionWindowFrames + 1> windows{};
    // Only the windows filled here go to the latch, not the unused rest of the array.
    const std::size_t count =
        SplitIntoWindows(UnitDades::LeftSamples.data(), UnitDades::RightSamples.data(), frames,
                         DecisionWindowFrames, windows);
    outcome.press = decider.Block(std::span(windows.data(), count), swap);
    return outcome;
}
