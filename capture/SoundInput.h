#pragma once

#include "UnitEntradaDeSo.h"
#include "WaveInput.h"

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// The sound input as one object: the two recording blocks, their headers, the device and
// the block cycle. It opens the chosen source in the format computed from the capture
// parameters, keeps both blocks queued so that one fills while the other is decoded,
// decodes each finished block into the sample arrays and peaks, and stops and releases
// the input. The operations keep the names of the unit they come from. Everything here
// runs on the user-interface thread.
class SoundInput {
public:
    SoundInput() = default;
    ~SoundInput();
    // The device holds the blocks' and headers' addresses: they never move.
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    void AllocateSoundBuffers();

    // Told 0 once the input records, or the device's error code.
    using Opened = std::function<void(std::int32_t result)>;
    // Computes the block from UnitDades (BufferBaseLength becomes the block's length in
    // bytes, FramesPerBlock is set) and opens the installed driver's source without
    // waiting: `opened` runs when the driver answers, at once for a driver that never
    // waits. A block longer than 8197 bytes or frames, an empty block, or unallocated
    // buffers fail with WAVERR_BADFORMAT without asking the device. Already open: 0 at
    // once, nothing else changes. An open already under way: nothing at all (its own
    // answer is still to come).
    void OpenSoundInput(QObject* window, Opened opened);
    // Sets CaptureStopping, abandons an open under way (its answer never comes), resets
    // and closes the device.
    void StopSoundInput();
    // Stops, dispatches events for a second, then frees the blocks.
    void ReleaseSoundInput();
    // Decodes the finished block into the sample arrays, gives its two peaks in physical
    // order and hands it back to the device. Peaks 0 and nothing else while stopping.
    UnitEntradaDeSo::ChannelPeaks ReadChannelPeaks();

    // Fast response: the device reports the running peaks of the block being filled once
    // one is above `above`, from now on and at every open, until turned off. Off at first.
    void SetRunningPeakReports(bool on, std::int32_t above = 0);
    bool RunningPeakReports() const { return runningPeakReports_; }

    // From a stop until the next successful open; blocks arriving meanwhile change nothing.
    bool CaptureStopping() const { return captureStopping_; }
    bool IsOpen() const { return device_ != nullptr; }

private:
    // Tests look at the blocks through it.
    friend struct SoundInputProbe;

    void StartRecording(std::unique_ptr<WaveInDevice> device);

    bool captureStopping_ = false;
    bool runningPeakReports_ = false;
    std::int32_t runningPeaksAbove_ = 0;
    // 1 or 2: the block handed to the device most recently (0 before the first open).
    std::uint8_t lastQueued_ = 0;
    std::unique_ptr<std::uint8_t[]> soundBuffer1_;
    std::unique_ptr<std::uint8_t[]> soundBuffer2_;
    WaveHeader blockHeader1_{};
    WaveHeader blockHeader2_{};
    WaveFormat captureFormat_{};
    // Declared after the blocks: a device or an open is closed before the blocks go.
    std::unique_ptr<WaveInDevice> device_;
    std::unique_ptr<WaveInDriver::Opening> opening_;
    bool openPending_ = false;
    // Each open's number; an answer carrying an older one belongs to an abandoned open.
    std::uint64_t openNumber_ = 0;
};
