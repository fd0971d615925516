#pragma once

#include "SwitchAction.h"

#include <string_view>
#include <vector>

// The scanning panel's grid: rows of items, each row ending in its Back item. Plain data,
// the same on every desktop; what an item performs goes through the switch actions.

// Whose letters the letter rows hold, in that language's frequency order; the same order
// as the interface languages.
enum class ScanAlphabet { Catalan, Castilian, English };

enum class ScanItemKind {
    Act,          // performs `action` (a character, a key, a click, a combination, Glide)
    Back,         // to the rows without acting
    Shift,        // the next letter is a capital
    Pause,        // pauses listening; with scanning, a press held ResumeHoldMs resumes
    StopScanning, // each channel's direct action again, until the next Run
};

struct ScanItem {
    ScanItemKind kind = ScanItemKind::Back;
    SwitchAction action; // Act only

    bool operator==(const ScanItem&) const = default;
};

// What a row is for: its name on the panel and in speech.
enum class ScanRowKind { Letters, Digits, Keys, Navigation, Pointer, Combinations, Program };

struct ScanRow {
    ScanRowKind kind = ScanRowKind::Letters;
    std::vector<ScanItem> items; // the last one is Back

    bool operator==(const ScanRow&) const = default;
};

// The letters of `alphabet` in the order the letter rows offer them (most frequent first).
std::u32string_view ScanLetters(ScanAlphabet alphabet);

// The whole panel for `alphabet`; `combinations` are the Combinations row's actions
// (Keys actions) in order, DefaultScanCombinations() unless the person chose others
// (none: no Combinations row). The rows, in order: five Letters rows (space, the letters,
// Backspace, Shift, . , ' and Return spread so the most used cost the fewest presses),
// Digits (signs and digits), Keys, Navigation (with Super alone, the launcher), Pointer
// (Glide first), Combinations, Program (Pause, Stop scanning).
std::vector<ScanRow> BuildScanLayout(ScanAlphabet alphabet,
                                     const std::vector<SwitchAction>& combinations);

// Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z, Ctrl+S, Ctrl+A, Alt+Tab, Alt+F4.
std::vector<SwitchAction> DefaultScanCombinations();
