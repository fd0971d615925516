// The listening controller's states against the fakes: each case a sequence of steps,
// each step what happens, the state it leaves and the signals it gave.
#include "ListeningController.h"

#include "FakeSyntheticInput.h"
#include "FakeWaveIn.h"
#include "SoundInputProbe.h"
#include "UnitDades.h"
#include "UnitDadesReset.h"
#include "UnitEntradaDeSo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using State = ListeningState;
using Signals = std::vector<std::string>;

class View final : public ListeningView {
public:
    ChannelSetting SettingOf(ChannelSide side) const override {
        return panels[side == ChannelSide::Left ? 0 : 1];
    }
    bool SwapChannels() const override { return swap; }
    void SetCaption(const std::string& text) override {
        caption = text;
        shown.push_back("caption " + text);
    }
    bool OscilloscopeVisible() const override { return oscilloscopeVisible; }
    void RepaintOscilloscope() override { shown.push_back("repaint"); }
    bool PointerOverOwnWindow() const override { return pointerOverOwn; }
    std::string caption;
    std::vector<std::string> shown; // captions and repaints, in order
    bool swap = false;
    bool oscilloscopeVisible = false;
    std::array<ChannelSetting, 2> panels{ChannelSetting{ChannelAction::Return, {}},
                                         ChannelSetting{ChannelAction::Return, {}}};
    bool pointerOverOwn = false;
};

// A controller over the fakes whose opens wait until answered, with every signal noted.
struct Rig {
    Rig() {
        ResetUnitDades();
        UnitEntradaDeSo::SetWaveInDriver(&wave);
        wave.holdOpens = true;
        controller = std::make_unique<ListeningController>(input, view);
        ListeningController& c = *controller;
        QObject::connect(&c, &ListeningController::StateChanged,
                         [this] { seen.push_back("state"); });
        QObject::connect(&c, &ListeningController::Started, [this] { seen.push_back("started"); });
        QObject::connect(&c, &ListeningController::Ended, [this] { seen.push_back("ended"); });
        QObject::connect(&c, &ListeningController::OpenFailed,
                         [this](int code) { seen.push_back("failed " + std::to_string(code)); });
        QObject::connect(&c, &ListeningController::OneChannelSource, [this](const QString& name) {
            seen.push_back("one channel " + name.toStdString());
        });
        QObject::connect(&c, &ListeningController::SwitchActed,
                         [this] { seen.push_back("acted"); });
    }
    ~Rig() {
        controller.reset();
        UnitEntradaDeSo::SetWaveInDriver(nullptr);
    }
    // A block with these peaks (8-bit stereo, 127 the zero level), handled.
    void Block(int left, int right) {
        wave.Complete(
            {static_cast<std::uint8_t>(127 + left), static_cast<std::uint8_t>(127 + right)});
        QCoreApplication::sendPostedEvents();
    }
    void Source(bool lost, int channels) {
        QCoreApplication::postEvent(controller.get(), new SourceStateEvent(lost, channels, "Mic"));
        QCoreApplication::sendPostedEvents();
    }
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : wave.calls)
            n += c.what == call;
        return n;
    }

    FakeWaveIn wave;
    FakeSyntheticInput input;
    View view;
    std::unique_ptr<ListeningController> controller;
    Signals seen;
};

struct Step {
    const char* what;
    std::function<void(Rig&)> act;
    State state;
    Signals told;
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

void RunChosen(Rig& r) {
    r.controller->Run();
}
void Answer(Rig& r) {
    ASSERT_TRUE(r.wave.AnswerOpen());
}
void StopChosen(Rig& r) {
    r.controller->Stop();
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"start and stop",
         {{"run", RunChosen, State::Opening, {"state"}},
          {"the open answers", Answer, State::Listening, {"started", "state"}},
          {"a press", [](Rig& r) { r.Block(40, 0); }, State::Listening, {"acted"}},
          {"stop", StopChosen, State::Stopped, {"ended", "state"}},
          {"stop again", StopChosen, State::Stopped, {}}}},
        {"open error",
         {{"run",
           [](Rig& r) {
               r.wave.openResult = WAVERR_NODEVICE;
               RunChosen(r);
           },
           State::Opening,
           {"state"}},
          {"the open fails", Answer, State::Stopped, {"state", "failed 6"}},
          {"run again", RunChosen, State::Opening, {"state"}}}},
        {"source lost and back",
         {{"run", RunChosen, State::Opening, {"state"}},
          {"the open answers", Answer, State::Listening, {"started", "state"}},
          {"lost", [](Rig& r) { r.Source(true, 2); }, State::InputLost, {"state"}},
          {"lost again", [](Rig& r) { r.Source(true, 2); }, State::InputLost, {}},
          {"back with one channel",
           [](Rig& r) { r.Source(false, 1); },
           State::Listening,
           {"state", "one channel Mic"}},
          {"lost, then stop",
           [](Rig& r) {
               r.Source(true, 1);
               StopChosen(r);
           },
           State::Stopped,
           {"state", "ended", "state"}},
          {"what the stopped device said", [](Rig& r) { r.Source(true, 1); }, State::Stopped, {}}}},
        {"pause gesture",
         {{"run with the gesture on",
           [](Rig& r) {
               r.controller->SetPauseGestureEnabled(true);
               RunChosen(r);
               Answer(r);
           },
           State::Listening,
           {"state", "started", "state"}},
          {"both held for 22 blocks",
           [](Rig& r) {
               for (int i = 0; i < 22; ++i) // 22 blocks of 1024 frames: past 2 s
                   r.Block(60, 60);
           },
           State::Paused,
           {"acted", "state"}},
          {"a press while paused",
           [](Rig& r) {
               r.Block(0, 0);
               r.Block(40, 0);
           },
           State::Paused,
           {}},
          {"stop", StopChosen, State::Stopped, {"ended", "state"}},
          {"run: listening for real",
           [](Rig& r) {
               RunChosen(r);
               Answer(r);
           },
           State::Listening,
           {"state", "started", "state"}}}},
        {"stop during opening",
         {{"run", RunChosen, State::Opening, {"state"}},
          {"run again", RunChosen, State::Opening, {}},
          {"stop", StopChosen, State::Stopped, {"state"}},
          {"the abandoned open",
           [](Rig& r) { EXPECT_FALSE(r.wave.AnswerOpen()); },
           State::Stopped,
           {}},
          {"run", RunChosen, State::Opening, {"state"}},
          {"the new open answers", Answer, State::Listening, {"started", "state"}}}},
        {"exit during opening",
         {{"run", RunChosen, State::Opening, {"state"}},
          {"release", [](Rig& r) { r.controller->Release(); }, State::Stopped, {"state"}},
          {"the abandoned open",
           [](Rig& r) { EXPECT_FALSE(r.wave.AnswerOpen()); },
           State::Stopped,
           {}},
          {"run after release", RunChosen, State::Stopped, {}}}},
        {"the desktop's leave",
         {{"refused while stopped",
           [](Rig& r) { r.input.ChangeReach(InputReach::Reach::Refused); },
           State::NotPermitted,
           {"state"}},
          {"run",
           [](Rig& r) {
               RunChosen(r);
               Answer(r);
           },
           State::NotPermitted,
           {"state", "started", "state"}},
          {"given",
           [](Rig& r) { r.input.ChangeReach(InputReach::Reach::Everywhere); },
           State::Listening,
           {"state"}}}},
    };
    return cases;
}

TEST(ListeningController, StatesAndSignalsStepByStep) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(rig.controller->State(), State::Stopped);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            rig.seen.clear();
            step.act(rig);
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(rig.controller->State(), step.state);
            EXPECT_EQ(rig.seen, step.told);
        }
    }
}

TEST(ListeningController, OneDeviceAtATimeAndNothingLeftOpen) {
    Rig rig;
    RunChosen(rig);
    RunChosen(rig);
    EXPECT_EQ(rig.Count("begin open"), 1) << "a second open while one is under way";
    StopChosen(rig);
    EXPECT_EQ(rig.Count("abandon"), 1);
    RunChosen(rig);
    Answer(rig);
    EXPECT_EQ(rig.Count("begin open"), 2);
    EXPECT_TRUE(rig.wave.open);
    rig.controller->Release();
    EXPECT_FALSE(rig.wave.open);
    EXPECT_FALSE(SoundInputProbe::Allocated(rig.controller->Capture()));
    // Blocks still on their way after the release change nothing.
    rig.seen.clear();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rig.seen.empty());
}

// Fast response has the device tell running peaks only above the lower threshold: quieter
// ones decide nothing, and each would wake the window for nothing (an 8-bit source's
// silence is a peak of 1). A new threshold is told at once.
TEST(ListeningController, FastResponseIsToldPeaksAboveTheLowerThresholdOnly) {
    Rig rig;
    const auto lastPeaksCall = [&rig] {
        for (auto call = rig.wave.calls.rbegin(); call != rig.wave.calls.rend(); ++call)
            if (call->what.rfind("peaks", 0) == 0)
                return call->what + " " + std::to_string(call->length);
        return std::string("none");
    };
    SwitchOptions options;
    options.threshold = {40, 25};
    rig.controller->SetSwitchOptions(options);
    rig.controller->SetFastResponse(true);
    RunChosen(rig);
    Answer(rig);
    EXPECT_EQ(lastPeaksCall(), "peaks on 25");
    options.threshold = {50, 45};
    rig.controller->SetSwitchOptions(options);
    EXPECT_EQ(lastPeaksCall(), "peaks on 45");
    rig.controller->SetFastResponse(false);
    EXPECT_EQ(lastPeaksCall(), "peaks off 45");
    rig.controller->SetSwitchOptions(options);
    EXPECT_EQ(lastPeaksCall(), "peaks off 45") << "turned on by a new threshold";
}

// An open that takes 2.5 s: the thread keeps running its timers meanwhile, and listening
// begins when the answer comes.
TEST(ListeningController, ASlowOpenLeavesTheThreadResponsive) {
    Rig rig;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(50);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    QTimer::singleShot(2500, [&rig] { rig.wave.AnswerOpen(); });

    rig.controller->Run();
    EXPECT_EQ(rig.controller->State(), State::Opening);
    QEventLoop loop;
    QObject::connect(rig.controller.get(), &ListeningController::Started, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_EQ(rig.controller->State(), State::Listening);
    EXPECT_GE(ticks, 20) << "about 50 at the timer's period";
}

// The person's added and long actions, and what they hold, on the fakes.
struct Listening : Rig {
    explicit Listening(const SwitchOptions& options) {
        controller->SetSwitchOptions(options);
        QObject::connect(controller.get(), &ListeningController::PressJudged,
                         [this](const JudgedPress& press) {
                             judged.push_back(
                                 std::string(press.side == ChannelSide::Left ? "left" : "right") +
                                 (press.longPress ? " long" : "") +
                                 (press.performed ? "" : " not performed"));
                             judgedActions.push_back(
                                 (press.panelChoice ? "panel " : "added ") +
                                 SwitchActionName(press.action));
                         });
        controller->Run();
        wave.AnswerOpen();
        input.log.clear();
        seen.clear();
    }
    std::vector<std::string> judged;
    std::vector<std::string> judgedActions; // what each press gave, and where from
};

SwitchOptions With(std::initializer_list<std::pair<const char*, const char*>> values) {
    std::vector<std::string> complaints;
    const SwitchOptions options = ReadSwitchOptions(
        [&values](const char* key) {
            for (const auto& [k, v] : values)
                if (std::string_view(k) == key)
                    return QString::fromUtf8(v);
            return QString();
        },
        &complaints);
    EXPECT_TRUE(complaints.empty());
    return options;
}

TEST(ListeningController, AddedAndLongActionsActInPlaceOfThePanels) {
    Listening rig(With(
        {{"leftExtraAction", "escape"}, {"rightLongAction", "pause"}, {"longPressMs", "300"}}));
    rig.Block(60, 0);
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"press 27", "release 27"}));
    rig.Block(0, 0);
    // A short press of the side with a long action acts when it ends: the panel's Return.
    rig.input.log.clear();
    rig.Block(0, 60);
    EXPECT_TRUE(rig.input.log.empty());
    rig.Block(0, 0);
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"press 13", "release 13"}));
    rig.Block(0, 0);
    // A long one pauses, and the next long one resumes: one switch is enough.
    for (int i = 0; i < 5; ++i)
        rig.Block(0, 60);
    EXPECT_EQ(rig.controller->State(), State::Paused);
    rig.Block(0, 0);
    rig.input.log.clear();
    rig.Block(60, 0); // paused: nothing is sent
    rig.Block(0, 0);
    EXPECT_TRUE(rig.input.log.empty());
    for (int i = 0; i < 5; ++i)
        rig.Block(0, 60);
    EXPECT_EQ(rig.controller->State(), State::Listening);
    EXPECT_EQ(rig.judged, (std::vector<std::string>{"left", "right", "right long",
                                                    "left not performed", "right long"}));
    // What each press gave, performed or held back, for the Switches window to name.
    EXPECT_EQ(rig.judgedActions,
              (std::vector<std::string>{"added escape", "panel return", "added pause",
                                        "added escape", "added pause"}));
}

// The panels' choices act as the vocabulary names them, read at each press.
TEST(ListeningController, ThePanelsChoicesActAsNamed) {
    struct PanelCase {
        ChannelSide side;
        ChannelSetting panel;
        std::vector<std::string> events;
    };
    const auto L = ChannelSide::Left;
    const auto R = ChannelSide::Right;
    const PanelCase cases[] = {
        {L, {ChannelAction::ClickNormal, {}},
         {"left down", "left up"}},
        {R, {ChannelAction::ClickNormal, {}},
         {"right down", "right up"}},
        {L, {ChannelAction::VerticalArrow, {}}, {"press 38", "release 38"}},
        {R, {ChannelAction::VerticalArrow, {}}, {"press 40", "release 40"}},
        {L, {ChannelAction::Character, U"xy"}, {"lookup 120", "press 4216", "release 4216"}},
        {L, {ChannelAction::Character, {}}, {}}, // an empty field types nothing
    };
    Listening rig(SwitchOptions{});
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(rig.judged.size());
        rig.view.panels[c.side == L ? 0 : 1] = c.panel;
        rig.input.log.clear();
        c.side == L ? rig.Block(60, 0) : rig.Block(0, 60);
        rig.Block(0, 0);
        EXPECT_EQ(rig.input.log, c.events);
    }
}

// One answer both gates a press and says whether it was performed: what the person sees
// on the Switches window's test line and in the tray is what reached the desktop.
TEST(ListeningController, OneVerdictGatesThePressAndIsJudged) {
    struct GateCase {
        const char* name;
        std::function<void(Listening&)> set;
        ChannelAction panel; // the left one
        bool early;          // heard by fast response, before its block ends
        std::vector<std::string> events;
        bool performed;
        int askedAgain = 0;
    };
    const std::vector<std::string> enter{"press 13", "release 13"};
    const std::vector<std::string> click{"left down", "left up"};
    const auto none = [](Listening&) {};
    const auto paused = [](Listening& r) { r.controller->SetPaused(true); };
    const auto overOwn = [](Listening& r) { r.view.pointerOverOwn = true; };
    const auto buttonHeld = [](Listening& r) {
        r.input.heldButtons = {SyntheticInput::Button::Left};
    };
    const auto refused = [](Listening& r) { r.input.ChangeReach(InputReach::Reach::Refused); };
    const GateCase cases[] = {
        {"listening", none, ChannelAction::Return, false, enter, true},
        {"listening, early", none, ChannelAction::Return, true, enter, true},
        {"a click", none, ChannelAction::ClickNormal, false, click, true},
        {"paused", paused, ChannelAction::Return, false, {}, false},
        {"paused, early", paused, ChannelAction::Return, true, {}, false},
        {"a click over its own windows", overOwn, ChannelAction::ClickNormal, false, {}, false},
        {"a click over its own windows, early", overOwn, ChannelAction::ClickNormal, true, {},
         false},
        {"a key over its own windows", overOwn, ChannelAction::Return, false, enter, true},
        {"a click on the button the person holds", buttonHeld, ChannelAction::ClickNormal, false,
         {}, false},
        {"the desktop lets nothing through: the press asks again", refused, ChannelAction::Return,
         false, {}, false, 1},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Listening rig(SwitchOptions{});
        rig.view.panels[0] = {c.panel, {}};
        c.set(rig);
        rig.seen.clear();
        if (c.early) {
            QCoreApplication::postEvent(rig.controller.get(), new RunningPeaksEvent(60, 0));
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(rig.judged.size(), 1u) << "judged before its block ended";
            EXPECT_EQ(rig.input.log, c.events);
        }
        rig.Block(60, 0);
        rig.Block(0, 0);
        EXPECT_EQ(rig.input.log, c.events);
        EXPECT_EQ(rig.judged,
                  (std::vector<std::string>{c.performed ? "left" : "left not performed"}));
        EXPECT_EQ(std::count(rig.seen.begin(), rig.seen.end(), "acted"), c.performed ? 1 : 0);
        EXPECT_EQ(rig.input.askedOnPress, c.askedAgain);
    }
}

TEST(ListeningController, WhatAnActionHoldsIsLetGoWhenListeningStopsOrPauses) {
    Listening rig(With({{"leftExtraAction", "dragLock"}}));
    rig.Block(60, 0);
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"left down"}));
    rig.Block(0, 0);
    rig.controller->Stop();
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"left down", "left up"}));

    rig.controller->Run();
    rig.wave.AnswerOpen();
    rig.input.log.clear();
    rig.Block(0, 0);
    rig.Block(60, 0);
    rig.controller->SetPaused(true);
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"left down", "left up"}));
}

TEST(ListeningController, GlideMovesThePointerUntilItsLastPressOrAStop) {
    Listening rig(With({{"leftExtraAction", "glide"}, {"glideSpeed", "1000"}}));
    const auto run = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto moved = [&rig](char axis) {
        int total = 0;
        for (const std::string& line : rig.input.log) {
            int dx = 0, dy = 0;
            if (std::sscanf(line.c_str(), "move %d,%d", &dx, &dy) == 2)
                total += axis == 'x' ? dx : dy;
        }
        return total;
    };
    rig.Block(60, 0); // across
    rig.Block(0, 0);
    run(300);
    EXPECT_GT(moved('x'), 0);
    EXPECT_EQ(moved('y'), 0);
    rig.input.log.clear();
    rig.Block(60, 0); // then down
    rig.Block(0, 0);
    run(300);
    EXPECT_EQ(moved('x'), 0);
    EXPECT_GT(moved('y'), 0);
    // Stop drops the motion a slow desktop still holds back; nothing moves after it.
    rig.input.log.clear();
    rig.controller->Stop();
    run(200);
    EXPECT_EQ(rig.input.log, std::vector<std::string>{"drop motion"}) << "still gliding after Stop";
}

// Each glide press stops the axis gliding where the person saw it: the motion a slow
// desktop still holds back is dropped before the next axis parks at its edge.
TEST(ListeningController, AGlidePressDropsTheMotionHeldBackBeforeItParks) {
    Listening rig(With({{"leftExtraAction", "glide"}}));
    rig.input.pointer = std::nullopt; // as on Wayland: the glide parks at the edges
    for (const std::string park : {"move -1280,0", "move 0,-1024", ""}) {
        SCOPED_TRACE(park);
        rig.input.log.clear();
        rig.Block(60, 0);
        rig.Block(0, 0);
        const std::vector<std::string>& log = rig.input.log;
        const auto drop = std::find(log.begin(), log.end(), "drop motion");
        const auto parked = std::find(log.begin(), log.end(), park);
        EXPECT_NE(drop, log.end());
        if (!park.empty()) {
            EXPECT_LT(drop, parked) << testing::PrintToString(log);
        }
    }
}

TEST(ListeningController, MetersListenWithoutActingAndMakeWayForRun) {
    Rig rig;
    rig.controller->SetSwitchOptions(With({{"leftInputThreshold", "20"}}));
    std::vector<std::string> judged;
    bool leftPressed = false;
    QObject::connect(rig.controller.get(), &ListeningController::PressJudged,
                     [&judged](const JudgedPress& press) {
                         judged.push_back(press.performed ? "acted" : "judged");
                     });
    QObject::connect(rig.controller.get(), &ListeningController::PressedChanged,
                     [&leftPressed](bool left, bool) { leftPressed = left; });
    rig.controller->SetMetering(true);
    EXPECT_EQ(rig.Count("begin open"), 1);
    rig.wave.AnswerOpen();
    EXPECT_TRUE(rig.controller->Metering());
    EXPECT_EQ(rig.controller->State(), State::Stopped);
    rig.Block(25, 0); // above this channel's own threshold
    EXPECT_TRUE(leftPressed);
    EXPECT_TRUE(rig.input.log.empty());
    EXPECT_EQ(rig.view.caption, "") << "the title is left alone";
    EXPECT_EQ(judged, (std::vector<std::string>{"judged"}));
    EXPECT_TRUE(rig.seen.empty()) << "nothing anyone else sees changed";

    rig.controller->Run();
    EXPECT_EQ(rig.Count("begin open"), 2);
    rig.wave.AnswerOpen();
    EXPECT_EQ(rig.controller->State(), State::Listening);
    rig.controller->Stop();
    EXPECT_EQ(rig.Count("begin open"), 3) << "the meters open again";
    rig.wave.AnswerOpen();
    rig.controller->SetMetering(false);
    EXPECT_FALSE(rig.controller->Metering());
    EXPECT_FALSE(rig.wave.open);
}

// Each block shows its peaks (in physical order), then its press acts, then the
// oscilloscope shows the block, so that what is drawn is what was judged.
TEST(ListeningController, EachBlockShowsItsPeaksThenActsThenRepaints) {
    Listening rig(SwitchOptions{});
    QObject::connect(rig.controller.get(), &ListeningController::SwitchActed,
                     [&rig] { rig.view.shown.push_back("acted"); });
    rig.view.oscilloscopeVisible = true;
    rig.view.swap = true;
    rig.Block(3, 40);
    rig.view.oscilloscopeVisible = false;
    rig.Block(0, 0);
    EXPECT_EQ(rig.view.shown,
              (std::vector<std::string>{"caption 3 - 40", "acted", "repaint", "caption 0 - 0"}));
    EXPECT_EQ(rig.judged, (std::vector<std::string>{"left"})) << "swapped: the right channel "
                                                                 "acts as the left side";
}

// --- Scanning -------------------------------------------------------------------------

// A controller listening with scanning set; every scanning signal and judged press noted.
struct Scanning : Listening {
    explicit Scanning(const SwitchOptions& options) : Listening(options) {}
    void Connect() {
        QObject::connect(controller.get(), &ListeningController::ScanningChanged,
                         [this](bool on) { seen.push_back(on ? "scanning" : "not scanning"); });
        QObject::connect(
            controller.get(), &ListeningController::PressJudged, [this](const JudgedPress& press) {
                // "-": a move on the panel, or the panel's own choice once scanning stopped.
                const bool own = press.scanning ? press.action.kind != ActionKind::None
                                                : !press.panelChoice;
                acts.push_back(own ? SwitchActionName(press.action) +
                                         (press.performed ? "" : " not performed")
                                   : "-");
            });
    }
    // One press of `side` and the quiet block after it.
    void Press(ChannelSide side) {
        side == ChannelSide::Left ? Block(60, 0) : Block(0, 60);
        Block(0, 0);
    }
    // Step mode, the left switch moving: to row `row` from the first, chosen, then to
    // item `item`, chosen.
    void Choose(std::size_t row, std::size_t item) {
        ASSERT_TRUE(controller->Scanning());
        ASSERT_EQ(controller->Scan().Highlight(), (ScanHighlight{false, 0, -1}));
        for (std::size_t i = 0; i < row; ++i)
            Press(ChannelSide::Left);
        Press(ChannelSide::Right);
        for (std::size_t i = 0; i < item; ++i)
            Press(ChannelSide::Left);
        Press(ChannelSide::Right);
    }
    // Where the first item of `kind` is (and, for an Act, performs `action`).
    std::pair<std::size_t, std::size_t> Find(ScanItemKind kind,
                                             std::optional<ActionKind> action = {}) const {
        const std::vector<ScanRow>& rows = controller->Scan().Layout();
        for (std::size_t row = 0; row < rows.size(); ++row)
            for (std::size_t item = 0; item < rows[row].items.size(); ++item) {
                const ScanItem& it = rows[row].items[item];
                if (it.kind == kind && (!action || it.action.kind == *action))
                    return {row, item};
            }
        ADD_FAILURE() << "no such item on the panel";
        return {0, 0};
    }
    // Waits (on the event loop, at most `seconds`) until `done` holds.
    static bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < seconds * 1000) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }
    std::vector<std::string> acts;
};

// Step scanning: the move side moves, the other chooses; a chosen letter reaches the
// desktop as that character, through the one way actions are performed. Long presses
// and added actions wait while scanning; stopping it for the session gives each channel
// its own action back until the next Run.
TEST(ListeningController, StepScanningTypesTheChosenLetterAndStopsForTheSession) {
    Scanning rig(With({{"scanMode", "step"},
                       {"leftExtraAction", "escape"},
                       {"rightLongAction", "pause"},
                       {"longPressMs", "300"}}));
    rig.Connect();
    ASSERT_TRUE(rig.controller->Scanning());

    const auto [letterRow, letterItem] = rig.Find(ScanItemKind::Act, ActionKind::Character);
    const char32_t letter =
        rig.controller->Scan().Layout()[letterRow].items[letterItem].action.character;
    rig.Choose(letterRow, letterItem);
    const auto code = static_cast<std::uint32_t>(letter);
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"lookup " + std::to_string(code),
                                                       "press " + std::to_string(0x1000 + code),
                                                       "release " + std::to_string(0x1000 + code)}))
        << "neither the added Escape nor a long press's wait";
    ASSERT_FALSE(rig.acts.empty());
    EXPECT_EQ(rig.acts.back(),
              SwitchActionName(SwitchAction{ActionKind::Character, letter, {}, {}}));
    EXPECT_EQ(std::count(rig.seen.begin(), rig.seen.end(), "acted"), 1);

    // Stop scanning, on the panel: the switches act on their own again, added actions too.
    while (rig.controller->Scan().Highlight() != (ScanHighlight{false, 0, -1}))
        rig.Press(ChannelSide::Left); // back round to the first row
    const auto [stopRow, stopItem] = rig.Find(ScanItemKind::StopScanning);
    rig.seen.clear();
    rig.Choose(stopRow, stopItem);
    EXPECT_FALSE(rig.controller->Scanning());
    EXPECT_EQ(rig.seen, (Signals{"not scanning"}));
    rig.input.log.clear();
    rig.Press(ChannelSide::Left);
    EXPECT_EQ(rig.input.log, (std::vector<std::string>{"press 27", "release 27"}));

    // Until the next Run.
    rig.controller->Stop();
    rig.seen.clear();
    rig.controller->Run();
    rig.wave.AnswerOpen();
    EXPECT_TRUE(rig.controller->Scanning());
    EXPECT_EQ(std::count(rig.seen.begin(), rig.seen.end(), "scanning"), 1);
    rig.seen.clear();
    rig.controller->Stop();
    EXPECT_FALSE(rig.controller->Scanning());
    EXPECT_EQ(std::count(rig.seen.begin(), rig.seen.end(), "not scanning"), 1)
        << "Stop hides the panel";
}

// The panel's pause with one switch: short presses do nothing while paused, a press held
// two seconds resumes; the scanner's time is the event loop's, not the sound's.
TEST(ListeningController, ThePanelsPauseResumesWithAPressHeldTwoSeconds) {
    Scanning rig(With({{"scanMode", "step"}}));
    rig.Connect();
    const auto [row, item] = rig.Find(ScanItemKind::Pause);
    rig.Choose(row, item);
    ASSERT_EQ(rig.controller->State(), State::Paused);
    EXPECT_TRUE(rig.controller->Scan().Highlight().resting);

    rig.input.log.clear();
    rig.Press(ChannelSide::Right);
    rig.Press(ChannelSide::Left);
    EXPECT_EQ(rig.controller->State(), State::Paused) << "a short press does nothing";

    rig.Block(0, 60); // held: no quiet block until it has resumed
    EXPECT_TRUE(Scanning::WaitFor([&rig] { return rig.controller->State() == State::Listening; }))
        << "not resumed by a press held on";
    rig.Block(0, 0);
    EXPECT_TRUE(rig.input.log.empty());
    EXPECT_FALSE(rig.controller->Scan().Highlight().resting);
}

// With the pause gesture on, both switches held together are the gesture's alone: the
// scanner's resume never races it (each would undo the other).
TEST(ListeningController, BothSwitchesHeldAreThePauseGesturesNotTheScannersResume) {
    Scanning rig(With({{"scanMode", "step"}}));
    rig.controller->SetPauseGestureEnabled(true);
    rig.Connect();
    const auto [row, item] = rig.Find(ScanItemKind::Pause);
    rig.Choose(row, item);
    ASSERT_EQ(rig.controller->State(), State::Paused);
    rig.Block(60, 60); // both down, and left down: no block tells the scanner otherwise
    EXPECT_FALSE(Scanning::WaitFor(
        [&rig] { return rig.controller->State() != State::Paused; }, 3))
        << "the scanner resumed on the gesture's hold";
}

// Auto scanning moves by itself on the controller's timer, and a press of either switch
// chooses; a one-channel input asking for step mode scans as auto.
TEST(ListeningController, AutoScanningMovesByItselfAndOneChannelStepScansAsAuto) {
    Scanning rig(With({{"scanMode", "step"}, {"scanIntervalMs", "250"}}));
    rig.Connect();
    EXPECT_EQ(rig.controller->Scan().Mode(), ScanMode::Step);
    rig.Source(false, 1);
    EXPECT_EQ(rig.controller->Scan().Mode(), ScanMode::Auto);
    ASSERT_TRUE(rig.controller->Scanning());
    const ScanHighlight first = rig.controller->Scan().Highlight();
    EXPECT_TRUE(Scanning::WaitFor([&rig, first] {
        return rig.controller->Scan().Highlight() != first;
    })) << "the highlight never moved by itself";
    // Either switch chooses a row: the highlight goes on to its items.
    rig.Press(ChannelSide::Left);
    EXPECT_GE(rig.controller->Scan().Highlight().item, 0);
}

// A glide chosen on the panel takes the next presses as the glide switch's own would (the
// next stops it and glides down, the next stops it), then the panel takes them again.
TEST(ListeningController, AGlideChosenOnThePanelTakesItsPressesThenThePanelAgain) {
    Scanning rig(With({{"scanMode", "step"}}));
    rig.Connect();
    const auto [row, item] = rig.Find(ScanItemKind::Act, ActionKind::Glide);
    rig.Choose(row, item);
    for (int i = 0; i < 2; ++i)
        rig.Press(ChannelSide::Left);
    const std::vector<std::string> last(rig.acts.end() - 3, rig.acts.end());
    EXPECT_EQ(last, (std::vector<std::string>{"glide", "glide", "glide"}));
    EXPECT_EQ(rig.controller->Scan().Highlight(), (ScanHighlight{false, 0, -1}));
    rig.Press(ChannelSide::Left);
    EXPECT_EQ(rig.acts.back(), "-") << "the panel's again";
    EXPECT_EQ(rig.controller->Scan().Highlight(), (ScanHighlight{false, 1, -1}));
}

// A start nobody watches (--listen) waits for a sound server that is not up yet, trying
// again every second, and listens as soon as it answers; Stop ends the wait.
TEST(ListeningController, AStartNobodyWatchesWaitsForTheSoundInput) {
    Rig rig;
    rig.wave.holdOpens = false;
    rig.wave.openResult = WAVERR_NOSERVER;
    rig.controller->Run(true);
    EXPECT_EQ(rig.controller->State(), State::Waiting);
    EXPECT_EQ(rig.seen, (Signals{"state"})) << "no open error";

    rig.wave.openResult = 0; // the server comes up
    QEventLoop loop;
    QObject::connect(rig.controller.get(), &ListeningController::Started, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(rig.controller->State(), State::Listening);

    // A Run chosen by hand says the failure at once, as ever.
    rig.controller->Stop();
    rig.wave.openResult = WAVERR_NOSERVER;
    rig.seen.clear();
    rig.controller->Run();
    EXPECT_EQ(rig.controller->State(), State::Stopped);
    EXPECT_EQ(rig.seen, (Signals{"state", "failed 2"}));

    // Stop ends a wait, and no try comes after it.
    rig.controller->Run(true);
    rig.seen.clear();
    rig.controller->Stop();
    EXPECT_EQ(rig.controller->State(), State::Stopped);
    EXPECT_EQ(rig.seen, (Signals{"ended", "state"}));
    const int opens = rig.Count("open");
    QEventLoop later;
    QTimer::singleShot(1500, &later, &QEventLoop::quit);
    later.exec();
    EXPECT_EQ(rig.Count("open"), opens);
}

} // namespace
