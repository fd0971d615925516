// The device state and the double-buffered block cycle, against a recording fake of the
// wave input.
#include "FakeWaveIn.h"
#include "SoundInput.h"
#include "SoundInputProbe.h"
#include "UnitDades.h"
#include "UnitDadesReset.h"
#include "UnitEntradaDeSo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace E = UnitEntradaDeSo;
namespace D = UnitDades;
using Probe = SoundInputProbe;

namespace {

const QEvent::Type PlainEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// Stands in for the main window: the target of the block events and the owner of the
// error box. Every block event goes to ReadChannelPeaks, which must itself ignore the
// blocks a stop returned.
class Window final : public QObject {
public:
    explicit Window(SoundInput& capture) : capture_(capture) {}
    // The defaulted comparison lets the tests compare single results and whole vectors with
    // EXPECT_EQ.
    struct Peaks {
        std::int32_t left, right;
        bool operator==(const Peaks&) const = default;
    };
    int blockEvents = 0;
    int plainEvents = 0;
    int runningPeakEvents = 0;
    std::vector<Peaks> peaks;

    // Counts each of the three event kinds apart and leaves the rest to QObject. A block event is
    // read inside the handler, so the block has been decoded by the time DispatchPosted returns.
    bool event(QEvent* e) override {
        if (e->type() == PlainEvent) {
            ++plainEvents;
            return true;
        }
        if (e->type() == RunningPeaksEventType) {
            ++runningPeakEvents;
            return true;
        }
        if (e->type() != MM_WIM_DATA)
            return QObject::event(e);
        // Counted before the read, and the read adds one entry to peaks, so both grow together: an
        // absorbed block shows up as {0, 0}, while an event that was dropped before delivery
        // leaves no entry at all.
        ++blockEvents;
        const E::ChannelPeaks p = capture_.ReadChannelPeaks();
        peaks.push_back({p.left, p.right});
        return true;
    }

private:
    SoundInput& capture_;
};

// Delivers the waiting events at once on the calling thread, without an event loop, so a test
// decides exactly when the window sees a finished block.
void DispatchPosted() { QCoreApplication::sendPostedEvents(); }

// Processor time of all threads of the process together; time spent asleep does not count, which
// is what tells a sleeping wait from a spinning one.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The block parameters and samples are globals in UnitDades, so they are reset on both sides of
// each test; otherwise the length or samples of one test would leak into the next.
class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUnitDades();
        E::SetWaveInDriver(&fake);
        capture.AllocateSoundBuffers();
    }
    // Runs before the members are destroyed, so the driver pointer is taken back while the fake
    // still exists.
    void TearDown() override {
        E::SetWaveInDriver(nullptr);
        ResetUnitDades();
    }

    // Opens for the window; the result, or -1 while the open is under way. Every answer
    // is kept in `answers`.
    std::int32_t Open() {
        // A held open is answered after this returns: the callback keeps nothing of this frame.
        const std::size_t before = answers.size();
        capture.OpenSoundInput(&window, [this](std::int32_t answer) { answers.push_back(answer); });
        // Compares counts instead of looking at the last answer, because answers may still hold
        // one from an earlier open. With one old answer and a held open the size stays 1 and the
        // result is -1.
        return answers.size() > before ? answers.back() : -1;
    }

    // What the Run command sets before every start.
    static void SetRunParameters() {
        // Has to be set again before each fresh start, because an open overwrites this base with
        // the block length in bytes: 1024 becomes 2048 for 8-bit stereo at 11025.
        D::BufferBaseLength = 1024;
        D::BitsPerSample = 8;
        D::SampleRate = 11025;
    }

    // Block 1's and block 2's headers, as the device was handed them by the last open.
    const WaveHeader* Header(int which) const {
        // Relies on the log beginning with the open: open is call 0, block 1 is prepared at 1 and
        // queued at 2, block 2 is prepared at 3. A test that clears the log must fetch the headers
        // first; with too few calls the result is null.
        const std::size_t prepare = which == 1 ? 1 : 3;
        return fake.calls.size() > prepare ? fake.calls[prepare].header : nullptr;
    }

    // Takes the number of calls logged before the dispatch and checks that exactly one was added,
    // an add of this header. The assertion comes first because back() needs a call to look at.
    void ExpectQueuedSince(std::size_t from, const WaveHeader& header, std::uint32_t length) {
        ASSERT_GT(fake.calls.size(), from);
        EXPECT_EQ(fake.calls.back().what, "add");
        EXPECT_EQ(fake.calls.back().header, &header);
        EXPECT_EQ(fake.calls.back().length, length);
        EXPECT_EQ(fake.calls.size(), from + 1) << "exactly one block handed back";
    }

    // Declaration order matters: the window keeps a reference to capture, so it is built after it
    // and destroyed before it, and the fake driver outlives both.
    FakeWaveIn fake;
    SoundInput capture;
    Window window{capture};
    std::vector<std::int32_t> answers;
};

// The first row of numbers is what goes into the open, the rest is what must come out of it.
struct FormatCase {
    std::string name;
    std::int32_t base, bits, rate, channels;
    std::int32_t frames;
    std::uint32_t bytes, bytesPerSecond;
    std::uint16_t blockAlign;
};

// Makes GoogleTest show the case's name in its messages instead of a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class OpenFormat : public Capture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OpenFormat, ComputesBlockAndFormatAndQueuesBothBlocksInOrder) {
    const FormatCase& c = GetParam();
    D::BufferBaseLength = c.base;
    D::BitsPerSample = c.bits;
    D::SampleRate = c.rate;
    D::ChannelCount = c.channels;

    ASSERT_EQ(Open(), 0);

    EXPECT_EQ(D::FramesPerBlock, c.frames);
    // The open leaves the block's length in bytes where the base length was.
    EXPECT_EQ(D::BufferBaseLength, static_cast<std::int32_t>(c.bytes));
    const WaveFormat& f = fake.calls.at(0).format;
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(fake.target, &window);

    const std::vector<std::string> order = {"open", "prepare", "add", "prepare", "add", "start"};
    // Must hold before the loop below, which indexes the calls and takes the headers by their
    // position in this order.
    ASSERT_EQ(fake.CallNames(), order);
    // Each block is prepared and then queued, block 1 first; each header holds its block.
    const WaveHeader* expected[] = {nullptr, Header(1), Header(1), Header(2), Header(2), nullptr};
    EXPECT_NE(Header(1), Header(2));
    // Only the four prepare and add calls carry a header; the open at 0 and the start at 5 are
    // left out.
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(fake.calls[i].header, expected[i]) << "call " << i;
        EXPECT_EQ(fake.calls[i].length, c.bytes) << "call " << i;
    }
    EXPECT_EQ(Header(1)->lpData, Probe::SoundBuffer(capture, 1));
    EXPECT_EQ(Header(2)->lpData, Probe::SoundBuffer(capture, 2));
}

// Frames are the base times 1, 2 or 4 at 11025, 22050 or 44100, and unscaled at another rate;
// bytes are frames times channels times bytes per sample. InitialValues: 256 * 2 = 512 frames,
// times 2 channels and 2 bytes = 2048 bytes, and 22050 * 4 = 88200 bytes per second.
INSTANTIATE_TEST_SUITE_P(
    Parameters, OpenFormat,
    ::testing::Values(FormatCase{"RunCommand", 1024, 8, 11025, 2, 1024, 2048, 22050, 2},
                      FormatCase{"InitialValues", 256, 16, 22050, 2, 512, 2048, 88200, 4},
                      FormatCase{"Mono44100", 1024, 8, 44100, 1, 4096, 4096, 44100, 1},
                      FormatCase{"OtherRateUnscaled", 1024, 16, 8000, 1, 1024, 2048, 16000, 2},
                      FormatCase{"LargestBlockThatFits", 8197, 8, 11025, 1, 8197, 8197, 11025, 1}),
    [](const auto& p) { return p.param.name; });

struct RefusedCase {
    std::string name;
    std::int32_t base, bits, rate, channels;
    std::int32_t frames, bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedSize : public Capture, public ::testing::WithParamInterface<RefusedCase> {};

// A block past the 8197-byte buffers or the 8197-entry sample arrays would be overrun.
TEST_P(RefusedSize, FailsLikeAnOpenErrorWithoutTouchingTheDevice) {
    const RefusedCase& c = GetParam();
    D::BufferBaseLength = c.base;
    D::BitsPerSample = c.bits;
    D::SampleRate = c.rate;
    D::ChannelCount = c.channels;

    EXPECT_NE(Open(), 0);

    EXPECT_TRUE(fake.calls.empty()) << "the device was asked to record an oversized block";
    // The refusal is reported through the same callback as a device error, and exactly once.
    EXPECT_EQ(answers, std::vector<std::int32_t>{WAVERR_BADFORMAT});
    EXPECT_FALSE(capture.IsOpen());
    // The computed sizes are stored even though the open is refused.
    EXPECT_EQ(D::FramesPerBlock, c.frames);
    EXPECT_EQ(D::BufferBaseLength, c.bytes);
}

// Each case breaks the limit in its own way. Stereo16Bit44100: 1024 * 4 = 4096 frames fit, but 4
// bytes each make 16384. OneByteTooLong: 4099 * 2 = 8198, one past 8197. OneFrameTooMany is one
// over in both frames and bytes, and a block of no bytes is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Parameters, RefusedSize,
    ::testing::Values(RefusedCase{"Stereo16Bit44100", 1024, 16, 44100, 2, 4096, 16384},
                      RefusedCase{"OneByteTooLong", 4099, 8, 11025, 2, 4099, 8198},
                      RefusedCase{"OneFrameTooMany", 8198, 8, 11025, 1, 8198, 8198},
                      RefusedCase{"EmptyBlock", 0, 8, 11025, 2, 0, 0}),
    [](const auto& p) { return p.param.name; });

TEST_F(Capture, OpenFillsBothBlocksWithZeroLevelAndClearsSamples) {
    std::uint8_t* const block1 = Probe::SoundBuffer(capture, 1);
    std::uint8_t* const block2 = Probe::SoundBuffer(capture, 2);
    // Nonzero marks throughout, so any place the open failed to fill would show. The pointers stay
    // good because the open fills the buffers already allocated in SetUp.
    std::fill_n(block1, E::SoundBufferLength, std::uint8_t{9});
    std::fill_n(block2, E::SoundBufferLength, std::uint8_t{9});
    D::LeftSamples.fill(5);
    D::RightSamples.fill(-5);
    capture.StopSoundInput(); // the flag set, as a stop leaves it
    SetRunParameters();

    ASSERT_EQ(Open(), 0);

    // All 8197 places, not only the 2048 bytes of the block.
    EXPECT_TRUE(std::all_of(block1, block1 + 8197, [](std::uint8_t b) { return b == 127; }));
    EXPECT_TRUE(std::all_of(block2, block2 + 8197, [](std::uint8_t b) { return b == 127; }));
    EXPECT_TRUE(std::all_of(D::LeftSamples.begin(), D::LeftSamples.end(),
                            [](std::int32_t s) { return s == 0; }));
    EXPECT_TRUE(std::all_of(D::RightSamples.begin(), D::RightSamples.end(),
                            [](std::int32_t s) { return s == 0; }));
    EXPECT_FALSE(capture.CaptureStopping());
}

TEST_F(Capture, OpeningAgainRescalesTheBlockLengthLeftByTheLastOpen) {
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    capture.StopSoundInput();
    fake.calls.clear();

    // SetRunParameters is left out on purpose: the base of 2048 now counts as 2048 frames, and two
    // channels of one byte make 4096 bytes.
    ASSERT_EQ(Open(), 0); // base still 2048 from the first open

    EXPECT_EQ(D::BufferBaseLength, 4096);
    EXPECT_EQ(D::FramesPerBlock, 2048);
    ASSERT_EQ(fake.calls.size(), 6u);
    // The open and the start have no header and are logged with length 0; the four block calls
    // must all carry the new length.
    for (const FakeWaveIn::Call& call : fake.calls)
        EXPECT_EQ(call.length, call.header ? 4096u : 0u) << call.what;
}

TEST_F(Capture, OpenWhileOpenChangesNothing) {
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    const WaveHeader* const block1 = Header(1);
    ASSERT_NE(block1, nullptr);
    const auto callsBefore = fake.calls.size();
    // Values that would show if the open recomputed anything: at 22050 the block would become 2048
    // frames, while the checks below expect the 1024 of the first open.
    D::BufferBaseLength = 1024;
    D::SampleRate = 22050;

    EXPECT_EQ(Open(), 0);

    EXPECT_EQ(fake.calls.size(), callsBefore);
    EXPECT_EQ(D::BufferBaseLength, 1024);
    EXPECT_EQ(D::FramesPerBlock, 1024);
    EXPECT_EQ(block1->dwBufferLength, 2048u) << "a block the device holds was resized";
    // The second request still gets its own answer of 0, so a caller waiting on the callback is
    // not left without one.
    EXPECT_EQ(answers, (std::vector<std::int32_t>{0, 0}));
}

class FailedOpen : public Capture, public ::testing::WithParamInterface<bool> {};

// Run with the stopping flag clear and set, since a failed open must neither raise nor lower it;
// only a successful open clears it.
TEST_P(FailedOpen, AnswersOnceWithTheCodeAndLeavesTheStateAsItWas) {
    const bool stoppingBefore = GetParam();
    if (stoppingBefore)
        capture.StopSoundInput();
    std::uint8_t* const block1 = Probe::SoundBuffer(capture, 1);
    // Marks the block and the samples, so that the checks below show the failed open did not clear
    // them; clearing belongs to an open that succeeds.
    std::fill_n(block1, E::SoundBufferLength, std::uint8_t{9});
    D::LeftSamples.fill(5);
    SetRunParameters();
    fake.openResult = WAVERR_NOSERVER;

    EXPECT_EQ(Open(), WAVERR_NOSERVER);

    EXPECT_EQ(answers, std::vector<std::int32_t>{WAVERR_NOSERVER});
    EXPECT_EQ(fake.CallNames(), std::vector<std::string>{"open"});
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_EQ(capture.CaptureStopping(), stoppingBefore);
    EXPECT_EQ(block1[0], 9);
    EXPECT_EQ(block1[8196], 9);
    EXPECT_EQ(D::LeftSamples[0], 5);
    // The parameters were recomputed before the device was asked.
    EXPECT_EQ(D::BufferBaseLength, 2048);
    EXPECT_EQ(D::FramesPerBlock, 1024);

    // Nothing stays half open: the next open tries afresh.
    fake.openResult = 0;
    SetRunParameters();
    EXPECT_EQ(Open(), 0);
    EXPECT_TRUE(capture.IsOpen());
    // One answer for the failure and one for the success; neither open answered twice.
    EXPECT_EQ(answers.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(StoppingFlag, FailedOpen, ::testing::Bool());

// Peaks are measured upwards from the zero level 127: 200 gives 73 and 255 gives 128, while 100
// and 0 lie below it and give 0. The steps go round twice, so each block is seen coming back after
// it was queued again.
TEST_F(Capture, BlocksAlternateStartingWithTheFirstAndGoBackToTheDevice) {
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    struct Step {
        std::vector<std::uint8_t> frame;  // one stereo frame, repeated over the block
        const WaveHeader* header;         // the block that comes back, then goes back
        Window::Peaks peaks;
    };
    const Step steps[] = {
        {{200, 100}, Header(1), {73, 0}},
        {{127, 180}, Header(2), {0, 53}},
        {{150, 127}, Header(1), {23, 0}},
        {{0, 255}, Header(2), {0, 128}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.peaks.left);
        ASSERT_EQ(fake.queue.front(), step.header) << "the device fills the oldest block";
        fake.Complete(step.frame);
        // Taken after the block completes and before its event is handled, so what follows in the
        // log comes from the window's read alone.
        const auto callsBefore = fake.calls.size();
        DispatchPosted();
        ASSERT_EQ(window.peaks.size(), static_cast<std::size_t>(window.blockEvents));
        EXPECT_EQ(window.peaks.back(), step.peaks);
        ExpectQueuedSince(callsBefore, *step.header, 2048);
        // The block has 1024 frames, so 1023 is the last decoded place and 1024 must keep the zero
        // the open wrote.
        EXPECT_EQ(D::LeftSamples[1023], step.frame[0] - 127);
        EXPECT_EQ(D::LeftSamples[1024], 0) << "decoded past the block";
    }
}

TEST_F(Capture, StopSetsTheFlagFirstAndTheBlocksItReturnsAreAbsorbed) {
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    fake.Complete({200, 100});
    DispatchPosted();
    ASSERT_EQ(fake.calls.back().header, Header(1));
    // A copy taken after one decoded block, to prove later that the returned blocks left the
    // samples alone.
    const auto samples = D::LeftSamples;
    fake.calls.clear();

    capture.StopSoundInput();

    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"reset", "close"}));
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_TRUE(capture.CaptureStopping());
    const auto decodedBefore = window.peaks.size();
    DispatchPosted();
    // One event from the block completed above and two from the blocks the reset gave back.
    EXPECT_EQ(window.blockEvents, 3) << "both queued blocks come back, each with its event";
    ASSERT_EQ(window.peaks.size(), decodedBefore + 2);
    // An absorbed block reads as silence on both channels, so a stop cannot look like a press.
    EXPECT_EQ(window.peaks[decodedBefore], (Window::Peaks{0, 0}));
    EXPECT_EQ(window.peaks[decodedBefore + 1], (Window::Peaks{0, 0}));
    EXPECT_EQ(D::LeftSamples, samples);
    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"reset", "close"})) << "nothing queued";
}

TEST_F(Capture, BlocksAStopReturnedAreNotTakenForTheNextRunsBlocks) {
    // Stop and Run handled before the events of the blocks the stop returned.
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    capture.StopSoundInput();
    SetRunParameters();
    fake.calls.clear();
    ASSERT_EQ(Open(), 0);
    // Fetched between the two clears: the first makes the log begin with the new open, which
    // Header needs, and the second leaves it empty for the checks below.
    const WaveHeader* const block1 = Header(1);
    fake.calls.clear();

    DispatchPosted();

    // Even an absorbed block would have added {0, 0} here, so an empty list means the old events
    // were removed at the open and never reached the window.
    EXPECT_TRUE(window.peaks.empty()) << "a stale event decoded a block of the new device";
    EXPECT_TRUE(fake.calls.empty()) << "a block queued twice";
    EXPECT_EQ(fake.queue.size(), 2u);
    // The new device's first block is the first one read and handed back.
    fake.Complete({200, 100});
    DispatchPosted();
    EXPECT_EQ(window.peaks, (std::vector<Window::Peaks>{{73, 0}}));
    ExpectQueuedSince(0, *block1, 2048);
}

// The choice is remembered while no device is open and passed on at the open, after both blocks
// are queued and before the start. With a device open, each change reaches it straight away.
TEST_F(Capture, RunningPeakReportsFollowTheChoiceAtEveryOpenAndAtOnce) {
    capture.SetRunningPeakReports(true);
    EXPECT_TRUE(fake.calls.empty()) << "no device yet";
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"open", "prepare", "add", "prepare",
                                                          "add", "peaks on", "start"}));
    fake.calls.clear();
    capture.SetRunningPeakReports(false);
    capture.SetRunningPeakReports(true);
    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"peaks off", "peaks on"}));

    // Reports of a stopped device are dropped at the next open, as its blocks are.
    QCoreApplication::postEvent(&window, new RunningPeaksEvent(90, 0));
    capture.StopSoundInput();
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    DispatchPosted();
    EXPECT_EQ(window.runningPeakEvents, 0);
}

// A slow server: the open is under way until the driver answers.
TEST_F(Capture, AnOpenUnderWayIsAskedOnceAndAStopDropsItsAnswer) {
    // The fake now logs "begin open" and gives no answer until AnswerOpen is called.
    fake.holdOpens = true;
    SetRunParameters();
    EXPECT_EQ(Open(), -1) << "answered before the server did";
    EXPECT_TRUE(fake.OpenHeld());
    // A second request during the wait neither asks the driver again nor gets an answer of its own
    // at this point.
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(fake.CallNames(), std::vector<std::string>{"begin open"}) << "asked twice";

    capture.StopSoundInput();
    EXPECT_FALSE(fake.OpenHeld());
    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"begin open", "abandon"}));
    EXPECT_FALSE(fake.AnswerOpen()) << "the abandoned open could still answer";
    // A stop is not an answer: the callback of the dropped open is not called at all, not even
    // with an error.
    EXPECT_TRUE(answers.empty());

    // The next open starts afresh, and its answer starts the block cycle.
    SetRunParameters();
    EXPECT_EQ(Open(), -1);
    ASSERT_TRUE(fake.AnswerOpen());
    // Exactly one answer, from the second open; the callback of the abandoned one stays silent
    // here too.
    EXPECT_EQ(answers, std::vector<std::int32_t>{0});
    EXPECT_TRUE(capture.IsOpen());
    EXPECT_FALSE(capture.CaptureStopping());
    EXPECT_EQ(fake.queue.size(), 2u);
    EXPECT_EQ(fake.CallNames().back(), "start");
}

// With nothing open there is nothing to reset or close, so the driver must not be called.
TEST_F(Capture, StopWithoutADeviceOnlySetsTheFlag) {
    capture.StopSoundInput();
    EXPECT_TRUE(capture.CaptureStopping());
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Capture, ReleaseStopsThenDispatchesForASecondThenFreesTheBlocks) {
    SetRunParameters();
    ASSERT_EQ(Open(), 0);
    QElapsedTimer clock;
    clock.start();

    // No DispatchPosted follows: the release itself has to deliver the returned blocks' events
    // during its wait. The order counts, as the buffers may go only once the device is closed and
    // those events are handled.
    capture.ReleaseSoundInput();

    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(window.blockEvents, 2) << "the blocks the reset returned were dispatched";
    EXPECT_EQ(window.peaks, std::vector<Window::Peaks>(2, Window::Peaks{0, 0}));
    EXPECT_EQ(Probe::SoundBuffer(capture, 1), nullptr);
    EXPECT_EQ(Probe::SoundBuffer(capture, 2), nullptr);
    EXPECT_EQ(fake.CallNames().back(), "close");
}

// The posted event must still be waiting after both calls; the dispatch at the end proves it was
// held back and not lost.
TEST_F(Capture, WaitOfZeroOrLessDispatchesNothing) {
    QCoreApplication::postEvent(&window, new QEvent(PlainEvent));
    E::WaitProcessingMessages(0);
    E::WaitProcessingMessages(-100);
    EXPECT_EQ(window.plainEvents, 0);
    DispatchPosted();
    EXPECT_EQ(window.plainEvents, 1);
}

// The wait dispatches what is waiting and what arrives during it, and sleeps in between:
// the process uses a small fraction of a processor over the second.
TEST_F(Capture, WaitDispatchesEventsAsTheyComeWithoutSpinning) {
    QCoreApplication::postEvent(&window, new QEvent(PlainEvent));
    // Posts from another thread partway through the wait, so a wait that only emptied the queue at
    // its start would count one event and not two.
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QCoreApplication::postEvent(&window, new QEvent(PlainEvent));
    });
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = ProcessCpuSeconds();

    E::WaitProcessingMessages(1000);

    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const auto wall = clock.elapsed();
    // Joined before the checks; a std::thread destroyed while still joinable would end the whole
    // test program.
    poster.join();
    EXPECT_GE(wall, 1000);
    EXPECT_EQ(window.plainEvents, 2);
    // Allows a quarter of the elapsed time: a wait of 1000 ms may use up to 0.25 s of processor,
    // where a busy loop would use close to a full second.
    EXPECT_LT(cpu, 0.25 * static_cast<double>(wall) / 1000.0)
        << "the wait kept a processor busy: " << cpu << " s of processor in " << wall << " ms";
}

} // namespace
