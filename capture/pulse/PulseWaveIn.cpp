#include "PulseWaveIn.h"

#include "BlockQueue.h"
#include "CaptureLog.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

// About 20 ms a fragment: a whole block per fragment would double the server's buffering.
constexpr pa_usec_t FragmentTime = 20 * PA_USEC_PER_MSEC;
// Server-side room for a few blocks only, so that sound from a frozen moment is dropped
// rather than acted on seconds later.
constexpr std::uint32_t BlocksBuffered = 4;
// The block length assumed before the first block is queued (about the program's 93 ms).
constexpr pa_usec_t AssumedBlockTime = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t OpenTimeout = 3 * PA_USEC_PER_SEC;
// A stream that failed while its source is there is tried again after a pause, so that a
// lasting refusal does not become a busy loop.
constexpr pa_usec_t RetryInterval = 1 * PA_USEC_PER_SEC;
// A server that is gone sends no events: its socket is tried at this pace until it answers.
constexpr pa_usec_t ReconnectInterval = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t ListTimeout = 1 * PA_USEC_PER_SEC;
constexpr const char* ApplicationName = "Quilmaro";
constexpr const char* ApplicationId = "io.github.quilmaro.Quilmaro";
constexpr const char* IconName = "quilmaro";
constexpr int Pending = -1;

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
struct PlainMainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ProplistDeleter {
    void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
// Both deleters silence the object's callbacks first: a disconnect reports a state change.
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

// The context's properties: who we are, so that desktops list the program properly.
ContextPtr NewContext(pa_mainloop_api* api) {
    const ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, ApplicationName);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, ApplicationId);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, IconName);
    return ContextPtr(pa_context_new_with_proplist(api, ApplicationName, props.get()));
}

void Forget(pa_operation* operation) {
    if (operation)
        pa_operation_unref(operation);
}

const char* ServerError(pa_context* context) {
    return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN);
}

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// The PulseAudio sample format of a wave format, if we can record it exactly.
std::optional<pa_sample_spec> SampleSpecOf(const WaveFormat& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || (format.nChannels != 1 && format.nChannels != 2))
        return std::nullopt;
    pa_sample_spec spec{};
    if (format.wBitsPerSample == 8)
        spec.format = PA_SAMPLE_U8;
    else if (format.wBitsPerSample == 16)
        spec.format = PA_SAMPLE_S16LE;
    else
        return std::nullopt;
    spec.channels = static_cast<std::uint8_t>(format.nChannels);
    spec.rate = format.nSamplesPerSec;
    const auto frameBytes = static_cast<std::uint32_t>(format.nChannels * format.wBitsPerSample / 8);
    if (format.nBlockAlign != frameBytes ||
        format.nAvgBytesPerSec != static_cast<std::uint64_t>(spec.rate) * frameBytes ||
        !pa_sample_spec_valid(&spec))
        return std::nullopt;
    return spec;
}

int WaveErrorOf(int pulseError) {
    switch (pulseError) {
    case PA_ERR_INVALID:
    case PA_ERR_NOTSUPPORTED:
        return WAVERR_BADFORMAT;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_TIMEOUT:
        return WAVERR_NOSERVER;
    default:
        return WAVERR_NODEVICE;
    }
}

timeval In(pa_usec_t delay) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, delay);
    return when;
}

class PulseDevice final : public WaveInDevice {
public:
    PulseDevice(QObject* target, const pa_sample_spec& spec, std::string sourceName)
        : target_(target), spec_(spec), sourceName_(std::move(sourceName)),
          blocks_(target, spec.channels, spec.format == PA_SAMPLE_U8 ? 8 : 16) {
        if (spec.channels == 2)
            pa_channel_map_init_stereo(&map_);
        else
            pa_channel_map_init_mono(&map_);
    }
    ~PulseDevice() override { Close(); }
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

    // Starts connecting; within OpenTimeout the stream records, the chosen source is known
    // to be absent (then the device opens lost), or the open fails, and `decided` is told
    // the result, on the capture thread with the lock held. Non-zero when the capture
    // thread cannot even start (`decided` is not told then).
    int Begin(std::function<void(int)> decided = {}) {
        loop_.reset(pa_threaded_mainloop_new());
        if (!loop_)
            return WAVERR_NOSERVER;
        api_ = pa_threaded_mainloop_get_api(loop_.get());
        if (pa_threaded_mainloop_start(loop_.get()) < 0)
            return WAVERR_NOSERVER;
        LoopLock lock(loop_.get());
        decided_ = std::move(decided);
        const timeval deadline = In(OpenTimeout);
        openTimer_ = api_->time_new(api_, &deadline, &PulseDevice::OnOpenTimeout, this);
        ConnectContext();
        return 0;
    }

    // Begins and waits for the decision.
    int Open() {
        if (const int started = Begin(); started != 0)
            return started;
        LoopLock lock(loop_.get());
        while (openResult_ == Pending)
            pa_threaded_mainloop_wait(loop_.get());
        return openResult_;
    }

    void PrepareHeader(WaveHeader& header) override { header.dwFlags |= WHDR_PREPARED; }

    void AddBuffer(WaveHeader& header) override {
        if (!loop_)
            return;
        LoopLock lock(loop_.get());
        blocks_.Add(header);
        blockBytes_ = header.dwBufferLength;
    }

    void Start() override {
        if (!loop_)
            return;
        LoopLock lock(loop_.get());
        if (recording_)
            return;
        recording_ = true;
        if (StreamReady()) {
            // Now that the block length is known, bound the server's buffer by it.
            const pa_buffer_attr attr = BufferAttributes();
            Forget(pa_stream_set_buffer_attr(stream_.get(), &attr, nullptr, nullptr));
            Forget(pa_stream_cork(stream_.get(), 0, nullptr, nullptr));
        }
    }

    void Reset() override {
        if (!loop_)
            return;
        LoopLock lock(loop_.get());
        recording_ = false;
        if (StreamReady())
            Forget(pa_stream_cork(stream_.get(), 1, nullptr, nullptr));
        blocks_.ReturnAll();
    }

    void ReportRunningPeaks(bool on) override {
        if (!loop_)
            return;
        LoopLock lock(loop_.get());
        blocks_.ReportRunningPeaks(on);
    }

    void Close() override {
        if (!loop_)
            return;
        {
            LoopLock lock(loop_.get());
            phase_ = Phase::Closed;
            blocks_.Clear();
            FreeTimer(retryTimer_);
            FreeTimer(openTimer_);
            stream_.reset();
            context_.reset();
        }
        // Joins the capture thread; it only ever waits on its poll, so this is prompt.
        pa_threaded_mainloop_stop(loop_.get());
        loop_.reset();
    }

private:
    enum class Phase { Opening, Listening, Closed };

    void FreeTimer(pa_time_event*& timer) {
        if (timer)
            api_->time_free(timer);
        timer = nullptr;
    }

    bool StreamReady() const {
        return stream_ && pa_stream_get_state(stream_.get()) == PA_STREAM_READY;
    }

    bool ContextReady() const {
        return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
    }

    pa_buffer_attr BufferAttributes() const {
        const auto fragment = static_cast<std::uint32_t>(pa_usec_to_bytes(FragmentTime, &spec_));
        const std::uint32_t block =
            blockBytes_ > 0 ? blockBytes_
                            : static_cast<std::uint32_t>(pa_usec_to_bytes(AssumedBlockTime, &spec_));
        pa_buffer_attr attr{};
        attr.maxlength = std::max(BlocksBuffered * block, 2 * fragment);
        attr.fragsize = fragment;
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        return attr;
    }

    // The following run with the main loop's lock held, on either thread.

    // Whether the open has been decided; until then a failure is the open's failure.
    bool OpenDecided() const { return openResult_ != Pending; }

    void DecideOpen(int result) {
        if (OpenDecided())
            return;
        openResult_ = result;
        FreeTimer(openTimer_);
        if (result == 0)
            phase_ = Phase::Listening;
        pa_threaded_mainloop_signal(loop_.get(), 0);
        if (decided_)
            std::exchange(decided_, nullptr)(result);
    }

    void ScheduleRetry(pa_usec_t delay) {
        if (phase_ == Phase::Closed || retryTimer_)
            return;
        const timeval when = In(delay);
        retryTimer_ = api_->time_new(api_, &when, &PulseDevice::OnRetry, this);
    }

    // Tells the target what can be heard, once per change. While lost the source's channel
    // count stays as last known.
    void Report(bool lost, int channels = -1) {
        if (phase_ == Phase::Closed)
            return;
        if (channels < 0)
            channels = channels_;
        if (reported_ && lost == lost_ && channels == channels_)
            return;
        const bool wasLost = reported_ && lost_;
        reported_ = true;
        lost_ = lost;
        channels_ = channels;
        // The default input has no name of its own until the server has said which it is.
        const QString source = sourceName_.empty()
                                   ? QStringLiteral("(the system's default input)")
                                   : QStringLiteral("\"%1\"").arg(QString::fromStdString(sourceName_));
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

    void Lost() {
        stream_.reset();
        Report(true);
    }

    void ConnectContext() {
        stream_.reset();
        context_ = NewContext(api_);
        if (!context_) {
            if (!OpenDecided())
                return DecideOpen(WAVERR_NOSERVER);
            return ScheduleRetry(ReconnectInterval);
        }
        pa_context_set_state_callback(context_.get(), &PulseDevice::OnContextState, this);
        pa_context_set_subscribe_callback(context_.get(), &PulseDevice::OnServerEvent, this);
        qCDebug(lcCapture) << "connecting to the sound server";
        // Never spawn a server: no server is an error the user must see, not a wait.
        if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            OnContextGone();
    }

    // Records from the remembered source if the server has it; otherwise waits for the
    // server to announce it.
    void FindSource() {
        if (sourceName_.empty())
            return ConnectStream();
        Forget(pa_context_get_source_info_by_name(context_.get(), sourceName_.c_str(),
                                                  &PulseDevice::OnSourceLookup, this));
    }

    void ConnectStream() {
        const ProplistPtr props(pa_proplist_new());
        // An accessibility stream: never ducked, corked or routed as music would be.
        pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "a11y");
        stream_.reset(pa_stream_new_with_proplist(context_.get(), "Quilmaro switches", &spec_,
                                                  &map_, props.get()));
        if (!stream_)
            return OnStreamGone(WaveErrorOf(pa_context_errno(context_.get())));
        pa_stream_set_state_callback(stream_.get(), &PulseDevice::OnStreamState, this);
        pa_stream_set_read_callback(stream_.get(), &PulseDevice::OnRead, this);
        const pa_buffer_attr attr = BufferAttributes();
        // Never follow the server to another source: it could be a live microphone.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (!recording_)
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
        // With no source chosen the server (or PULSE_SOURCE) picks it the first time;
        // afterwards it is the same one, by name.
        const char* source = sourceName_.empty() ? nullptr : sourceName_.c_str();
        qCDebug(lcCapture).noquote() << "recording from"
                                     << (source ? QString::fromUtf8(source) : QStringLiteral("the default source"))
                                     << "fragment" << attr.fragsize << "bytes, at most"
                                     << attr.maxlength;
        if (pa_stream_connect_record(stream_.get(), source, &attr, flags) < 0)
            OnStreamGone(WaveErrorOf(pa_context_errno(context_.get())));
    }

    void OnContextGone() {
        if (!OpenDecided())
            return DecideOpen(WAVERR_NOSERVER);
        if (!lost_)
            qCWarning(lcCapture) << "sound server connection lost:" << ServerError(context_.get());
        Lost();
        ScheduleRetry(ReconnectInterval);
    }

    void OnStreamGone(int code) {
        if (!OpenDecided())
            return DecideOpen(code);
        if (!lost_)
            qCWarning(lcCapture) << "recording stopped:" << ServerError(context_.get());
        Lost();
        // The source gone is announced by the server when it comes back; a source still
        // there that refused us is tried again after a pause.
        if (ContextReady() && !sourceName_.empty())
            Forget(pa_context_get_source_info_by_name(context_.get(), sourceName_.c_str(),
                                                      &PulseDevice::OnSourceStillThere, this));
    }

    // Callbacks, on the capture thread with the lock held. Each checks that it still
    // belongs to the current context or stream: one replaced meanwhile says nothing.

    static void OnContextState(pa_context* context, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context != device.context_.get())
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Sources coming and going are what bring a lost input back.
            Forget(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
            device.FindSource();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            device.OnContextGone();
            break;
        default:
            break;
        }
    }

    static void OnServerEvent(pa_context* context, pa_subscription_event_type_t event,
                              std::uint32_t index, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context != device.context_.get() ||
            (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE)
            return;
        const auto kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // Said at once; the stream's own end may come a moment later.
            if (device.StreamReady() && pa_stream_get_device_index(device.stream_.get()) == index)
                device.Lost();
        } else if (kind == PA_SUBSCRIPTION_EVENT_NEW && device.lost_ && !device.stream_) {
            Forget(pa_context_get_source_info_by_index(context, index,
                                                       &PulseDevice::OnSourceLookup, &device));
        }
    }

    // The remembered source, looked up by name or announced by index: record from it.
    static void OnSourceLookup(pa_context* context, const pa_source_info* info, int eol,
                               void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context != device.context_.get() || device.phase_ == Phase::Closed)
            return;
        if (info) {
            if (info->name == device.sourceName_ && !device.stream_)
                device.ConnectStream();
        } else if (eol < 0 && !device.stream_) {
            // Absent: a chosen source is waited for, the device open but lost.
            qCWarning(lcCapture).noquote() << "waiting for source"
                                           << QString::fromStdString(device.sourceName_);
            device.DecideOpen(0);
            device.Report(true);
        }
    }

    static void OnSourceStillThere(pa_context* context, const pa_source_info* info, int,
                                   void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context == device.context_.get() && info && !device.stream_)
            device.ScheduleRetry(RetryInterval);
    }

    // The recording source's description and channel count, once the stream records.
    static void OnSourceDetails(pa_context* context, const pa_source_info* info, int,
                                void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context != device.context_.get() || !info || !device.StreamReady())
            return;
        device.description_ = QString::fromUtf8(info->description ? info->description : info->name);
        device.Report(false, info->sample_spec.channels);
    }

    static void OnStreamState(pa_stream* stream, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (stream != device.stream_.get())
            return;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            if (const char* name = pa_stream_get_device_name(stream))
                device.sourceName_ = name;
            if (!device.OpenDecided()) {
                device.DecideOpen(0);
            } else {
                // Back after an outage: a block is one unbroken stretch of sound, so what
                // was recorded before the outage is not joined to what comes now.
                device.blocks_.Restart();
            }
            Forget(pa_context_get_source_info_by_index(device.context_.get(),
                                                       pa_stream_get_device_index(stream),
                                                       &PulseDevice::OnSourceDetails, &device));
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            device.OnStreamGone(WaveErrorOf(pa_context_errno(pa_stream_get_context(stream))));
            break;
        default:
            break;
        }
    }

    static void OnRead(pa_stream* stream, std::size_t, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        const void* data = nullptr;
        std::size_t length = 0;
        while (pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
            // No data with a length is a hole in the recording: nothing to copy.
            if (data && device.recording_)
                device.blocks_.Fill(static_cast<const std::uint8_t*>(data), length);
            pa_stream_drop(stream);
        }
    }

    static void OnOpenTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (device.OpenDecided())
            return;
        device.DecideOpen(device.ContextReady() ? WAVERR_NODEVICE : WAVERR_NOSERVER);
    }

    static void OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        device.FreeTimer(device.retryTimer_);
        if (device.ContextReady())
            device.FindSource();
        else
            device.ConnectContext();
    }

    QObject* const target_;
    const pa_sample_spec spec_;
    pa_channel_map map_{};
    MainloopPtr loop_;
    pa_mainloop_api* api_ = nullptr;

    // Guarded by the main loop's lock. The members below are declared after the loop so
    // that they are destroyed before it.
    ContextPtr context_;
    StreamPtr stream_;
    pa_time_event* openTimer_ = nullptr;
    pa_time_event* retryTimer_ = nullptr;
    Phase phase_ = Phase::Opening;
    int openResult_ = Pending;
    std::function<void(int)> decided_;
    std::string sourceName_;
    bool recording_ = false;
    std::uint32_t blockBytes_ = 0;
    BlockQueue blocks_;
    // What was last reported to the target.
    bool reported_ = false;
    bool lost_ = false;
    int channels_ = 0;
    QString description_;
};

} // namespace

int PulseWaveInDriver::Open(std::unique_ptr<WaveInDevice>& device, const WaveFormat& format,
                            QObject* target) {
    device.reset();
    const std::optional<pa_sample_spec> spec = SampleSpecOf(format);
    if (!spec)
        return WAVERR_BADFORMAT;
    auto opened = std::make_unique<PulseDevice>(target, *spec, sourceName_);
    if (const int result = opened->Open(); result != 0)
        return result;
    device = std::move(opened);
    return 0;
}

namespace {

// An open under way: the device until the answer hands it over. The answer holds the
// state only while it runs, so that dropping the opening closes the device at once.
struct OpeningState {
    std::unique_ptr<PulseDevice> device;
    WaveInDriver::OpenReply reply;
};

class PulseOpening final : public WaveInDriver::Opening {
public:
    explicit PulseOpening(std::shared_ptr<OpeningState> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<OpeningState> state_;
};

} // namespace

std::unique_ptr<WaveInDriver::Opening>
PulseWaveInDriver::BeginOpen(const WaveFormat& format, QObject* target, OpenReply reply) {
    const std::optional<pa_sample_spec> spec = SampleSpecOf(format);
    if (!spec) {
        reply(WAVERR_BADFORMAT, nullptr);
        return nullptr;
    }
    auto state = std::make_shared<OpeningState>();
    state->device = std::make_unique<PulseDevice>(target, *spec, sourceName_);
    state->reply = std::move(reply);
    QObject* const answerTo = target ? target : QCoreApplication::instance();
    const int started = state->device->Begin([weak = std::weak_ptr(state), answerTo](int result) {
        QMetaObject::invokeMethod(
            answerTo,
            [weak, result] {
                const std::shared_ptr<OpeningState> opening = weak.lock();
                if (!opening || !opening->reply)
                    return; // abandoned meanwhile
                const OpenReply answer = std::exchange(opening->reply, nullptr);
                std::unique_ptr<WaveInDevice> device = std::move(opening->device);
                if (result != 0)
                    device.reset(); // closed here, on this thread: never on its own
                answer(result, std::move(device));
            },
            Qt::QueuedConnection);
    });
    if (started != 0) {
        std::exchange(state->reply, nullptr)(started, nullptr);
        return nullptr;
    }
    return std::make_unique<PulseOpening>(std::move(state));
}

void PulseWaveInDriver::ListSourcesLater(QObject* context,
                                         std::function<void(std::vector<SoundSource>)> listed) {
    listing_.setMaxThreadCount(1);
    listing_.start([this, guard = QPointer<QObject>(context), listed = std::move(listed)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, listed, sources = ListSources()] {
                if (guard)
                    listed(sources);
            },
            Qt::QueuedConnection);
    });
}

std::vector<SoundSource> PulseWaveInDriver::ListSources() {
    struct Listing {
        std::vector<SoundSource> sources;
        std::string defaultName;
        bool done = false;
    } listing;
    const std::unique_ptr<pa_mainloop, PlainMainloopDeleter> loop(pa_mainloop_new());
    if (!loop)
        return {};
    const ContextPtr context = NewContext(pa_mainloop_get_api(loop.get()));
    if (!context ||
        pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return {};
    pa_context_set_state_callback(
        context.get(),
        [](pa_context* c, void* data) {
            auto& list = *static_cast<Listing*>(data);
            const pa_context_state_t state = pa_context_get_state(c);
            if (state == PA_CONTEXT_READY) {
                // The default's name first: the server answers in the order asked.
                Forget(pa_context_get_server_info(
                    c,
                    [](pa_context*, const pa_server_info* info, void* d) {
                        if (info && info->default_source_name)
                            static_cast<Listing*>(d)->defaultName = info->default_source_name;
                    },
                    &list));
                Forget(pa_context_get_source_info_list(
                    c,
                    [](pa_context*, const pa_source_info* info, int eol, void* d) {
                        auto& l = *static_cast<Listing*>(d);
                        if (eol != 0) {
                            l.done = true;
                        } else if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
                            l.sources.push_back({info->name,
                                                 info->description ? info->description : info->name,
                                                 info->sample_spec.channels,
                                                 l.defaultName == info->name});
                        }
                    },
                    &list));
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                list.done = true;
            }
        },
        &listing);
    const timeval deadline = In(ListTimeout);
    while (!listing.done) {
        timeval now{};
        pa_gettimeofday(&now);
        if (pa_timeval_cmp(&now, &deadline) >= 0)
            return {};
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(pa_timeval_diff(&deadline, &now))) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            return {};
    }
    return std::move(listing.sources);
}
