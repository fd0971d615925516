#pragma once

#include "ChannelTypes.h"
#include "ScanLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

enum class ScanMode { Off, Step, Auto };

// A press held this long resumes from a pause while scanning (shorter ones do nothing).
inline constexpr std::int64_t ResumeHoldMs = 2000;

// How scanning runs, as the options file sets it (SwitchOptions::scan).
struct ScanSettings {
    ScanMode mode = ScanMode::Off;
    ChannelSide moveSide = ChannelSide::Left; // step: this side moves, the other chooses
    int moveRepeatMs = 0;                     // step: 0 off, else 200-2000
    int intervalMs = 1000;                    // auto: 250-5000
    int loops = 3;                            // auto: rounds before resting, 1-10
    double panelScale = 1.0;                  // 1.0-3.0
    bool speak = false;
    bool sounds = false;
    std::vector<SwitchAction> combinations = DefaultScanCombinations();

    bool operator==(const ScanSettings&) const = default;
};

// Where the highlight is.
struct ScanHighlight {
    bool resting = true; // no highlight: not started, resting after its loops, or paused
    int row = 0;
    int item = -1;       // -1: moving over whole rows; else the item within `row`

    bool operator==(const ScanHighlight&) const = default;
};

// What the caller does after an input to the scanner.
struct ScanStep {
    bool moved = false;                 // the highlight changed (show it, speak it, sound it)
    bool chose = false;                 // an item or a row was chosen (the choice sound)
    std::optional<SwitchAction> act;    // perform this, through the one way actions go
    bool pause = false;                 // the Pause item was chosen
    bool resume = false;                // a press held ResumeHoldMs while paused
    bool stopScanning = false;          // the Stop scanning item was chosen

    bool operator==(const ScanStep&) const = default;
};

// Group-item scanning over a layout: the highlight moves over the rows, a chosen row's
// items are scanned one by one, a chosen item is performed and the highlight returns to
// the rows. Time comes from the caller in milliseconds of one steady clock; plain state,
// no timer, no Qt, so every case is a table row in a test.
//
// step: a counted press of the move side moves to the next row or item (wrapping), and
// while that switch is held it moves again every moveRepeatMs (when not 0); a press of the
// other side chooses.
// auto: the highlight moves every intervalMs, the first item of a group held one interval
// longer; a press of either side chooses. After `loops` rounds over a row's items with no
// choice it returns to the rows; after `loops` rounds over the rows it rests, and the next
// press starts again at the first row without choosing.
class Scanner {
public:
    // The mode as the settings give it, but `auto` where the input has one channel and
    // the settings ask for `step` (two switches cannot be told apart there).
    static ScanMode EffectiveMode(const ScanSettings& settings, bool oneChannel);

    void SetLayout(std::vector<ScanRow> rows); // starts again at the first row if running
    const std::vector<ScanRow>& Layout() const { return rows_; }
    void SetSettings(const ScanSettings& settings, bool oneChannel);
    ScanMode Mode() const { return mode_; }

    // Listening begins (or resumes): the highlight on the first row.
    ScanStep Start(std::int64_t nowMs);
    // Listening ends: resting, shift off.
    void Stop();
    // A pause: resting until a press held ResumeHoldMs (Held) resumes.
    void SetPaused(bool paused, std::int64_t nowMs);
    bool Paused() const { return paused_; }

    // A press of `side` that counted (the switch tuning's latch, accept and repeat rules).
    ScanStep Press(ChannelSide side, std::int64_t nowMs);
    // Whether `side`'s switch is down now, whenever that changes.
    ScanStep Held(ChannelSide side, bool down, std::int64_t nowMs);
    // Time has passed; call at NextDeadline() (or later).
    ScanStep Tick(std::int64_t nowMs);
    // When Tick next has something to do; nullopt while nothing will happen by itself.
    std::optional<std::int64_t> NextDeadline() const;

    ScanHighlight Highlight() const;
    // The next letter will be a capital.
    bool Shifted() const { return shifted_; }
    // The item `row`,`item` as it would be performed now (a letter capital while shifted).
    ScanItem ItemAsShown(int row, int item) const;

private:
    // (filled in by the implementation)
    std::vector<ScanRow> rows_;
    ScanMode mode_ = ScanMode::Off;
    bool paused_ = false;
    bool shifted_ = false;
};
