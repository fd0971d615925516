/*
 * Works out where the settings live and turns a channel's choice into stored text and back. Both
 * directions share one code table, and quotes mark a text that must not be taken for a code.
 * Neither touches the file or the window: callers pass values in and get values back.
 */
#include "SettingsFile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include <pwd.h>
#include <unistd.h>

namespace SettingsFile {

namespace {

// The position is the code: "3" sits at index 3 and selects CodedActions[3], so reordering would
// change what saved files mean.
constexpr std::array<std::string_view, 6> Codes = {"0", "1", "2", "3", "4", "5"};

// The codes' actions, in code order: every action but Character.
constexpr auto CodedActions = std::span(ChannelActions).first<Codes.size()>();

std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return ".";
}

} // namespace

std::filesystem::path ConfigDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return HomeDirectory() / ".config";
}

std::filesystem::path SettingsFilePath() { return ConfigDirectory() / FileName; }

std::optional<ChannelChoice> DecodeChannel(const IniFile::Value& value) {
    if (!value.quoted) {
        // Whole-text, byte-exact comparisons: " 1", "01" and "10" are characters.
        if (value.text == Codes[0])
            return std::nullopt;
        for (std::size_t code = 1; code < Codes.size(); ++code) {
            if (value.text == Codes[code])
                return ChannelChoice{CodedActions[code], {}};
        }
    }
    return ChannelChoice{ChannelAction::Character, value.text};
}

std::string EncodeChannel(ChannelAction action, std::string_view text) {
    if (const auto coded = std::ranges::find(CodedActions, action); coded != CodedActions.end())
        return std::string(Codes[static_cast<std::size_t>(coded - CodedActions.begin())]);
    if (text.empty())
        return std::string(Codes[0]);
    // A typed character "3" is written as "\"3\""; read back as quoted, it skips the code
    // comparisons in DecodeChannel.
    const bool readsAsCode = std::ranges::find(Codes, text) != Codes.end();
    const auto ambiguous = [](char c) { return IniFile::IsBlank(c) || c == '"'; };
    // Only the two ends matter. front() and back() need the empty text to have returned above.
    if (readsAsCode || ambiguous(text.front()) || ambiguous(text.back()))
        return "\"" + std::string(text) + "\"";
    return std::string(text);
}

} // namespace SettingsFile
