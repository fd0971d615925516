// The start-up and shutdown order, with the real windows offscreen and fakes of the
// sound input and the synthetic input.
#include "Startup.h"

#include "FakeSyntheticInput.h"
#include "FakeWaveIn.h"
#include "Settings.h"
#include "SoundInputProbe.h"
#include "TempDir.h"
#include "UnitEntradaDeSo.h"
#include "UnitOsciloscopi.h"
#include "UnitPrincipal.h"
#include "Unitabout.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Processor time this process has used.
std::chrono::duration<double> CpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { UnitEntradaDeSo::SetWaveInDriver(&waveIn); }
    void TearDown() override { UnitEntradaDeSo::SetWaveInDriver(nullptr); }

    // The settings file, watched: each load and save is logged with the sound input's
    // calls so far.
    SettingsStore WatchedSettings() {
        const SettingsStore real = FileSettings(file);
        return {[this, real](TFormPrincipal& form) {
                    log.push_back("load");
                    real.load(form);
                },
                [this, real](const TFormPrincipal& form) {
                    std::string calls;
                    for (const std::string& call : waveIn.CallNames())
                        calls += call + " ";
                    log.push_back("save after: " + calls);
                    log.push_back(SoundInputProbe::Allocated(form.Listening().Capture())
                                      ? "buffers held"
                                      : "buffers freed");
                    real.save(form);
                }};
    }

    FakeWaveIn waveIn;
    FakeSyntheticInput input;
    TempDir dir;
    std::filesystem::path file = dir.path / "QuilmaroPelcadi.ini";
    std::vector<std::string> log;
};

TEST_F(StartupTest, ComesUpInOrderWithTheSplashAlone) {
    TempDir::Write(file, "[QuilmaroPelcadi]\nLlengua=English\nCLIC DRET=4\n");
    Program program(input, WatchedSettings());
    TFormPrincipal& form = program.FormPrincipal();
    TAboutBox& box = program.AboutBox();

    // The Catalan texts came first and the saved language after them; nothing is shown yet.
    EXPECT_EQ(log, std::vector<std::string>{"load"});
    EXPECT_TRUE(form.MenuEnglish->isChecked());
    EXPECT_TRUE(form.RadioButtonDretaCursorDret->isChecked());
    EXPECT_TRUE(
        SoundInputProbe::Allocated(form.Listening().Capture())); // the main window's creation
    EXPECT_FALSE(form.isVisible() || box.isVisible() || program.FormOsciloscopi().isVisible());
    EXPECT_TRUE(waveIn.calls.empty()); // listening starts only from Run

    const int fullHeight = box.height();
    struct During {
        bool boxVisible = false, okHidden = false, timerActive = true, formVisible = true;
        int height = 0;
    } during;
    QTimer::singleShot(milliseconds(400), [&] {
        during = {box.isVisible(), box.OKButton->isHidden(), box.Timer1->isActive(),
                  form.isVisible(), box.height()};
        box.close(); // the box's own close button: start-up goes on as usual
    });
    const auto started = Clock::now();
    const auto cpuStarted = CpuTime();
    program.ShowSplash();
    const auto took = Clock::now() - started;
    const auto cpu = CpuTime() - cpuStarted;

    EXPECT_TRUE(during.boxVisible);
    EXPECT_TRUE(during.okHidden);
    EXPECT_FALSE(during.timerActive);
    EXPECT_FALSE(during.formVisible);
    EXPECT_EQ(during.height, fullHeight - SplashShortening);
    EXPECT_GE(took, milliseconds(SplashMilliseconds)); // closing the box did not cut it short
    EXPECT_LT(cpu, took / 3) << "the splash wait must sleep, not spin";

    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.height(), fullHeight);
    EXPECT_FALSE(box.OKButton->isHidden());

    // The main window comes up with the loop and closing it ends the program with 0.
    bool formShown = false;
    QTimer::singleShot(milliseconds(100), [&] {
        formShown = form.isVisible();
        form.close();
    });
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(formShown);
}

TEST_F(StartupTest, CloseWhileListeningReleasesFirstThenSavesOnce) {
    Program program(input, WatchedSettings());
    TFormPrincipal& form = program.FormPrincipal();

    std::vector<std::string> callsAtSecondRequest;
    QTimer::singleShot(milliseconds(50), [&] {
        form.MenuIntercanviarclicks->setChecked(true);
        form.MenuEjecutarClick();
        ASSERT_TRUE(form.Running());
        waveIn.Complete(std::vector<std::uint8_t>(2, 127));
        QCoreApplication::sendPostedEvents(); // the block is handled and queued again
    });
    QTimer::singleShot(milliseconds(200), [&] {
        // Requests that arrive during the one-second wait of the close below.
        QTimer::singleShot(milliseconds(300), [&] {
            form.close();
            form.MenuEjecutarClick();
            callsAtSecondRequest = waveIn.CallNames();
        });
        form.close();
    });
    const auto started = Clock::now();
    const auto cpuStarted = CpuTime();
    EXPECT_EQ(program.Run(), 0);
    const auto took = Clock::now() - started;

    // The toggle saved at once; at close, released (stopped, closed, buffers freed)
    // before the one save; nothing after it.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1], "save after: ");
    EXPECT_EQ(log[3], "save after: open prepare add prepare add start add reset close ");
    EXPECT_EQ(log[4], "buffers freed");
    EXPECT_EQ(callsAtSecondRequest, waveIn.CallNames());
    EXPECT_FALSE(waveIn.open);
    EXPECT_NE(TempDir::Read(file).find("Intercanviar clicks=SI\n"), std::string::npos);
    EXPECT_GE(took, milliseconds(200 + 1000)); // the release waits a second
    EXPECT_LT(CpuTime() - cpuStarted, took / 3) << "the shutdown wait must sleep, not spin";
}

TEST_F(StartupTest, FastResponseItemFollowsTheOptionsFileAndReachesTheCapture) {
    const auto optionsFile = dir.path / "quilmaro" / "quilmaro.conf";
    {
        Options options(optionsFile);
        options.SetFlag(QStringLiteral("fastResponse"), true);
    }
    Program program(input, WatchedSettings(), optionsFile);
    const QList<QAction*> items = program.FormPrincipal().MenuOptions->menu()->actions();
    const auto found = std::find_if(items.begin(), items.end(), [](const QAction* item) {
        return item->text() == QString::fromUtf8("Resposta r\u00e0pida");
    });
    ASSERT_NE(found, items.end());
    QAction& item = **found;
    EXPECT_TRUE(item.isChecked());
    const SoundInput& capture = program.FormPrincipal().Listening().Capture();
    EXPECT_TRUE(capture.RunningPeakReports()) << "the saved choice was not applied";

    item.trigger();
    EXPECT_FALSE(capture.RunningPeakReports());
    EXPECT_FALSE(Options(optionsFile).Flag(QStringLiteral("fastResponse"), true));
    program.FormPrincipal().MenuEnglishClick();
    EXPECT_EQ(item.text(), QStringLiteral("Fast response"));
}

// The Switches window's test line names what each press gave, as the person knows it: a
// panel's choice by its button's caption, an added action as the window names it, and a
// press the meters alone heard as not sent. It numbers the presses since the window
// opened, and tells a sound that stayed under its input's threshold.
TEST_F(StartupTest, TheSwitchesTestLineNamesWhatEachPressGave) {
    const auto optionsFile = dir.path / "quilmaro.conf";
    TempDir::Write(optionsFile, "[General]\nrightExtraAction=escape\nrightInputThreshold=40\n");
    Program program(input, WatchedSettings(), optionsFile);
    TFormPrincipal& form = program.FormPrincipal();
    form.MenuEnglishClick();
    form.RadioButtonEsquerraCaracter->setChecked(true);
    form.EditEsquerraCaracter->setText(QStringLiteral("x"));
    auto* item = form.findChild<QAction*>(QStringLiteral("MenuSwitches"));
    item->trigger();
    const auto* line = form.findChild<QLabel*>(QStringLiteral("testResult"));
    ASSERT_NE(line, nullptr);
    // A press, then the quiet block that frees the next one.
    const auto press = [&](int left, int right) {
        waveIn.Complete(
            {static_cast<std::uint8_t>(127 + left), static_cast<std::uint8_t>(127 + right)});
        waveIn.Complete({127, 127});
        QCoreApplication::processEvents();
        return line->text().toStdString();
    };
    EXPECT_EQ(press(60, 0), "Press 1: TOP CHANNEL switch: Character x (test: not sent)");
    form.MenuEjecutarClick();
    ASSERT_TRUE(form.Running());
    EXPECT_EQ(press(60, 0), "Press 2: TOP CHANNEL switch: Character x");
    EXPECT_EQ(press(0, 60), "Press 3: DOWN CHANNEL switch: Escape");
    EXPECT_EQ(press(0, 25), "Right input: peak 25, under the threshold 40: nothing");
    form.MenuEjecutarClick();
    form.RadioButtonEsquerraReturn->setChecked(true);
    form.MenuEjecutarClick();
    EXPECT_EQ(press(60, 0), "Press 4: TOP CHANNEL switch: RETURN");

    // Opened again, the window counts afresh.
    form.findChild<QWidget*>(QStringLiteral("SwitchesWindow"))->close();
    item->trigger();
    EXPECT_EQ(line->text(), "");
    EXPECT_EQ(press(60, 0), "Press 1: TOP CHANNEL switch: RETURN");
}

TEST_F(StartupTest, TheMainWindowEndsTheProgramEvenWithTheOscilloscopeUp) {
    Program program(input, WatchedSettings());
    TFormPrincipal& form = program.FormPrincipal();
    QTimer::singleShot(milliseconds(50), [&] {
        form.MenuOsciloscopiClick();
        EXPECT_TRUE(program.FormOsciloscopi().isVisible());
        form.MenuExitClick();
    });
    EXPECT_EQ(program.Run(), 0);
    // Not listening: the release still runs (and touches no device), then the first
    // run's file is written.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "save after: ");
    EXPECT_EQ(TempDir::Read(file), "[QuilmaroPelcadi]\nLlengua=Catala\nIntercanviar clicks=NO\n"
                                   "Minimitzar al activar=NO\nCLIC ESQUERRA=0\nCLIC DRET=0\n");
}

TEST_F(StartupTest, EveryChoiceIsSavedAsSoonAsItChanges) {
    Program program(input, FileSettings(file));
    TFormPrincipal& form = program.FormPrincipal();
    struct Change {
        std::function<void()> make;
        const char* line;
    };
    const Change changes[] = {
        {[&] { form.RadioButtonEsquerraTab->setChecked(true); }, "CLIC ESQUERRA=3\n"},
        {[&] { form.RadioButtonDretaCaracter->setChecked(true); }, "CLIC DRET=0\n"},
        {[&] { form.EditDretaCaracter->setText("z"); }, "CLIC DRET=z\n"},
        {[&] { form.MenuEnglish->trigger(); }, "Llengua=English\n"},
        {[&] { form.MenuIntercanviarclicks->trigger(); }, "Intercanviar clicks=SI\n"},
        {[&] { form.MenuAlActivarMinimitzar->trigger(); }, "Minimitzar al activar=SI\n"},
        {[&] { form.MenuAlActivarMinimitzar->trigger(); }, "Minimitzar al activar=NO\n"},
    };
    for (const Change& change : changes) {
        change.make();
        EXPECT_NE(TempDir::Read(file).find(change.line), std::string::npos)
            << change.line << "in:\n"
            << TempDir::Read(file);
    }
}

TEST_F(StartupTest, ALaterStartAskingToListenEndsAPause) {
    Program program(input, WatchedSettings());
    TFormPrincipal& form = program.FormPrincipal();
    QTimer::singleShot(milliseconds(50), [&] {
        form.MenuEjecutarClick();
        ASSERT_TRUE(form.Running());
        form.Listening().SetPaused(true);
        program.LaterStart(false); // only forward: still paused
        EXPECT_TRUE(form.Listening().Paused());
        program.LaterStart(true);
        EXPECT_FALSE(form.Listening().Paused());
        EXPECT_TRUE(form.Running());
        form.MenuExitClick();
    });
    EXPECT_EQ(program.Run(), 0);
}

TEST_F(StartupTest, ASettingsFileThatCannotBeLookedAtGivesTheDefaults) {
    // A loop of symbolic links: looking at it fails with something else than "not found".
    std::filesystem::create_symlink(file, file);
    Program program(input, FileSettings(file));
    EXPECT_TRUE(program.FormPrincipal().MenuCatala->isChecked());
}

} // namespace

namespace {

int Calls(const FakeWaveIn& wave, const std::string& what) {
    return static_cast<int>(std::count_if(wave.calls.begin(), wave.calls.end(),
                                          [&](const auto& call) { return call.what == what; }));
}

} // namespace

// A later start of the program (`--listen` handed over) while the sound server is slow to
// answer the first open: the window comes forward, nothing opens twice, and the open's
// answer starts listening.
TEST_F(StartupTest, ALaterStartDuringASlowOpenOpensNothingTwice) {
    waveIn.holdOpens = true;
    Program program(input, WatchedSettings());
    TFormPrincipal& form = program.FormPrincipal();
    bool opening = false, forward = false, listening = false;
    int opensDuring = 0, opensAfter = 0;
    QTimer::singleShot(milliseconds(100), [&] {
        opening = form.Listening().IsOpening();
        form.showMinimized();
        program.LaterStart(true);
        forward = !(form.windowState() & Qt::WindowMinimized);
        opensDuring = Calls(waveIn, "begin open");
        waveIn.AnswerOpen();
        listening = form.Running();
        program.LaterStart(true);
        opensAfter = Calls(waveIn, "begin open");
        form.close();
    });
    EXPECT_EQ(program.Run(true), 0);
    EXPECT_TRUE(opening);
    EXPECT_TRUE(forward);
    EXPECT_EQ(opensDuring, 1);
    EXPECT_TRUE(listening);
    EXPECT_EQ(opensAfter, 1);
}

// Exit while the open waits: the open is dropped, the settings saved once, and its late
// answer finds nothing to start.
TEST_F(StartupTest, ExitDuringASlowOpenDropsTheOpen) {
    waveIn.holdOpens = true;
    Program program(input, WatchedSettings());
    TFormPrincipal& form = program.FormPrincipal();
    QTimer::singleShot(milliseconds(100), [&] { form.MenuExit->trigger(); });
    EXPECT_EQ(program.Run(true), 0);
    EXPECT_FALSE(waveIn.AnswerOpen()) << "the open outlived the program";
    EXPECT_EQ(waveIn.CallNames(), (std::vector<std::string>{"begin open", "abandon"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "buffers freed"), 1);
    EXPECT_FALSE(form.Running());
}
