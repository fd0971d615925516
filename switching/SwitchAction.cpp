/*
 * Turns action names and panel choices into SwitchAction values, decides whether one may be
 * performed now, and sends its events to the input. ParseSwitchAction and PanelAction make an
 * action, MayPerform gives the verdict on it, and PerformSwitchAction sends it without asking for
 * that verdict again, so the caller has to gate first. What is kept between presses is the
 * caller's DragLockState: a drag lock action sets it, and ReleaseHeldActions clears it and lets
 * the button go.
 */
#include "SwitchAction.h"

#include "Strokes.h"

#include <QChar>
#include <QKeySequence>
#include <QString>
#include <array>
#include <utility>

namespace {

using KeyCode = SyntheticInput::KeyCode;

// The names without a value, in the options file's spelling.
constexpr std::array<std::pair<ActionKind, std::string_view>, 25> PlainNames{{
    {ActionKind::None, "none"},
    {ActionKind::LeftClick, "leftClick"},
    {ActionKind::RightClick, "rightClick"},
    {ActionKind::MiddleClick, "middleClick"},
    {ActionKind::DoubleClick, "doubleClick"},
    {ActionKind::DragLock, "dragLock"},
    {ActionKind::ScrollUp, "scrollUp"},
    {ActionKind::ScrollDown, "scrollDown"},
    {ActionKind::Return, "return"},
    {ActionKind::Space, "space"},
    {ActionKind::Tab, "tab"},
    {ActionKind::ShiftTab, "shiftTab"},
    {ActionKind::Escape, "escape"},
    {ActionKind::Backspace, "backspace"},
    {ActionKind::Delete, "delete"},
    {ActionKind::Up, "up"},
    {ActionKind::Down, "down"},
    {ActionKind::Left, "left"},
    {ActionKind::Right, "right"},
    {ActionKind::PageUp, "pageUp"},
    {ActionKind::PageDown, "pageDown"},
    {ActionKind::Home, "home"},
    {ActionKind::End, "end"},
    {ActionKind::Glide, "glide"},
    {ActionKind::Pause, "pause"},
}};

// Shared by ParseSwitchAction and SwitchActionName, so that reading and writing a name cannot
// drift apart.
constexpr std::string_view CharPrefix = "char:";
constexpr std::string_view KeysPrefix = "keys:";

// The virtual key of a plain key action.
std::optional<KeyCode> KeyOf(ActionKind kind) {
    // Space and ShiftTab are left out on purpose: the first is typed as a character, the second
    // needs a modifier. They give nullopt here, and PerformSwitchAction's own switch handles them.
    switch (kind) {
    case ActionKind::Return: return VirtualKey::Return;
    case ActionKind::Tab: return VirtualKey::Tab;
    case ActionKind::Escape: return VirtualKey::Escape;
    case ActionKind::Backspace: return VirtualKey::Backspace;
    case ActionKind::Delete: return VirtualKey::Delete;
    case ActionKind::Up: return VirtualKey::Up;
    case ActionKind::Down: return VirtualKey::Down;
    case ActionKind::Left: return VirtualKey::Left;
    case ActionKind::Right: return VirtualKey::Right;
    case ActionKind::PageUp: return VirtualKey::PageUp;
    case ActionKind::PageDown: return VirtualKey::PageDown;
    case ActionKind::Home: return VirtualKey::Home;
    case ActionKind::End: return VirtualKey::End;
    default: return std::nullopt;
    }
}

// The virtual key of a named key of Qt's key codes.
std::optional<KeyCode> NamedKey(int qtKey) {
    // Relies on the virtual keys F1 to F12 being consecutive, as Qt's are: Key_F5 is 4 past
    // Key_F1, so it gives VirtualKey::F1 + 4. F13 and above give nullopt.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VirtualKey::F1 + static_cast<KeyCode>(qtKey - Qt::Key_F1);
    // The keypad's Enter counts as Return. Backtab gives plain Tab here; ParseKeyCombination adds
    // the Shift it implies.
    switch (qtKey) {
    case Qt::Key_Escape: return VirtualKey::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VirtualKey::Tab;
    case Qt::Key_Backspace: return VirtualKey::Backspace;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VirtualKey::Return;
    case Qt::Key_Insert: return VirtualKey::Insert;
    case Qt::Key_Delete: return VirtualKey::Delete;
    case Qt::Key_Home: return VirtualKey::Home;
    case Qt::Key_End: return VirtualKey::End;
    case Qt::Key_Left: return VirtualKey::Left;
    case Qt::Key_Up: return VirtualKey::Up;
    case Qt::Key_Right: return VirtualKey::Right;
    case Qt::Key_Down: return VirtualKey::Down;
    case Qt::Key_PageUp: return VirtualKey::PageUp;
    case Qt::Key_PageDown: return VirtualKey::PageDown;
    default: return std::nullopt;
    }
}

// Counts code points, not bytes: "é" as one code point is two bytes of UTF-8 but counts 1, while
// "e" followed by a combining accent counts 2. Empty text gives 0 with a count of 0. `count` must
// not be null.
char32_t FirstCodePoint(std::string_view utf8, std::size_t* count) {
    const std::u32string text =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU32String();
    *count = text.size();
    return text.empty() ? 0 : text.front();
}

// Works in three steps whose order matters: find the key, read what is held, then press. A
// combination with a named key skips the lookup.
void StrokeCombination(SyntheticInput& input, const KeyCombination& keys) {
    std::optional<SyntheticInput::CharacterKey> character;
    // Looked up before any event is sent, so a character the layout cannot type sends nothing at
    // all instead of a lone Ctrl or Alt.
    if (!keys.key) {
        character = input.LookUpCharacter(keys.character);
        if (!character)
            return;
    }
    // What the person holds is read before anything is pressed, and left as it is.
    std::vector<std::pair<KeyCode, bool>> modifiers;
    for (const KeyCode modifier : keys.modifiers)
        modifiers.emplace_back(modifier, input.ModifierHeld(modifier));
    // The character's own key may need Shift or AltGr beyond the modifiers written: where "?" is
    // on a shifted key, "Ctrl+?" also presses Shift. If Shift is in the list already,
    // PressModifier skips the second one.
    if (character && character->shift)
        modifiers.emplace_back(VirtualKey::Shift, input.ModifierHeld(VirtualKey::Shift));
    if (character && character->altGr)
        modifiers.emplace_back(VirtualKey::AltGr, input.ModifierHeld(VirtualKey::AltGr));
    // From here on, leaving the function releases what was pressed, through the destructor.
    HeldKeys held(input);
    for (const auto& [modifier, heldAlready] : modifiers)
        held.PressModifier(modifier, heldAlready);
    // Pressed last, hence released first, while the modifiers are still down. Without a named key
    // `character` has a value here, since a failed lookup has returned above.
    held.Press(keys.key ? *keys.key : character->key);
}

} // namespace

// Lets Qt parse the text, then sorts the key into one of three cases: Super alone, a named key, or
// a character. The keyboard layout is not consulted here; StrokeCombination does that when the
// combination is performed.
std::optional<KeyCombination> ParseKeyCombination(std::string_view text) {
    const QKeySequence sequence = QKeySequence::fromString(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
        QKeySequence::PortableText);
    // "Ctrl+K, Ctrl+C" is a sequence of two and is refused; empty text has a count of 0. The count
    // is tested first, so element 0 is looked at only when there is one.
    if (sequence.count() != 1 || sequence[0] == QKeyCombination())
        return std::nullopt;
    const QKeyCombination combination = sequence[0];
    const int key = combination.key();
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    // Super ("Meta" in Qt's text) pressed and released alone opens the desktop's launcher:
    // the one modifier that is a key of its own. Any other lone modifier does nothing.
    if ((key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R) &&
        (mods & ~Qt::MetaModifier) == Qt::NoModifier)
        return KeyCombination{{}, VirtualKey::Super, 0};
    if (key == Qt::Key_unknown || key == 0 || key == Qt::Key_Shift || key == Qt::Key_Control ||
        key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return std::nullopt;

    // Modifiers are added in a fixed order, not the order written, and are pressed in that order:
    // "Shift+Ctrl+A" and "Ctrl+Shift+A" give equal combinations.
    KeyCombination keys;
    if (mods & Qt::ControlModifier)
        keys.modifiers.push_back(VirtualKey::Control);
    if (mods & Qt::AltModifier)
        keys.modifiers.push_back(VirtualKey::Alt);
    // Back-tab is Tab with Shift, whether or not the text says Shift.
    if ((mods & Qt::ShiftModifier) || key == Qt::Key_Backtab)
        keys.modifiers.push_back(VirtualKey::Shift);
    if (mods & Qt::MetaModifier)
        keys.modifiers.push_back(VirtualKey::Super);

    // Has to come before the range test below: Qt's codes for these keys, such as 0x01000000 for
    // Escape, lie above the last Unicode code point and would be refused there.
    if (const auto named = NamedKey(key)) {
        keys.key = named;
        return keys;
    }
    // Any other key is the key that types its character: Qt names letters in upper case,
    // and the key of "Z" is the key of "z".
    if (key < 0x20 || key > 0x10ffff || (key >= 0x7f && key < 0xa0))
        return std::nullopt;
    // "Ctrl+Z" arrives as 0x5a and is stored as 0x7a. Kept in upper case, the lookup could ask for
    // a Shift that the text does not name.
    keys.character = static_cast<char32_t>(QChar::toLower(static_cast<char32_t>(key)));
    return keys;
}

// Tries the plain names first, then the two prefixes. Matching is exact: case counts and nothing
// is trimmed, so "Tab" is unknown and "char: " is the space character.
std::optional<SwitchAction> ParseSwitchAction(std::string_view name, std::string* why) {
    const auto fail = [why](std::string reason) -> std::optional<SwitchAction> {
        // `why` is written on failure alone; after a success it keeps whatever it held.
        if (why)
            *why = std::move(reason);
        return std::nullopt;
    };
    for (const auto& [kind, plain] : PlainNames) {
        if (name == plain)
            return SwitchAction{kind, 0, {}, {}};
    }
    if (name.starts_with(CharPrefix)) {
        std::size_t count = 0;
        const char32_t character = FirstCodePoint(name.substr(CharPrefix.size()), &count);
        // "char:" has a count of 0 and "char:ab" a count of 2; both are refused.
        if (count != 1)
            return fail("char: needs exactly one character");
        return SwitchAction{ActionKind::Character, character, {}, {}};
    }
    if (name.starts_with(KeysPrefix)) {
        const std::string_view text = name.substr(KeysPrefix.size());
        const auto keys = ParseKeyCombination(text);
        if (!keys)
            return fail("keys: needs one key combination such as Ctrl+Z");
        // The text is copied as written, so SwitchActionName gives back the same spelling. It
        // takes part in comparison too: two spellings of one combination are unequal actions.
        return SwitchAction{ActionKind::Keys, 0, *keys, std::string(text)};
    }
    return fail("unknown action name");
}

std::string SwitchActionName(const SwitchAction& action) {
    if (action.kind == ActionKind::Character) {
        // The terminator is needed because fromUcs4, given no length, reads up to a zero.
        const char32_t text[] = {action.character, U'\0'};
        return std::string(CharPrefix) + QString::fromUcs4(text).toStdString();
    }
    if (action.kind == ActionKind::Keys)
        return std::string(KeysPrefix) + action.keysText;
    for (const auto& [kind, plain] : PlainNames) {
        if (kind == action.kind)
            return std::string(plain);
    }
    // Reached only by a kind outside the enum: Character and Keys have returned above, and the
    // table holds the rest.
    return "none";
}

// Resolves the choices that depend on the side, such as an arrow that is Left for the left switch
// and Right for the right one; the others ignore `side`.
SwitchAction PanelAction(ChannelSide side, const ChannelSetting& setting) {
    const bool left = side == ChannelSide::Left;
    const auto plain = [](ActionKind kind) { return SwitchAction{kind, 0, {}, {}}; };
    switch (setting.action) {
    case ChannelAction::ClickNormal:
        return plain(left ? ActionKind::LeftClick : ActionKind::RightClick);
    case ChannelAction::Return: return plain(ActionKind::Return);
    case ChannelAction::Space: return plain(ActionKind::Space);
    case ChannelAction::Tab: return plain(ActionKind::Tab);
    case ChannelAction::HorizontalArrow: return plain(left ? ActionKind::Left : ActionKind::Right);
    case ChannelAction::VerticalArrow: return plain(left ? ActionKind::Up : ActionKind::Down);
    case ChannelAction::Character:
        // A longer field (a hand-edited settings file) types its first character.
        return SwitchAction{ActionKind::Character, setting.text.empty() ? 0 : setting.text.front(),
                            {}, {}};
    }
    return plain(ActionKind::None);
}

// The first condition that applies decides, so the order of the tests is also the order of
// precedence among verdicts.
PerformVerdict MayPerform(const SwitchAction& action, const PerformConditions& now,
                          SyntheticInput& input, const DragLockState& dragLock) {
    using Button = SyntheticInput::Button;
    if (now.metering)
        return PerformVerdict::Metering;
    if (!now.permitted)
        return PerformVerdict::NotPermitted;
    if (action.kind == ActionKind::None)
        return PerformVerdict::Nothing;
    // Placed before the paused test, since otherwise a pause could not be ended by a switch. It
    // still comes after the metering and permission tests, which hold back Pause as well.
    if (action.kind == ActionKind::Pause)
        return PerformVerdict::Perform;
    if (now.paused)
        return PerformVerdict::Paused;
    // The button a click presses; a drag lock letting go of its own presses none.
    std::optional<Button> presses;
    // Keys, scrolling, characters and Glide leave through the default: neither the pointer's place
    // nor a held button matters to them.
    switch (action.kind) {
    case ActionKind::LeftClick:
    case ActionKind::DoubleClick: presses = Button::Left; break;
    case ActionKind::RightClick: presses = Button::Right; break;
    case ActionKind::MiddleClick: presses = Button::Middle; break;
    case ActionKind::DragLock:
        // While the lock is on, the left button is down because of the lock itself. Testing it
        // would answer ButtonHeld and the lock could not be let go.
        if (!dragLock.dragging)
            presses = Button::Left;
        break;
    default: return PerformVerdict::Perform;
    }
    if (now.pointerOverOwnWindow)
        return PerformVerdict::OverOwnWindow;
    // A button the person holds (a drag) is theirs: a click would end their drag.
    if (presses && input.ButtonHeld(*presses))
        return PerformVerdict::ButtonHeld;
    return PerformVerdict::Perform;
}

void PerformSwitchAction(SyntheticInput& input, const SwitchAction& action,
                         DragLockState& dragLock) {
    using Button = SyntheticInput::Button;
    // Actions that are one bare key end here; the switch below handles those that need a button,
    // the wheel, a modifier or a layout lookup.
    if (const auto key = KeyOf(action.kind)) {
        StrokeKey(input, *key);
        return;
    }
    switch (action.kind) {
    case ActionKind::LeftClick: Click(input, Button::Left); break;
    case ActionKind::RightClick: Click(input, Button::Right); break;
    case ActionKind::MiddleClick: Click(input, Button::Middle); break;
    case ActionKind::DoubleClick:
        // Back to back, well within any desktop's double-click time.
        Click(input, Button::Left);
        Click(input, Button::Left);
        break;
    case ActionKind::DragLock:
        if (dragLock.dragging) {
            ReleaseHeldActions(input, dragLock);
        } else if (!input.ButtonHeld(Button::Left)) {
            // A button the person holds is theirs: no lock is taken over it.
            input.ButtonTransition(Button::Left, true);
            // Records that the button is down because of the lock, so that the next DragLock
            // action or ReleaseHeldActions lets it go. It stays unset when the person holds the
            // button.
            dragLock.dragging = true;
        }
        break;
    // Negative notches scroll up, positive ones down.
    case ActionKind::ScrollUp: input.Scroll(-ScrollNotches); break;
    case ActionKind::ScrollDown: input.Scroll(ScrollNotches); break;
    case ActionKind::Space: StrokeCharacter(input, U' '); break;
    case ActionKind::ShiftTab: {
        // Read before HeldKeys presses Shift, or the stroke's own Shift would be taken for the
        // person's. The block ends the life of `held`, which releases Tab and then Shift.
        const bool shiftHeld = input.ModifierHeld(VirtualKey::Shift);
        HeldKeys held(input);
        held.PressModifier(VirtualKey::Shift, shiftHeld);
        held.Press(VirtualKey::Tab);
        break;
    }
    case ActionKind::Character:
        // 0 is what PanelAction gives for an empty field.
        if (action.character != 0)
            StrokeCharacter(input, action.character);
        break;
    case ActionKind::Keys: StrokeCombination(input, action.keys); break;
    default: break; // None, Glide, Pause: not events
    }
}

// The flag is cleared as it is read, so a second call sends nothing; callers need not check
// whether a lock is on.
void ReleaseHeldActions(SyntheticInput& input, DragLockState& dragLock) {
    if (!std::exchange(dragLock.dragging, false))
        return;
    input.ButtonTransition(SyntheticInput::Button::Left, false);
}
