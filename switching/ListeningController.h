#pragma once

#include "BlockHandler.h"
#include "DesktopPermission.h"
#include "PointerGlide.h"
#include "PressDecider.h"
#include "Scanner.h"
#include "SessionInput.h"
#include "SoundInput.h"
#include "SwitchAction.h"
#include "SwitchOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>
#include <string>

class QEvent;

// A press the latch decided, as the Switches window's test line tells it.
struct JudgedPress {
    ChannelSide side = ChannelSide::Left;
    bool longPress = false;
    SwitchAction action;      // performed, or that would have been
    bool panelChoice = false; // the action is the panel's choice: no added or long action
    bool scanning = false;    // the press moved or chose on the scanning panel (action None: moved)
    bool performed = false;
};

// What the person should know at a glance, most urgent first.
enum class ListeningState { NotPermitted, Stopped, Opening, Waiting, InputLost, Paused, Listening };

// What listening needs of the window: the choices on its panels, and where a block shows.
// The one view of listening: the block handler decides, the controller shows through this.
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
class ListeningController final : public QObject {
    Q_OBJECT

public:
    // The sound device's events (blocks, running peaks, the source's state) come to the
    // controller itself. `input` and `view` must outlive it.
    ListeningController(SessionInput& input, ListeningView& view, QObject* parent = nullptr);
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
    // The desktop's leave to send clicks and keys, as the input last told it.
    bool InputPermitted() const { return permission_.Permitted(); }
    DesktopPermission& Permission() { return permission_; }
    const DesktopPermission& Permission() const { return permission_; }
    // Whether both switches held together pause and resume; turning it off resumes, since
    // nothing else a switch user can do would.
    void SetPauseGestureEnabled(bool enabled);
    // The pause gesture's state while the gesture is on; nullptr while it is off.
    PauseGesture* PauseGestureState();
    // Fast response: presses act on the running peaks of the block being filled.
    void SetFastResponse(bool on);
    // The person's tuning of the switches and their added and long actions; at once.
    void SetSwitchOptions(const SwitchOptions& options);
    const SwitchOptions& Options() const { return options_; }
    // While on and not listening, the sound input is open for the level meters alone:
    // presses are judged (PressJudged) but nothing is performed, the title is left alone.
    void SetMetering(bool on);
    bool Metering() const { return phase_ == Phase::Metering; }

    // Scanning: while listening with a scanning mode set, presses drive the scanner
    // instead of each channel's action, and what the panel chooses is performed the way a
    // press's action is. Stopping it for the session lasts until the next Run.
    bool Scanning() const { return scanning_; }
    const Scanner& Scan() const { return scanner_; }
    // The letters the panel offers follow the interface language.
    void SetScanAlphabet(ScanAlphabet alphabet);
    void StopScanning();

    SoundInput& Capture() { return capture_; }
    const SoundInput& Capture() const { return capture_; }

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
    // The desktop's answer about its leave came (StateChanged tells a change of it too).
    void DesktopAnswered(PermissionNotice notice);
    // A character the keyboard layout cannot type: it was not sent.
    void CannotType(char32_t character);
    // After a switch's action has been performed.
    void SwitchActed();
    // Each block's peaks, in physical order, listening or metering.
    void Peaks(std::int32_t left, std::int32_t right);
    // Whether each input channel counts as pressed now, with the person's thresholds.
    void PressedChanged(bool leftInput, bool rightInput);
    // Each press the latch decided, listening or metering.
    void PressJudged(const JudgedPress& press);
    // Scanning began (listening with a scanning mode) or ended (Stop, the mode off, or
    // stopped for the session).
    void ScanningChanged(bool on);
    // The scanner moved or chose (`step` says which); Scan() has the highlight. Also once
    // as scanning begins, and when a pause hides or shows the highlight.
    void ScanChanged(const ScanStep& step);
    // The scanning options changed (the panel's scale, the feedback, the mode).
    void ScanSettingsChanged();

protected:
    // The device's events: a block, running peaks, the source's state.
    bool event(QEvent* event) override;

private:
    // Metering: open for the meters alone, stopped as far as anyone else can tell.
    enum class Phase { Stopped, Opening, Waiting, Running, Metering };

    // False for any event but the device's.
    bool HandleEvent(QEvent* event);
    void Opened(int result);
    void SourceStateChanged(const SourceStateEvent& state);
    void RecheckPermission();
    void StartMetering();
    void Open(bool forMeters);
    void ApplyTuning();
    // Lets go of everything an action holds or moves: the drag lock's button, a glide.
    void ReleaseDragAndGlide();
    void GlidePress();
    void GlideStep();
    // The one way an action is performed, for a press and for the panel's choice alike:
    // MayPerform's gate, then the action itself. Whether it was performed.
    bool Act(const SwitchAction& action);
    // Scanning follows the phase, the mode and the session's stop; the decider's tuning
    // and the panel follow it.
    void UpdateScanning();
    std::int64_t ScanNow() const { return scanClock_.elapsed(); }
    // Does what the scanner asks after a press, a hold or its time; whether an action
    // was performed.
    bool FollowScan(const ScanStep& step);
    void ArmScanTimer();
    bool OneChannelInput() const { return pauseGesture_.sourceChannels == 1; }

    // A block's peaks in the title and the meters, its pause toggle and its press, then
    // the oscilloscope's repaint; the meters' input leaves the title and the pause alone.
    void ShowAndAct(const BlockOutcome& block);
    // The one way a press acts: its added or long action, else the panel's choice, if
    // MayPerform lets it; PressJudged says which it was and whether it acted.
    void Perform(const PressOutcome& press);

    SyntheticInput& input_;
    InputReach& reach_;
    ListeningView& view_;
    DesktopPermission permission_;
    SoundInput capture_;
    Phase phase_ = Phase::Stopped;
    bool released_ = false;
    bool opensForMeters_ = false; // the open under way is for the meters
    bool metering_ = false;       // the meters are wanted
    bool waitForInput_ = false;   // this Run waits for a sound input that is not there yet
    QTimer retry_;                // the next try while waiting
    PressDecider decider_;        // the latch
    SwitchOptions options_;
    DragLockState dragLock_;
    PointerGlide glide_;
    QTimer glideTimer_;
    QElapsedTimer glideClock_;
    std::int64_t glideNanos_ = 0; // the clock's reading at the last step
    std::array<bool, 2> pressed_{};
    bool paused_ = false;
    bool inputLost_ = false;
    bool pauseGestureEnabled_ = false;
    PauseGesture pauseGesture_;
    Scanner scanner_;
    ScanAlphabet scanAlphabet_ = ScanAlphabet::Catalan;
    bool scanning_ = false;
    bool scanStopped_ = false; // stopped for this session, until the next Run
    bool toldOneChannelScan_ = false;
    std::array<bool, 2> scanHeld_{}; // by side, after the swap
    QElapsedTimer scanClock_;
    QTimer scanTimer_; // single shot, at the scanner's next deadline
};
