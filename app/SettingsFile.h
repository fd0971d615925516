#pragma once

#include "ChannelTypes.h"
#include "IniFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The settings file's place, section, keys and the encoding of a channel's setting in
// it. Plain values only; LoadSettings and SaveSettings (Settings.h) apply them to the
// main window.
namespace SettingsFile {

inline constexpr std::string_view FileName = "QuilmaroPelcadi.ini";
inline constexpr std::string_view Section = "QuilmaroPelcadi";
inline constexpr std::string_view KeyLanguage = "Llengua";
inline constexpr std::string_view KeySwap = "Intercanviar clicks";
inline constexpr std::string_view KeyMinimise = "Minimitzar al activar";
inline constexpr std::string_view KeyLeft = "CLIC ESQUERRA";
inline constexpr std::string_view KeyRight = "CLIC DRET";

inline constexpr std::string_view Catala = "Catala";
inline constexpr std::string_view Castella = "Castella";
inline constexpr std::string_view English = "English";
inline constexpr std::string_view Yes = "SI";
inline constexpr std::string_view No = "NO";

// $XDG_CONFIG_HOME, or ~/.config when that variable is unset (or, as the XDG rules say,
// empty or not an absolute path).
std::filesystem::path ConfigDirectory();
// QuilmaroPelcadi.ini in the configuration directory.
std::filesystem::path SettingsFilePath();

// What a channel key's value selects at load: nullopt for "0" (the window's start-up
// state, ClickNormal, stays); the coded action for "1".."5"; otherwise, and for any
// quoted value, Character with the whole value as its text.
struct ChannelChoice {
    ChannelAction action = ChannelAction::ClickNormal;
    std::string text; // UTF-8; only for Character
    bool operator==(const ChannelChoice&) const = default;
};
std::optional<ChannelChoice> DecodeChannel(const IniFile::Value& value);

// The value written for a channel: its code "0".."5"; for Character its text, or "0"
// when the text is empty. A text that would read back as something else (one of
// "0".."5", or beginning or ending with a blank or a double quote) is written in double
// quotes, which the reader takes off again.
std::string EncodeChannel(ChannelAction action, std::string_view text);

} // namespace SettingsFile
