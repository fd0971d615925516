#include "ListeningController.h"

#include "CaptureLog.h"
#include "InputLog.h"
#include "UnitDades.h"

#include <QLoggingCategory>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

// What the panel follows when only the highlight's look changed (a pause, a start).
ScanStep HighlightChanged() {
    ScanStep step;
    step.moved = true;
    return step;
}

} // namespace

ListeningController::ListeningController(SessionInput& input, ListeningView& view, QObject* parent)
    : QObject(parent), input_(input), reach_(input), view_(view), permission_(input) {
    reach_.OnReachChanged([this] { RecheckPermission(); });
    input_.OnCannotType([this](char32_t character) { emit CannotType(character); });
    capture_.AllocateSoundBuffers();
    // About sixty steps a second: the glide looks smooth and costs little.
    glideTimer_.setInterval(16);
    connect(&glideTimer_, &QTimer::timeout, this, [this] { GlideStep(); });
    retry_.setSingleShot(true);
    retry_.setInterval(1000);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (phase_ == Phase::Waiting)
            Open(false);
    });
    // The scanner's time: no timer runs while nothing will happen by itself.
    scanClock_.start();
    scanTimer_.setSingleShot(true);
    scanTimer_.setTimerType(Qt::PreciseTimer);
    connect(&scanTimer_, &QTimer::timeout, this, [this] { FollowScan(scanner_.Tick(ScanNow())); });
    scanner_.SetLayout(BuildScanLayout(scanAlphabet_, options_.scan.combinations));
    scanner_.SetSettings(options_.scan, false);
}

ListeningController::~ListeningController() {
    reach_.OnReachChanged(nullptr);
    input_.OnCannotType(nullptr);
}

ListeningState ListeningController::State() const {
    if (!permission_.Permitted())
        return ListeningState::NotPermitted;
    switch (phase_) {
    case Phase::Stopped:
    case Phase::Metering: return ListeningState::Stopped;
    case Phase::Opening: return ListeningState::Opening;
    case Phase::Waiting: return ListeningState::Waiting;
    case Phase::Running: break;
    }
    if (inputLost_)
        return ListeningState::InputLost;
    return paused_ ? ListeningState::Paused : ListeningState::Listening;
}

void ListeningController::Run(bool waitForInput) {
    if (released_)
        return;
    // The meters' input makes way for listening for real.
    if (phase_ == Phase::Metering || (phase_ == Phase::Opening && opensForMeters_)) {
        capture_.StopSoundInput();
        phase_ = Phase::Stopped;
    }
    if (phase_ != Phase::Stopped)
        return;
    scanStopped_ = false; // stopping scanning lasts one session
    waitForInput_ = waitForInput;
    phase_ = Phase::Opening;
    Open(false);
    // A driver that never waits has answered already.
    if (phase_ == Phase::Opening) {
        qCDebug(lcCapture) << "opening the sound input";
        emit StateChanged();
    }
}

void ListeningController::Open(bool forMeters) {
    // Written before every open, because the open scales BufferBaseLength in place.
    UnitDades::BufferBaseLength = 1024;
    UnitDades::BitsPerSample = 8;
    UnitDades::SampleRate = 11025;
    ApplyTuning();
    opensForMeters_ = forMeters;
    capture_.OpenSoundInput(this, [this](std::int32_t result) { Opened(result); });
}

void ListeningController::Opened(int result) {
    if (opensForMeters_) {
        opensForMeters_ = false;
        if (result != 0) {
            qCDebug(lcCapture) << "no sound input for the meters: error" << result;
            phase_ = Phase::Stopped;
        } else {
            phase_ = Phase::Metering;
        }
        return;
    }
    if (result != 0 && waitForInput_ && (result == WAVERR_NOSERVER || result == WAVERR_NODEVICE)) {
        if (phase_ != Phase::Waiting) {
            qCInfo(lcCapture) << "waiting for the sound input: error" << result;
            phase_ = Phase::Waiting;
            emit StateChanged();
        }
        retry_.start();
        return;
    }
    if (result != 0) {
        qCWarning(lcCapture) << "the sound input did not open: error" << result;
        phase_ = Phase::Stopped;
        emit StateChanged();
        emit OpenFailed(result);
        return;
    }
    qCDebug(lcCapture) << "listening";
    phase_ = Phase::Running;
    emit Started();
    emit StateChanged();
    // After Started: minimising on Run leaves the panel alone.
    UpdateScanning();
}

void ListeningController::Stop() {
    const bool metering =
        phase_ == Phase::Metering || (phase_ == Phase::Opening && opensForMeters_);
    const bool began = phase_ == Phase::Running || phase_ == Phase::Waiting;
    retry_.stop();
    const bool changed = (phase_ != Phase::Stopped && !metering) || inputLost_ || paused_;
    ReleaseDragAndGlide();
    if (phase_ != Phase::Stopped)
        capture_.StopSoundInput();
    phase_ = Phase::Stopped;
    opensForMeters_ = false;
    // A press under way ends here; the latch stays, so a switch held over a restart
    // needs a quiet block first.
    decider_.Reset(decider_.Latched());
    // Nothing is listened to now, so nothing is lost; Run always starts listening for real.
    inputLost_ = false;
    paused_ = false;
    UpdateScanning();
    if (began) {
        qCDebug(lcCapture) << "listening stopped";
        emit Ended();
    }
    if (changed)
        emit StateChanged();
    if (metering_ && !released_)
        StartMetering();
}

void ListeningController::Release() {
    released_ = true;
    Stop();
    capture_.ReleaseSoundInput();
}

void ListeningController::SetMetering(bool on) {
    metering_ = on;
    if (on && phase_ == Phase::Stopped && !released_) {
        StartMetering();
    } else if (!on &&
               (phase_ == Phase::Metering || (phase_ == Phase::Opening && opensForMeters_))) {
        capture_.StopSoundInput();
        phase_ = Phase::Stopped;
        opensForMeters_ = false;
    }
}

void ListeningController::StartMetering() {
    phase_ = Phase::Opening;
    Open(true);
}

void ListeningController::SetSwitchOptions(const SwitchOptions& options) {
    const bool scanChanged = options.scan != options_.scan;
    const bool layoutChanged = options.scan.combinations != options_.scan.combinations;
    options_ = options;
    if (layoutChanged)
        scanner_.SetLayout(BuildScanLayout(scanAlphabet_, options_.scan.combinations));
    if (scanChanged)
        scanner_.SetSettings(options_.scan, OneChannelInput());
    ApplyTuning();
    // The mode turned on or off while listening takes effect at once.
    UpdateScanning();
    if (scanChanged)
        emit ScanSettingsChanged();
    if (capture_.RunningPeakReports())
        SetFastResponse(true);
}

void ListeningController::SetFastResponse(bool on) {
    // Running peaks no higher than both thresholds decide nothing: the device keeps them.
    capture_.SetRunningPeakReports(on, std::min(options_.threshold[0], options_.threshold[1]));
}

void ListeningController::ApplyTuning() {
    // Times are counted in frames at the rate being recorded. While scanning a press only
    // drives the panel: no long press to wait for, so every press acts as it counts.
    SwitchOptions tuning = options_;
    if (scanning_) {
        tuning.longPressMs = 0;
        tuning.longAction = {};
    }
    decider_.SetTuning(tuning.Tuning(UnitDades::SampleRate, pauseGestureEnabled_));
}

void ListeningController::SetPaused(bool paused) {
    if (paused)
        ReleaseDragAndGlide();
    const bool changed = std::exchange(paused_, paused) != paused;
    // However the pause came (the panel's item, the gesture, the tray), the scanner rests
    // with it and a long press resumes.
    if (scanning_ && scanner_.Paused() != paused) {
        scanner_.SetPaused(paused, ScanNow());
        emit ScanChanged(HighlightChanged());
        ArmScanTimer();
    }
    if (changed)
        emit StateChanged();
}

void ListeningController::SetScanAlphabet(ScanAlphabet alphabet) {
    if (alphabet == scanAlphabet_)
        return;
    scanAlphabet_ = alphabet;
    scanner_.SetLayout(BuildScanLayout(scanAlphabet_, options_.scan.combinations));
    emit ScanSettingsChanged();
    ArmScanTimer();
}

void ListeningController::StopScanning() {
    if (!scanning_)
        return;
    scanStopped_ = true;
    qCInfo(lcScan) << "scanning stopped for this session: each switch acts on its own until "
                      "the next Run";
    UpdateScanning();
}

void ListeningController::UpdateScanning() {
    const bool wanted =
        phase_ == Phase::Running && options_.scan.mode != ScanMode::Off && !scanStopped_;
    if (wanted && options_.scan.mode == ScanMode::Step && OneChannelInput() &&
        !std::exchange(toldOneChannelScan_, true))
        qCInfo(lcScan) << "the sound input has one channel, so its two switches cannot be told "
                          "apart: step scanning works as auto (the highlight moves by itself, "
                          "a press chooses)";
    if (wanted == scanning_) {
        ArmScanTimer();
        return;
    }
    scanning_ = wanted;
    ApplyTuning();
    scanHeld_ = {};
    if (!scanning_) {
        scanner_.Stop();
        scanTimer_.stop();
        qCDebug(lcScan) << "scanning ends";
        emit ScanningChanged(false);
        return;
    }
    scanner_.SetSettings(options_.scan, OneChannelInput());
    const ScanStep start = scanner_.Start(ScanNow());
    if (paused_)
        scanner_.SetPaused(true, ScanNow());
    qCDebug(lcScan) << "scanning begins";
    emit ScanningChanged(true);
    FollowScan(start.moved ? start : HighlightChanged());
}

bool ListeningController::FollowScan(const ScanStep& step) {
    if (!scanning_)
        return false;
    // The action first: a sound or a repaint never delays what the person chose.
    const bool performed = step.act && Act(*step.act);
    if (step != ScanStep{}) {
        const ScanHighlight at = scanner_.Highlight();
        qCDebug(lcScan).nospace() << "highlight " << (at.resting ? "resting" : "on") << " row "
                                  << at.row << " item " << at.item;
        emit ScanChanged(step);
    }
    if (step.pause)
        SetPaused(true);
    if (step.resume)
        SetPaused(false);
    if (step.stopScanning)
        StopScanning();
    ArmScanTimer();
    return performed;
}

void ListeningController::ArmScanTimer() {
    // A glide under way owns the presses; the highlight waits for it.
    const bool gliding = glide_.CurrentPhase() != PointerGlide::Phase::Idle;
    const std::optional<std::int64_t> deadline =
        scanning_ && !gliding ? scanner_.NextDeadline() : std::nullopt;
    if (!deadline) {
        scanTimer_.stop();
        return;
    }
    scanTimer_.start(static_cast<int>(std::clamp<std::int64_t>(*deadline - ScanNow(), 0, INT_MAX)));
}

void ListeningController::ReleaseDragAndGlide() {
    ReleaseHeldActions(input_, dragLock_);
    if (glide_.CurrentPhase() != PointerGlide::Phase::Idle)
        input_.DropPendingMotion();
    glide_.Stop();
    glideTimer_.stop();
}

void ListeningController::ShowAndAct(const BlockOutcome& block) {
    const bool metering = phase_ == Phase::Metering;
    if (!metering)
        view_.SetCaption(std::to_string(block.left) + " - " + std::to_string(block.right));
    emit Peaks(block.left, block.right);
    const std::array<bool, 2> pressed{block.left > options_.threshold[0],
                                      block.right > options_.threshold[1]};
    if (std::exchange(pressed_, pressed) != pressed)
        emit PressedChanged(pressed[0], pressed[1]);
    // The scanner times holds by side (the move switch repeating, a long press resuming),
    // and hears a hold before the press it makes counts.
    if (scanning_) {
        std::array<bool, 2> held = pressed;
        if (view_.SwapChannels())
            std::swap(held[0], held[1]);
        // Both held together are the pause gesture's (where it can be told), never a resume
        // of the scanner's too: the two would undo each other.
        if (held[0] && held[1] && pauseGestureEnabled_ && !OneChannelInput())
            held = {false, false};
        const bool gliding = glide_.CurrentPhase() != PointerGlide::Phase::Idle;
        for (const ChannelSide side : {ChannelSide::Left, ChannelSide::Right}) {
            const std::size_t index = side == ChannelSide::Left ? 0 : 1;
            if (std::exchange(scanHeld_[index], held[index]) != held[index] && !gliding)
                FollowScan(scanner_.Held(side, held[index], ScanNow()));
        }
    }
    // Blocks are still shown while paused.
    if (block.togglePause && !metering)
        SetPaused(!paused_);
    if (block.press)
        Perform(*block.press);
    if (view_.OscilloscopeVisible())
        view_.RepaintOscilloscope();
}

void ListeningController::Perform(const PressOutcome& press) {
    if (scanning_) {
        // A glide chosen on the panel takes the next presses, as a glide does: stop, glide
        // down, stop; then the panel takes them again from its first row.
        if (glide_.CurrentPhase() != PointerGlide::Phase::Idle) {
            SwitchAction glide;
            glide.kind = ActionKind::Glide;
            const bool performed = Act(glide);
            emit PressJudged({.side = press.side,
                              .action = glide,
                              .scanning = true,
                              .performed = performed});
            if (glide_.CurrentPhase() == PointerGlide::Phase::Idle)
                FollowScan(scanner_.Start(ScanNow()));
            return;
        }
        const ScanStep step = scanner_.Press(press.side, ScanNow());
        const bool performed = FollowScan(step);
        emit PressJudged({.side = press.side,
                          .action = step.act.value_or(SwitchAction{}),
                          .scanning = true,
                          .performed = performed});
        return;
    }
    const auto side = static_cast<std::size_t>(press.side == ChannelSide::Left ? 0 : 1);
    const std::optional<SwitchAction>& added =
        press.longPress ? options_.longAction[side] : options_.extraAction[side];
    const SwitchAction action =
        added ? *added : PanelAction(press.side, view_.SettingOf(press.side));
    const bool performed = Act(action);
    emit PressJudged({.side = press.side,
                      .longPress = press.longPress,
                      .action = action,
                      .panelChoice = !added,
                      .performed = performed});
}

bool ListeningController::Act(const SwitchAction& action) {
    const PerformConditions now{.metering = phase_ == Phase::Metering,
                                .permitted = permission_.Permitted(),
                                .paused = paused_,
                                .pointerOverOwnWindow = view_.PointerOverOwnWindow()};
    const PerformVerdict verdict = MayPerform(action, now, input_, dragLock_);
    // Nothing reaches the desktop: a press asks it again, as a person with two switches
    // has no other way to.
    if (verdict == PerformVerdict::NotPermitted)
        permission_.Pressed();
    if (verdict == PerformVerdict::OverOwnWindow)
        qCInfo(lcInput) << "a click was not performed: the pointer is over one of the "
                           "program's own windows";
    if (verdict != PerformVerdict::Perform)
        return false;
    if (action.kind == ActionKind::Pause)
        SetPaused(!paused_);
    else if (action.kind == ActionKind::Glide)
        GlidePress();
    else
        PerformSwitchAction(input_, action, dragLock_);
    emit SwitchActed();
    return true;
}

void ListeningController::GlidePress() {
    // The input knows the screen where it can tell (X11); the window knows it elsewhere.
    const SyntheticInput::Size screen = input_.ScreenSize().value_or(view_.ScreenSize());
    // Each press stops the glide on its axis where the person saw it.
    input_.DropPendingMotion();
    const PointerGlide::Motion park = glide_.Press(input_.PointerPosition(), screen);
    if (park.dx != 0 || park.dy != 0)
        input_.MovePointer(park.dx, park.dy);
    if (glide_.CurrentPhase() == PointerGlide::Phase::Idle) {
        glideTimer_.stop();
        return;
    }
    glideClock_.start();
    glideNanos_ = 0;
    glideTimer_.start();
}

void ListeningController::GlideStep() {
    // Whole nanoseconds from one reading: restarting in whole milliseconds would drop up
    // to one at every step, a glide slower than its speed by a few per cent.
    const std::int64_t now = glideClock_.nsecsElapsed();
    const double seconds = static_cast<double>(now - std::exchange(glideNanos_, now)) / 1e9;
    const PointerGlide::Motion step = glide_.Advance(seconds, options_.glideSpeed);
    if (step.dx != 0 || step.dy != 0)
        input_.MovePointer(step.dx, step.dy);
}

void ListeningController::SetInputLost(bool lost) {
    if (std::exchange(inputLost_, lost) != lost)
        emit StateChanged();
}

void ListeningController::RecheckPermission() {
    const DesktopPermission::Reach before = permission_.Current();
    const PermissionNotice notice = permission_.Recheck();
    if (permission_.Current() != before)
        emit StateChanged();
    if (notice != PermissionNotice::None)
        emit DesktopAnswered(notice);
}

void ListeningController::SetPauseGestureEnabled(bool enabled) {
    pauseGestureEnabled_ = enabled;
    ApplyTuning();
    pauseGesture_ = {.sourceChannels = pauseGesture_.sourceChannels};
    if (!enabled)
        SetPaused(false);
}

PauseGesture* ListeningController::PauseGestureState() {
    return pauseGestureEnabled_ ? &pauseGesture_ : nullptr;
}

bool ListeningController::event(QEvent* event) {
    return HandleEvent(event) || QObject::event(event);
}

bool ListeningController::HandleEvent(QEvent* event) {
    // The swap is read at every block: it may change between blocks.
    if (event->type() == MM_WIM_DATA) {
        if (const auto block =
                HandleBlock(capture_, decider_, view_.SwapChannels(), PauseGestureState()))
            ShowAndAct(*block);
        return true;
    }
    if (event->type() == RunningPeaksEventType) {
        const auto& peaks = static_cast<const RunningPeaksEvent&>(*event);
        if (const auto press = HandleRunningPeaks(capture_, peaks.left, peaks.right,
                                                  view_.SwapChannels(), decider_))
            Perform(*press);
        return true;
    }
    if (event->type() == WIM_SOURCE_STATE) {
        SourceStateChanged(static_cast<const SourceStateEvent&>(*event));
        return true;
    }
    return false;
}

void ListeningController::SourceStateChanged(const SourceStateEvent& state) {
    // What a stopped device said no longer holds. A device still being opened may speak
    // before its open is answered (what it hears, once connected): that holds.
    if (capture_.CaptureStopping() || (!capture_.IsOpen() && phase_ != Phase::Opening))
        return;
    // A one-channel source sounds on both channels at once: no gesture there, and no
    // telling the scanner's two switches apart.
    if (std::exchange(pauseGesture_.sourceChannels, state.channels) != state.channels) {
        scanner_.SetSettings(options_.scan, OneChannelInput());
        UpdateScanning();
        if (scanning_) // another mode starts again from the top
            emit ScanChanged(HighlightChanged());
    }
    SetInputLost(state.lost);
    if (!state.lost && state.channels == 1)
        emit OneChannelSource(state.description);
}
