#pragma once

#include "WaveInput.h"

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// The sound input: opens the default source in the format computed from the capture
// parameters, keeps two recording blocks queued so that one fills while the other is
// decoded, decodes each finished block into per-channel samples and peaks, and stops and
// releases the input. Everything here runs on the user-interface thread.
namespace UnitEntradaDeSo {

inline constexpr int SoundBufferLength = 8197;
inline constexpr const char* OpenErrorText = "NO puc obrir els dispositiu d'entrada";
inline constexpr const char* OpenErrorCaption = "Captura so del micr\u00f2fon";

// The capture state. Visible for the block handler and for tests.
inline bool CaptureStopping = false;
inline std::uint8_t LastQueued = 0;
inline std::unique_ptr<std::uint8_t[]> SoundBuffer1;
inline std::unique_ptr<std::uint8_t[]> SoundBuffer2;
inline std::unique_ptr<WaveInDevice> InputHandle;
inline WaveHeader BlockHeader1{};
inline WaveHeader BlockHeader2{};
inline WaveFormat CaptureFormat{};

// Chooses the system's wave input (the application picks the backend; tests a fake).
// The driver must outlive every use of this module.
void SetWaveInDriver(WaveInDriver* driver);
WaveInDriver* CurrentWaveInDriver();

// Shows the open error to the user, owned by `window`; blocks until it is dismissed.
// Installed by the windows layer, since only it shows message boxes.
using OpenErrorReporter = std::function<void(QObject* window)>;
void SetOpenErrorReporter(OpenErrorReporter reporter);

void AllocateSoundBuffers();
// 0 on success or when already open, otherwise the device's error code (after the
// error has been shown, owned by `window`). A block longer than 8197 bytes or frames
// (it would overrun the buffers or the sample arrays), an empty block, or unallocated
// buffers fail the same way with WAVERR_BADFORMAT, without asking the device.
std::int32_t OpenSoundInput(QObject* window);
void StopSoundInput();
// Fast response: the device reports the running peaks of the block being filled, from
// now on and at every open, until turned off. Off at program start.
void SetRunningPeakReports(bool on);
bool RunningPeakReports();
void ReleaseSoundInput();
// Dispatches events until `ms` milliseconds have passed, sleeping in the event loop
// between events.
void WaitProcessingMessages(std::int32_t ms);

// Decodes the finished block, computes the two peaks in physical order and hands
// the block back to the device. Peaks 0 and nothing else while CaptureStopping is set.
void ReadChannelPeaks(std::int32_t& left, std::int32_t& right);

// Decoding and peak finding of one block, free of any capture state.
struct ChannelPeaks {
    std::int32_t left = 0;
    std::int32_t right = 0;
};
ChannelPeaks DecodeBlock(const std::uint8_t* block, std::int32_t framesPerBlock,
                         std::int32_t channelCount, std::int32_t bitsPerSample,
                         std::int32_t* leftSamples, std::int32_t* rightSamples);

// Puts the module back in its program-start state (tests only; closes any device).
void ResetForTests();

} // namespace UnitEntradaDeSo
