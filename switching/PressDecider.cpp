#include "PressDecider.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int LeftSide = 0;
constexpr int RightSide = 1;

ChannelSide SideOf(int side) {
    return side == LeftSide ? ChannelSide::Left : ChannelSide::Right;
}

} // namespace

std::size_t SplitIntoWindows(const std::int32_t* left, const std::int32_t* right,
                             std::int32_t frames, std::int32_t windowFrames,
                             std::span<SoundWindow> out) {
    if (windowFrames <= 0)
        return 0;
    std::size_t count = 0;
    for (std::int32_t start = 0; start < frames && count < out.size(); start += windowFrames) {
        const std::int32_t end = std::min(frames, start + windowFrames);
        SoundWindow window{end - start, 0, 0};
        for (std::int32_t i = start; i < end; ++i) {
            window.left = std::max(window.left, left[i]);
            window.right = std::max(window.right, right[i]);
        }
        out[count++] = window;
    }
    return count;
}

std::array<bool, 2> PressDecider::Loud(std::int32_t left, std::int32_t right, bool swap) const {
    // Thresholds belong to the physical channels; the swap only changes the roles.
    std::array<bool, 2> loud{left > tuning_.threshold[0], right > tuning_.threshold[1]};
    if (swap)
        std::swap(loud[0], loud[1]);
    return loud;
}

bool PressDecider::Immediate(int side) const {
    return tuning_.acceptFrames <= 0 &&
           !(tuning_.longPressFrames > 0 && tuning_.longAction[static_cast<std::size_t>(side)]);
}

void PressDecider::Reset(bool latched) {
    fired_ = latched;
    runs_ = {};
    pending_.reset();
    lastAction_.reset();
}

std::optional<PressOutcome> PressDecider::Early(std::int32_t left, std::int32_t right, bool swap) {
    if (fired_)
        return std::nullopt;
    const std::array<bool, 2> loud = Loud(left, right, swap);
    for (const int side : {LeftSide, RightSide}) {
        const Run& run = runs_[static_cast<std::size_t>(side)];
        // A press that must be timed waits for its block; one already judged stays so.
        if (!loud[static_cast<std::size_t>(side)] || !Immediate(side) || run.spent)
            continue;
        // The press began after the last window heard, so it starts now.
        if (run.frames == 0 && lastAction_ && now_ - *lastAction_ < tuning_.ignoreRepeatsFrames)
            continue;
        fired_ = true;
        lastAction_ = now_;
        return PressOutcome{SideOf(side), false};
    }
    return std::nullopt;
}

std::optional<PressOutcome> PressDecider::Block(std::span<const SoundWindow> windows, bool swap) {
    std::optional<PressOutcome> outcome;
    std::array<bool, 2> counted{};
    bool anyLoud = false;

    for (const SoundWindow& window : windows) {
        const std::array<bool, 2> loud = Loud(window.left, window.right, swap);
        anyLoud = anyLoud || loud[0] || loud[1];
        for (const int side : {LeftSide, RightSide}) {
            Run& run = runs_[static_cast<std::size_t>(side)];
            if (!loud[static_cast<std::size_t>(side)]) {
                // A press waiting to tell short from long ended short: its normal action.
                if (run.frames > 0 && pending_ == side) {
                    pending_.reset();
                    if (!outcome) {
                        outcome = PressOutcome{SideOf(side), false};
                        lastAction_ = now_;
                    }
                }
                run = {};
                continue;
            }
            // A press that starts too soon after an action never counts, however long it
            // lasts. (One that counts while the latch holds is spent without acting.)
            if (run.frames == 0)
                run.spent = lastAction_ && now_ - *lastAction_ < tuning_.ignoreRepeatsFrames;
            run.frames += window.frames;
            if (!run.spent && run.frames >= std::max<std::int64_t>(tuning_.acceptFrames, 1)) {
                run.spent = true;
                counted[static_cast<std::size_t>(side)] = true;
            }
        }

        // Both switches held: the pause gesture, not a long press.
        if (pending_ && tuning_.pauseGesture && loud[0] && loud[1]) {
            runs_[static_cast<std::size_t>(*pending_)].spent = true;
            pending_.reset();
        }
        if (pending_ && !outcome &&
            runs_[static_cast<std::size_t>(*pending_)].frames >= tuning_.longPressFrames) {
            outcome = PressOutcome{SideOf(*pending_), true};
            lastAction_ = now_ + window.frames;
            pending_.reset();
        }
        now_ += window.frames;
    }

    // Presses that counted in this block: the left one wins, as the block's peaks would
    // have it. The latch is taken either way.
    if (!fired_ && (counted[0] || counted[1])) {
        const int side = counted[0] ? LeftSide : RightSide;
        fired_ = true;
        if (Immediate(side)) {
            if (!outcome) {
                outcome = PressOutcome{SideOf(side), false};
                lastAction_ = now_;
            }
        } else if (tuning_.longPressFrames > 0 &&
                   tuning_.longAction[static_cast<std::size_t>(side)]) {
            const Run& run = runs_[static_cast<std::size_t>(side)];
            if (run.frames == 0) { // ended within this block: short
                if (!outcome) {
                    outcome = PressOutcome{SideOf(side), false};
                    lastAction_ = now_;
                }
            } else if (run.frames >= tuning_.longPressFrames) {
                if (!outcome) {
                    outcome = PressOutcome{SideOf(side), true};
                    lastAction_ = now_;
                }
            } else {
                pending_ = side;
            }
        } else if (!outcome) { // counted after its accept time
            outcome = PressOutcome{SideOf(side), false};
            lastAction_ = now_;
        }
    }

    // A whole quiet block frees the latch.
    if (!anyLoud && !pending_)
        fired_ = false;
    return outcome;
}
