/*
 * Moves a highlight over a grid of rows and items and turns switch presses into a ScanStep for the
 * caller to carry out. Press and Tick lead to Advance, which moves on, and Press also to Choose,
 * which enters a row or takes an item; item_ tells them the level, -1 meaning whole rows. Held
 * records which switches are down, which step mode's repeats and the resume from a pause depend
 * on. SetLayout and SetSettings take no time and work from the last one given, lastNowMs_.
 */
#include "Scanner.h"

#include <QChar>
#include <algorithm>
#include <utility>

namespace {

std::size_t Index(ChannelSide side) {
    return side == ChannelSide::Left ? 0 : 1;
}

// The capital of a letter; anything without one (a digit, a sign, ß) is itself.
char32_t Capital(char32_t character) {
    return QChar::toUpper(character);
}

// A step that shows the highlight anew; `chose` also sounds a choice, `resume` resumes.
ScanStep Moved(bool chose = false, bool resume = false) {
    ScanStep step;
    step.moved = true;
    step.chose = chose;
    step.resume = resume;
    return step;
}

} // namespace

ScanMode Scanner::EffectiveMode(const ScanSettings& settings, bool oneChannel) {
    return settings.mode == ScanMode::Step && oneChannel ? ScanMode::Auto : settings.mode;
}

void Scanner::SetLayout(std::vector<ScanRow> rows) {
    rows_ = std::move(rows);
    // Reset even when stopped or paused: the old indices may lie outside the new rows, and
    // GroupSize and Choose index without checking.
    row_ = 0;
    item_ = -1;
    if (Running() && !paused_) {
        resting_ = false;
        EnterRows(lastNowMs_);
    }
}

void Scanner::SetSettings(const ScanSettings& settings, bool oneChannel) {
    const ScanMode mode = EffectiveMode(settings, oneChannel);
    const bool modeChanged = mode != mode_;
    mode_ = mode;
    moveSide_ = settings.moveSide;
    moveRepeatMs_ = settings.moveRepeatMs;
    // At least 1 ms and one round, so that a zero or negative setting can't make each move due at
    // once or end scanning at the first wrap.
    intervalMs_ = std::max(settings.intervalMs, 1);
    loops_ = std::max(settings.loops, 1);
    // A move switch still held stops repeating until its next press, as the side or the repeat
    // time may have changed.
    repeatMs_.reset();
    // Another mode moves another way: start again from the top, as a person would expect
    // after changing it. Otherwise the new timing applies from the next move.
    if (modeChanged && Running() && !paused_) {
        resting_ = false;
        EnterRows(lastNowMs_);
    }
}

ScanStep Scanner::Start(std::int64_t nowMs) {
    lastNowMs_ = nowMs;
    // Set before the check below, so with the mode Off or no rows yet, a later SetSettings or
    // SetLayout can begin the scan.
    running_ = true;
    paused_ = false;
    shifted_ = false;
    repeatMs_.reset();
    countsForResume_[0] = countsForResume_[1] = false;
    if (!Running())
        return {};
    resting_ = false;
    EnterRows(nowMs);
    return Moved();
}

void Scanner::Stop() {
    running_ = false;
    resting_ = true;
    paused_ = false;
    shifted_ = false;
    repeatMs_.reset();
    row_ = 0;
    item_ = -1;
}

void Scanner::SetPaused(bool paused, std::int64_t nowMs) {
    lastNowMs_ = nowMs;
    if (!Running() || paused == paused_)
        return;
    paused_ = paused;
    repeatMs_.reset();
    // A switch down now (the press that chose Pause) resumes only from its next press.
    countsForResume_[0] = countsForResume_[1] = false;
    if (!paused) {
        resting_ = false;
        EnterRows(nowMs);
    }
}

ScanStep Scanner::Press(ChannelSide side, std::int64_t nowMs) {
    lastNowMs_ = nowMs;
    if (!Running() || paused_)
        return {};
    if (mode_ == ScanMode::Auto) {
        if (resting_) {
            resting_ = false;
            EnterRows(nowMs);
            return Moved();
        }
        return Choose(nowMs);
    }
    if (side != moveSide_)
        return Choose(nowMs);
    Advance(nowMs);
    if (moveRepeatMs_ > 0)
        repeatMs_ = nowMs + moveRepeatMs_;
    return Moved();
}

ScanStep Scanner::Held(ChannelSide side, bool down, std::int64_t nowMs) {
    lastNowMs_ = nowMs;
    const std::size_t index = Index(side);
    if (down == down_[index])
        return {};
    down_[index] = down;
    if (down) {
        downSinceMs_[index] = nowMs;
        // Only a hold begun during the pause counts. Once Tick has resumed, SetPaused has cleared
        // this, so the release that follows doesn't resume again.
        countsForResume_[index] = paused_;
        return {};
    }
    if (side == moveSide_)
        repeatMs_.reset();
    // A release reported late, with no Tick at the deadline: the hold was long enough.
    const bool resumes =
        paused_ && countsForResume_[index] && nowMs - downSinceMs_[index] >= ResumeHoldMs;
    countsForResume_[index] = false;
    if (!resumes)
        return {};
    SetPaused(false, nowMs);
    return Moved(false, true);
}

ScanStep Scanner::Tick(std::int64_t nowMs) {
    lastNowMs_ = nowMs;
    if (!Running())
        return {};
    if (paused_) {
        for (std::size_t index = 0; index < 2; ++index) {
            if (down_[index] && countsForResume_[index] &&
                nowMs - downSinceMs_[index] >= ResumeHoldMs) {
                SetPaused(false, nowMs);
                return Moved(false, true);
            }
        }
        return {};
    }
    if (mode_ == ScanMode::Auto) {
        if (resting_ || nowMs < nextMoveMs_)
            return {};
        // Advance times the next move from nowMs, not from the missed deadline, so a late call
        // doesn't set off a burst of moves.
        Advance(nowMs);
        return Moved();
    }
    if (!repeatMs_ || nowMs < *repeatMs_)
        return {};
    // Press sets the repeat without looking at down_, so a press counted after its release would
    // otherwise repeat with no release left to end it.
    if (!down_[Index(moveSide_)]) {
        repeatMs_.reset();
        return {};
    }
    Advance(nowMs);
    repeatMs_ = nowMs + moveRepeatMs_;
    return Moved();
}

std::optional<std::int64_t> Scanner::NextDeadline() const {
    if (!Running())
        return std::nullopt;
    if (paused_) {
        std::optional<std::int64_t> resume;
        for (std::size_t index = 0; index < 2; ++index) {
            if (down_[index] && countsForResume_[index]) {
                const std::int64_t at = downSinceMs_[index] + ResumeHoldMs;
                // With both switches held, the one that went down first resumes.
                resume = resume ? std::min(*resume, at) : at;
            }
        }
        return resume;
    }
    if (mode_ == ScanMode::Auto)
        return resting_ ? std::nullopt : std::optional<std::int64_t>(nextMoveMs_);
    return repeatMs_;
}

ScanHighlight Scanner::Highlight() const {
    if (!Running() || resting_ || paused_)
        return {};
    return ScanHighlight{false, row_, item_};
}

ScanItem Scanner::ItemAsShown(int row, int item) const {
    // Outside the grid the answer is a default item, whose kind is Back.
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return {};
    const auto& items = rows_[static_cast<std::size_t>(row)].items;
    if (item < 0 || item >= static_cast<int>(items.size()))
        return {};
    ScanItem shown = items[static_cast<std::size_t>(item)];
    if (shifted_ && shown.kind == ScanItemKind::Act && shown.action.kind == ActionKind::Character)
        shown.action.character = Capital(shown.action.character);
    return shown;
}

void Scanner::EnterRows(std::int64_t nowMs) {
    row_ = 0;
    item_ = -1;
    rounds_ = 0;
    // Two intervals for the first row: entered at 5000 with an interval of 1000, it moves on at
    // 7000, then 8000. The product is 64-bit so that a large interval can't overflow int.
    nextMoveMs_ = nowMs + 2 * std::int64_t{intervalMs_};
}

void Scanner::EnterItems(std::int64_t nowMs) {
    item_ = 0;
    rounds_ = 0;
    nextMoveMs_ = nowMs + 2 * std::int64_t{intervalMs_};
}

int Scanner::GroupSize() const {
    if (item_ < 0)
        return static_cast<int>(rows_.size());
    return static_cast<int>(rows_[static_cast<std::size_t>(row_)].items.size());
}

void Scanner::Advance(std::int64_t nowMs) {
    // GroupSize below still sees the same level, since adding one to item_ never changes its sign
    // from 0 up.
    int& position = item_ < 0 ? row_ : item_;
    if (++position >= GroupSize()) {
        position = 0;
        // Step mode wraps without counting rounds. In auto, 3 rows, 2 loops and 1000 ms entered at
        // 0 move at 2000 and 3000, wrap at 4000 (round 1), and rest at the second wrap, at 7000.
        if (mode_ == ScanMode::Auto && ++rounds_ >= loops_) {
            // A row's items go back to the rows; the rows rest.
            if (item_ >= 0)
                EnterRows(nowMs);
            else
                resting_ = true;
            // Leaves before the line below, which would cut the longer first hold EnterRows has
            // just set.
            return;
        }
    }
    nextMoveMs_ = nowMs + intervalMs_;
}

ScanStep Scanner::Choose(std::int64_t nowMs) {
    if (item_ < 0) {
        // An empty row (never built, but a layout is data) has nothing to scan.
        if (rows_[static_cast<std::size_t>(row_)].items.empty())
            return {};
        EnterItems(nowMs);
        return Moved(true);
    }
    // Taken as a copy with the shift applied, before the shift, the highlight or the pause
    // changes.
    const ScanItem item = ItemAsShown(row_, item_);
    ScanStep step = Moved(true);
    switch (item.kind) {
    case ScanItemKind::Act:
        step.act = item.action;
        if (shifted_ && item.action.kind == ActionKind::Character) {
            // The layout's own item, without the shift, to compare: "a" became "A" and ends the
            // shift, "." stayed the same and keeps it.
            const ScanItem plain =
                rows_[static_cast<std::size_t>(row_)].items[static_cast<std::size_t>(item_)];
            // Only a letter with a capital uses the shift up.
            if (plain.action.character != item.action.character)
                shifted_ = false;
        }
        break;
    case ScanItemKind::Back: break;
    case ScanItemKind::Shift: shifted_ = !shifted_; break;
    case ScanItemKind::Pause:
        step.pause = true;
        // Pausing only hides the highlight, so it is put back on the first row here. This path and
        // Stop return early to skip the EnterRows at the end.
        EnterRows(nowMs);
        SetPaused(true, nowMs);
        return step;
    case ScanItemKind::StopScanning:
        step.stopScanning = true;
        Stop();
        return step;
    }
    EnterRows(nowMs);
    return step;
}
