#pragma once

#include <array>
#include <cstdint>

// Data shared by the capture, the block handler and the oscilloscope: the capture
// parameters and the samples of the last decoded block. Only the user-interface
// thread touches any of it.
namespace UnitDades {

inline constexpr int SampleArrayLength = 8197;
using SampleArray = std::array<std::int32_t, SampleArrayLength>;

// The capture parameters, in this order. OpenSoundInput turns BufferBaseLength into
// the block's length in bytes and sets FramesPerBlock.
inline std::int32_t BufferBaseLength = 256;
inline std::int32_t ChannelCount = 2;
inline std::int32_t BitsPerSample = 16;
inline std::int32_t SampleRate = 22050;
inline std::int32_t FramesPerBlock = 256;

// Entry i holds frame i of the last decoded block: LeftSamples the first (left) input
// channel, RightSamples the second (right) one.
inline SampleArray LeftSamples{};
inline SampleArray RightSamples{};

} // namespace UnitDades
