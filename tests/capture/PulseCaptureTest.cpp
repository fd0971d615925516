// The sound input on a real PulseAudio daemon whose microphone is a FIFO. Each test starts
// its own daemon (tests/servers/pulse.sh) and writes sound into the FIFO in real time.
#include "PulseWaveIn.h"
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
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

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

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

// A private daemon in its own directory, stopped by process id when the test ends.
class PulseDaemon {
public:
    explicit PulseDaemon(std::string dir) : dir_(std::move(dir)) {}
    ~PulseDaemon() { Stop(); }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    bool Start() { return Script("start") == 0; }
    void Stop() { Script("stop"); }
    const std::string& Dir() const { return dir_; }
    std::string Server() const { return "unix:" + dir_ + "/native"; }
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
            EnvOr("QUILMARO_TEST_SERVERS", QUILMARO_TEST_SERVERS_DIR) + "/pulse.sh";
        return std::system((Quoted(script) + " " + command + " " + Quoted(dir_)).c_str());
    }

    std::string dir_;
};

// One stereo 8-bit frame for each frame time since the writer started.
using Pattern = std::function<std::array<std::uint8_t, 2>(std::uint64_t frame)>;

// Left rises 0..99 and wraps; right is 50 less it. A block's samples tell whether it was
// assembled from one run of frames, and consecutive blocks whether they came in order.
std::array<std::uint8_t, 2> Sawtooth(std::uint64_t frame) {
    const auto step = static_cast<int>(frame % 100);
    return {static_cast<std::uint8_t>(127 + step), static_cast<std::uint8_t>(127 + 50 - step)};
}
// Silence on the left but for a burst of 2000 frames in every 5000; a steady 5 on the right.
std::array<std::uint8_t, 2> Bursts(std::uint64_t frame) {
    const bool burst = frame % 5000 >= 1000 && frame % 5000 < 3000;
    return {static_cast<std::uint8_t>(burst ? 127 + 60 : 127), 127 + 5};
}
constexpr std::int32_t OtherSourceLeft = 250 - 127;  // never a sawtooth sample
std::array<std::uint8_t, 2> OtherSource(std::uint64_t) { return {250, 10}; }

// Writes the pattern into a FIFO at 11025 frames a second from its own thread, as a
// microphone would. Writes are whole frames and at most PIPE_BUF bytes, so a full pipe
// drops a chunk instead of splitting a frame. The FIFO is opened again whenever its
// reader goes away (the daemon stopped, the module unloaded); frames due meanwhile are
// lost, as sound is.
class FifoWriter {
public:
    FifoWriter(std::string path, Pattern pattern)
        : path_(std::move(path)), pattern_(std::move(pattern)), thread_([this] { Run(); }) {}
    ~FifoWriter() {
        stop_ = true;
        thread_.join();
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t written = 0;
        int fd = -1;
        std::vector<std::uint8_t> chunk;
        while (!stop_) {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto due = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * Rate /
                1000000);
            if (fd < 0)
                fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            while (written < due) {
                const std::uint64_t count = std::min<std::uint64_t>(due - written, 2000);
                chunk.clear();
                for (std::uint64_t f = written; f < written + count; ++f) {
                    const auto frame = pattern_(f);
                    chunk.insert(chunk.end(), frame.begin(), frame.end());
                }
                written += count;
                if (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) < 0 && errno != EAGAIN) {
                    ::close(fd);
                    fd = -1;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        if (fd >= 0)
            ::close(fd);
    }

    std::string path_;
    Pattern pattern_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Stands in for the main window: decodes each block as the block handler does.
class Recorder final : public QObject {
public:
    struct Block {
        std::int32_t leftPeak, rightPeak;
        std::vector<std::int32_t> left, right;
    };
    // Running peaks (fast response), each with the index of the block it was filling.
    struct Report {
        std::size_t block;
        std::int32_t left, right;
    };
    std::vector<Block> blocks;
    std::vector<Report> reports;
    int events = 0;
    int offUiThread = 0;

    bool event(QEvent* e) override {
        if (e->type() == RunningPeaksEventType) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offUiThread;
            const auto& peaks = static_cast<const RunningPeaksEvent&>(*e);
            if (!E::CaptureStopping)
                reports.push_back({blocks.size(), peaks.left, peaks.right});
            return true;
        }
        if (e->type() != MM_WIM_DATA)
            return QObject::event(e);
        ++events;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offUiThread;
        if (E::CaptureStopping)
            return true;
        Block block{};
        E::ReadChannelPeaks(block.leftPeak, block.rightPeak);
        block.left.assign(D::LeftSamples.begin(), D::LeftSamples.begin() + D::FramesPerBlock);
        block.right.assign(D::RightSamples.begin(), D::RightSamples.begin() + D::FramesPerBlock);
        blocks.push_back(std::move(block));
        return true;
    }
};

// Checks that a block is one unbroken run of the sawtooth, with the right peaks.
::testing::AssertionResult IsSawtoothRun(const Recorder::Block& block) {
    if (block.left.size() != static_cast<std::size_t>(Frames))
        return ::testing::AssertionFailure() << block.left.size() << " frames";
    for (std::size_t i = 0; i < block.left.size(); ++i) {
        if (block.left[i] < 0 || block.left[i] > 99 || block.right[i] != 50 - block.left[i])
            return ::testing::AssertionFailure()
                   << "frame " << i << " is (" << block.left[i] << ", " << block.right[i] << ")";
        if (i > 0 && block.left[i] != (block.left[i - 1] + 1) % 100)
            return ::testing::AssertionFailure() << "break in the run at frame " << i;
    }
    // A run of 1024 frames covers the whole period.
    if (block.leftPeak != 99 || block.rightPeak != 50)
        return ::testing::AssertionFailure()
               << "peaks " << block.leftPeak << " and " << block.rightPeak;
    return ::testing::AssertionSuccess();
}

bool FromOtherSource(const Recorder::Block& block) {
    return std::find(block.left.begin(), block.left.end(), OtherSourceLeft) != block.left.end();
}

class PulseCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A FIFO whose reader went away must give an error, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void SetUp() override {
        std::string pattern = EnvOr("QUILMARO_TEST_TMP", "/tmp") + "/capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        daemon_ = std::make_unique<PulseDaemon>(pattern);
        ASSERT_TRUE(daemon_->Start()) << daemon_->LogTail();
        setenv("PULSE_SERVER", daemon_->Server().c_str(), 1);
        setenv("PULSE_COOKIE", (daemon_->Dir() + "/cookie").c_str(), 1);
        unsetenv("PULSE_SOURCE");

        E::ResetForTests();
        D::ResetToInitialValues();
        E::SetWaveInDriver(&driver_);
        E::SetOpenErrorReporter([this](QObject* owner) { errorOwners_.push_back(owner); });
        E::AllocateSoundBuffers();
        D::BufferBaseLength = 1024;
        D::BitsPerSample = 8;
        D::SampleRate = 11025;
    }

    void TearDown() override {
        E::ResetForTests();
        QCoreApplication::sendPostedEvents();
        E::SetWaveInDriver(nullptr);
        E::SetOpenErrorReporter(nullptr);
        daemon_.reset();
    }

    // Dispatches events until the condition holds or the time is up.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > limit.count())
                return false;
            E::WaitProcessingMessages(50);
        }
        return true;
    }

    bool WaitForBlocks(std::size_t count, std::chrono::milliseconds limit = 20s) {
        return WaitFor([&] { return recorder_.blocks.size() >= count; }, limit);
    }

    void Dispatch(std::chrono::milliseconds time) {
        E::WaitProcessingMessages(static_cast<std::int32_t>(time.count()));
    }

    // The index of the module that provides the named source, or empty.
    std::string ModuleOf(const std::string& sourceName) const {
        const std::string modules = daemon_->Pactl("list short modules").value_or("");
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

    std::optional<std::string> LoadPipeSource(const std::string& name, const std::string& fifo) const {
        // The module does not replace a stale path.
        std::remove(fifo.c_str());
        return daemon_->Pactl("load-module module-pipe-source source_name=" + name + " file=" +
                              Quoted(fifo) + " format=u8 rate=11025 channels=2");
    }

    PulseWaveInDriver driver_;
    Recorder recorder_;
    std::vector<QObject*> errorOwners_;
    std::unique_ptr<PulseDaemon> daemon_;
};

TEST_F(PulseCapture, PatternComesBackInOrderAsSamplesAndPeaksOnTheUiThread) {
    FifoWriter writer(daemon_->Fifo(), Sawtooth);
    ASSERT_EQ(E::OpenSoundInput(&recorder_), 0);
    ASSERT_TRUE(WaitForBlocks(12)) << recorder_.blocks.size() << " blocks\n" << daemon_->LogTail();
    E::StopSoundInput();
    Dispatch(200ms);

    EXPECT_EQ(recorder_.offUiThread, 0);
    EXPECT_TRUE(errorOwners_.empty());
    std::size_t continued = 0;
    for (std::size_t b = 0; b < recorder_.blocks.size(); ++b) {
        ASSERT_TRUE(IsSawtoothRun(recorder_.blocks[b])) << "block " << b;
        if (b > 0 && recorder_.blocks[b].left.front() ==
                         (recorder_.blocks[b - 1].left.back() + 1) % 100)
            ++continued;
    }
    // Blocks filled or decoded out of order would almost never continue one another; a
    // busy machine may drop sound between some blocks, but not between most.
    EXPECT_GE(2 * continued, recorder_.blocks.size() - 1)
        << continued << " of " << recorder_.blocks.size() - 1 << " blocks continue the last";
}

TEST_F(PulseCapture, RunningPeaksComeBeforeTheirBlockAndMeanWhatItsPeaksMean) {
    E::SetRunningPeakReports(true);
    FifoWriter writer(daemon_->Fifo(), Bursts);
    ASSERT_EQ(E::OpenSoundInput(&recorder_), 0);
    ASSERT_TRUE(WaitForBlocks(16)) << recorder_.blocks.size() << " blocks\n" << daemon_->LogTail();
    E::StopSoundInput();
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

TEST_F(PulseCapture, StopAndReleaseReturnPromptlyWhileTheSourceIsSilent) {
    ASSERT_EQ(E::OpenSoundInput(&recorder_), 0);
    Dispatch(500ms);
    EXPECT_EQ(recorder_.events, 0) << "a stalled source gave blocks";

    QElapsedTimer clock;
    clock.start();
    E::StopSoundInput();
    EXPECT_LT(clock.elapsed(), 5000) << "Stop waited on the silent source";
    EXPECT_EQ(E::InputHandle, nullptr);

    Dispatch(300ms);
    EXPECT_EQ(recorder_.events, 2) << "the reset returns both blocks, each with its event";
    EXPECT_TRUE(recorder_.blocks.empty()) << "returned blocks must be absorbed";

    clock.restart();
    E::ReleaseSoundInput();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(E::SoundBuffer1, nullptr);
}

TEST_F(PulseCapture, OpenFailsQuicklyWithoutAServer) {
    setenv("PULSE_SERVER", ("unix:" + daemon_->Dir() + "/no-such-socket").c_str(), 1);
    QElapsedTimer clock;
    clock.start();

    const std::int32_t result = E::OpenSoundInput(&recorder_);

    EXPECT_NE(result, 0);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(errorOwners_, std::vector<QObject*>{&recorder_});
    EXPECT_EQ(E::InputHandle, nullptr);
}

TEST_F(PulseCapture, ListeningResumesAfterTheServerRestarts) {
    FifoWriter writer(daemon_->Fifo(), Sawtooth);
    ASSERT_EQ(E::OpenSoundInput(&recorder_), 0);
    ASSERT_TRUE(WaitForBlocks(3)) << daemon_->LogTail();

    daemon_->Stop();
    Dispatch(2500ms);  // a few reconnection attempts fail meanwhile
    EXPECT_NE(E::InputHandle, nullptr) << "the device must stay open through the outage";
    EXPECT_FALSE(E::CaptureStopping);
    const std::size_t beforeRestart = recorder_.blocks.size();
    ASSERT_TRUE(daemon_->Start()) << daemon_->LogTail();

    EXPECT_TRUE(WaitForBlocks(beforeRestart + 3, 15s))
        << "no blocks after the server came back: " << recorder_.blocks.size() - beforeRestart;
    for (std::size_t b = beforeRestart; b < recorder_.blocks.size(); ++b)
        EXPECT_TRUE(IsSawtoothRun(recorder_.blocks[b])) << "block " << b;
    EXPECT_TRUE(errorOwners_.empty());
}

TEST_F(PulseCapture, StopDuringAnOutageReturnsPromptlyWithBothBlocks) {
    ASSERT_EQ(E::OpenSoundInput(&recorder_), 0);
    daemon_->Stop();
    Dispatch(1500ms);  // reconnection attempts are under way
    ASSERT_NE(E::InputHandle, nullptr);

    QElapsedTimer clock;
    clock.start();
    E::StopSoundInput();
    EXPECT_LT(clock.elapsed(), 5000) << "Stop waited on the missing server";

    Dispatch(300ms);
    EXPECT_EQ(recorder_.events, 2);
    EXPECT_TRUE(recorder_.blocks.empty());
}

TEST_F(PulseCapture, StaysOnItsSourceWhenItGoesAndResumesWhenItReturns) {
    FifoWriter writer(daemon_->Fifo(), Sawtooth);
    const std::string otherFifo = daemon_->Dir() + "/other.fifo";
    FifoWriter otherWriter(otherFifo, OtherSource);
    ASSERT_EQ(E::OpenSoundInput(&recorder_), 0);
    ASSERT_TRUE(WaitForBlocks(3)) << daemon_->LogTail();

    ASSERT_TRUE(LoadPipeSource("other_mic", otherFifo)) << daemon_->LogTail();
    ASSERT_TRUE(daemon_->Pactl("set-default-source other_mic"));
    const std::string first = ModuleOf("fifo_mic");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(daemon_->Pactl("unload-module " + first));
    ASSERT_TRUE(ModuleOf("fifo_mic").empty());

    Dispatch(4000ms);  // the other source plays all along
    EXPECT_NE(E::InputHandle, nullptr);
    const std::size_t whileAway = recorder_.blocks.size();
    for (std::size_t b = 0; b < whileAway; ++b)
        ASSERT_FALSE(FromOtherSource(recorder_.blocks[b]))
            << "block " << b << " came from the other source";

    ASSERT_TRUE(LoadPipeSource("fifo_mic", daemon_->Fifo())) << daemon_->LogTail();
    EXPECT_TRUE(WaitForBlocks(whileAway + 3, 15s))
        << "no blocks after the source came back: " << recorder_.blocks.size() - whileAway;
    for (std::size_t b = whileAway; b < recorder_.blocks.size(); ++b) {
        EXPECT_FALSE(FromOtherSource(recorder_.blocks[b])) << "block " << b;
        EXPECT_TRUE(IsSawtoothRun(recorder_.blocks[b])) << "block " << b;
    }
}

} // namespace
