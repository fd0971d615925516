#include "ListeningController.h"

#include "CaptureLog.h"
#include "UnitDades.h"

#include <QLoggingCategory>
#include <utility>

ListeningController::ListeningController(SyntheticInput& input, ListeningView& view,
                                         QObject* target, QObject* parent)
    : QObject(parent), input_(input), view_(view), target_(target ? target : this) {
    capture_.AllocateSoundBuffers();
}

ListeningController::~ListeningController() = default;

ListeningState ListeningController::State() const {
    if (!inputPermitted_)
        return ListeningState::NotPermitted;
    switch (phase_) {
    case Phase::Stopped:
        return ListeningState::Stopped;
    case Phase::Opening:
        return ListeningState::Opening;
    case Phase::Running:
        break;
    }
    if (inputLost_)
        return ListeningState::InputLost;
    return paused_ ? ListeningState::Paused : ListeningState::Listening;
}

void ListeningController::Run() {
    if (phase_ != Phase::Stopped || released_)
        return;
    // Written before every open, because the open scales BufferBaseLength in place.
    UnitDades::BufferBaseLength = 1024;
    UnitDades::BitsPerSample = 8;
    UnitDades::SampleRate = 11025;
    phase_ = Phase::Opening;
    capture_.OpenSoundInput(target_, [this](std::int32_t result) { Opened(result); });
    // A driver that never waits has answered already.
    if (phase_ == Phase::Opening) {
        qCDebug(lcCapture) << "opening the sound input";
        emit StateChanged();
    }
}

void ListeningController::Opened(int result) {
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
    const bool began = phase_ == Phase::Running;
    const bool changed = phase_ != Phase::Stopped || inputLost_ || paused_;
    if (phase_ != Phase::Stopped)
        capture_.StopSoundInput();
    phase_ = Phase::Stopped;
    // Nothing is listened to now, so nothing is lost; Run always starts listening for real.
    inputLost_ = false;
    paused_ = false;
    if (began) {
        qCDebug(lcCapture) << "listening stopped";
        emit Ended();
    }
    if (changed)
        emit StateChanged();
}

void ListeningController::Release() {
    released_ = true;
    Stop();
    capture_.ReleaseSoundInput();
}

void ListeningController::SetPaused(bool paused) {
    if (std::exchange(paused_, paused) != paused)
        emit StateChanged();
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
        HandleBlock(*this, input_, capture_, fired_);
        return true;
    }
    if (event->type() == RunningPeaksEventType) {
        const auto& peaks = static_cast<const RunningPeaksEvent&>(*event);
        HandleRunningPeaks(*this, input_, capture_, peaks.left, peaks.right, fired_);
        return true;
    }
    if (event->type() == WIM_SOURCE_STATE) {
        SourceStateChanged(static_cast<const SourceStateEvent&>(*event));
        return true;
    }
    return false;
}

void ListeningController::SourceStateChanged(const SourceStateEvent& state) {
    // What a stopped device said no longer holds.
    if (capture_.CaptureStopping() || !capture_.IsOpen())
        return;
    // A one-channel source sounds on both channels at once: no gesture there.
    pauseGesture_.sourceChannels = state.channels;
    SetInputLost(state.lost);
    if (!state.lost && state.channels == 1)
        emit OneChannelSource(state.description);
}
