// The sound input on real sound servers whose microphone is a FIFO, by three paths: a
// PulseAudio daemon, a PipeWire session through its PulseAudio layer, and the same session
// through PipeWire's own API. Each test starts its own server (tests/servers/pulse.sh,
// pipewire.sh) and writes sound into the FIFO in real time.
// Where the servers differ the tests hold them to what must be true on both: PipeWire
// resamples through its 48 kHz graph (samples near, not equal, to what was written) and its
// pipe source plays silence whenever nothing has been written in time.
#include "PipeWireWaveIn.h"
#include "PulseWaveIn.h"
#include "SoundInput.h"
#include "SoundInputProbe.h"
#include "UnitDades.h"
#include "UnitDadesReset.h"
#include "UnitEntradaDeSo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace E = UnitEntradaDeSo;
namespace D = UnitDades;
using namespace std::chrono_literals;

namespace {

constexpr int Rate = 11025;
constexpr int Frames = 1024;

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// What a shell command printed, or nothing when it failed.
std::optional<std::string> Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe))
        out += chunk.data();
    if (pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

// A private server in its own directory, stopped by process id when the test ends.
// `kind` names its script: "pulse" or "pipewire".
class SoundServer {
public:
    SoundServer(std::string kind, std::string dir) : kind_(std::move(kind)), dir_(std::move(dir)) {}
    ~SoundServer() { Stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Start() { return Script("start") == 0; }
    void Stop() { Script("stop"); }
    const std::string& Dir() const { return dir_; }
    // The process a client speaks to: the PulseAudio daemon, PipeWire's PulseAudio layer,
    // or PipeWire itself (`native`).
    pid_t Pid(bool native) const {
        pid_t pid = 0;
        const char* name = kind_ == "pulse" ? "/pulse.pid"
                           : native         ? "/pipewire.pid"
                                            : "/pipewire-pulse.pid";
        std::ifstream(dir_ + name) >> pid;
        return pid;
    }
    std::string Server() const { return "unix:" + dir_ + "/native"; }
    // Where PipeWire's own socket is.
    std::string RuntimeDir() const { return dir_ + "/run"; }
    std::string Fifo() const { return dir_ + "/mic.fifo"; }

    // Runs pactl against this daemon; returns what it printed, nothing on failure.
    std::optional<std::string> Pactl(const std::string& arguments) const {
        return Output("env PULSE_SERVER=" + Quoted(Server()) + " PULSE_COOKIE=" +
                      Quoted(dir_ + "/cookie") + " pactl " + arguments + " 2>/dev/null");
    }
    std::string LogTail() const {
        return Output("tail -n 20 " + Quoted(dir_ + "/pa.log")).value_or("");
    }

private:
    int Script(const std::string& command) {
        const std::string script =
            EnvOr("QUILMARO_TEST_SERVERS", QUILMARO_TEST_SERVERS_DIR) + "/" + kind_ + ".sh";
        return std::system((Quoted(script) + " " + command + " " + Quoted(dir_)).c_str());
    }

    std::string kind_;
    std::string dir_;
};

// Which servers this machine can run: the test command says (a PipeWire desktop has no
// PulseAudio daemon to spare); both by default.
bool ServerAvailable(const std::string& kind) {
    const std::string list = " " + EnvOr("QUILMARO_TEST_SOUND_SERVERS", "pulse pipewire") + " ";
    return list.find(" " + kind + " ") != std::string::npos;
}

// One stereo 8-bit frame for each frame time since the writer started.
using Pattern = std::function<std::array<std::uint8_t, 2>(std::uint64_t frame)>;

// Left climbs from 20 to 100 and back down, one step a frame; right is 120 less it. A
// triangle survives resampling nearly unchanged, never comes near silence, and a block's
// samples tell whether it was assembled from one run of frames; consecutive blocks,
// whether they came in order.
constexpr int PatternLow = 20;
constexpr int PatternHigh = 100;
std::array<std::uint8_t, 2> Triangle(std::uint64_t frame) {
    const auto phase = static_cast<int>(frame % (2 * (PatternHigh - PatternLow)));
    const int left = PatternLow + std::min(phase, 2 * (PatternHigh - PatternLow) - phase);
    return {static_cast<std::uint8_t>(127 + left),
            static_cast<std::uint8_t>(127 + PatternLow + PatternHigh - left)};
}
// Silence on the left but for a burst of 2000 frames in every 5000; a steady 5 on the right.
std::array<std::uint8_t, 2> Bursts(std::uint64_t frame) {
    const bool burst = frame % 5000 >= 1000 && frame % 5000 < 3000;
    return {static_cast<std::uint8_t>(burst ? 127 + 60 : 127), 127 + 5};
}
constexpr std::int32_t OtherSourceLeft = 250 - 127; // far above the triangle
std::array<std::uint8_t, 2> OtherSource(std::uint64_t) {
    return {250, 10};
}

// Writes the pattern into a FIFO at 11025 frames a second from its own thread, as a
// microphone would, but only while `listening` holds: PipeWire's pipe source reads only
// while someone records, and sound written meanwhile would come late ever after. Writes
// are non-blocking, whole frames and at most PIPE_BUF bytes, so what the source does not
// take is dropped whole, never split. The writer keeps a little ahead of the clock, a
// jitter margin for a busy machine (the pipe source pads every late moment with silence).
// The FIFO is opened again whenever its reader goes away; frames due meanwhile are lost,
// as sound is.
class FifoWriter {
public:
    FifoWriter(std::string path, Pattern pattern, const std::atomic<bool>& listening)
        : path_(std::move(path)), pattern_(std::move(pattern)), listening_(listening),
          thread_([this] { Run(); }) {}
    ~FifoWriter() {
        stop_ = true;
        thread_.join();
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    // Written this far ahead of the clock: PipeWire's pipe source plays silence whenever
    // the writer falls behind, which a busy machine (tests run side by side) can make it
    // do for tens of milliseconds. PulseAudio's passes each write on at once, and nothing
    // here is timed by when the sound arrives.
    static constexpr std::uint64_t Lead = Rate / 4; // 250 ms

    void Run() {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t written = 0;
        int fd = -1;
        std::vector<std::uint8_t> chunk;
        while (!stop_) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto now = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * Rate /
                1000000);
            if (!listening_) {
                written = now; // nobody hears this moment: it passes unwritten
            } else {
                while (written < now + Lead) {
                    if (fd < 0)
                        fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        break; // no reader yet: these frames are written when it comes
                    const std::uint64_t count = std::min<std::uint64_t>(now + Lead - written, 2000);
                    chunk.clear();
                    for (std::uint64_t f = written; f < written + count; ++f) {
                        const auto frame = pattern_(f);
                        chunk.insert(chunk.end(), frame.begin(), frame.end());
                    }
                    if (::write(fd, chunk.data(), chunk.size()) < 0 && errno != EAGAIN) {
                        ::close(fd); // the reader went away: try the path again
                        fd = -1;
                        continue;
                    }
                    written += count; // taken, or dropped whole when the FIFO was full
                }
                written = std::max(written, now);
            }
            std::this_thread::sleep_for(10ms);
        }
        if (fd >= 0)
            ::close(fd);
    }

    std::string path_;
    Pattern pattern_;
    const std::atomic<bool>& listening_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Stands in for the main window: decodes each block as the block handler does.
class Recorder final : public QObject {
public:
    explicit Recorder(SoundInput& capture) : capture_(capture) {}
    struct Block {
        std::int32_t leftPeak, rightPeak;
        std::vector<std::int32_t> left, right;
    };
    // Running peaks (fast response), each with the index of the block it was filling.
    struct Report {
        std::size_t block;
        std::int32_t left, right;
    };
    struct State {
        bool lost;
        int channels;
        std::string description;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<Block> blocks;
    std::vector<Report> reports;
    std::vector<State> states;
    int events = 0;
    int offUiThread = 0;
    // What the FIFO writers go by: the input is heard (opened and not lost).
    std::atomic<bool> listening{false};

    bool event(QEvent* e) override {
        if (e->type() == RunningPeaksEventType) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offUiThread;
            const auto& peaks = static_cast<const RunningPeaksEvent&>(*e);
            if (!capture_.CaptureStopping())
                reports.push_back({blocks.size(), peaks.left, peaks.right});
            return true;
        }
        if (e->type() == WIM_SOURCE_STATE) {
            const auto& state = static_cast<const SourceStateEvent&>(*e);
            states.push_back({state.lost, state.channels, state.description.toStdString(),
                              std::chrono::steady_clock::now()});
            listening = !state.lost;
            return true;
        }
        if (e->type() != MM_WIM_DATA)
            return QObject::event(e);
        ++events;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offUiThread;
        if (capture_.CaptureStopping())
            return true;
        Block block{};
        const E::ChannelPeaks peaks = capture_.ReadChannelPeaks();
        block.leftPeak = peaks.left;
        block.rightPeak = peaks.right;
        block.left.assign(D::LeftSamples.begin(), D::LeftSamples.begin() + D::FramesPerBlock);
        block.right.assign(D::RightSamples.begin(), D::RightSamples.begin() + D::FramesPerBlock);
        blocks.push_back(std::move(block));
        return true;
    }

private:
    SoundInput& capture_;
};

bool InPattern(std::int32_t left, std::int32_t right, int tolerance) {
    return left >= PatternLow - tolerance && left <= PatternHigh + tolerance &&
           std::abs(left + right - PatternLow - PatternHigh) <= tolerance;
}

bool NearSilence(std::int32_t left, std::int32_t right) {
    return std::abs(left) <= 6 && std::abs(right) <= 6;
}

// Checks that a block is one unbroken run of the triangle, within `tolerance` of the
// samples written (0: bit-exact). Where `gapsAllowed`, stretches of silence may interrupt
// it, with the resampler's slopes into and out of them (at the block's ends these may
// belong to a silence in the next or last block); the frames on either side of a gap need
// not follow each other.
::testing::AssertionResult IsTriangleRun(const Recorder::Block& block, int tolerance,
                                         bool gapsAllowed = false) {
    const std::size_t frames = block.left.size();
    if (frames != static_cast<std::size_t>(Frames))
        return ::testing::AssertionFailure() << frames << " frames";
    for (std::size_t i = 0; i < frames;) {
        if (InPattern(block.left[i], block.right[i], tolerance)) {
            if (i > 0 && InPattern(block.left[i - 1], block.right[i - 1], tolerance) &&
                std::abs(block.left[i] - block.left[i - 1]) > 1 + tolerance)
                return ::testing::AssertionFailure() << "break in the run at frame " << i;
            ++i;
            continue;
        }
        std::size_t end = i;
        bool quiet = false;
        while (end < frames && !InPattern(block.left[end], block.right[end], tolerance)) {
            quiet = quiet || NearSilence(block.left[end], block.right[end]);
            ++end;
        }
        if (!gapsAllowed || (!quiet && i > 0 && end < frames))
            return ::testing::AssertionFailure()
                   << "frame " << i << " is (" << block.left[i] << ", " << block.right[i] << ")";
        i = end;
    }
    return ::testing::AssertionSuccess();
}

// Whether some frame of the block is not the triangle's (silence, or a slope into it).
bool HasGap(const Recorder::Block& block, int tolerance) {
    for (std::size_t i = 0; i < block.left.size(); ++i)
        if (!InPattern(block.left[i], block.right[i], tolerance))
            return true;
    return false;
}

bool FromOtherSource(const Recorder::Block& block) {
    return std::any_of(block.left.begin(), block.left.end(),
                       [](std::int32_t left) { return left > OtherSourceLeft - 8; });
}

// A way to the sound: the server the test starts, and whether the program speaks
// PipeWire's own API to it rather than the PulseAudio protocol.
struct Path {
    std::string server;
    bool native;
    std::string name;
};

// Test names and failures show the path by its name.
void PrintTo(const Path& path, std::ostream* out) {
    *out << path.name;
}

class PulseCapture : public ::testing::TestWithParam<Path> {
protected:
    static void SetUpTestSuite() {
        // A FIFO whose reader went away must give an error, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void SetUp() override {
        if (!ServerAvailable(GetParam().server))
            GTEST_SKIP() << GetParam().server << " is not among QUILMARO_TEST_SOUND_SERVERS";
        std::string pattern = EnvOr("QUILMARO_TEST_TMP", "/tmp") + "/capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        server_ = std::make_unique<SoundServer>(GetParam().server, pattern);
        ASSERT_TRUE(server_->Start()) << server_->LogTail();
        setenv("PULSE_SERVER", server_->Server().c_str(), 1);
        setenv("PULSE_COOKIE", (server_->Dir() + "/cookie").c_str(), 1);
        unsetenv("PULSE_SOURCE");
        unsetenv("PIPEWIRE_REMOTE");
        setenv("PIPEWIRE_RUNTIME_DIR", server_->RuntimeDir().c_str(), 1);
        if (GetParam().native)
            driver_ = std::make_unique<PipeWireWaveInDriver>();
        else
            driver_ = std::make_unique<PulseWaveInDriver>();

        ResetUnitDades();
        E::SetWaveInDriver(driver_.get());
        capture_.AllocateSoundBuffers();
        D::BufferBaseLength = 1024;
        D::BitsPerSample = 8;
        D::SampleRate = 11025;
    }

    void TearDown() override {
        capture_.StopSoundInput();
        QCoreApplication::sendPostedEvents();
        E::SetWaveInDriver(nullptr);
        server_.reset();
    }

    bool OnPipeWire() const { return GetParam().server == "pipewire"; }
    bool Native() const { return GetParam().native; }

    // Points the client at a server that is not there.
    void NoServer() const {
        setenv("PULSE_SERVER", ("unix:" + server_->Dir() + "/no-such-socket").c_str(), 1);
        setenv("PIPEWIRE_RUNTIME_DIR", (server_->Dir() + "/no-such-folder").c_str(), 1);
    }
    // How far a sample may be from what was written: PipeWire resamples (its slopes out of
    // a gap ring by up to 5 steps); a block out of order or out of step is much farther off.
    int Tolerance() const { return OnPipeWire() ? 6 : 0; }

    // Starts opening the input; `answered` is set when the driver answers, and a failure
    // is counted.
    void BeginOpen(std::optional<std::int32_t>& answered) {
        capture_.OpenSoundInput(&recorder_, [this, &answered](std::int32_t result) {
            answered = result;
            failedOpens_ += result != 0;
        });
    }
    // Opens the input and waits for the driver's answer; the writers start with it. Only
    // the answer is dispatched meanwhile: what the device says with it comes after.
    std::int32_t Open() {
        std::optional<std::int32_t> result;
        BeginOpen(result);
        QElapsedTimer clock;
        clock.start();
        while (!result && clock.elapsed() < 20000) {
            // A driver may look at the answer on the application object first.
            QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            QCoreApplication::sendPostedEvents(&recorder_, QEvent::MetaCall);
            std::this_thread::sleep_for(10ms);
        }
        if (!result)
            return -1;
        if (*result == 0)
            recorder_.listening = true;
        return *result;
    }

    // Dispatches events until the condition holds or the time is up.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > limit.count())
                return false;
            E::WaitProcessingMessages(20);
        }
        return true;
    }

    bool WaitForBlocks(std::size_t count, std::chrono::milliseconds limit = 20s) {
        return WaitFor([&] { return recorder_.blocks.size() >= count; }, limit);
    }

    // How long a loss or a return may take to be told here: generous, for a loaded machine
    // (the time it takes is a figure, not a test).
    static constexpr std::chrono::milliseconds ToldWithin{10000};

    // Waits for the input to be told lost (or back); returns how long that took from now,
    // or nothing when it was not told within `limit`.
    std::optional<std::chrono::milliseconds> TimeUntilTold(bool lost,
                                                           std::chrono::milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t seen = recorder_.states.size();
        const auto told = [&] {
            for (std::size_t i = seen; i < recorder_.states.size(); ++i)
                if (recorder_.states[i].lost == lost)
                    return true;
            return false;
        };
        if (!WaitFor(told, limit))
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    void Dispatch(std::chrono::milliseconds time) {
        E::WaitProcessingMessages(static_cast<std::int32_t>(time.count()));
    }

    // The index of the module that provides the named source, or empty.
    std::string ModuleOf(const std::string& sourceName) const {
        const std::string modules = server_->Pactl("list short modules").value_or("");
        const std::string key = "source_name=" + sourceName;
        std::size_t line = 0;
        while (line < modules.size()) {
            const std::size_t end = std::min(modules.find('\n', line), modules.size());
            const std::string text = modules.substr(line, end - line);
            if (text.find(key + " ") != std::string::npos || text.ends_with(key))
                return text.substr(0, text.find('\t'));
            line = end + 1;
        }
        return {};
    }

    std::optional<std::string> LoadPipeSource(const std::string& name, const std::string& fifo,
                                              int channels = 2, int rate = Rate) const {
        // The module does not replace a stale path.
        std::remove(fifo.c_str());
        return server_->Pactl("load-module module-pipe-source source_name=" + name +
                              " file=" + Quoted(fifo) + " format=u8 rate=" + std::to_string(rate) +
                              " channels=" + std::to_string(channels));
    }

    bool UnloadSource(const std::string& name) const {
        const std::string module = ModuleOf(name);
        return !module.empty() && server_->Pactl("unload-module " + module) &&
               ModuleOf(name).empty();
    }

    // Blocks from `first` on are runs of the triangle, none broken; PipeWire may pad them
    // with silence, but most come whole.
    // Every block from `first` on is a run of the triangle. PipeWire's graph drops sound
    // now and then on a busy machine (a late cycle), so there a few blocks may break; a
    // fault of the program's (blocks filled out of order, a fragment copied wrong) breaks
    // most of them (with few blocks to judge, one may break).
    void ExpectRunsFrom(std::size_t first) {
        std::vector<std::string> broken;
        for (std::size_t b = first; b < recorder_.blocks.size(); ++b) {
            if (const auto run = IsTriangleRun(recorder_.blocks[b], Tolerance(), OnPipeWire());
                !run)
                broken.push_back("block " + std::to_string(b) + ": " + run.message());
        }
        const std::size_t count = recorder_.blocks.size() - first;
        std::string said;
        for (const std::string& line : broken)
            said += line + "\n";
        if (OnPipeWire())
            EXPECT_LE(broken.size(), std::max<std::size_t>(1, count / 4))
                << broken.size() << " of " << count << "\n" << said;
        else
            EXPECT_TRUE(broken.empty()) << said;
    }

    void ExpectTriangleRuns(std::size_t first) {
        ExpectRunsFrom(first);
        std::size_t whole = 0;
        for (std::size_t b = first; b < recorder_.blocks.size(); ++b)
            whole += HasGap(recorder_.blocks[b], Tolerance()) ? 0 : 1;
        EXPECT_GE(2 * whole, recorder_.blocks.size() - first)
            << whole << " of " << recorder_.blocks.size() - first << " blocks whole";
    }

    std::unique_ptr<WaveInDriver> driver_;
    SoundInput capture_;
    Recorder recorder_{capture_};
    int failedOpens_ = 0;
    std::unique_ptr<SoundServer> server_;
};

TEST_P(PulseCapture, PatternComesBackInOrderAsSamplesAndPeaksOnTheUiThread) {
    FifoWriter writer(server_->Fifo(), Triangle, recorder_.listening);
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(WaitForBlocks(14)) << recorder_.blocks.size() << " blocks\n" << server_->LogTail();
    capture_.StopSoundInput();
    Dispatch(200ms);

    EXPECT_EQ(recorder_.offUiThread, 0);
    EXPECT_EQ(failedOpens_, 0);
    // PipeWire's source plays silence until the first written frames reach it.
    std::size_t first = 0;
    if (OnPipeWire()) {
        while (first < recorder_.blocks.size() && HasGap(recorder_.blocks[first], Tolerance()))
            ++first;
        ASSERT_LT(first + 8, recorder_.blocks.size()) << "the pattern came late";
    }
    ExpectTriangleRuns(first);
    std::size_t continued = 0;
    for (std::size_t b = first; b < recorder_.blocks.size(); ++b) {
        const Recorder::Block& block = recorder_.blocks[b];
        if (!HasGap(block, Tolerance())) {
            // A run of 1024 frames covers the whole period.
            EXPECT_NEAR(block.leftPeak, PatternHigh, Tolerance()) << "block " << b;
            EXPECT_NEAR(block.rightPeak, PatternHigh, Tolerance()) << "block " << b;
        }
        if (b > first &&
            std::abs(block.left.front() - recorder_.blocks[b - 1].left.back()) <= 1 + Tolerance())
            ++continued;
    }
    // Blocks filled or decoded out of order would seldom continue one another; a busy
    // machine may drop sound between some blocks, but not between most.
    EXPECT_GE(2 * continued, recorder_.blocks.size() - first - 1)
        << continued << " of " << recorder_.blocks.size() - first - 1
        << " blocks continue the last";
    // A two-channel source gives no reason to warn.
    ASSERT_FALSE(recorder_.states.empty());
    EXPECT_EQ(recorder_.states.front().channels, 2);
    EXPECT_FALSE(recorder_.states.front().lost);
}

// Told only above a level: quieter peaks decide nothing, and would wake the window at every
// block for nothing.
TEST_P(PulseCapture, RunningPeaksComeBeforeTheirBlockAndMeanWhatItsPeaksMean) {
    constexpr std::int32_t Above = 30;
    capture_.SetRunningPeakReports(true, Above);
    FifoWriter writer(server_->Fifo(), Bursts, recorder_.listening);
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(WaitForBlocks(16)) << recorder_.blocks.size() << " blocks\n" << server_->LogTail();
    capture_.StopSoundInput();
    Dispatch(200ms);

    EXPECT_EQ(recorder_.offUiThread, 0);
    std::size_t burstBlocksReportedWhole = 0;
    for (std::size_t i = 0; i < recorder_.reports.size(); ++i) {
        const Recorder::Report& report = recorder_.reports[i];
        SCOPED_TRACE("report " + std::to_string(i) + " of block " + std::to_string(report.block));
        if (report.block == recorder_.blocks.size())
            break; // of the block the stop cut short
        const Recorder::Block& block = recorder_.blocks[report.block];
        EXPECT_LE(report.left, block.leftPeak);
        EXPECT_LE(report.right, block.rightPeak);
        EXPECT_GT(std::max(report.left, report.right), Above);
        if (i > 0 && recorder_.reports[i - 1].block == report.block) {
            const Recorder::Report& before = recorder_.reports[i - 1];
            EXPECT_TRUE(report.left > before.left || report.right > before.right)
                << "a report that raised nothing";
        }
        if (report.left == 60 && report.right == 5 && block.left.front() == 60)
            ++burstBlocksReportedWhole;
    }
    // A block that begins inside a burst is loud from its first fragment on, and its
    // running peaks say so before the block is full.
    EXPECT_GE(burstBlocksReportedWhole, 1u);
}

TEST_P(PulseCapture, NamesItselfToTheServerAndListsItsSources) {
    ASSERT_EQ(Open(), 0);
    Dispatch(300ms);
    const std::string outputs = server_->Pactl("list source-outputs").value_or("");
    for (const char* property :
         {"application.name = \"Quilmaro\"", "application.id = \"io.github.quilmaro.Quilmaro\"",
          "application.icon_name = \"quilmaro\"", "media.role = \"a11y\""})
        EXPECT_NE(outputs.find(property), std::string::npos) << property << " in\n" << outputs;
    // PipeWire's own stream says what it captures for; its role reads back as "a11y" above.
    if (Native()) {
        for (const char* property : {"media.category = \"Capture\"", "media.type = \"Audio\"",
                                     "node.dont-reconnect = \"true\""})
            EXPECT_NE(outputs.find(property), std::string::npos) << property << " in\n" << outputs;
    }

    const std::vector<SoundSource> sources = driver_->ListSources();
    ASSERT_EQ(sources.size(), 1u) << "monitors are no inputs";
    EXPECT_EQ(sources[0].name, "fifo_mic");
    EXPECT_FALSE(sources[0].description.empty());
    EXPECT_EQ(sources[0].channels, 2);

    NoServer();
    EXPECT_TRUE(driver_->ListSources().empty());
}

// The same listing without waiting: the answer comes later, on this thread, and a listing
// whose asker is gone says nothing.
TEST_P(PulseCapture, ListsItsSourcesWithoutWaiting) {
    std::optional<std::vector<SoundSource>> listed;
    auto asker = std::make_unique<QObject>();
    driver_->ListSourcesLater(
        asker.get(), [&listed](std::vector<SoundSource> sources) { listed = std::move(sources); });
    EXPECT_FALSE(listed.has_value()) << "answered before returning";
    ASSERT_TRUE(WaitFor([&] { return listed.has_value(); }, 10s));
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "fifo_mic");

    bool told = false;
    driver_->ListSourcesLater(asker.get(), [&told](std::vector<SoundSource>) { told = true; });
    asker.reset();
    Dispatch(1500ms);
    EXPECT_FALSE(told);
}

TEST_P(PulseCapture, StopAndReleaseReturnPromptlyWhileTheSourceIsSilent) {
    ASSERT_EQ(Open(), 0);
    Dispatch(500ms);
    // PulseAudio's pipe source stalls while nothing is written; PipeWire's plays silence.
    for (const Recorder::Block& block : recorder_.blocks)
        EXPECT_EQ(std::make_pair(block.leftPeak, block.rightPeak), std::make_pair(1, 1));
    if (!OnPipeWire()) {
        EXPECT_EQ(recorder_.events, 0) << "a stalled source gave blocks";
    }
    const int before = recorder_.events;

    QElapsedTimer clock;
    clock.start();
    capture_.StopSoundInput();
    EXPECT_LT(clock.elapsed(), 5000) << "Stop waited on the silent source";
    EXPECT_FALSE(capture_.IsOpen());

    Dispatch(300ms);
    // A block may have finished just before the stop on PipeWire.
    EXPECT_GE(recorder_.events - before, 2) << "the reset returns both blocks, each with its event";
    if (!OnPipeWire()) {
        EXPECT_EQ(recorder_.events - before, 2);
    }
    EXPECT_EQ(recorder_.blocks.size(), static_cast<std::size_t>(before))
        << "returned blocks must be absorbed";

    clock.restart();
    capture_.ReleaseSoundInput();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(SoundInputProbe::Allocated(capture_));
}

// Every event is dispatched as it comes here: what the failing device says must not reach
// the window ahead of the answer, or the window would take it for the state of an input
// still being opened (a lost input outliving the failed open).
TEST_P(PulseCapture, OpenFailsQuicklyWithoutAServerAndSaysNothingBeforeItsAnswer) {
    NoServer();
    QElapsedTimer clock;
    clock.start();
    std::optional<std::int32_t> result;
    int answers = 0;
    std::size_t statesBeforeAnswer = 0;
    capture_.OpenSoundInput(&recorder_, [&](std::int32_t answer) {
        result = answer;
        ++answers;
        statesBeforeAnswer = recorder_.states.size();
    });

    ASSERT_TRUE(WaitFor([&] { return result.has_value(); }, 20s));

    EXPECT_EQ(*result, WAVERR_NOSERVER);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(statesBeforeAnswer, 0u);
    EXPECT_FALSE(capture_.IsOpen());
}

TEST_P(PulseCapture, AServerOutageIsToldAndListeningResumesOnItsReturn) {
    FifoWriter writer(server_->Fifo(), Triangle, recorder_.listening);
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(WaitForBlocks(3)) << server_->LogTail();

    server_->Stop();
    const auto lostAfter = TimeUntilTold(true, ToldWithin);
    EXPECT_TRUE(lostAfter) << "the loss was not told";
    Dispatch(1500ms); // reconnection attempts fail meanwhile
    EXPECT_TRUE(capture_.IsOpen()) << "the device must stay open through the outage";
    EXPECT_FALSE(capture_.CaptureStopping());
    const std::size_t beforeRestart = recorder_.blocks.size();
    ASSERT_TRUE(server_->Start()) << server_->LogTail();
    const auto backAfter = TimeUntilTold(false, ToldWithin);
    EXPECT_TRUE(backAfter) << "the return was not told";

    // PipeWire's fresh session takes a few blocks to settle: its FIFO source plays silence
    // until the writer's sound arrives and then matches its rate to the writer's.
    const std::size_t settled = beforeRestart + (OnPipeWire() ? 3 : 0);
    EXPECT_TRUE(WaitForBlocks(settled + 4, 15s))
        << "no blocks after the server came back: " << recorder_.blocks.size() - beforeRestart;
    ExpectRunsFrom(settled);
    EXPECT_EQ(failedOpens_, 0);
}

TEST_P(PulseCapture, StopDuringAnOutageReturnsPromptlyWithBothBlocks) {
    ASSERT_EQ(Open(), 0);
    server_->Stop();
    Dispatch(1500ms); // reconnection attempts are under way
    ASSERT_TRUE(capture_.IsOpen());
    const int before = recorder_.events;

    QElapsedTimer clock;
    clock.start();
    capture_.StopSoundInput();
    EXPECT_LT(clock.elapsed(), 5000) << "Stop waited on the missing server";

    Dispatch(300ms);
    EXPECT_EQ(recorder_.events - before, 2);
}

TEST_P(PulseCapture, StaysOnItsSourceWhenItGoesSaysSoAndResumesWhenItReturns) {
    FifoWriter writer(server_->Fifo(), Triangle, recorder_.listening);
    const std::string otherFifo = server_->Dir() + "/other.fifo";
    const std::atomic<bool> always{true};
    FifoWriter otherWriter(otherFifo, OtherSource, always);
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(WaitForBlocks(3)) << server_->LogTail();

    ASSERT_TRUE(LoadPipeSource("other_mic", otherFifo)) << server_->LogTail();
    ASSERT_TRUE(server_->Pactl("set-default-source other_mic"));
    ASSERT_TRUE(UnloadSource("fifo_mic"));
    EXPECT_TRUE(TimeUntilTold(true, ToldWithin)) << "the loss was not told";

    Dispatch(3000ms); // the other source plays all along
    EXPECT_TRUE(capture_.IsOpen());
    const std::size_t whileAway = recorder_.blocks.size();
    for (std::size_t b = 0; b < whileAway; ++b)
        ASSERT_FALSE(FromOtherSource(recorder_.blocks[b]))
            << "block " << b << " came from the other source";

    ASSERT_TRUE(LoadPipeSource("fifo_mic", server_->Fifo())) << server_->LogTail();
    EXPECT_TRUE(TimeUntilTold(false, ToldWithin)) << "the return was not told";
    EXPECT_TRUE(WaitForBlocks(whileAway + 7, 15s))
        << "no blocks after the source came back: " << recorder_.blocks.size() - whileAway;
    // PipeWire settles for a few blocks after a source returns, as after a restart.
    const std::size_t settled = whileAway + (OnPipeWire() ? 4 : 0);
    for (std::size_t b = whileAway; b < recorder_.blocks.size(); ++b)
        EXPECT_FALSE(FromOtherSource(recorder_.blocks[b])) << "block " << b;
    ExpectRunsFrom(settled);
}

TEST_P(PulseCapture, AChosenSourceThatIsAbsentIsWaitedForAsLost) {
    const std::string laterFifo = server_->Dir() + "/later.fifo";
    FifoWriter writer(laterFifo, Triangle, recorder_.listening);
    driver_->ChooseSource("later_mic");
    ASSERT_EQ(Open(), 0) << "an absent chosen source is no open error";
    recorder_.listening = false;
    EXPECT_TRUE(TimeUntilTold(true, ToldWithin));
    EXPECT_EQ(failedOpens_, 0);

    ASSERT_TRUE(LoadPipeSource("later_mic", laterFifo)) << server_->LogTail();
    EXPECT_TRUE(TimeUntilTold(false, ToldWithin)) << "the source's arrival was not taken up";
    // PipeWire settles for a few blocks after a source arrives, as after a restart.
    const std::size_t settled = recorder_.blocks.size() + (OnPipeWire() ? 3 : 1);
    ASSERT_TRUE(WaitForBlocks(settled + 3, 15s)) << server_->LogTail();
    ExpectRunsFrom(settled);
}

TEST_P(PulseCapture, AOneChannelSourceIsToldAndItsSoundHeardOnTheLeft) {
    const std::string monoFifo = server_->Dir() + "/mono.fifo";
    // Twice the rate, so that the writer's two bytes a frame are two of its frames.
    ASSERT_TRUE(LoadPipeSource("mono_mic", monoFifo, 1, 2 * Rate)) << server_->LogTail();
    ASSERT_TRUE(server_->Pactl("set-default-source mono_mic"));
    FifoWriter writer(
        monoFifo,
        [](std::uint64_t frame) {
            return std::array<std::uint8_t, 2>{Triangle(2 * frame)[0], Triangle(2 * frame + 1)[0]};
        },
        recorder_.listening);
    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(WaitForBlocks(4)) << server_->LogTail();

    ASSERT_FALSE(recorder_.states.empty());
    EXPECT_EQ(recorder_.states.back().channels, 1);
    EXPECT_FALSE(recorder_.states.back().lost);
    const Recorder::Block& last = recorder_.blocks.back();
    // Both servers resample here, and the triangle climbs two steps a frame.
    EXPECT_NEAR(last.leftPeak, PatternHigh, 5) << "the left channel hears the source";
}

// A server that accepts the connection and then answers nothing (stopped, or hung):
// the open gives up in about three seconds and says so, rather than hang the program.
TEST_P(PulseCapture, OpenGivesUpOnAFrozenServer) {
    const pid_t daemon = server_->Pid(Native());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    const std::int32_t result = Open();
    const qint64 took = clock.elapsed();
    ::kill(daemon, SIGCONT);

    EXPECT_NE(result, 0);
    EXPECT_GE(took, 2500);
    EXPECT_LT(took, 6000);
    EXPECT_EQ(failedOpens_, 1);
    EXPECT_FALSE(capture_.IsOpen());
}

// The same frozen server: the open waits on it without holding up the user-interface
// thread, whose timers keep firing until the driver gives up and answers.
TEST_P(PulseCapture, AnOpenWaitingOnAFrozenServerLeavesTheEventLoopRunning) {
    const pid_t daemon = server_->Pid(Native());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    std::optional<std::int32_t> result;
    BeginOpen(result);
    const bool answeredAtOnce = result.has_value();
    const bool answered = WaitFor([&] { return result.has_value(); }, 20s);
    ::kill(daemon, SIGCONT);

    EXPECT_FALSE(answeredAtOnce) << "the open waited for the server";
    ASSERT_TRUE(answered);
    EXPECT_NE(*result, 0);
    // About 60 at its period over the three seconds the open waits; a blocked thread none.
    EXPECT_GE(ticks, 20);
    EXPECT_EQ(failedOpens_, 1);
    EXPECT_FALSE(capture_.IsOpen());
}

// Stop while the open waits on the server: the open is dropped at once and its answer
// never comes; the next open, with the server back, records.
TEST_P(PulseCapture, AStopWhileTheOpenWaitsDropsItsAnswer) {
    FifoWriter writer(server_->Fifo(), Triangle, recorder_.listening);
    const pid_t daemon = server_->Pid(Native());
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    std::optional<std::int32_t> abandoned;
    BeginOpen(abandoned);
    Dispatch(300ms);
    capture_.StopSoundInput();
    ::kill(daemon, SIGCONT);
    Dispatch(4s); // past the time the abandoned open would have answered

    EXPECT_FALSE(abandoned.has_value());
    EXPECT_FALSE(capture_.IsOpen());
    D::BufferBaseLength = 1024;
    ASSERT_EQ(Open(), 0) << server_->LogTail();
    EXPECT_TRUE(WaitForBlocks(3)) << server_->LogTail();
}

// The fragments asked of the server follow what the sound is for: a third of a block while
// only whole blocks are judged, 20 ms with the running peaks reported (each may decide a
// press), told again at once when fast response is turned on or off while recording. The
// pipe source hides this (it passes each write on at once), so this records a null sink's
// monitor, whose latency follows what its recorders ask for: PulseAudio says the latency
// asked of the monitor, PipeWire the latency each stream asks of the graph, in frames.
TEST_P(PulseCapture, TheFragmentsAskedForFollowWhatTheSoundIsFor) {
    // PipeWire's own API knows the monitor by the name the PulseAudio layer gives it.
    setenv("PULSE_SOURCE", "null_out.monitor", 1);
    if (Native())
        driver_->ChooseSource("null_out.monitor");
    const auto asked = [this]() -> std::optional<long> { // in frames at 11025 a second
        if (OnPipeWire()) {
            const std::string outputs = server_->Pactl("list source-outputs").value_or("");
            const std::size_t at = outputs.find("node.latency = \"");
            if (at == std::string::npos)
                return std::nullopt;
            return std::atol(outputs.c_str() + at + 16);
        }
        const std::string sources = server_->Pactl("list sources").value_or("");
        const std::size_t monitor = sources.find("Name: null_out.monitor");
        const std::size_t at = sources.find("configured ", monitor);
        if (monitor == std::string::npos || at == std::string::npos)
            return std::nullopt;
        return std::lround(std::atof(sources.c_str() + at + 11) * 11025.0 / 1e6);
    };
    const auto asksFor = [&](long frames) {
        std::optional<long> now;
        // Within a frame: PulseAudio keeps the latency in whole microseconds.
        const bool asks =
            WaitFor([&] { return (now = asked()) && std::abs(*now - frames) <= 1; }, ToldWithin);
        return ::testing::AssertionResult(asks)
               << "asked for " << (now ? std::to_string(*now) : "nothing") << " frames, not "
               << frames;
    };

    ASSERT_EQ(Open(), 0);
    ASSERT_TRUE(WaitForBlocks(2)) << server_->LogTail();
    EXPECT_TRUE(asksFor(1024 / 3));
    capture_.SetRunningPeakReports(true);
    EXPECT_TRUE(asksFor(220));
    EXPECT_TRUE(WaitForBlocks(4)) << server_->LogTail();
    capture_.SetRunningPeakReports(false);
    EXPECT_TRUE(asksFor(1024 / 3));
    EXPECT_TRUE(WaitForBlocks(6)) << server_->LogTail();
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseCapture,
                         ::testing::Values(Path{"pulse", false, "pulse"},
                                           Path{"pipewire", false, "pipewire"},
                                           Path{"pipewire", true, "pipewire_native"}),
                         [](const ::testing::TestParamInfo<Path>& path) {
                             return path.param.name;
                         });

} // namespace
