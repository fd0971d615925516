#pragma once

#include "SyntheticInput.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a switch can do beyond the panels' seven choices: the action vocabulary of the
// options file (leftExtraAction, rightExtraAction, leftLongAction, rightLongAction) and
// the events each performs.
enum class ActionKind {
    None,
    LeftClick,
    RightClick,
    MiddleClick,
    DoubleClick,
    DragLock,
    ScrollUp,
    ScrollDown,
    Return,
    Space,
    Tab,
    ShiftTab,
    Escape,
    Backspace,
    Delete,
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Character, // char:<one character>
    Keys,      // keys:<a key combination in Qt's portable text>
    Glide,     // moves the pointer; performed by whoever keeps time
    Pause,     // pauses or resumes listening; performed by the listening controller
};

// A key combination: modifiers (virtual keys) and one key, named or typed.
struct KeyCombination {
    std::vector<SyntheticInput::KeyCode> modifiers; // in the order they go down
    std::optional<SyntheticInput::KeyCode> key;     // a named key (Escape, F5...)
    char32_t character = 0;                         // else the key that types this character

    bool operator==(const KeyCombination&) const = default;
};

struct SwitchAction {
    ActionKind kind = ActionKind::None;
    char32_t character = 0; // Character
    KeyCombination keys;    // Keys
    std::string keysText;   // Keys: the combination as written, for the name

    bool operator==(const SwitchAction&) const = default;
};

// Reads an action name; nullopt (and `why`, one English line for the log) for an
// unknown name, `char:` without exactly one character, or `keys:` that is not one
// readable combination.
std::optional<SwitchAction> ParseSwitchAction(std::string_view name, std::string* why = nullptr);
// The name ParseSwitchAction reads back as the same action.
std::string SwitchActionName(const SwitchAction& action);
// Reads a combination in Qt's portable key-sequence text ("Ctrl+Z", "Alt+Tab",
// "Shift+F10"); nullopt unless it is exactly one combination with one key.
std::optional<KeyCombination> ParseKeyCombination(std::string_view text);

// What actions keep between presses: the button a drag lock holds.
struct ActionMemory {
    bool dragging = false;
};

// How many notches one scroll press turns the wheel.
inline constexpr int ScrollNotches = 3;

// Sends the events of `action`; every press but a drag lock's is released before it
// returns. Glide, Pause and None send nothing (their owners act on them).
void PerformSwitchAction(SyntheticInput& input, const SwitchAction& action, ActionMemory& memory);
// Lets go of what an action holds (the drag lock's button): when listening stops or
// pauses, and when the program ends.
void ReleaseHeldActions(SyntheticInput& input, ActionMemory& memory);
