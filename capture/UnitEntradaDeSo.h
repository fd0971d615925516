#pragma once

#include "WaveInput.h"

#include <cstdint>

// What the sound input shares with the rest of the program: the open error's texts, the
// installed wave-input driver, the wait, and the decoding of one block. The input's own
// state is one object, SoundInput. Everything here runs on the user-interface thread.
namespace UnitEntradaDeSo {

inline constexpr int SoundBufferLength = 8197;
inline constexpr const char* OpenErrorText = "NO puc obrir els dispositiu d'entrada";
inline constexpr const char* OpenErrorCaption = "Captura so del micr\u00f2fon";

// Chooses the system's wave input (the application picks the backend; tests a fake).
// The driver must outlive every use of it; SoundInput opens through it.
void SetWaveInDriver(WaveInDriver* driver);
WaveInDriver* CurrentWaveInDriver();

// Dispatches events until `ms` milliseconds have passed, sleeping in the event loop
// between events.
void WaitProcessingMessages(std::int32_t ms);

// Decoding and peak finding of one block, free of any capture state.
struct ChannelPeaks {
    std::int32_t left = 0;
    std::int32_t right = 0;
};
ChannelPeaks DecodeBlock(const std::uint8_t* block, std::int32_t framesPerBlock,
                         std::int32_t channelCount, std::int32_t bitsPerSample,
                         std::int32_t* leftSamples, std::int32_t* rightSamples);
// The peaks DecodeBlock gives for `frames` frames, found in one pass over the bytes
// without writing the samples anywhere: for the block still being filled.
ChannelPeaks PeaksOf(const std::uint8_t* frames, std::int32_t frameCount,
                     std::int32_t channelCount, std::int32_t bitsPerSample);

} // namespace UnitEntradaDeSo
