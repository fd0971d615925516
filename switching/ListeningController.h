#pragma once

#include "SoundInput.h"
#include "SwitchActions.h"

#include <QObject>
#include <QString>
#include <string>

class QEvent;

// What the person should know at a glance, most urgent first.
enum class ListeningState { NotPermitted, Stopped, Opening, InputLost, Paused, Listening };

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
    // stopped and not released.
    void Run();
    // Stops listening, or abandons the open under way; ends a pause and a loss.
    void Stop();
    // At close: stops, dispatches events for a second, frees the blocks. Nothing opens after.
    void Release();

    ListeningState State() const;
    bool IsStopped() const { return phase_ == Phase::Stopped; }
    bool IsOpening() const { return phase_ == Phase::Opening; }
    // Listening, blocks flowing or awaited from a lost source.
    bool Running() const { return phase_ == Phase::Running; }
    // The latch: set by a press, cleared by a quiet block; Run and Stop leave it.
    bool Fired() const { return fired_; }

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
    void SetFastResponse(bool on) { capture_.SetRunningPeakReports(on); }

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

protected:
    bool event(QEvent* event) override;

private:
    enum class Phase { Stopped, Opening, Running };

    void Opened(int result);
    void SourceStateChanged(const SourceStateEvent& state);

    // BlockHost: the window's part from the view, the pause from here.
    ChannelSetting SettingOf(ChannelSide side) const override { return view_.SettingOf(side); }
    bool SwapChannels() const override { return view_.SwapChannels(); }
    void SetCaption(const std::string& caption) override { view_.SetCaption(caption); }
    bool OscilloscopeVisible() const override { return view_.OscilloscopeVisible(); }
    void RepaintOscilloscope() override { view_.RepaintOscilloscope(); }
    bool ListeningPaused() const override { return paused_; }
    void SetListeningPaused(bool paused) override { SetPaused(paused); }
    bool PointerOverOwnWindow() const override { return view_.PointerOverOwnWindow(); }
    void ActionPerformed() override { emit SwitchActed(); }

    SyntheticInput& input_;
    ListeningView& view_;
    QObject* target_;
    SoundInput capture_;
    Phase phase_ = Phase::Stopped;
    bool released_ = false;
    bool fired_ = false;
    bool paused_ = false;
    bool inputLost_ = false;
    bool inputPermitted_ = true;
    bool pauseGestureEnabled_ = false;
    PauseGesture pauseGesture_;
};
