// Plays a switch into a sound server's sink, so that the sink's monitor is a microphone
// paced by a clock, as real hardware is (a FIFO source passes each write on at once),
// and tells when each press "reached the microphone".
//   clocked_player <sink> [fragment ms]
// It plays 8-bit stereo silence at 11025 frames/s without end. A line on standard input
//   press <left byte> <right byte> <frames> <delay>
// makes the frames it writes after `delay` more frames of silence that level (a delay
// drawn over a block's length puts presses at every place of the sink's periods and of
// the program's blocks), and once the press comes back through the monitor prints
//   onset <ns> <ns>
// the monotonic time at which the monitor's clock reached its first loud frame, and the
// time that frame was delivered. The monitor's clock comes from a reference recording of
// the monitor, asking for the fragments the program asks for (20 ms unless told), so that
// the monitor is paced as it is for the program alone: a fragment is never delivered before the clock
// has reached its last frame, so the earliest of (arrival - frames so far / rate) over
// every fragment is the clock's start. A sound waits for its period at the monitor as it
// does at a real microphone; measuring from the clock keeps that wait in. The playback
// buffer is kept large and asks to be refilled no more often than a fragment, so that the
// sink's pace is set by the recordings, not by this player. The first line printed is
// "ready", once two seconds of the monitor have been heard; end of input ends it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint8_t Silence = 127;
constexpr int Threshold = 30;              // the program's: a peak above it is a press
constexpr pa_usec_t BufferTime = 200000;     // beyond a few fragments
constexpr pa_usec_t DefaultFragment = 20000;  // what the program asks for unless told
constexpr long long NsBeforeReady = 2000000000LL; // of the monitor heard: the clock settles

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Player {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* playback = nullptr;
    pa_stream* reference = nullptr;
    std::string sink;
    std::string monitor;
    pa_sample_spec spec{PA_SAMPLE_U8, 11025, 2};
    pa_usec_t fragment = DefaultFragment;
    bool ready = false;
    // The press being played.
    std::uint8_t left = Silence;
    std::uint8_t right = Silence;
    long framesBefore = 0;
    long framesLeft = 0;
    bool awaitingOnset = false;
    std::string input;
    // The reference recording: frames received, fragments, the clock's start (ns).
    long long framesHeard = 0;
    long fragments = 0;
    long long clockStart = 0;
};

void Fail(Player& player, const char* what) {
    std::fprintf(stderr, "clocked_player: %s: %s\n", what,
                 pa_strerror(pa_context_errno(player.context)));
    pa_mainloop_quit(player.loop, 1);
}

long long FramesNs(const Player& player, long long frames) {
    return frames * 1000000000LL / player.spec.rate;
}

void OnWrite(pa_stream* stream, std::size_t length, void* data) {
    auto& player = *static_cast<Player*>(data);
    std::vector<std::uint8_t> frames(length - length % 2);
    for (std::size_t i = 0; i < frames.size(); i += 2) {
        const bool loud = player.framesBefore == 0 && player.framesLeft > 0;
        frames[i] = loud ? player.left : Silence;
        frames[i + 1] = loud ? player.right : Silence;
        if (player.framesBefore > 0)
            --player.framesBefore;
        else if (loud)
            --player.framesLeft;
    }
    if (pa_stream_write(stream, frames.data(), frames.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
        Fail(player, "write");
}

void Heard(Player& player, const std::uint8_t* data, std::size_t length) {
    const long long arrived = MonotonicNs();
    const long long first = player.framesHeard;
    player.framesHeard += static_cast<long long>(length / 2);
    const long long start = arrived - FramesNs(player, player.framesHeard);
    if (player.fragments == 0 || start < player.clockStart)
        player.clockStart = start;
    ++player.fragments;
    if (!player.ready && FramesNs(player, player.framesHeard) >= NsBeforeReady) {
        player.ready = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    if (!player.awaitingOnset || !data)
        return;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        if (std::abs(data[i] - 127) > Threshold || std::abs(data[i + 1] - 127) > Threshold) {
            player.awaitingOnset = false;
            const long long frame = first + static_cast<long long>(i / 2);
            std::printf("onset %lld %lld\n", player.clockStart + FramesNs(player, frame), arrived);
            std::fflush(stdout);
            return;
        }
    }
}

void OnRead(pa_stream* stream, std::size_t, void* data) {
    auto& player = *static_cast<Player*>(data);
    const void* frames = nullptr;
    std::size_t length = 0;
    while (pa_stream_peek(stream, &frames, &length) == 0 && length > 0) {
        // A hole still takes its time at the clock.
        Heard(player, static_cast<const std::uint8_t*>(frames), length);
        pa_stream_drop(stream);
    }
}

void OnInput(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
    auto& player = *static_cast<Player*>(data);
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        pa_mainloop_quit(player.loop, 0);
        return;
    }
    player.input.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = player.input.find('\n')) != std::string::npos;) {
        const std::string line = player.input.substr(0, end);
        player.input.erase(0, end + 1);
        unsigned left = 0, right = 0;
        long frames = 0, delay = 0;
        if (std::sscanf(line.c_str(), "press %u %u %ld %ld", &left, &right, &frames, &delay) == 4) {
            player.left = static_cast<std::uint8_t>(left);
            player.right = static_cast<std::uint8_t>(right);
            player.framesBefore = delay;
            player.framesLeft = frames;
            player.awaitingOnset = true;
        } else {
            std::fprintf(stderr, "clocked_player: not understood: %s\n", line.c_str());
        }
    }
}

void OnStreamState(pa_stream* stream, void* data) {
    auto& player = *static_cast<Player*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        Fail(player, "stream");
}

pa_stream* NewStream(Player& player, const char* name) {
    pa_stream* stream = pa_stream_new(player.context, name, &player.spec, nullptr);
    if (stream)
        pa_stream_set_state_callback(stream, OnStreamState, &player);
    return stream;
}

void Connect(Player& player) {
    constexpr auto Default = static_cast<std::uint32_t>(-1);
    player.playback = NewStream(player, "clocked switch");
    player.reference = NewStream(player, "clocked switch reference");
    if (!player.playback || !player.reference)
        return Fail(player, "new stream");
    pa_stream_set_write_callback(player.playback, OnWrite, &player);
    pa_stream_set_read_callback(player.reference, OnRead, &player);

    pa_buffer_attr play{};
    play.maxlength = play.prebuf = play.fragsize = Default;
    play.tlength = static_cast<std::uint32_t>(
        pa_usec_to_bytes(BufferTime + 4 * player.fragment, &player.spec));
    play.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(player.fragment, &player.spec));
    pa_buffer_attr record{};
    record.maxlength = record.tlength = record.prebuf = record.minreq = Default;
    record.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(player.fragment, &player.spec));
    if (pa_stream_connect_playback(player.playback, player.sink.c_str(), &play,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0 ||
        pa_stream_connect_record(player.reference, player.monitor.c_str(), &record,
                                 PA_STREAM_ADJUST_LATENCY) < 0)
        Fail(player, "connect stream");
}

void OnContextState(pa_context* context, void* data) {
    auto& player = *static_cast<Player*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        Connect(player);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        Fail(player, "context");
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: clocked_player <sink> [fragment ms]\n");
        return 2;
    }
    Player player;
    player.sink = argv[1];
    if (argc == 3 && std::atoi(argv[2]) > 0)
        player.fragment = static_cast<pa_usec_t>(std::atoi(argv[2])) * PA_USEC_PER_MSEC;
    player.monitor = player.sink + ".monitor";
    player.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(player.loop);
    player.context = pa_context_new(api, "clocked_player");
    pa_context_set_state_callback(player.context, OnContextState, &player);
    api->io_new(api, STDIN_FILENO, PA_IO_EVENT_INPUT, OnInput, &player);
    int result = 1;
    if (pa_context_connect(player.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        Fail(player, "connect");
    else
        pa_mainloop_run(player.loop, &result);
    for (pa_stream* stream : {player.playback, player.reference})
        if (stream)
            pa_stream_unref(stream);
    pa_context_disconnect(player.context);
    pa_context_unref(player.context);
    pa_mainloop_free(player.loop);
    return result;
}
