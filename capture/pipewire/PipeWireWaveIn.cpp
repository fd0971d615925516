#include "PipeWireWaveIn.h"

#include "CaptureLog.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/json.h>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::int64_t Msec = SPA_NSEC_PER_MSEC;
constexpr std::int64_t ProbeTimeout = 1000 * Msec;
constexpr const char* ApplicationName = "Quilmaro";
constexpr const char* ApplicationId = "io.github.quilmaro.Quilmaro";
constexpr const char* IconName = "quilmaro";
constexpr int TurnsToSettle = 50;

void InitPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

struct ThreadLoopDeleter {
    void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct ContextDeleter {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
using ThreadLoopPtr = std::unique_ptr<pw_thread_loop, ThreadLoopDeleter>;
using ContextPtr = std::unique_ptr<pw_context, ContextDeleter>;

class LoopLock {
public:
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* loop_;
};

// A proxy and the hook of its listener, released together (the hook first).
void Release(pw_proxy*& proxy, spa_hook& listener) {
    if (!proxy)
        return;
    spa_hook_remove(&listener);
    pw_proxy_destroy(proxy);
    proxy = nullptr;
}

// The program's format as the graph names it.
struct AudioFormat {
    spa_audio_format sample;
    std::uint32_t rate;
    std::uint32_t channels;
    std::int32_t bits;
};

std::optional<AudioFormat> AudioFormatOf(const WaveFormat& format) {
    if (!IsPlainPcm(format) || format.nSamplesPerSec == 0 || format.nSamplesPerSec > 384000)
        return std::nullopt;
    return AudioFormat{.sample = format.wBitsPerSample == 8 ? SPA_AUDIO_FORMAT_U8
                                                            : SPA_AUDIO_FORMAT_S16_LE,
                       .rate = format.nSamplesPerSec,
                       .channels = format.nChannels,
                       .bits = format.wBitsPerSample};
}

bool IsSourceClass(const char* mediaClass) {
    return mediaClass && (std::strcmp(mediaClass, "Audio/Source") == 0 ||
                          std::strcmp(mediaClass, "Audio/Source/Virtual") == 0);
}

bool IsSinkClass(const char* mediaClass) {
    return mediaClass && std::strcmp(mediaClass, "Audio/Sink") == 0;
}

// A sink's monitor has the name the PulseAudio layer gives it, so that a source saved
// there (a sink's monitor named in the options file) is the same one here.
constexpr std::string_view MonitorSuffix = ".monitor";

// The node name in a default-node metadata value: { "name": "fifo_mic" }.
std::string NameInJson(const char* value) {
    if (!value)
        return {};
    spa_json outer{};
    spa_json object{};
    spa_json_init(&outer, value, std::strlen(value));
    if (spa_json_enter_object(&outer, &object) <= 0)
        return {};
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            char name[512];
            return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
        }
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0)
            break;
    }
    return {};
}

// What the graph holds that a capture device cares about: the audio sources and which one
// is the default, kept up to date from the registry. All calls with the loop's lock held;
// the observer is called on the loop's thread.
class Graph {
public:
    struct Source {
        Graph* graph = nullptr;
        std::uint32_t id = 0;
        std::string name; // a sink's monitor: the sink's name and ".monitor"
        std::string description;
        int channels = 0;
        bool monitor = false;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };

    class Observer {
    public:
        // The first full view of the graph after a connection.
        virtual void Synced() = 0;
        virtual void SourceAdded(const Source& source) = 0;
        virtual void SourceRemoved(std::uint32_t id) = 0;
        // Its description or channel count became known.
        virtual void SourceChanged(const Source& source) = 0;
        // The connection to the server is lost.
        virtual void Gone() = 0;

    protected:
        ~Observer() = default;
    };

    Graph(pw_loop* loop, Observer& observer) : observer_(observer) {
        // The real-time client configuration, as the server's own recording client uses:
        // where the system allows it, the data thread runs at real-time priority, so that
        // waking the server's real-time thread at each turn does not also take the
        // processor from it (a second switch each turn).
        pw_properties* props =
            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
                              ApplicationName, PW_KEY_APP_ID, ApplicationId,
                              PW_KEY_APP_ICON_NAME, IconName, nullptr);
        context_.reset(pw_context_new(loop, props, 0));
    }
    ~Graph() { Disconnect(); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // False when no server answers the socket.
    bool Connect() {
        Disconnect();
        if (!context_)
            return false;
        core_ = pw_context_connect(context_.get(), nullptr, 0);
        if (!core_)
            return false;
        pw_core_add_listener(core_, &coreListener_, &CoreEvents, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry_, &registryListener_, &RegistryEvents, this);
        syncStep_ = 1;
        syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
        return true;
    }

    void Disconnect() {
        for (auto& [id, source] : sources_)
            Release(source->proxy, source->listener);
        sources_.clear();
        Release(metadata_, metadataListener_);
        auto* registry = reinterpret_cast<pw_proxy*>(registry_);
        Release(registry, registryListener_);
        registry_ = nullptr;
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        defaultSource_.clear();
        syncStep_ = 0;
    }

    pw_core* Core() const { return core_; }
    bool Synced() const { return core_ && syncStep_ == Done; }
    const std::string& DefaultSource() const { return defaultSource_; }

    const Source* SourceNamed(const std::string& name) const {
        for (const auto& [id, source] : sources_)
            if (source->name == name)
                return source.get();
        return nullptr;
    }
    const Source* SourceWithId(std::uint32_t id) const {
        const auto found = sources_.find(id);
        return found == sources_.end() ? nullptr : found->second.get();
    }

    std::vector<SoundSource> Sources() const {
        std::vector<SoundSource> list;
        for (const auto& [id, source] : sources_)
            if (!source->monitor)
                list.push_back({source->name, source->description, source->channels,
                                source->name == defaultSource_});
        return list;
    }

private:
    static constexpr int Done = 3;

    // The first sync ends the registry's list; the second, the details of what the first
    // one bound (the sources' properties, the default).
    static void OnDone(void* data, std::uint32_t id, int seq) {
        auto& graph = *static_cast<Graph*>(data);
        if (id != PW_ID_CORE || seq != graph.syncSeq_ || graph.syncStep_ >= Done)
            return;
        if (++graph.syncStep_ < Done) {
            graph.syncSeq_ = pw_core_sync(graph.core_, PW_ID_CORE, graph.syncSeq_);
            return;
        }
        graph.observer_.Synced();
    }

    static void OnError(void* data, std::uint32_t id, int, int res, const char* message) {
        auto& graph = *static_cast<Graph*>(data);
        qCDebug(lcCapture) << "PipeWire error on object" << id << ":" << message;
        if (id == PW_ID_CORE && res == -EPIPE)
            graph.observer_.Gone();
    }

    static void OnGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type,
                         std::uint32_t, const spa_dict* props) {
        auto& graph = *static_cast<Graph*>(data);
        if (!props)
            return;
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 &&
            (IsSourceClass(mediaClass) || IsSinkClass(mediaClass))) {
            const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
            if (!name)
                return;
            auto source = std::make_unique<Source>();
            source->graph = &graph;
            source->id = id;
            source->monitor = IsSinkClass(mediaClass);
            source->name = source->monitor ? name + std::string(MonitorSuffix) : name;
            const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
            source->description = description ? description : name;
            // Bound for its properties: the channel count is not among the global's.
            source->proxy = static_cast<pw_proxy*>(
                pw_registry_bind(graph.registry_, id, type, PW_VERSION_NODE, 0));
            if (source->proxy)
                pw_proxy_add_object_listener(source->proxy, &source->listener, &NodeEvents,
                                             source.get());
            const Source& added = *source;
            graph.sources_[id] = std::move(source);
            graph.observer_.SourceAdded(added);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !graph.metadata_) {
            const char* name = spa_dict_lookup(props, PW_KEY_METADATA_NAME);
            if (!name || std::strcmp(name, "default") != 0)
                return;
            graph.metadata_ = static_cast<pw_proxy*>(
                pw_registry_bind(graph.registry_, id, type, PW_VERSION_METADATA, 0));
            if (graph.metadata_)
                pw_proxy_add_object_listener(graph.metadata_, &graph.metadataListener_,
                                             &MetadataEvents, &graph);
        }
    }

    static void OnGlobalRemove(void* data, std::uint32_t id) {
        auto& graph = *static_cast<Graph*>(data);
        const auto found = graph.sources_.find(id);
        if (found == graph.sources_.end())
            return;
        Release(found->second->proxy, found->second->listener);
        graph.sources_.erase(found);
        graph.observer_.SourceRemoved(id);
    }

    static void OnNodeInfo(void* data, const pw_node_info* info) {
        auto& source = *static_cast<Source*>(data);
        if (!info || !(info->change_mask & PW_NODE_CHANGE_MASK_PROPS) || !info->props)
            return;
        if (const char* channels = spa_dict_lookup(info->props, PW_KEY_AUDIO_CHANNELS))
            source.channels = std::atoi(channels);
        if (const char* description = spa_dict_lookup(info->props, PW_KEY_NODE_DESCRIPTION))
            source.description =
                source.monitor ? "Monitor of " + std::string(description) : description;
        source.graph->observer_.SourceChanged(source);
    }

    static int OnMetadata(void* data, std::uint32_t subject, const char* key, const char*,
                          const char* value) {
        auto& graph = *static_cast<Graph*>(data);
        if (subject == PW_ID_CORE && (!key || std::strcmp(key, "default.audio.source") == 0))
            graph.defaultSource_ = NameInJson(value);
        return 0;
    }

    static constexpr pw_core_events CoreEvents = {.version = PW_VERSION_CORE_EVENTS,
                                                  .info = nullptr,
                                                  .done = &OnDone,
                                                  .ping = nullptr,
                                                  .error = &OnError,
                                                  .remove_id = nullptr,
                                                  .bound_id = nullptr,
                                                  .add_mem = nullptr,
                                                  .remove_mem = nullptr};
    static constexpr pw_registry_events RegistryEvents = {.version = PW_VERSION_REGISTRY_EVENTS,
                                                          .global = &OnGlobal,
                                                          .global_remove = &OnGlobalRemove};
    static constexpr pw_node_events NodeEvents = {
        .version = PW_VERSION_NODE_EVENTS, .info = &OnNodeInfo, .param = nullptr};
    static constexpr pw_metadata_events MetadataEvents = {.version = PW_VERSION_METADATA_EVENTS,
                                                          .property = &OnMetadata};

    Observer& observer_;
    ContextPtr context_;
    pw_core* core_ = nullptr;
    spa_hook coreListener_{};
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    pw_proxy* metadata_ = nullptr;
    spa_hook metadataListener_{};
    std::map<std::uint32_t, std::unique_ptr<Source>> sources_;
    std::string defaultSource_;
    int syncStep_ = 0;
    int syncSeq_ = 0;
};

// A thread loop and the graph seen from it; the loop's thread is stopped before the graph
// is let go of.
class Connection {
public:
    bool Start(Graph::Observer& observer) {
        InitPipeWire();
        loop_.reset(pw_thread_loop_new("quilmaro-capture", nullptr));
        if (!loop_)
            return false;
        graph_ = std::make_unique<Graph>(Loop(), observer);
        return pw_thread_loop_start(loop_.get()) >= 0;
    }

    // With the lock released; the graph goes with the connection.
    void Stop() {
        if (!loop_)
            return;
        {
            LoopLock lock(loop_.get());
            graph_->Disconnect();
        }
        pw_thread_loop_stop(loop_.get());
        graph_.reset();
        loop_.reset();
    }

    ~Connection() { Stop(); }

    pw_thread_loop* ThreadLoop() const { return loop_.get(); }
    pw_loop* Loop() const { return pw_thread_loop_get_loop(loop_.get()); }
    Graph& Sources() const { return *graph_; }
    explicit operator bool() const { return loop_ != nullptr; }

    // Waits (lock held) until `done` holds or `timeout` has passed; false on the timeout.
    template <typename Condition> bool WaitFor(Condition done, std::int64_t timeout) {
        timespec deadline{};
        pw_thread_loop_get_time(loop_.get(), &deadline, timeout);
        while (!done())
            if (pw_thread_loop_timed_wait_full(loop_.get(), &deadline) < 0)
                return done();
        return true;
    }
    void Wake() { pw_thread_loop_signal(loop_.get(), false); }

private:
    ThreadLoopPtr loop_;
    std::unique_ptr<Graph> graph_;
};

// A look at the graph: its sources, or whether a server answers at all.
class Probe final : private Graph::Observer {
public:
    bool Run() {
        if (!connection_.Start(*this))
            return false;
        LoopLock lock(connection_.ThreadLoop());
        return connection_.Sources().Connect() &&
               connection_.WaitFor([this] { return synced_ || gone_; }, ProbeTimeout) && synced_;
    }
    std::vector<SoundSource> Sources() {
        LoopLock lock(connection_.ThreadLoop());
        return connection_.Sources().Sources();
    }

private:
    void Synced() override {
        synced_ = true;
        connection_.Wake();
    }
    void Gone() override {
        gone_ = true;
        connection_.Wake();
    }
    void SourceAdded(const Graph::Source&) override {}
    void SourceRemoved(std::uint32_t) override {}
    void SourceChanged(const Graph::Source&) override {}

    Connection connection_;
    bool synced_ = false;
    bool gone_ = false;
};

std::vector<SoundSource> ListGraphSources() {
    Probe probe;
    if (!probe.Run())
        return {};
    return probe.Sources();
}

timespec After(std::int64_t nanoseconds) {
    // Zero would disarm the timer.
    nanoseconds = std::max<std::int64_t>(nanoseconds, 1);
    return {static_cast<time_t>(nanoseconds / SPA_NSEC_PER_SEC),
            static_cast<long>(nanoseconds % SPA_NSEC_PER_SEC)};
}

class PipeWireDevice final : public ServerWaveInDevice, private Graph::Observer {
public:
    PipeWireDevice(QObject* target, const AudioFormat& format, std::string sourceName)
        : ServerWaveInDevice(target, static_cast<std::int32_t>(format.channels), format.bits,
                             format.rate, std::move(sourceName)),
          format_(format), chosen_(!SourceName().empty()) {}
    ~PipeWireDevice() override { Close(); }
    PipeWireDevice(const PipeWireDevice&) = delete;
    PipeWireDevice& operator=(const PipeWireDevice&) = delete;

private:
    int StartConnecting() override {
        if (!connection_.Start(*this))
            return WAVERR_NOSERVER;
        const LoopGuard lock(*this);
        dropTimer_ = pw_loop_add_timer(connection_.Loop(), &PipeWireDevice::OnDropTimer, this);
        retryTimer_ = pw_loop_add_timer(connection_.Loop(), &PipeWireDevice::OnRetryTimer, this);
        if (!dropTimer_ || !retryTimer_)
            return WAVERR_NOSERVER;
        qCDebug(lcCapture) << "connecting to PipeWire";
        // Never start a server: no server is an error the user must see, not a wait.
        if (!connection_.Sources().Connect())
            return WAVERR_NOSERVER;
        return 0;
    }

    bool LoopRunning() const override { return static_cast<bool>(connection_); }
    void LockLoop() override { pw_thread_loop_lock(connection_.ThreadLoop()); }
    void UnlockLoop() override { pw_thread_loop_unlock(connection_.ThreadLoop()); }

    // The loop keeps no deadline for the open: the waiting thread gives up on its own.
    void WaitForDecision() override {
        const auto timeout = std::chrono::nanoseconds(OpenTimeout).count();
        if (!connection_.WaitFor([this] { return OpenDecided(); }, timeout))
            GiveUpOpen(connection_.Sources().Synced());
    }

    void StopLoop() override { connection_.Stop(); }

    // The following run with the loop's lock held, on either thread.

    void RunStream(bool on) override {
        if (!stream_)
            return;
        // Now that the block length is known.
        if (on)
            FollowFragment();
        pw_stream_set_active(stream_, on);
    }

    // The stream's latency in the program's own frames: the graph turns it into its quantum
    // at its own rate, the smallest any of its nodes asks for, within the server's bounds.
    std::string Latency() const {
        return std::to_string(FragmentFrames()) + "/" + std::to_string(format_.rate);
    }

    void FollowFragment() override {
        if (!stream_)
            return;
        const std::string latency = Latency();
        const spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.c_str());
        const spa_dict dict = SPA_DICT_INIT(&item, 1);
        qCDebug(lcCapture).noquote() << "asking for" << FragmentText();
        pw_stream_update_properties(stream_, &dict);
        turns_ = 0;
    }

    void Disconnect() override {
        for (spa_source** timer : {&dropTimer_, &retryTimer_}) {
            if (*timer)
                pw_loop_destroy_source(connection_.Loop(), *timer);
            *timer = nullptr;
        }
        // No turn of the graph runs once the stream is gone.
        DestroyStream();
    }

    void WakeOpener() override { connection_.Wake(); }

    void Arm(spa_source* timer, std::int64_t delay) {
        if (Closed() || !timer)
            return;
        timespec value = After(delay);
        pw_loop_update_timer(connection_.Loop(), timer, &value, nullptr, false);
    }

    void ArmRetry(std::chrono::milliseconds delay) override {
        Arm(retryTimer_, std::chrono::nanoseconds(delay).count());
    }

    // The stream itself goes on the loop's next turn, never from inside one of its own
    // callbacks.
    void DropStream() override {
        if (stream_)
            Arm(dropTimer_, 0);
    }

    QString SourceLabel() const override { return QString::fromStdString(SourceName()); }

    bool ConnectServer() override {
        DestroyStream();
        if (!connection_.Sources().Connect())
            return false;
        qCDebug(lcCapture) << "connected to PipeWire again";
        return true;
    }

    void RetrySource() override {
        if (IsLost() && connection_.Sources().Synced()) {
            DestroyStream();
            FindSource();
        }
    }

    // Its listener goes with it: pw_stream_destroy takes the stream off the data thread
    // first, which may be in the middle of a turn. What it says on the way is not heard.
    void DestroyStream() {
        if (!stream_)
            return;
        destroying_ = true;
        pw_stream_destroy(stream_);
        destroying_ = false;
        stream_ = nullptr;
        streamListener_ = {};
        streamReady_ = false;
    }

    // Records from the remembered source if the graph has it; otherwise waits for it.
    void FindSource() {
        if (stream_ || Closed())
            return;
        const Graph::Source* source = connection_.Sources().SourceNamed(SourceName());
        if (!source) {
            if (OpenDecided())
                return;
            if (!chosen_)
                return DecideOpen(WAVERR_NODEVICE);
            return WaitForSource();
        }
        ConnectStream(*source);
    }

    void ConnectStream(const Graph::Source& source) {
        sourceId_ = source.id;
        Describe(QString::fromStdString(source.description));
        // An accessibility capture stream, never ducked or routed as music would be; it
        // never follows the server to another source, which could be a live microphone.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Accessibility", PW_KEY_APP_NAME, ApplicationName, PW_KEY_APP_ID, ApplicationId,
            PW_KEY_APP_ICON_NAME, IconName, PW_KEY_NODE_NAME, "quilmaro",
            PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
        const std::string_view name = SourceName();
        if (source.monitor) {
            const std::string sink(name.substr(0, name.size() - MonitorSuffix.size()));
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, sink.c_str());
            pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        } else {
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, SourceName().c_str());
        }
        pw_properties_set(props, PW_KEY_NODE_LATENCY, Latency().c_str());
        stream_ = pw_stream_new(connection_.Sources().Core(), "Quilmaro switches", props);
        if (!stream_)
            return OnStreamGone("the stream could not be made");
        pw_stream_add_listener(stream_, &streamListener_, &StreamEvents, this);

        // The program's own format: the graph converts rate and sample format to it.
        spa_audio_info_raw info{};
        info.format = format_.sample;
        info.rate = format_.rate;
        info.channels = format_.channels;
        if (format_.channels == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        }
        std::uint8_t buffer[512];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, buffer, sizeof buffer);
        const spa_pod* params[] = {
            spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        auto flags = static_cast<pw_stream_flags>(
            PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        if (!Recording())
            flags = static_cast<pw_stream_flags>(flags | PW_STREAM_FLAG_INACTIVE);
        qCDebug(lcCapture).noquote() << "recording from" << QString::fromStdString(SourceName())
                                     << "node" << source.id << "in" << FragmentText();
        if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0)
            OnStreamGone("the stream could not connect");
    }

    void OnStreamReady() {
        StreamStarted();
        const Graph::Source* source = connection_.Sources().SourceWithId(sourceId_);
        Report(false, source ? source->channels : 0);
    }

    void OnStreamGone(const char* why) {
        // The source gone comes back through the registry, the server gone through a new
        // connection; a source still there that refused us is tried again after a pause.
        if (StreamGone(WAVERR_NODEVICE, QString::fromUtf8(why)) && !Reconnecting() &&
            connection_.Sources().SourceNamed(SourceName()))
            SourceRefused();
    }

    // Graph events, on the capture thread.

    void Synced() override {
        if (Closed())
            return;
        if (SourceName().empty())
            RememberSource(connection_.Sources().DefaultSource());
        if (SourceName().empty())
            return DecideOpen(WAVERR_NODEVICE);
        FindSource();
    }

    void SourceAdded(const Graph::Source& source) override {
        if (!connection_.Sources().Synced() || !OpenDecided() || !IsLost() ||
            source.name != SourceName())
            return;
        DestroyStream();
        ConnectStream(source);
    }

    void SourceRemoved(std::uint32_t id) override {
        if (stream_ && id == sourceId_)
            Lost();
    }

    void SourceChanged(const Graph::Source& source) override {
        if (streamReady_ && source.id == sourceId_ && !IsLost()) {
            Describe(QString::fromStdString(source.description));
            Report(false, source.channels);
        }
    }

    void Gone() override { ServerGone(QStringLiteral("PipeWire connection lost")); }

    // Stream and timer callbacks, on the capture thread.

    static void OnStreamState(void* data, pw_stream_state, pw_stream_state state,
                              const char* error) {
        auto& device = *static_cast<PipeWireDevice*>(data);
        if (device.Closed() || device.destroying_)
            return;
        switch (state) {
        case PW_STREAM_STATE_PAUSED:
        case PW_STREAM_STATE_STREAMING:
            if (!device.streamReady_) {
                device.streamReady_ = true;
                device.OnStreamReady();
            }
            break;
        case PW_STREAM_STATE_ERROR:
        case PW_STREAM_STATE_UNCONNECTED:
            device.OnStreamGone(error ? error : "the stream was disconnected");
            break;
        default:
            break;
        }
    }

    // On the graph's data thread, at each turn (so that a turn wakes one thread of the
    // program, not two): it touches only the stream and, under their own lock, the blocks.
    // The stream is set before it is connected and cleared after it is destroyed, both
    // while no turn can run.
    static void OnProcess(void* data) {
        auto& device = *static_cast<PipeWireDevice*>(data);
        // The graph's thread takes the name of whichever thread made the connection (the
        // driver's pool): named once, so that it can be told apart.
        if (!std::exchange(device.dataThreadNamed_, true))
            pthread_setname_np(pthread_self(), "quilmaro-data");
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(device.stream_)) {
            const spa_data& part = buffer->buffer->datas[0];
            if (part.data && part.chunk) {
                const std::uint32_t offset = std::min(part.chunk->offset, part.maxsize);
                const std::uint32_t size = std::min(part.chunk->size, part.maxsize - offset);
                // What the graph's quantum gives the program at each turn, once the
                // resampler has settled (its first turns are short by its delay).
                if (device.Fill(static_cast<const std::uint8_t*>(part.data) + offset, size) &&
                    device.turns_.load(std::memory_order_relaxed) < TurnsToSettle &&
                    device.turns_.fetch_add(1, std::memory_order_relaxed) + 1 == TurnsToSettle)
                    qCDebug(lcCapture) << "a graph turn:" << size << "bytes";
            }
            pw_stream_queue_buffer(device.stream_, buffer);
        }
    }

    static void OnDropTimer(void* data, std::uint64_t) {
        auto& device = *static_cast<PipeWireDevice*>(data);
        if (device.IsLost())
            device.DestroyStream();
    }

    static void OnRetryTimer(void* data, std::uint64_t) {
        static_cast<PipeWireDevice*>(data)->Retry();
    }

    static constexpr pw_stream_events StreamEvents = {.version = PW_VERSION_STREAM_EVENTS,
                                                      .destroy = nullptr,
                                                      .state_changed = &OnStreamState,
                                                      .control_info = nullptr,
                                                      .io_changed = nullptr,
                                                      .param_changed = nullptr,
                                                      .add_buffer = nullptr,
                                                      .remove_buffer = nullptr,
                                                      .process = &OnProcess,
                                                      .drained = nullptr,
                                                      .command = nullptr,
                                                      .trigger_done = nullptr};

    const AudioFormat format_;
    // Declared first among what the loop's thread touches, so destroyed last of it.
    Connection connection_;

    // Guarded by the loop's lock.
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_{};
    bool streamReady_ = false;
    bool destroying_ = false;
    spa_source* dropTimer_ = nullptr;
    spa_source* retryTimer_ = nullptr;
    const bool chosen_;
    std::uint32_t sourceId_ = SPA_ID_INVALID;

    // Graph turns since the fragment last changed, until it has settled: the data thread's,
    // set back by the loop's thread.
    std::atomic<int> turns_ = 0;
    bool dataThreadNamed_ = false; // the data thread's own
};

std::unique_ptr<ServerWaveInDevice> NewPipeWireDevice(const WaveFormat& format, QObject* target,
                                                      std::string source) {
    const std::optional<AudioFormat> audio = AudioFormatOf(format);
    return audio ? std::make_unique<PipeWireDevice>(target, *audio, std::move(source)) : nullptr;
}

} // namespace

PipeWireWaveInDriver::PipeWireWaveInDriver()
    : ServerWaveInDriver(&ListGraphSources, &NewPipeWireDevice, OpenWaiting::OnOwnThread) {}

bool PipeWireWaveInDriver::ServerAnswers() {
    Probe probe;
    return probe.Run();
}
