#pragma once

#include "UnitEntradaDeSo.h"

#include <cstddef>
#include <cstdint>

// The two peaks of a block while it fills, found over the frames recorded so far as the
// block decoder finds them: once the block is full they are the peaks its decoding gives.
// Each frame is looked at once, where it lies in the block. Plain state, owned by
// whichever thread fills the block.
class RunningPeaks {
public:
    RunningPeaks(std::int32_t channelCount, std::int32_t bitsPerSample);

    // Takes in the frames of `block` recorded since the last call: `recorded` counts the
    // bytes from the block's start; a trailing partial frame waits for its rest. True when
    // either peak rose.
    bool Update(const std::uint8_t* block, std::size_t recorded);
    // A new block begins (or the same one is filled again from its start).
    void Clear();
    UnitEntradaDeSo::ChannelPeaks Peaks() const { return peaks_; }

private:
    std::int32_t channelCount_;
    std::int32_t bitsPerSample_;
    std::size_t frameBytes_;
    std::size_t framesTaken_ = 0;
    UnitEntradaDeSo::ChannelPeaks peaks_;
};
