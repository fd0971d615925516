#pragma once

#include "BlockHandler.h"
#include "PointerGlide.h"
#include "PressDecider.h"
#include "SoundInput.h"
#include "SwitchAction.h"
#include "SwitchOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <string>

class QEvent;

// What the person should know at a glance, most urgent first.
enum class ListeningState { NotPermitted, Stopped, Opening, Waiting, InputLost, Paused, Listening };

// What listening needs of the window: the choices on its panels, and where a block shows.
class ListeningView {
public:
    virtual ~ListeningView() = default;
    virtual ChannelSetting SettingOf(ChannelSide side) const = 0;
    virtual bool SwapChannels() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual bool OscilloscopeVisible() const = 0;
    // Paints the oscilloscope at once, before returning.
    virtual void RepaintOscilloscope() = 0;
    // Whether the pointer is over one of the program's own windows.
    virtual bool PointerOverOwnWindow() const = 0;
    // The screen's size in pixels, for a glide where the input cannot tell it.
    virtual SyntheticInput::Size ScreenSize() const { return {}; }
};

// Listening: Run and Stop, the sound input it owns, the latch, each block and the running
// peaks of fast response, the pause and its gesture, and what the source and the desktop
// say. No widgets: the window reads its state and follows its signals. Runs on the
// user-interface thread.
//
// Run opens without waiting: Stopped, Opening, then Listening (Started) or Stopped again
// (OpenFailed). Stop from any state ends an open under way; its late answer is dropped.
class ListeningController final : public QObject, private BlockHost {
    Q_OBJECT

public:
    // The device's events go to `target` (the window, which hands them to HandleEvent),
    // or to the controller itself when it is null. `input` and `view` must outlive it.
    ListeningController(SyntheticInput& input, ListeningView& view, QObject* target = nullptr,
                        QObject* parent = nullptr);
    ~ListeningController() override;

    // Starts opening the sound input with the program's capture parameters; only while
    // stopped and not released. With `waitForInput` (a start nobody watches: --listen,
    // a later start), no sound server or no source is no failure: listening waits for
    // it (Waiting), trying again every second, and begins as soon as it comes.
    void Run(bool waitForInput = false);
    // Stops listening, or abandons the open under way; ends a pause and a loss.
    void Stop();
    // At close: stops, dispatches events for a second, frees the blocks. Nothing opens after.
    void Release();

    ListeningState State() const;
    bool IsStopped() const { return phase_ == Phase::Stopped || phase_ == Phase::Metering; }
    bool IsOpening() const { return phase_ == Phase::Opening; }
    // Run, with no sound input yet to listen to: waiting for it.
    bool Waiting() const { return phase_ == Phase::Waiting; }
    // Listening, blocks flowing or awaited from a lost source.
    bool Running() const { return phase_ == Phase::Running; }
    // The latch: set by a press, cleared by a quiet block; Run and Stop leave it.
    bool Fired() const { return decider_.Latched(); }

    // Each setter emits StateChanged when the value changes.
    bool Paused() const { return paused_; }
    void SetPaused(bool paused);
    bool InputLost() const { return inputLost_; } // the sound source has gone away
    void SetInputLost(bool lost);
    bool InputPermitted() const { return inputPermitted_; } // the desktop lets input through
    void SetInputPermitted(bool permitted);
    // Whether both switches held together pause and resume; turning it off resumes, since
    // nothing else a switch user can do would.
    void SetPauseGestureEnabled(bool enabled);
    PauseGesture* PauseGestureState() override;
    // Fast response: presses act on the running peaks of the block being filled.
    void SetFastResponse(bool on);
    // The person's tuning of the switches and their added and long actions; at once.
    void SetSwitchOptions(const SwitchOptions& options);
    const SwitchOptions& Options() const { return options_; }
    // While on and not listening, the sound input is open for the level meters alone:
    // presses are judged (PressJudged) but nothing is performed, the title is left alone.
    void SetMetering(bool on);
    bool Metering() const { return phase_ == Phase::Metering; }

    SoundInput& Capture() { return capture_; }
    const SoundInput& Capture() const { return capture_; }

    // A block, running peaks or the source's state, as the device posts them; false for
    // any other event.
    bool HandleEvent(QEvent* event);

signals:
    // Any change of State() or of the flags behind it.
    void StateChanged();
    // Listening has begun: the open succeeded.
    void Started();
    // The open failed with the device's code; stopped again.
    void OpenFailed(int code);
    // Listening that had begun has stopped.
    void Ended();
    // The source recording has one channel: the right switch cannot work.
    void OneChannelSource(const QString& description);
    // After a switch's action has been performed.
    void SwitchActed();
    // Each block's peaks, in physical order, listening or metering.
    void Peaks(std::int32_t left, std::int32_t right);
    // Whether each input channel counts as pressed now, with the person's thresholds.
    void PressedChanged(bool leftInput, bool rightInput);
    // A press the latch decided, the action it gives (`action` unset: the panel's
    // choice), and whether it was performed.
    void PressJudged(ChannelSide side, bool longPress, const std::optional<SwitchAction>& action,
                     bool performed);

protected:
    bool event(QEvent* event) override;

private:
    // Metering: open for the meters alone, stopped as far as anyone else can tell.
    enum class Phase { Stopped, Opening, Waiting, Running, Metering };

    void Opened(int result);
    void SourceStateChanged(const SourceStateEvent& state);
    void StartMetering();
    void Open(bool forMeters);
    void ApplyTuning();
    // Lets go of everything an action holds or moves: the drag lock's button, a glide.
    void LetGo();
    void GlidePress();
    void GlideStep();

    // BlockHost: the window's part from the view, the pause and performing from here.
    bool SwapChannels() const override { return view_.SwapChannels(); }
    void SetCaption(const std::string& caption) override {
        if (phase_ != Phase::Metering)
            view_.SetCaption(caption);
    }
    bool OscilloscopeVisible() const override { return view_.OscilloscopeVisible(); }
    void RepaintOscilloscope() override { view_.RepaintOscilloscope(); }
    bool ListeningPaused() const override { return paused_; }
    void SetListeningPaused(bool paused) override {
        if (phase_ != Phase::Metering)
            SetPaused(paused);
    }
    void PeaksHeard(std::int32_t left, std::int32_t right) override;
    // The one way a press acts: its added or long action, else the panel's choice, if
    // MayPerform lets it; PressJudged says which it was and whether it acted.
    void Perform(const PressOutcome& press) override;

    SyntheticInput& input_;
    ListeningView& view_;
    QObject* target_;
    SoundInput capture_;
    Phase phase_ = Phase::Stopped;
    bool released_ = false;
    bool opensForMeters_ = false; // the open under way is for the meters
    bool metering_ = false;       // the meters are wanted
    bool waitForInput_ = false;   // this Run waits for a sound input that is not there yet
    QTimer retry_;                // the next try while waiting
    PressDecider decider_;        // the latch
    SwitchOptions options_;
    ActionMemory held_;
    PointerGlide glide_;
    QTimer glideTimer_;
    QElapsedTimer glideClock_;
    std::int64_t glideNanos_ = 0; // the clock's reading at the last step
    std::array<bool, 2> pressed_{};
    bool paused_ = false;
    bool inputLost_ = false;
    bool inputPermitted_ = true;
    bool pauseGestureEnabled_ = false;
    PauseGesture pauseGesture_;
};
