/*
 * Maps virtual keys and control characters to keysyms by fixed rules, keeping no state. KindOf
 * sorts a character first; ControlKeyOf then has an answer only for those it calls ControlKey.
 */
#include "KeySymbols.h"

namespace KeySymbols {

// F5 lies 4 past F1, so it gives 0xffbe + 4 = 0xffc2. Shift, Control, Alt and Super give their
// left-hand keysyms.
std::optional<Keysym> OfVirtualKey(SyntheticInput::KeyCode key) {
    // F1 to F12 are consecutive in both tables.
    if (key >= VirtualKey::F1 && key <= VirtualKey::F12)
        return 0xffbe + (key - VirtualKey::F1);
    switch (key) {
    case VirtualKey::Backspace: return 0xff08;
    case VirtualKey::Tab: return Tab;
    case VirtualKey::Return: return Return;
    case VirtualKey::Shift: return ShiftL;
    case VirtualKey::Control: return ControlL;
    case VirtualKey::Alt: return AltL;
    case VirtualKey::Escape: return 0xff1b;
    case VirtualKey::PageUp: return 0xff55;
    case VirtualKey::PageDown: return 0xff56;
    case VirtualKey::End: return 0xff57;
    case VirtualKey::Home: return 0xff50;
    case VirtualKey::Left: return Left;
    case VirtualKey::Up: return Up;
    case VirtualKey::Right: return Right;
    case VirtualKey::Down: return Down;
    case VirtualKey::Insert: return 0xff63;
    case VirtualKey::Delete: return 0xffff;
    case VirtualKey::Super: return SuperL;
    case VirtualKey::AltGr: return Level3Shift;
    default: return std::nullopt;
    }
}

bool IsModifier(SyntheticInput::KeyCode key) {
    return key == VirtualKey::Shift || key == VirtualKey::Control || key == VirtualKey::Alt ||
           key == VirtualKey::Super || key == VirtualKey::AltGr;
}

CharacterKind KindOf(char32_t character) {
    const auto cp = static_cast<std::uint32_t>(character);
    // These three lie below 0x20, so they must be picked out before the next test, which would
    // make them Never.
    if (cp == '\t' || cp == '\r' || cp == '\n')
        return CharacterKind::ControlKey;
    // The ranges end just before their upper bounds: 0x9f is Never but 0xa0 a Symbol, 0xdfff is
    // Never but 0xe000 a Symbol.
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000))
        return CharacterKind::Never;
    return CharacterKind::Symbol;
}

std::optional<Keysym> ControlKeyOf(char32_t character) {
    if (character == U'\t')
        return Tab;
    if (character == U'\r' || character == U'\n')
        return Return;
    return std::nullopt;
}

} // namespace KeySymbols
