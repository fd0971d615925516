#include "UnitEntradaDeSo.h"

#include "UnitDades.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace UnitEntradaDeSo {

namespace {

WaveInDriver* driver = nullptr;
OpenErrorReporter reportOpenError;
bool runningPeakReports = false;

// The 16-bit little-endian two's-complement value of two bytes.
std::int32_t Sample16(const std::uint8_t* bytes) {
    const std::int32_t value = bytes[1] * 256 + bytes[0];
    return bytes[1] > 127 ? value - 65536 : value;
}

std::int32_t PeakOf(const std::int32_t* samples, std::int32_t frames) {
    std::int32_t peak = 0;
    for (std::int32_t i = 0; i < frames; ++i)
        peak = std::max(peak, samples[i]);
    return peak;
}

// Products in floating point, rounded to nearest with halves to even (the default
// rounding mode, which std::nearbyint honours), held within the field's range: parameters
// outside the contract must not make the conversion undefined.
template <typename T> T RoundedProduct(double a, double b) {
    const double product = std::nearbyint(a * b);
    if (!(product > 0))
        return 0;
    if (product >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(product);
}

} // namespace

void SetWaveInDriver(WaveInDriver* newDriver) { driver = newDriver; }

WaveInDriver* CurrentWaveInDriver() { return driver; }

void SetOpenErrorReporter(OpenErrorReporter reporter) { reportOpenError = std::move(reporter); }

void AllocateSoundBuffers() {
    // An open device holds the addresses of the blocks: they must not move under it.
    if (InputHandle)
        return;
    // for_overwrite: the contents are left as they come; every open fills them.
    SoundBuffer1 = std::make_unique_for_overwrite<std::uint8_t[]>(SoundBufferLength);
    SoundBuffer2 = std::make_unique_for_overwrite<std::uint8_t[]>(SoundBufferLength);
}

std::int32_t OpenSoundInput(QObject* window) {
    using namespace UnitDades;
    if (InputHandle)
        return 0;

    std::int32_t length = BufferBaseLength;
    if (SampleRate == 22050)
        length *= 2;
    else if (SampleRate == 44100)
        length *= 4;
    FramesPerBlock = length;
    if (BitsPerSample == 16)
        length *= 2;
    if (ChannelCount == 2)
        length *= 2;
    BufferBaseLength = length;

    const double bytesPerSample = BitsPerSample * 0.125;
    CaptureFormat.wFormatTag = WAVE_FORMAT_PCM;
    CaptureFormat.nChannels = static_cast<std::uint16_t>(ChannelCount);
    CaptureFormat.nSamplesPerSec = static_cast<std::uint32_t>(SampleRate);
    CaptureFormat.wBitsPerSample = static_cast<std::uint16_t>(BitsPerSample);
    CaptureFormat.nAvgBytesPerSec =
        RoundedProduct<std::uint32_t>(SampleRate * bytesPerSample, ChannelCount);
    CaptureFormat.nBlockAlign = RoundedProduct<std::uint16_t>(bytesPerSample, ChannelCount);
    CaptureFormat.cbSize = 0;

    const auto blockLength = static_cast<std::uint32_t>(std::max(length, 0));
    BlockHeader1.dwFlags = 0;
    BlockHeader1.lpData = SoundBuffer1.get();
    BlockHeader1.dwBufferLength = blockLength;
    BlockHeader2.dwFlags = 0;
    BlockHeader2.lpData = SoundBuffer2.get();
    BlockHeader2.dwBufferLength = blockLength;

    InputHandle.reset();
    // A block longer than our buffers or than the sample arrays would be overrun, and
    // without buffers there is nothing to record into: refuse these as a failed open.
    std::int32_t result = WAVERR_BADFORMAT;
    const bool fits = length > 0 && length <= SoundBufferLength && FramesPerBlock > 0 &&
                      FramesPerBlock <= SampleArrayLength && SoundBuffer1 && SoundBuffer2;
    if (fits) {
        // Block events of an earlier device that are still waiting (a Stop and a Run in
        // one batch of input) would otherwise find CaptureStopping cleared by this open
        // and be taken for blocks of the new device. Dropping them is what the flag does;
        // the same holds for what the earlier device said about its source.
        QCoreApplication::removePostedEvents(window, MM_WIM_DATA);
        QCoreApplication::removePostedEvents(window, RunningPeaksEventType);
        QCoreApplication::removePostedEvents(window, WIM_SOURCE_STATE);
        result = driver ? driver->Open(InputHandle, CaptureFormat, window) : WAVERR_NODEVICE;
    }
    if (result != 0 || !InputHandle) {
        InputHandle.reset();
        if (result == 0)
            result = WAVERR_NODEVICE;
        if (reportOpenError)
            reportOpenError(window);
        return result;
    }

    std::fill_n(SoundBuffer1.get(), SoundBufferLength, std::uint8_t{127});
    std::fill_n(SoundBuffer2.get(), SoundBufferLength, std::uint8_t{127});
    LeftSamples.fill(0);
    RightSamples.fill(0);
    CaptureStopping = false;

    InputHandle->PrepareHeader(BlockHeader1);
    InputHandle->AddBuffer(BlockHeader1);
    LastQueued = 1;
    InputHandle->PrepareHeader(BlockHeader2);
    InputHandle->AddBuffer(BlockHeader2);
    LastQueued = 2;
    if (runningPeakReports)
        InputHandle->ReportRunningPeaks(true);
    InputHandle->Start();
    return 0;
}

void StopSoundInput() {
    CaptureStopping = true;
    if (InputHandle) {
        InputHandle->Reset();
        InputHandle->Close();
    }
    InputHandle.reset();
}

void SetRunningPeakReports(bool on) {
    runningPeakReports = on;
    if (InputHandle)
        InputHandle->ReportRunningPeaks(on);
}

bool RunningPeakReports() { return runningPeakReports; }

void ReleaseSoundInput() {
    StopSoundInput();
    WaitProcessingMessages(1000);
    SoundBuffer2.reset();
    SoundBuffer1.reset();
}

void WaitProcessingMessages(std::int32_t ms) {
    if (ms <= 0)
        return;
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // A monotonic clock: no wrap or clock change can end or prolong the wait. Each pass
    // dispatches every waiting event, then sleeps until the next one; the timer only wakes
    // the last sleep at the deadline. Not a nested QEventLoop: that returns at once once
    // the application is quitting, and the shutdown wait comes just then.
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
        if (!wake.isActive())
            wake.start(static_cast<int>(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

ChannelPeaks DecodeBlock(const std::uint8_t* block, std::int32_t frames,
                         std::int32_t channelCount, std::int32_t bitsPerSample,
                         std::int32_t* left, std::int32_t* right) {
    frames = std::clamp(frames, 0, UnitDades::SampleArrayLength);
    if (channelCount == 1 && bitsPerSample == 8) {
        for (std::int32_t i = 0; i < frames; ++i)
            left[i] = block[i] - 127;
    } else if (channelCount == 1) {
        for (std::int32_t i = 0; i < frames; ++i)
            left[i] = Sample16(block + 2 * i);
    } else if (bitsPerSample == 8) {
        for (std::int32_t i = 0; i < frames; ++i) {
            left[i] = block[2 * i] - 127;
            right[i] = block[2 * i + 1] - 127;
        }
    } else {
        for (std::int32_t i = 0; i < frames; ++i) {
            left[i] = Sample16(block + 4 * i);
            right[i] = Sample16(block + 4 * i + 2);
        }
    }
    // The right peak is taken in mono too, over the untouched (zeroed) right samples.
    return {PeakOf(left, frames), PeakOf(right, frames)};
}

void ReadChannelPeaks(std::int32_t& left, std::int32_t& right) {
    left = 0;
    right = 0;
    if (CaptureStopping)
        return;
    const std::uint8_t* block = LastQueued == 2 ? SoundBuffer1.get() : SoundBuffer2.get();
    if (block) {
        const ChannelPeaks peaks =
            DecodeBlock(block, UnitDades::FramesPerBlock, UnitDades::ChannelCount,
                        UnitDades::BitsPerSample, UnitDades::LeftSamples.data(),
                        UnitDades::RightSamples.data());
        left = peaks.left;
        right = peaks.right;
    }
    WaveHeader& header = LastQueued == 2 ? BlockHeader1 : BlockHeader2;
    if (InputHandle)
        InputHandle->AddBuffer(header);
    LastQueued = LastQueued == 2 ? 1 : 2;
}

void ResetForTests() {
    if (InputHandle)
        InputHandle->Close();
    InputHandle.reset();
    SoundBuffer1.reset();
    SoundBuffer2.reset();
    CaptureStopping = false;
    runningPeakReports = false;
    LastQueued = 0;
    BlockHeader1 = {};
    BlockHeader2 = {};
    CaptureFormat = {};
}

} // namespace UnitEntradaDeSo
