#pragma once

#include "SyntheticInput.h"

#include <cstdint>
#include <optional>

// The character rules every input backend shares: which keysym each of the program's
// virtual keys stands for, and which characters are control keys or never typed. Keysym
// numbers are the same in X11 and xkbcommon, so no backend header is needed here.
namespace KeySymbols {

using Keysym = std::uint32_t;

inline constexpr Keysym Tab = 0xff09;
inline constexpr Keysym Return = 0xff0d;
inline constexpr Keysym ShiftL = 0xffe1;
inline constexpr Keysym Left = 0xff51;
inline constexpr Keysym Up = 0xff52;
inline constexpr Keysym Right = 0xff53;
inline constexpr Keysym Down = 0xff54;
inline constexpr Keysym Level3Shift = 0xfe03; // AltGr
inline constexpr Keysym ControlL = 0xffe3;
inline constexpr Keysym AltL = 0xffe9;
inline constexpr Keysym SuperL = 0xffeb;
inline constexpr Keysym EuroSign =
    0x20ac; // the one legacy keysym past Latin-1 that common layouts use
// A character's Unicode keysym is this base plus its code point.
inline constexpr Keysym UnicodeBase = 0x1000000;

// The keysym of a virtual-key code (VirtualKey::Return...); nullopt for any other code.
std::optional<Keysym> OfVirtualKey(SyntheticInput::KeyCode key);

// Whether a virtual key is a modifier: a backend never lends a spare key to one, since
// a key bound for a moment would not modify anything.
bool IsModifier(SyntheticInput::KeyCode key);

// How a character is typed before any layout is asked.
enum class CharacterKind {
    ControlKey, // tab, carriage return, line feed: typed by the key ControlKeyOf names
    Never,      // any other control character, a surrogate, or beyond Unicode: nothing is sent
    Symbol,     // typed by its own keysym (Latin-1's, else the Unicode one)
};
CharacterKind KindOf(char32_t character);
// The key a ControlKey character stands for; nullopt for the other kinds.
std::optional<Keysym> ControlKeyOf(char32_t character);

} // namespace KeySymbols
