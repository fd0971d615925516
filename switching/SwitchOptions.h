#pragma once

#include "PressDecider.h"
#include "Scanner.h"
#include "SwitchAction.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The options file's keys for fitting the switches to the person.
namespace SwitchOptionKeys {
inline constexpr const char* LeftInputThreshold = "leftInputThreshold";
inline constexpr const char* RightInputThreshold = "rightInputThreshold";
inline constexpr const char* AcceptMs = "acceptMs";
inline constexpr const char* IgnoreRepeatsMs = "ignoreRepeatsMs";
inline constexpr const char* LongPressMs = "longPressMs";
inline constexpr const char* LeftLongAction = "leftLongAction";
inline constexpr const char* RightLongAction = "rightLongAction";
inline constexpr const char* LeftExtraAction = "leftExtraAction";
inline constexpr const char* RightExtraAction = "rightExtraAction";
inline constexpr const char* GlideSpeed = "glideSpeed";
inline constexpr const char* ScanModeKey = "scanMode";              // off, step, auto
inline constexpr const char* ScanMoveSide = "scanMoveSide";       // left, right
inline constexpr const char* ScanMoveRepeatMs = "scanMoveRepeatMs";
inline constexpr const char* ScanIntervalMs = "scanIntervalMs";
inline constexpr const char* ScanLoops = "scanLoops";
inline constexpr const char* ScanPanelScale = "scanPanelScale";
inline constexpr const char* ScanSpeak = "scanSpeak";
inline constexpr const char* ScanSounds = "scanSounds";
inline constexpr const char* ScanCombos = "scanCombos"; // Qt portable texts, "; " between
} // namespace SwitchOptionKeys

// The ranges the options hold.
inline constexpr int MinThreshold = 1;
inline constexpr int MaxThreshold = 126;
inline constexpr int MaxTimingMs = 2000;
inline constexpr int MinLongPressMs = 300;
inline constexpr int MaxLongPressMs = 3000;
inline constexpr int DefaultGlideSpeed = 250;
inline constexpr int MinGlideSpeed = 20;
inline constexpr int MaxGlideSpeed = 2000;
inline constexpr int MinScanMoveRepeatMs = 200; // or 0, off
inline constexpr int MaxScanMoveRepeatMs = 2000;
inline constexpr int MinScanIntervalMs = 250;
inline constexpr int MaxScanIntervalMs = 5000;
inline constexpr int MinScanLoops = 1;
inline constexpr int MaxScanLoops = 10;
inline constexpr double MinScanPanelScale = 1.0;
inline constexpr double MaxScanPanelScale = 3.0;

// How the options file's flags read (any case): only "true", "1", "yes", "on" turn one
// on; "false", "0", "no", "off" are plainly off, anything else is off by mistake.
bool IsTrueOptionValue(const QString& text);
bool IsFalseOptionValue(const QString& text);

// The switches as the person's options set them; unset, the program's original behaviour.
struct SwitchOptions {
    std::array<int, 2> threshold{TriggerThreshold, TriggerThreshold}; // by input channel
    int acceptMs = 0;
    int ignoreRepeatsMs = 0;
    int longPressMs = 0; // 0: off
    // By side; unset: the panel's choice acts / no long action.
    std::array<std::optional<SwitchAction>, 2> extraAction;
    std::array<std::optional<SwitchAction>, 2> longAction;
    int glideSpeed = DefaultGlideSpeed;
    ScanSettings scan;

    // The decider's tuning for these options, in frames at `sampleRate`.
    SwitchTuning Tuning(int sampleRate, bool pauseGesture) const;
};

// Reads the options through `text` (a key's raw value in the options file, empty when
// unset). A value out of its range is brought into it, an unreadable one gives the
// default; of scanning's keys, any bad value gives the default (an unknown mode, a pace
// out of range, a flag that is not one, a combination list with an entry that is not
// one combination). Each such key adds one English line to `complaints` (for the log).
// Nothing is written back.
SwitchOptions ReadSwitchOptions(const std::function<QString(const char* key)>& text,
                                std::vector<std::string>* complaints);
