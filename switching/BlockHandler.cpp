#include "BlockHandler.h"

#include "SoundInput.h"
#include "UnitDades.h"

#include <algorithm>
#include <array>

void HandleRunningPeaks(BlockHost& host, const SoundInput& capture, std::int32_t left,
                        std::int32_t right, PressDecider& decider) {
    if (capture.CaptureStopping())
        return;
    if (const auto press = decider.Early(left, right, host.SwapChannels()))
        host.Perform(*press);
}

void HandleBlock(BlockHost& host, SoundInput& capture, PressDecider& decider) {
    // Blocks handed back while the device stops change nothing at all.
    if (capture.CaptureStopping())
        return;

    const auto [left, right] = capture.ReadChannelPeaks();
    host.SetCaption(std::to_string(left) + " - " + std::to_string(right));
    host.PeaksHeard(left, right);

    // Read at every block: the swap may change between blocks.
    const bool swap = host.SwapChannels();

    const auto frames = std::clamp(UnitDades::FramesPerBlock, 0, UnitDades::SampleArrayLength);
    if (PauseGesture* gesture = host.PauseGestureState()) {
        const auto count = static_cast<std::size_t>(frames);
        const PauseGestureStep step = DecidePauseGesture(
            *gesture, std::span(UnitDades::LeftSamples).first(count),
            std::span(UnitDades::RightSamples).first(count), UnitDades::SampleRate,
            decider.Tuning().threshold);
        *gesture = step.state;
        if (step.toggle)
            host.SetListeningPaused(!host.ListeningPaused());
    }

    // The latch runs while paused too, so that the switches still held when the gesture
    // resumes listening do not act on their release.
    std::array<SoundWindow, UnitDades::SampleArrayLength / DecisionWindowFrames + 1> windows{};
    const std::size_t count =
        SplitIntoWindows(UnitDades::LeftSamples.data(), UnitDades::RightSamples.data(), frames,
                         DecisionWindowFrames, windows);
    if (const auto press = decider.Block(std::span(windows.data(), count), swap))
        host.Perform(*press);

    if (host.OscilloscopeVisible())
        host.RepaintOscilloscope();
}
