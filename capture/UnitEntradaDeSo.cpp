#include "UnitEntradaDeSo.h"

#include "UnitDades.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace UnitEntradaDeSo {

namespace {

WaveInDriver* driver = nullptr;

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

} // namespace

void SetWaveInDriver(WaveInDriver* newDriver) {
    driver = newDriver;
}

WaveInDriver* CurrentWaveInDriver() {
    return driver;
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

ChannelPeaks PeaksOf(const std::uint8_t* bytes, std::int32_t frames, std::int32_t channelCount,
                     std::int32_t bitsPerSample) {
    frames = std::max(frames, 0);
    const std::int32_t sampleBytes = bitsPerSample == 8 ? 1 : 2;
    const std::int32_t frameBytes = sampleBytes * (channelCount == 1 ? 1 : 2);
    const auto sample = [sampleBytes](const std::uint8_t* at) {
        return sampleBytes == 1 ? at[0] - 127 : Sample16(at);
    };
    // Both start at 0, as the decoder's do: the right one stays there in mono.
    ChannelPeaks peaks;
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = bytes + i * frameBytes;
        peaks.left = std::max(peaks.left, sample(frame));
        if (channelCount != 1)
            peaks.right = std::max(peaks.right, sample(frame + sampleBytes));
    }
    return peaks;
}

} // namespace UnitEntradaDeSo
