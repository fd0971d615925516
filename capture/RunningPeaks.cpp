/*
 * Keeps a filling block's peaks current by scanning only the frames added since the previous call,
 * so Clear must precede another block.
 */
#include "RunningPeaks.h"

#include "UnitDades.h"

#include <algorithm>

// The frame size is at least 1 because Update divides by it.
RunningPeaks::RunningPeaks(std::int32_t channelCount, std::int32_t bitsPerSample)
    : channelCount_(channelCount), bitsPerSample_(bitsPerSample),
      frameBytes_(static_cast<std::size_t>(std::max(channelCount * bitsPerSample / 8, 1))) {}

bool RunningPeaks::Update(const std::uint8_t* block, std::size_t recorded) {
    // With 4-byte frames, 7 recorded bytes count as 1 frame.
    const std::size_t frames =
        std::min(recorded / frameBytes_, static_cast<std::size_t>(UnitDades::SampleArrayLength));
    // Also keeps the unsigned subtraction below from wrapping.
    if (frames <= framesTaken_)
        return false;
    const UnitEntradaDeSo::ChannelPeaks part = UnitEntradaDeSo::PeaksOf(
        block + framesTaken_ * frameBytes_, static_cast<std::int32_t>(frames - framesTaken_),
        channelCount_, bitsPerSample_);
    framesTaken_ = frames;
    const bool rose = part.left > peaks_.left || part.right > peaks_.right;
    peaks_.left = std::max(peaks_.left, part.left);
    peaks_.right = std::max(peaks_.right, part.right);
    return rose;
}

void RunningPeaks::Clear() {
    framesTaken_ = 0;
    peaks_ = {};
}
