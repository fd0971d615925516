#include "ChannelLevels.h"

#include <algorithm>

std::optional<std::int32_t> ChannelLevels::Quiet() const {
    if (restCount_ == 0)
        return std::nullopt;
    int seen = 0;
    for (std::int32_t level = 0; level < Levels; ++level) {
        seen += restCounts_[static_cast<std::size_t>(level)];
        if (2 * seen >= restCount_)
            return level;
    }
    return Levels - 1;
}

std::int32_t ChannelLevels::SoundLevel(std::int32_t threshold) const {
    // Half the threshold: lower is too far from it to be a press the threshold missed.
    // Twice the quiet level and 4 over it: the room's own noise, and its flicker of a
    // few steps, must not fill the test line with reports of nothing.
    const std::int32_t quiet = Quiet().value_or(0);
    return std::max({(threshold + 1) / 2, 2 * quiet, quiet + 4});
}

ChannelLevels::Heard ChannelLevels::Block(std::int32_t peak, std::int32_t threshold) {
    peak = std::clamp(peak, 0, Levels - 1);
    Heard heard;
    const bool pressed = peak > threshold;
    if (pressed) {
        if (!pressed_ || peak > lastPress_.value_or(-1)) {
            lastPress_ = pressed_ ? std::max(*lastPress_, peak) : peak;
            heard.pressChanged = true;
        }
    } else {
        heard.pressChanged = pressed_;
        if (restCount_ == QuietBlocks)
            --restCounts_[rest_[static_cast<std::size_t>(restNext_)]];
        else
            ++restCount_;
        rest_[static_cast<std::size_t>(restNext_)] = static_cast<std::uint8_t>(peak);
        ++restCounts_[static_cast<std::size_t>(peak)];
        restNext_ = (restNext_ + 1) % QuietBlocks;
    }
    pressed_ = pressed;

    // A run of loud blocks that held a press is the press's rise and fall, never a miss.
    if (pressed || peak >= SoundLevel(threshold)) {
        soundPeak_ = std::max(soundPeak_.value_or(0), peak);
        soundHadPress_ = soundHadPress_ || pressed;
    } else if (soundPeak_) {
        if (!soundHadPress_)
            heard.underThreshold = soundPeak_;
        soundPeak_.reset();
        soundHadPress_ = false;
    }
    return heard;
}
