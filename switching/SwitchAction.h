#pragma once

#include "ChannelTypes.h"
#include "SyntheticInput.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a switch can do: the action vocabulary of the options file (leftExtraAction,
// rightExtraAction, leftLongAction, rightLongAction), in which the panels' seven choices
// are named too, and the events each performs.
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
// "Shift+F10"); nullopt unless it is exactly one combination with one key. "Meta" alone
// is Super pressed alone (the desktop's launcher); no other modifier is a key alone.
std::optional<KeyCombination> ParseKeyCombination(std::string_view text);
// A panel's choice for `side`: a normal click is that side's button, an arrow that side's
// arrow, a character the char: action with the field's first character (an empty field
// gives a char: action without one, which types nothing).
SwitchAction PanelAction(ChannelSide side, const ChannelSetting& setting);

// What actions keep between presses: whether a drag lock holds the left button down.
struct DragLockState {
    bool dragging = false;
};

// How many notches one scroll press turns the wheel.
inline constexpr int ScrollNotches = 3;

// What, besides the action itself, decides whether a press is performed now.
struct PerformConditions {
    bool metering = false;             // the sound input is open for the level meters alone
    bool permitted = true;             // the desktop lets synthetic input through
    bool paused = false;               // listening is paused
    bool pointerOverOwnWindow = false; // over one of the program's own windows
};
// Whether an action may be performed now; if not, what holds it back.
enum class PerformVerdict {
    Perform,
    Metering,      // nothing is performed for the meters
    NotPermitted,  // nothing would reach the desktop
    Nothing,       // the action is None
    Paused,        // only a Pause action acts while paused (that is how it resumes)
    OverOwnWindow, // a click there could stop or close the program
    ButtonHeld,    // the person holds the button the click would press
};
// Asks `input` what the person holds only for a click. The same answer gates the action
// and says whether it was performed.
PerformVerdict MayPerform(const SwitchAction& action, const PerformConditions& now,
                          SyntheticInput& input, const DragLockState& dragLock);

// Sends the events of `action`; every press but a drag lock's is released before it
// returns. Glide, Pause and None send nothing (their owners act on them).
void PerformSwitchAction(SyntheticInput& input, const SwitchAction& action,
                         DragLockState& dragLock);
// Lets go of what an action holds (the drag lock's button): when listening stops or
// pauses, and when the program ends.
void ReleaseHeldActions(SyntheticInput& input, DragLockState& dragLock);
