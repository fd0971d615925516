#include "SoundInput.h"

#include "UnitDades.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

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

// The block's length in bytes from the capture parameters, written back as the open has
// always done: BufferBaseLength becomes that length and FramesPerBlock is set.
std::int32_t ScaleBlockLength() {
    using namespace UnitDades;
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
    return length;
}

WaveFormat FormatOfParameters() {
    using namespace UnitDades;
    const double bytesPerSample = BitsPerSample * 0.125;
    WaveFormat format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(ChannelCount);
    format.nSamplesPerSec = static_cast<std::uint32_t>(SampleRate);
    format.wBitsPerSample = static_cast<std::uint16_t>(BitsPerSample);
    format.nAvgBytesPerSec =
        RoundedProduct<std::uint32_t>(SampleRate * bytesPerSample, ChannelCount);
    format.nBlockAlign = RoundedProduct<std::uint16_t>(bytesPerSample, ChannelCount);
    format.cbSize = 0;
    return format;
}

} // namespace

SoundInput::~SoundInput() {
    opening_.reset();
    if (device_)
        device_->Close();
}

void SoundInput::AllocateSoundBuffers() {
    // An open device holds the addresses of the blocks: they must not move under it.
    if (device_ || openPending_)
        return;
    // for_overwrite: the contents are left as they come; every open fills them.
    soundBuffer1_ =
        std::make_unique_for_overwrite<std::uint8_t[]>(UnitEntradaDeSo::SoundBufferLength);
    soundBuffer2_ =
        std::make_unique_for_overwrite<std::uint8_t[]>(UnitEntradaDeSo::SoundBufferLength);
}

void SoundInput::OpenSoundInput(QObject* window, Opened opened) {
    if (device_)
        return opened(0);
    if (openPending_)
        return;

    const std::int32_t length = ScaleBlockLength();
    captureFormat_ = FormatOfParameters();
    const auto blockLength = static_cast<std::uint32_t>(std::max(length, 0));
    for (auto [header, buffer] : {std::pair{&blockHeader1_, soundBuffer1_.get()},
                                  std::pair{&blockHeader2_, soundBuffer2_.get()}}) {
        header->dwFlags = 0;
        header->lpData = buffer;
        header->dwBufferLength = blockLength;
    }

    // A block longer than our buffers or than the sample arrays would be overrun, and
    // without buffers there is nothing to record into: refuse these as a failed open.
    const std::int32_t frames = UnitDades::FramesPerBlock;
    if (length <= 0 || length > UnitEntradaDeSo::SoundBufferLength || frames <= 0 ||
        frames > UnitDades::SampleArrayLength || !soundBuffer1_ || !soundBuffer2_)
        return opened(WAVERR_BADFORMAT);
    WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver();
    if (!driver)
        return opened(WAVERR_NODEVICE);

    // Block events of an earlier device that are still waiting (a Stop and a Run in one
    // batch of input) would otherwise find CaptureStopping cleared by this open and be
    // taken for blocks of the new device. Dropping them is what the flag does; the same
    // holds for what the earlier device said about its source.
    QCoreApplication::removePostedEvents(window, MM_WIM_DATA);
    QCoreApplication::removePostedEvents(window, RunningPeaksEventType);
    QCoreApplication::removePostedEvents(window, WIM_SOURCE_STATE);

    const std::uint64_t number = ++openNumber_;
    openPending_ = true;
    auto opening =
        driver->BeginOpen(captureFormat_, window,
                          [this, number, opened](int result, std::unique_ptr<WaveInDevice> device) {
                              if (number != openNumber_)
                                  return; // abandoned: the device closes as it goes
                              openPending_ = false;
                              if (result == 0 && device) {
                                  StartRecording(std::move(device));
                              } else if (result == 0) {
                                  result = WAVERR_NODEVICE;
                              }
                              opened(result);
                          });
    if (openPending_)
        opening_ = std::move(opening);
}

void SoundInput::StartRecording(std::unique_ptr<WaveInDevice> device) {
    device_ = std::move(device);
    std::fill_n(soundBuffer1_.get(), UnitEntradaDeSo::SoundBufferLength, std::uint8_t{127});
    std::fill_n(soundBuffer2_.get(), UnitEntradaDeSo::SoundBufferLength, std::uint8_t{127});
    UnitDades::LeftSamples.fill(0);
    UnitDades::RightSamples.fill(0);
    captureStopping_ = false;

    device_->PrepareHeader(blockHeader1_);
    device_->AddBuffer(blockHeader1_);
    lastQueued_ = 1;
    device_->PrepareHeader(blockHeader2_);
    device_->AddBuffer(blockHeader2_);
    lastQueued_ = 2;
    if (runningPeakReports_)
        device_->ReportRunningPeaks(true, runningPeaksAbove_);
    device_->Start();
}

void SoundInput::StopSoundInput() {
    captureStopping_ = true;
    ++openNumber_;
    openPending_ = false;
    opening_.reset();
    if (device_) {
        device_->Reset();
        device_->Close();
    }
    device_.reset();
}

void SoundInput::SetRunningPeakReports(bool on, std::int32_t above) {
    runningPeakReports_ = on;
    runningPeaksAbove_ = above;
    if (device_)
        device_->ReportRunningPeaks(on, above);
}

void SoundInput::ReleaseSoundInput() {
    StopSoundInput();
    UnitEntradaDeSo::WaitProcessingMessages(1000);
    soundBuffer2_.reset();
    soundBuffer1_.reset();
}

UnitEntradaDeSo::ChannelPeaks SoundInput::ReadChannelPeaks() {
    if (captureStopping_)
        return {};
    UnitEntradaDeSo::ChannelPeaks peaks;
    if (const std::uint8_t* block = lastQueued_ == 2 ? soundBuffer1_.get() : soundBuffer2_.get())
        peaks = UnitEntradaDeSo::DecodeBlock(
            block, UnitDades::FramesPerBlock, UnitDades::ChannelCount, UnitDades::BitsPerSample,
            UnitDades::LeftSamples.data(), UnitDades::RightSamples.data());
    WaveHeader& header = lastQueued_ == 2 ? blockHeader1_ : blockHeader2_;
    if (device_)
        device_->AddBuffer(header);
    lastQueued_ = lastQueued_ == 2 ? 1 : 2;
    return peaks;
}
