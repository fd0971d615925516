#include "ServerWaveIn.h"

#include "CaptureLog.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// The block assumed before the first is queued: about the program's 93 ms.
constexpr std::chrono::milliseconds AssumedBlock{100};

std::uint32_t FramesIn(std::chrono::milliseconds time, std::uint32_t rate) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(time.count()) * rate / 1000);
}

} // namespace

ServerWaveInDevice::ServerWaveInDevice(QObject* target, std::int32_t channelCount,
                                       std::int32_t bitsPerSample, std::uint32_t sampleRate,
                                       std::string sourceName)
    : target_(target), sourceName_(std::move(sourceName)),
      frameBytes_(static_cast<std::uint32_t>(std::max(channelCount * bitsPerSample / 8, 1))),
      sampleRate_(sampleRate), blocks_(target, channelCount, bitsPerSample) {}

int ServerWaveInDevice::Begin(std::function<void(int)> decided) {
    // Set before the loop runs: nothing can decide earlier.
    decided_ = std::move(decided);
    return StartConnecting();
}

int ServerWaveInDevice::Open() {
    if (const int started = Begin(); started != 0)
        return started;
    const LoopGuard lock(*this);
    WaitForDecision();
    return openResult_;
}

void ServerWaveInDevice::AddBuffer(WaveHeader& header) {
    const std::lock_guard blocks(blocksMutex_);
    blocks_.Add(header);
    blockLength_ = header.dwBufferLength;
}

void ServerWaveInDevice::ReportRunningPeaks(bool on, std::int32_t above) {
    if (!LoopRunning()) {
        const std::lock_guard blocks(blocksMutex_);
        reportingPeaks_ = on;
        blocks_.ReportRunningPeaks(on, above);
        return;
    }
    const LoopGuard lock(*this);
    {
        const std::lock_guard blocks(blocksMutex_);
        blocks_.ReportRunningPeaks(on, above);
        if (std::exchange(reportingPeaks_, on) == on)
            return;
    }
    FollowFragment();
}

void ServerWaveInDevice::Start() {
    if (!LoopRunning())
        return;
    const LoopGuard lock(*this);
    {
        const std::lock_guard blocks(blocksMutex_);
        if (std::exchange(recording_, true))
            return;
    }
    RunStream(true);
}

void ServerWaveInDevice::Reset() {
    if (!LoopRunning())
        return;
    const LoopGuard lock(*this);
    BlockQueue::Done returned;
    {
        const std::lock_guard blocks(blocksMutex_);
        recording_ = false;
        returned = blocks_.ReturnAll();
    }
    blocks_.Tell(returned);
    RunStream(false);
}

void ServerWaveInDevice::Close() {
    if (!LoopRunning())
        return;
    {
        const LoopGuard lock(*this);
        closed_ = true;
        {
            const std::lock_guard blocks(blocksMutex_);
            blocks_.Clear();
        }
        Disconnect();
    }
    // Joins the loop's thread; it only ever waits on its poll, so this is prompt.
    StopLoop();
}

bool ServerWaveInDevice::Fill(const std::uint8_t* bytes, std::size_t length) {
    BlockQueue::Done filled;
    {
        const std::lock_guard blocks(blocksMutex_);
        if (!recording_)
            return false;
        filled = blocks_.Fill(bytes, length);
    }
    blocks_.Tell(filled);
    return true;
}

std::uint32_t ServerWaveInDevice::BlockLength() const {
    const std::lock_guard blocks(blocksMutex_);
    return blockLength_;
}

std::uint32_t ServerWaveInDevice::FragmentFrames() const {
    const std::lock_guard blocks(blocksMutex_);
    const std::uint32_t block =
        blockLength_ > 0 ? blockLength_ / frameBytes_ : FramesIn(AssumedBlock, sampleRate_);
    if (reportingPeaks_)
        return std::clamp(FramesIn(FastFragment, sampleRate_), 1u, std::max(block, 1u));
    return std::max(block / FragmentsPerBlock, 1u);
}

QString ServerWaveInDevice::FragmentText() const {
    const std::uint32_t frames = FragmentFrames();
    return QStringLiteral("fragments of %1 ms (%2 frames)")
        .arg(sampleRate_ > 0 ? (frames * 1000 + sampleRate_ / 2) / sampleRate_ : 0)
        .arg(frames);
}

void ServerWaveInDevice::DecideOpen(int result) {
    if (OpenDecided())
        return;
    openResult_ = result;
    WakeOpener();
    if (decided_)
        std::exchange(decided_, nullptr)(result);
}

void ServerWaveInDevice::GiveUpOpen(bool serverAnswered) {
    DecideOpen(serverAnswered ? WAVERR_NODEVICE : WAVERR_NOSERVER);
}

void ServerWaveInDevice::WaitForSource() {
    qCWarning(lcCapture).noquote() << "waiting for source" << QString::fromStdString(sourceName_);
    DecideOpen(0);
    Report(true);
}

void ServerWaveInDevice::StreamStarted() {
    if (!OpenDecided())
        return DecideOpen(0);
    // Back after an outage: a block is one unbroken stretch of sound, so what was recorded
    // before the outage is not joined to what comes now.
    const std::lock_guard blocks(blocksMutex_);
    blocks_.Restart();
}

void ServerWaveInDevice::Report(bool lost, int channels) {
    if (closed_)
        return;
    if (channels < 0)
        channels = channels_;
    if (reported_ && lost == lost_ && channels == channels_)
        return;
    const bool wasLost = reported_ && lost_;
    reported_ = true;
    lost_ = lost;
    channels_ = channels;
    const QString source = SourceLabel();
    if (lost)
        qCWarning(lcCapture).noquote() << "input lost: source" << source << "is gone";
    else if (wasLost)
        qCInfo(lcCapture).noquote() << "input back: source" << source;
    if (!lost && channels == 1)
        qCWarning(lcCapture).noquote()
            << "source" << source << "has one channel: the right switch cannot work";
    if (target_)
        QCoreApplication::postEvent(target_, new SourceStateEvent(lost, channels, description_));
}

void ServerWaveInDevice::Lost() {
    Report(true);
    DropStream();
}

bool ServerWaveInDevice::StreamGone(int code, const QString& why) {
    if (!OpenDecided()) {
        DecideOpen(code);
        return false;
    }
    if (!lost_)
        qCWarning(lcCapture).noquote() << "recording stopped:" << why;
    Lost();
    return true;
}

void ServerWaveInDevice::SourceRefused() {
    if (!closed_)
        ArmRetry(RetryInterval);
}

void ServerWaveInDevice::ServerGone(const QString& why) {
    if (!OpenDecided())
        return DecideOpen(WAVERR_NOSERVER);
    if (!lost_)
        qCWarning(lcCapture).noquote() << why;
    Report(true);
    reconnecting_ = true;
    if (!closed_)
        ArmRetry(ReconnectInterval);
}

void ServerWaveInDevice::Retry() {
    if (closed_)
        return;
    if (!reconnecting_)
        return RetrySource();
    // A connection that fails at once says so through ServerGone, which asks again.
    reconnecting_ = false;
    if (!ConnectServer()) {
        reconnecting_ = true;
        ArmRetry(ReconnectInterval);
    }
}

bool IsPlainPcm(const WaveFormat& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || (format.nChannels != 1 && format.nChannels != 2) ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return false;
    const auto frameBytes =
        static_cast<std::uint32_t>(format.nChannels * format.wBitsPerSample / 8);
    return format.nBlockAlign == frameBytes &&
           format.nAvgBytesPerSec == static_cast<std::uint64_t>(format.nSamplesPerSec) * frameBytes;
}

namespace {

// An open under way: the device until the answer hands it over, and whether the opening
// was dropped meanwhile. Touched on the user-interface thread only, but for the device's
// own open.
struct PendingOpen {
    std::unique_ptr<ServerWaveInDevice> device;
    WaveInDriver::OpenReply reply;
    QPointer<QObject> answerTo;
    bool abandoned = false;
};

class ServerOpening final : public WaveInDriver::Opening {
public:
    explicit ServerOpening(std::shared_ptr<PendingOpen> pending) : pending_(std::move(pending)) {}
    ~ServerOpening() override { pending_->abandoned = true; }
    ServerOpening(const ServerOpening&) = delete;
    ServerOpening& operator=(const ServerOpening&) = delete;

private:
    std::shared_ptr<PendingOpen> pending_;
};

std::shared_ptr<PendingOpen> Hold(const std::shared_ptr<PendingOpen>& pending) {
    return pending;
}
std::shared_ptr<PendingOpen> Hold(const std::weak_ptr<PendingOpen>& pending) {
    return pending.lock();
}

// Hands the open's result over, on the user-interface thread. An open abandoned meanwhile
// is not answered, and a device not handed over is closed here, on this thread.
template <typename Reference> void HandOver(const Reference& pending, int result) {
    const std::shared_ptr<PendingOpen> open = Hold(pending);
    if (!open || !open->reply)
        return;
    std::unique_ptr<WaveInDevice> device = std::move(open->device);
    if (open->abandoned || result != 0)
        device.reset();
    if (!open->abandoned)
        std::exchange(open->reply, nullptr)(result, std::move(device));
}

// From the loop's thread, which posts the device's own events to the target: the answer
// goes straight into the target's queue, ahead of anything the device says after deciding.
// Only a weak reference travels, so that dropping the opening closes its device at once,
// never on the loop's own thread.
void AnswerFromLoop(QObject* answerTo, std::weak_ptr<PendingOpen> pending, int result) {
    QMetaObject::invokeMethod(
        answerTo, [pending = std::move(pending), result] { HandOver(pending, result); },
        Qt::QueuedConnection);
}

// From a waiting thread, which holds the open until its answer closes or hands over the
// device. The target may be gone by now: the application object, which outlives it, looks
// on the user-interface thread, and the answer goes on through the target's own queue, as
// the device's events do.
void AnswerFromWaiter(std::shared_ptr<PendingOpen> pending, int result) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [pending = std::move(pending), result] {
            if (pending->answerTo && !pending->abandoned)
                QMetaObject::invokeMethod(
                    pending->answerTo.data(), [pending, result] { HandOver(pending, result); },
                    Qt::QueuedConnection);
            else
                HandOver(pending, result);
        },
        Qt::QueuedConnection);
}

} // namespace

ServerWaveInDriver::ServerWaveInDriver(Lister list, Maker make, OpenWaiting waiting)
    : list_(list), make_(make), waiting_(waiting) {
    thread_.setMaxThreadCount(1);
}

int ServerWaveInDriver::Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
                             QObject* target) {
    device.reset();
    std::unique_ptr<ServerWaveInDevice> opened = make_(format, target, sourceName_);
    if (!opened)
        return WAVERR_BADFORMAT;
    if (const int result = opened->Open(); result != 0)
        return result;
    device = std::move(opened);
    return 0;
}

std::unique_ptr<WaveInDriver::Opening>
ServerWaveInDriver::BeginOpen(const WaveFormat& format, QObject* target, OpenReply reply) {
    std::unique_ptr<ServerWaveInDevice> device = make_(format, target, sourceName_);
    if (!device) {
        reply(WAVERR_BADFORMAT, nullptr);
        return nullptr;
    }
    QObject* const answerTo = target ? target : QCoreApplication::instance();
    auto pending = std::make_shared<PendingOpen>();
    ServerWaveInDevice* const opening = device.get();
    pending->device = std::move(device);
    pending->reply = std::move(reply);
    pending->answerTo = answerTo;
    if (waiting_ == OpenWaiting::OnOwnThread) {
        thread_.start([pending, opening] { AnswerFromWaiter(pending, opening->Open()); });
    } else if (const int started = opening->Begin(
                   [answerTo, weak = std::weak_ptr(pending)](int result) {
                       AnswerFromLoop(answerTo, weak, result);
                   });
               started != 0) {
        std::exchange(pending->reply, nullptr)(started, nullptr);
        return nullptr;
    }
    return std::make_unique<ServerOpening>(std::move(pending));
}

void ServerWaveInDriver::ListSourcesLater(QObject* context,
                                          std::function<void(std::vector<SoundSource>)> listed) {
    thread_.start([list = list_, guard = QPointer<QObject>(context), listed = std::move(listed)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, listed, sources = list()] {
                if (guard)
                    listed(sources);
            },
            Qt::QueuedConnection);
    });
}
