#include "KeySymbols.h"

namespace KeySymbols {

std::optional<Keysym> OfVirtualKey(SyntheticInput::KeyCode key) {
    switch (key) {
    case VirtualKey::Tab:
        return Tab;
    case VirtualKey::Return:
        return Return;
    case VirtualKey::Shift:
        return ShiftL;
    case VirtualKey::Left:
        return Left;
    case VirtualKey::Up:
        return Up;
    case VirtualKey::Right:
        return Right;
    case VirtualKey::Down:
        return Down;
    case VirtualKey::AltGr:
        return Level3Shift;
    default:
        return std::nullopt;
    }
}

CharacterKind KindOf(char32_t character) {
    const auto cp = static_cast<std::uint32_t>(character);
    if (cp == '\t' || cp == '\r' || cp == '\n')
        return CharacterKind::ControlKey;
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
