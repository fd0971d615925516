#include "PauseGesture.h"

#include <algorithm>
#include <cmath>

PauseGestureStep DecidePauseGesture(PauseGesture state, std::span<const std::int32_t> left,
                                    std::span<const std::int32_t> right, std::int32_t sampleRate,
                                    const std::array<std::int32_t, 2>& threshold) {
    if (state.sourceChannels == 1) {
        state.heldFrames = 0;
        state.toggled = false;
        return {state, false};
    }
    const auto goal = static_cast<std::int64_t>(std::ceil(PauseGestureSeconds * sampleRate));
    bool toggle = false;
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < frames; ++i) {
        state.leftQuiet = left[i] > threshold[0]
                              ? 0
                              : std::min(state.leftQuiet + 1, PauseGestureDipFrames + 1);
        state.rightQuiet = right[i] > threshold[1]
                               ? 0
                               : std::min(state.rightQuiet + 1, PauseGestureDipFrames + 1);
        if (state.leftQuiet > PauseGestureDipFrames || state.rightQuiet > PauseGestureDipFrames) {
            state.heldFrames = 0;
            state.toggled = false;
            continue;
        }
        // Counting stops at the goal: holding on does not toggle again. The goal is met
        // on a frame where a switch is heard, never in the dip after both let go.
        state.heldFrames = std::min(state.heldFrames + 1, goal);
        const bool heard = state.leftQuiet == 0 || state.rightQuiet == 0;
        if (state.heldFrames == goal && heard && !state.toggled) {
            state.toggled = true;
            toggle = true;
        }
    }
    return {state, toggle};
}
