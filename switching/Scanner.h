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
    int item = -1; // -1: moving over whole rows; else the item within `row`

    bool operator==(const ScanHighlight&) const = default;
};

// What the caller does after an input to the scanner.
struct ScanStep {
    bool moved = false;              // the highlight changed (show it, speak it, sound it)
    bool chose = false;              // an item or a row was chosen (the choice sound)
    std::optional<SwitchAction> act; // perform this, through the one way actions go
    bool pause = false;              // the Pause item was chosen
    bool resume = false;             // a press held ResumeHoldMs while paused
    bool stopScanning = false;       // the Stop scanning item was chosen

    bool operator==(const ScanStep&) const = default;
};

// Group-item scanning over a layout: the highlight moves over the rows, a chosen row's
// items are scanned one by one, a chosen item is performed and the highlight returns to
// the rows. Time comes from the caller in milliseconds of one steady clock; plain state,
// no timer, no Qt, so every case is a table row in a test.
//
// After every choice of an item (a letter included, Back, Shift) the highlight returns to
// the first row: the letter rows are the first rows, so the next letter costs what the
// layout's diagonal order says. Returning to the letter's own row instead was measured
// with bench/scan_presses at about twice the presses (8.6-9.9 a character against
// 4.5): any letter of another row then needs that row's Back first. So it is not done.
//
// step: a counted press of the move side moves to the next row or item (from the last
// to the first again), and while that switch is held (Held) it moves again every
// moveRepeatMs after the press (when not 0); a press of the other side chooses. The
// highlight stays where it is until a press: step mode never rests.
// auto: the highlight moves every intervalMs; a press of either side chooses. When the
// highlight enters a group (the rows at Start, after a choice, Back, a rest or a resume;
// a row's items when the row is chosen) its first item is held one interval longer; going
// round again from the last item to the first is not entering, so no longer hold. A
// round is one pass from the group's first item to its last. After `loops` rounds over
// a row's items with no choice the highlight returns to the rows; after `loops` rounds
// over the rows it rests (no highlight), and the next press starts again at the first
// row without choosing.
//
// Shift: choosing it makes the next letter typed a capital (its Unicode upper case), and
// the shift ends with that letter. Characters that have no capital (digits, signs,
// space) and keys leave it on: it is for the next letter. Choosing Shift again, Stop and
// Start end it.
//
// Pause: the Pause item (or SetPaused) rests the highlight and every press does nothing;
// a switch held down ResumeHoldMs (Held, with NextDeadline/Tick) resumes, with the
// highlight on the first row. A switch already down when the pause began counts only
// from its next press, so the press that chose Pause never resumes by being held on.
class Scanner {
public:
    // The mode as the settings give it, but `auto` where the input has one channel and
    // the settings ask for `step` (two switches cannot be told apart there).
    static ScanMode EffectiveMode(const ScanSettings& settings, bool oneChannel);

    void SetLayout(std::vector<ScanRow> rows); // starts again at the first row if running
    const std::vector<ScanRow>& Layout() const { return rows_; }
    void SetSettings(const ScanSettings& settings, bool oneChannel);
    ScanMode Mode() const { return mode_; }

    // Listening begins (or resumes): not paused, shift off, the highlight on the first
    // row; returns a step with `moved` (show it). Nothing happens while the mode is Off.
    ScanStep Start(std::int64_t nowMs);
    // Listening ends: resting, shift off, not paused; presses do nothing until Start.
    void Stop();
    // A pause: resting until a press held ResumeHoldMs (Held) resumes. Ending a pause
    // (here, or by the held press) starts again at the first row.
    void SetPaused(bool paused, std::int64_t nowMs);
    bool Paused() const { return paused_; }

    // A press of `side` that counted (the switch tuning's latch, accept and repeat rules).
    ScanStep Press(ChannelSide side, std::int64_t nowMs);
    // Whether `side`'s switch is down now, whenever that changes; a switch goes down
    // before the Press it makes counts. Returns `resume` when a release reported late
    // ends a hold that was long enough.
    ScanStep Held(ChannelSide side, bool down, std::int64_t nowMs);
    // Time has passed; call at NextDeadline() (or later). One move per call at most: a
    // late call shows each item its whole interval rather than skipping items.
    ScanStep Tick(std::int64_t nowMs);
    // When Tick next has something to do; nullopt while nothing will happen by itself.
    std::optional<std::int64_t> NextDeadline() const;

    ScanHighlight Highlight() const;
    // The next letter will be a capital.
    bool Shifted() const { return shifted_; }
    // The item `row`,`item` as it would be performed now (a letter capital while shifted).
    ScanItem ItemAsShown(int row, int item) const;

private:
    // The highlight enters the rows (row 0) or the current row's items (item 0).
    void EnterRows(std::int64_t nowMs);
    void EnterItems(std::int64_t nowMs);
    // The highlight one place on, wrapping; in auto mode counts rounds and rests or
    // returns to the rows after `loops` of them.
    void Advance(std::int64_t nowMs);
    ScanStep Choose(std::int64_t nowMs);
    int GroupSize() const;
    bool Running() const { return running_ && mode_ != ScanMode::Off && !rows_.empty(); }

    std::vector<ScanRow> rows_;
    ScanMode mode_ = ScanMode::Off;
    ChannelSide moveSide_ = ChannelSide::Left;
    int moveRepeatMs_ = 0;
    int intervalMs_ = 1000;
    int loops_ = 3;

    bool running_ = false; // between Start and Stop (or Stop scanning)
    bool resting_ = true;  // auto: after its loops, until the next press
    bool paused_ = false;
    bool shifted_ = false;
    int row_ = 0;
    int item_ = -1;
    int rounds_ = 0;              // rounds completed in the current group
    std::int64_t nextMoveMs_ = 0; // auto: when the highlight moves on
    std::int64_t lastNowMs_ = 0;  // the latest time the caller gave
    // Each side's switch, by ChannelSide: down, since when, and whether it went down
    // during the pause (only such a hold resumes).
    bool down_[2] = {false, false};
    std::int64_t downSinceMs_[2] = {0, 0};
    bool countsForResume_[2] = {false, false};
    std::optional<std::int64_t> repeatMs_; // step: the move side's next repeat
};
