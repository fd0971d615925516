#include "ListeningController.h"

#include "CaptureLog.h"
#include "InputLog.h"
#include "UnitDades.h"

#include <QLoggingCategory>
#include <algorithm>
#include <utility>

ListeningController::ListeningController(SyntheticInput& input, ListeningView& view,
                                         QObject* target, QObject* parent)
    : QObject(parent), input_(input), view_(view), target_(target ? target : this) {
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
}

ListeningController::~ListeningController() = default;

ListeningState ListeningController::State() const {
    if (!inputPermitted_)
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
    capture_.OpenSoundInput(target_, [this](std::int32_t result) { Opened(result); });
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
}

void ListeningController::Stop() {
    const bool metering =
        phase_ == Phase::Metering || (phase_ == Phase::Opening && opensForMeters_);
    const bool began = phase_ == Phase::Running || phase_ == Phase::Waiting;
    retry_.stop();
    const bool changed = (phase_ != Phase::Stopped && !metering) || inputLost_ || paused_;
    LetGo();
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
    options_ = options;
    ApplyTuning();
    if (capture_.RunningPeakReports())
        SetFastResponse(true);
}

void ListeningController::SetFastResponse(bool on) {
    // Running peaks no higher than both thresholds decide nothing: the device keeps them.
    capture_.SetRunningPeakReports(on, std::min(options_.threshold[0], options_.threshold[1]));
}

void ListeningController::ApplyTuning() {
    // Times are counted in frames at the rate being recorded.
    decider_.SetTuning(options_.Tuning(UnitDades::SampleRate, pauseGestureEnabled_));
}

void ListeningController::SetPaused(bool paused) {
    if (paused)
        LetGo();
    if (std::exchange(paused_, paused) != paused)
        emit StateChanged();
}

void ListeningController::LetGo() {
    ReleaseHeldActions(input_, held_);
    glide_.Stop();
    glideTimer_.stop();
}

void ListeningController::PeaksHeard(std::int32_t left, std::int32_t right) {
    emit Peaks(left, right);
    const std::array<bool, 2> pressed{left > options_.threshold[0], right > options_.threshold[1]};
    if (std::exchange(pressed_, pressed) != pressed)
        emit PressedChanged(pressed[0], pressed[1]);
}

void ListeningController::Perform(const PressOutcome& press) {
    const auto side = static_cast<std::size_t>(press.side == ChannelSide::Left ? 0 : 1);
    const std::optional<SwitchAction>& added =
        press.longPress ? options_.longAction[side] : options_.extraAction[side];
    const SwitchAction action =
        added ? *added : PanelAction(press.side, view_.SettingOf(press.side));
    const PerformConditions now{.metering = phase_ == Phase::Metering,
                                .permitted = inputPermitted_,
                                .paused = paused_,
                                .pointerOverOwnWindow = view_.PointerOverOwnWindow()};
    const PerformVerdict verdict = MayPerform(action, now, input_, held_);
    // Nothing reaches the desktop: a press asks it again (the backend keeps the pace), as
    // a person with two switches has no other way to.
    if (verdict == PerformVerdict::NotPermitted) {
        qCInfo(lcInput) << "a press was not performed: the desktop does not let input "
                           "through now";
        if (input_.AskAgainOnPress())
            qCInfo(lcInput) << "a switch asked the desktop again for leave";
    }
    const bool performed = verdict == PerformVerdict::Perform;
    if (performed) {
        if (action.kind == ActionKind::Pause)
            SetPaused(!paused_);
        else if (action.kind == ActionKind::Glide)
            GlidePress();
        else
            PerformSwitchAction(input_, action, held_);
        emit SwitchActed();
    }
    emit PressJudged(press.side, press.longPress, added, performed);
}

void ListeningController::GlidePress() {
    // The input knows the screen where it can tell (X11); the window knows it elsewhere.
    SyntheticInput::Size screen = input_.ScreenSize();
    if (screen.width <= 1 || screen.height <= 1)
        screen = view_.ScreenSize();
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

void ListeningController::SetInputPermitted(bool permitted) {
    if (std::exchange(inputPermitted_, permitted) != permitted)
        emit StateChanged();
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
    if (event->type() == MM_WIM_DATA) {
        HandleBlock(*this, capture_, decider_);
        return true;
    }
    if (event->type() == RunningPeaksEventType) {
        const auto& peaks = static_cast<const RunningPeaksEvent&>(*event);
        HandleRunningPeaks(*this, capture_, peaks.left, peaks.right, decider_);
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
    // A one-channel source sounds on both channels at once: no gesture there.
    pauseGesture_.sourceChannels = state.channels;
    SetInputLost(state.lost);
    if (!state.lost && state.channels == 1)
        emit OneChannelSource(state.description);
}
