/*
 * Records from a PulseAudio server into the blocks of ServerWaveInDevice, and lists the server's
 * sources. StartConnecting starts the loop and the open's deadline, then connects. Once the
 * context is ready, FindSource looks up a remembered source by name, or ConnectStream runs at once
 * when there is none. A ready stream reports its start, and OnRead passes its sound to Fill.
 * Failures go to the base class, whose retries come back through ConnectServer and RetrySource.
 * The context, stream and timers are shared between threads under the loop's lock.
 * ListPulseSources works apart from all this, on a short-lived loop of its own.
 */
#include "PulseWaveIn.h"

#include "CaptureLog.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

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
#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace {

// Server-side room for a few blocks only, so that sound from a frozen moment is dropped
// rather than acted on seconds later.
constexpr std::uint32_t BlocksBuffered = 4;
// The block length assumed before the first block is queued (about the program's 93 ms).
constexpr pa_usec_t AssumedBlockTime = 100 * PA_USEC_PER_MSEC;
// Bounds the whole listing: connecting, asking for the default's name and receiving the sources.
constexpr pa_usec_t ListTimeout = 1 * PA_USEC_PER_SEC;
constexpr const char* ApplicationName = "Quilmaro";
constexpr const char* ApplicationId = "io.github.quilmaro.Quilmaro";
constexpr const char* IconName = "quilmaro";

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
        // Disconnecting ends the recording on the server; the unref after it only gives up our own
        // reference. The stream must still be held for the disconnect, so the order matters.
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
    // The list is freed on return; the context keeps its own copy of the properties.
    const ProplistPtr props(pa_proplist_new());
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_NAME, ApplicationName);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ID, ApplicationId);
    pa_proplist_sets(props.get(), PA_PROP_APPLICATION_ICON_NAME, IconName);
    return ContextPtr(pa_context_new_with_proplist(api, ApplicationName, props.get()));
}

// Gives up our reference to a request without cancelling it: its callback, if it has one, still
// runs. Null is accepted because the library returns no operation when a request could not be
// made, so calls can be wrapped directly.
void Forget(pa_operation* operation) {
    if (operation)
        pa_operation_unref(operation);
}

// The text of the context's last error, or of an unknown error when there is no context. The
// context keeps only the latest code, so this is read before further calls are made on it.
const char* ServerError(pa_context* context) {
    return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN);
}

// The PulseAudio sample format of a wave format, if we can record it exactly.
std::optional<pa_sample_spec> SampleSpecOf(const WaveFormat& format) {
    if (!IsPlainPcm(format))
        return std::nullopt;
    pa_sample_spec spec{};
    // Eight-bit samples are unsigned and centred on 128, while 16-bit ones are signed and
    // little-endian. For example, 16 bits, one channel and 8000 Hz give S16LE frames of 2 bytes,
    // or 16000 bytes a second.
    spec.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.channels = static_cast<std::uint8_t>(format.nChannels);
    spec.rate = format.nSamplesPerSec;
    if (!pa_sample_spec_valid(&spec))
        return std::nullopt;
    return spec;
}

// Sorts PulseAudio's errors into the three an open can report. Codes not named here count as a
// device error: PA_ERR_NOENTITY, for a source that does not exist, gives WAVERR_NODEVICE.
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

// The wall-clock moment the given delay from now. The loop's timers and the listing's deadline
// take an absolute time, not a duration.
timeval In(pa_usec_t delay) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, delay);
    return when;
}

// One recording on a threaded main loop of its own. The base class decides when to open, retry and
// close, and calls the overrides here; the static callbacks carry the server's answers back to it.
// Self is passed as a raw pointer, so the loop must have stopped before the object goes.
class PulseDevice final : public ServerWaveInDevice {
public:
    PulseDevice(QObject* target, const pa_sample_spec& spec, std::string sourceName)
        : ServerWaveInDevice(target, spec.channels, spec.format == PA_SAMPLE_U8 ? 8 : 16,
                             spec.rate, std::move(sourceName)),
          spec_(spec) {
        if (spec.channels == 2)
            pa_channel_map_init_stereo(&map_);
        else
            pa_channel_map_init_mono(&map_);
    }
    // Closed here and not left to the base's destructor: by then the overrides of this class could
    // no longer be reached, and the loop, context and stream would already be destroyed.
    ~PulseDevice() override { Close(); }
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

private:
    // The open's deadline is a timer of the loop: the capture thread decides it.
    int StartConnecting() override {
        // Failures up to the loop's start are returned directly. From then on the result is 0 and
        // the outcome arrives through DecideOpen, even when the connection cannot be created.
        loop_.reset(pa_threaded_mainloop_new());
        if (!loop_)
            return WAVERR_NOSERVER;
        api_ = pa_threaded_mainloop_get_api(loop_.get());
        if (pa_threaded_mainloop_start(loop_.get()) < 0)
            return WAVERR_NOSERVER;
        // The loop's thread is running from here on, so the timer and the context may only be
        // touched under its lock.
        const LoopGuard lock(*this);
        const timeval deadline = In(ToUsec(OpenTimeout));
        // Armed before connecting, so that the one deadline covers the connection, the source
        // lookup and the stream's start.
        openTimer_ = api_->time_new(api_, &deadline, &PulseDevice::OnOpenTimeout, this);
        if (!ConnectServer())
            DecideOpen(WAVERR_NOSERVER);
        return 0;
    }

    bool LoopRunning() const override { return loop_ != nullptr; }
    void LockLoop() override { pa_threaded_mainloop_lock(loop_.get()); }
    void UnlockLoop() override { pa_threaded_mainloop_unlock(loop_.get()); }

    // Called with the lock held. The wait releases it while sleeping, which lets the loop's
    // callbacks run and decide the open, and takes it again before returning. The condition is
    // tested each time because a signal does not by itself say what changed.
    void WaitForDecision() override {
        while (!OpenDecided())
            pa_threaded_mainloop_wait(loop_.get());
    }

    // Must be called without the loop's lock and from another thread than the loop's: stopping
    // waits for that thread to end, which it could not do if it needed the lock or were the
    // caller.
    void StopLoop() override {
        pa_threaded_mainloop_stop(loop_.get());
        loop_.reset();
    }

    static pa_usec_t ToUsec(std::chrono::milliseconds time) {
        return static_cast<pa_usec_t>(time.count()) * PA_USEC_PER_MSEC;
    }

    // Clears the pointer through the reference, so a second call does nothing and ArmRetry can see
    // that no timer is pending.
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

    // Sizes the server's buffer in bytes. At 8000 Hz, 16-bit mono, with no block queued yet, 100
    // ms is 800 frames or 1600 bytes, so maxlength is 4 * 1600 = 6400. Twice the fragment is the
    // lower bound, so that short blocks cannot leave less room than two deliveries.
    pa_buffer_attr BufferAttributes() const {
        const auto fragment = static_cast<std::uint32_t>(FragmentFrames() * pa_frame_size(&spec_));
        const std::uint32_t queued = BlockLength();
        const std::uint32_t block =
            queued > 0 ? queued
                       : static_cast<std::uint32_t>(pa_usec_to_bytes(AssumedBlockTime, &spec_));
        pa_buffer_attr attr{};
        attr.maxlength = std::max(BlocksBuffered * block, 2 * fragment);
        attr.fragsize = fragment;
        // These three apply to playback only; the value -1 leaves them to the server.
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        return attr;
    }

    // The following run with the main loop's lock held, on either thread.

    void RunStream(bool on) override {
        if (!StreamReady())
            return;
        // Now that the block length is known, bound the server's buffer by it.
        if (on)
            FollowFragment();
        // Corking pauses the stream, so the argument is the reverse of on. The stream stays
        // connected while paused and keeps its source.
        Forget(pa_stream_cork(stream_.get(), on ? 0 : 1, nullptr, nullptr));
    }

    // Sends the current fragment and buffer sizes to a running stream without reconnecting it. A
    // stream that is not ready yet needs no call, as ConnectStream works out the same attributes
    // when it connects.
    void FollowFragment() override {
        if (!StreamReady())
            return;
        const pa_buffer_attr attr = BufferAttributes();
        qCDebug(lcCapture).noquote() << "asking for" << FragmentText();
        Forget(pa_stream_set_buffer_attr(stream_.get(), &attr, nullptr, nullptr));
    }

    void Disconnect() override {
        // Timers go first, so neither can fire for a connection being taken down, and the stream
        // goes before the context it belongs to.
        FreeTimer(retryTimer_);
        FreeTimer(openTimer_);
        stream_.reset();
        context_.reset();
    }

    void WakeOpener() override {
        // The deadline has served its purpose once the open is decided; left armed, it would fire
        // later on a device already open or failed.
        FreeTimer(openTimer_);
        // The 0 means the loop does not wait for the woken thread to acknowledge the signal.
        pa_threaded_mainloop_signal(loop_.get(), 0);
    }

    // At most one retry is pending: a request made while the timer is armed is dropped and the
    // earlier time stands. With 500 ms pending, asking for 2000 ms still retries after the 500.
    void ArmRetry(std::chrono::milliseconds delay) override {
        if (retryTimer_)
            return;
        const timeval when = In(ToUsec(delay));
        retryTimer_ = api_->time_new(api_, &when, &PulseDevice::OnRetry, this);
    }

    void DropStream() override { stream_.reset(); }

    QString SourceLabel() const override {
        // The default input has no name of its own until the server has said which it is.
        return SourceName().empty()
                   ? QStringLiteral("(the system's default input)")
                   : QStringLiteral("\"%1\"").arg(QString::fromStdString(SourceName()));
    }

    // Replaces whatever connection there was. False means only that no context could be created; a
    // connection that fails at once is handled by OnContextGone and still returns true, so the
    // caller must not report it a second time.
    bool ConnectServer() override {
        // The old stream belongs to the old context, which the next assignment disconnects.
        stream_.reset();
        context_ = NewContext(api_);
        if (!context_)
            return false;
        pa_context_set_state_callback(context_.get(), &PulseDevice::OnContextState, this);
        pa_context_set_subscribe_callback(context_.get(), &PulseDevice::OnServerEvent, this);
        qCDebug(lcCapture) << "connecting to the sound server";
        // Never spawn a server: no server is an error the user must see, not a wait.
        if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            OnContextGone();
        return true;
    }

    // Without a ready context there is nothing to do: OnContextState calls FindSource itself when
    // the connection is ready.
    void RetrySource() override {
        if (ContextReady())
            FindSource();
    }

    // Records from the remembered source if the server has it; otherwise waits for the
    // server to announce it.
    void FindSource() {
        if (SourceName().empty())
            return ConnectStream();
        // The answer comes later, in OnSourceLookup: a source leads to ConnectStream, an error to
        // WaitForSource.
        Forget(pa_context_get_source_info_by_name(context_.get(), SourceName().c_str(),
                                                  &PulseDevice::OnSourceLookup, this));
    }

    void ConnectStream() {
        const ProplistPtr props(pa_proplist_new());
        // An accessibility stream: never ducked, corked or routed as music would be.
        pa_proplist_sets(props.get(), PA_PROP_MEDIA_ROLE, "a11y");
        stream_.reset(pa_stream_new_with_proplist(context_.get(), "Quilmaro switches", &spec_,
                                                  &map_, props.get()));
        // Both ways of failing here, no stream created or a connection refused at once, end in
        // OnStreamGone just as a later failure reported by the server does.
        if (!stream_)
            return OnStreamGone(WaveErrorOf(pa_context_errno(context_.get())));
        pa_stream_set_state_callback(stream_.get(), &PulseDevice::OnStreamState, this);
        pa_stream_set_read_callback(stream_.get(), &PulseDevice::OnRead, this);
        const pa_buffer_attr attr = BufferAttributes();
        // Never follow the server to another source: it could be a live microphone.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // Until recording is wanted the stream connects paused, and RunStream uncorks it. A stream
        // reconnected in the middle of a recording starts running by itself.
        if (!Recording())
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
        // With no source chosen the server (or PULSE_SOURCE) picks it the first time;
        // afterwards it is the same one, by name.
        const char* source = SourceName().empty() ? nullptr : SourceName().c_str();
        qCDebug(lcCapture).noquote() << "recording from"
                                     << (source ? QString::fromUtf8(source) : QStringLiteral("the default source"))
                                     << "in" << FragmentText() << "at most" << attr.maxlength
                                     << "bytes held";
        if (pa_stream_connect_record(stream_.get(), source, &attr, flags) < 0)
            OnStreamGone(WaveErrorOf(pa_context_errno(context_.get())));
    }

    // Drops the stream along with its connection, then hands the error text to the base class. The
    // text is taken while the context still exists, since the context holds the error code.
    void OnContextGone() {
        stream_.reset();
        ServerGone(QStringLiteral("sound server connection lost: %1")
                       .arg(QString::fromUtf8(ServerError(context_.get()))));
    }

    // The base class hears of the failure first; when StreamGone returns false, nothing more is
    // done. Otherwise a named source is looked up, to tell one that has vanished from one that is
    // present but refused the stream.
    void OnStreamGone(int code) {
        if (!StreamGone(code, QString::fromUtf8(ServerError(context_.get()))))
            return;
        // The source gone is announced by the server when it comes back; a source still
        // there that refused us is tried again after a pause.
        if (ContextReady() && !SourceName().empty())
            Forget(pa_context_get_source_info_by_name(context_.get(), SourceName().c_str(),
                                                      &PulseDevice::OnSourceStillThere, this));
    }

    // Callbacks, on the capture thread with the lock held. Each checks that it still
    // belongs to the current context or stream: one replaced meanwhile says nothing.

    static void OnContextState(pa_context* context, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context != device.context_.get())
            return;
        // The states on the way to ready need no action and fall to the default.
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Sources coming and going are what bring a lost input back.
            Forget(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr));
            // Runs after every successful connection, so the first open and a reconnection take
            // the same path.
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

    // The event packs two fields into one number. A removed source is 0x21: the facility mask
    // leaves 1, a source, and the type mask leaves 0x20, a removal.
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
        } else if (kind == PA_SUBSCRIPTION_EVENT_NEW && device.IsLost() && !device.stream_) {
            // An event carries only an index, and a source that comes back may have a new one. The
            // lookup fetches the name, and OnSourceLookup compares it with the remembered one, so
            // another device plugged in meanwhile is ignored.
            Forget(pa_context_get_source_info_by_index(context, index,
                                                       &PulseDevice::OnSourceLookup, &device));
        }
    }

    // The remembered source, looked up by name or announced by index: record from it.
    static void OnSourceLookup(pa_context* context, const pa_source_info* info, int eol,
                               void* self) {
        // A device closed while the question was under way must not start a stream from the late
        // answer.
        auto& device = *static_cast<PulseDevice*>(self);
        if (context != device.context_.get() || device.Closed())
            return;
        // A successful lookup calls this twice: with the source, then with no info and a positive
        // eol, which does nothing. A negative eol means the lookup failed, for instance because no
        // source has that name. The test for an existing stream keeps two answers from opening
        // two.
        if (info) {
            if (info->name == device.SourceName() && !device.stream_)
                device.ConnectStream();
        } else if (eol < 0 && !device.stream_) {
            device.WaitForSource();
        }
    }

    // Only a source that exists leads to SourceRefused. One that is missing gives no info here,
    // and the server's announcement of a new source brings it back instead.
    static void OnSourceStillThere(pa_context* context, const pa_source_info* info, int,
                                   void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (context == device.context_.get() && info && !device.stream_)
            device.SourceRefused();
    }

    // The recording source's description and channel count, once the stream records.
    static void OnSourceDetails(pa_context* context, const pa_source_info* info, int,
                                void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        // The closing call of the lookup has no info and is ignored, as is an answer arriving
        // after the stream has ended.
        if (context != device.context_.get() || !info || !device.StreamReady())
            return;
        device.Describe(QString::fromUtf8(info->description ? info->description : info->name));
        device.Report(false, info->sample_spec.channels);
    }

    static void OnStreamState(pa_stream* stream, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        if (stream != device.stream_.get())
            return;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            // The server has now resolved the default source to a real device. Its name is
            // remembered, so that later connections ask for this source even if the default has
            // changed.
            if (const char* name = pa_stream_get_device_name(stream))
                device.RememberSource(name);
            device.StreamStarted();
            Forget(pa_context_get_source_info_by_index(device.context_.get(),
                                                       pa_stream_get_device_index(stream),
                                                       &PulseDevice::OnSourceDetails, &device));
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            // Read from the stream's own context, where the library records why the stream failed.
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
        // Takes everything waiting, not just one fragment. A length of 0 means the buffer is
        // empty, and then there is nothing to drop; each fragment with a length must be dropped,
        // holes included, or the next peek would return it again.
        while (pa_stream_peek(stream, &data, &length) == 0 && length > 0) {
            // No data with a length is a hole in the recording: nothing to copy.
            if (data)
                device.Fill(static_cast<const std::uint8_t*>(data), length);
            pa_stream_drop(stream);
        }
    }

    static void OnOpenTimeout(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        // Whether the server had answered by the deadline is passed on, which separates a silent
        // server from a source that did not start in time.
        device.GiveUpOpen(device.ContextReady());
    }

    static void OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        auto& device = *static_cast<PulseDevice*>(self);
        // The timer is freed before the retry, because ArmRetry ignores requests while the pointer
        // is set; a retry that fails could otherwise not arm the next one.
        device.FreeTimer(device.retryTimer_);
        device.Retry();
    }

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
};

// Returns null for a format that cannot be recorded exactly, before any contact with the server.
std::unique_ptr<ServerWaveInDevice> NewPulseDevice(const WaveFormat& format, QObject* target,
                                                   std::string source) {
    const std::optional<pa_sample_spec> spec = SampleSpecOf(format);
    return spec ? std::make_unique<PulseDevice>(target, *spec, std::move(source)) : nullptr;
}

// Blocks the calling thread while it turns a plain main loop by hand, so its callbacks run on that
// thread and need no lock. An error or the timeout gives an empty list.
std::vector<SoundSource> ListPulseSources() {
    // Declared before the loop and the context, and so destroyed after them: the callbacks hold a
    // pointer to it.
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
                        // Zero comes with a source; a positive value ends the list and a negative
                        // one reports an error. Either of the last two ends the waiting, and what
                        // was collected is kept.
                        if (eol != 0) {
                            l.done = true;
                        } else if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
                            // A source that monitors no sink has PA_INVALID_INDEX there, so this
                            // adds real inputs only. The last field marks the server's default.
                            l.sources.push_back({info->name,
                                                 info->description ? info->description : info->name,
                                                 info->sample_spec.channels,
                                                 l.defaultName == info->name});
                        }
                    },
                    &list));
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                // A failed or ended connection stops the wait at once instead of using up the full
                // second.
                list.done = true;
            }
        },
        &listing);
    const timeval deadline = In(ListTimeout);
    while (!listing.done) {
        timeval now{};
        pa_gettimeofday(&now);
        // A partial list is discarded at the deadline: the caller gets the whole answer or none.
        if (pa_timeval_cmp(&now, &deadline) >= 0)
            return {};
        // The poll may sleep only for the time left, in microseconds: 300 ms into the second that
        // is 700000. It never exceeds 1000000, so it fits an int.
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(pa_timeval_diff(&deadline, &now))) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            return {};
    }
    // The move is written out because a member of a local object is not moved on return by itself.
    return std::move(listing.sources);
}

} // namespace

// Gives the shared driver this server's listing and device factory. No waiting is needed for an
// open, as the loop's callbacks and the timer set in StartConnecting decide it.
PulseWaveInDriver::PulseWaveInDriver()
    : ServerWaveInDriver(&ListPulseSources, &NewPulseDevice, OpenWaiting::Never) {}
