/*
 * Checks how a channel's setting turns into file text and back, and where the settings file is
 * looked for. Tables of cases drive DecodeChannel by itself, then a full circle: EncodeChannel,
 * IniFile::UpdateContent, IniFile::FindValue and DecodeChannel, so that the quoting is tried
 * against the parser that has to undo it. The path test changes the process environment, which
 * other tests share, and therefore puts the old values back before it ends.
 */
#include "SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using SettingsFile::ChannelChoice;

// A code carries no text, so the expected choice pairs the action with an empty string.
std::optional<ChannelChoice> Coded(ChannelAction action) { return ChannelChoice{action, {}}; }
std::optional<ChannelChoice> Typed(std::string text) {
    return ChannelChoice{ChannelAction::Character, std::move(text)};
}

TEST(SettingsFileChannel, ValuesSelectCodesOrCharacters) {
    struct Case {
        IniFile::Value value;
        std::optional<ChannelChoice> expected;
    };
    // An unquoted value is a code when the whole text is one digit from 0 to 5. It is not read as
    // a number: "01" and "10" stay characters, as does "6", the first digit past the codes. Code 0
    // gives no choice at all, whereas an empty value gives a Character choice with empty text.
    const std::vector<Case> cases = {
        {{"0", false}, std::nullopt},
        {{"1", false}, Coded(ChannelAction::Return)},
        {{"2", false}, Coded(ChannelAction::Space)},
        {{"3", false}, Coded(ChannelAction::Tab)},
        {{"4", false}, Coded(ChannelAction::HorizontalArrow)},
        {{"5", false}, Coded(ChannelAction::VerticalArrow)},
        {{"6", false}, Typed("6")},
        {{"01", false}, Typed("01")},
        {{"10", false}, Typed("10")},
        {{"abc", false}, Typed("abc")},
        {{"", false}, Typed("")},
        {{"\xC3\xA0", false}, Typed("\xC3\xA0")},
        // Quoted values are characters, never codes.
        {{"0", true}, Typed("0")},
        {{"3", true}, Typed("3")},
        {{"", true}, Typed("")},
        {{" ", true}, Typed(" ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsFile::DecodeChannel(c.value), c.expected)
            << c.value.text << (c.value.quoted ? " quoted" : "");
}

// What is written reads back as the same choice, through the file format itself.
TEST(SettingsFileChannel, EveryChoiceSurvivesTheFile) {
    struct Case {
        ChannelAction action;
        std::string text;
        std::string written;
    };
    // Quotes are added where the bare text would read back differently: a digit that is also a
    // code, a blank at either end, or text that itself begins and ends with a quote. Reading
    // strips one outer pair, so "a" with its quotes is written with two on each side. An inner
    // blank, as in a b, needs none.
    const std::vector<Case> cases = {
        {ChannelAction::ClickNormal, "", "0"},
        {ChannelAction::Return, "", "1"},
        {ChannelAction::Space, "", "2"},
        {ChannelAction::Tab, "", "3"},
        {ChannelAction::HorizontalArrow, "", "4"},
        {ChannelAction::VerticalArrow, "", "5"},
        {ChannelAction::Return, "left over", "1"}, // the field is not stored then
        {ChannelAction::Character, "a", "a"},
        {ChannelAction::Character, "6", "6"},
        {ChannelAction::Character, "abc", "abc"},
        {ChannelAction::Character, "\xC3\xA0", "\xC3\xA0"},
        {ChannelAction::Character, "0", "\"0\""},
        {ChannelAction::Character, "1", "\"1\""},
        {ChannelAction::Character, "5", "\"5\""},
        {ChannelAction::Character, " ", "\" \""},
        {ChannelAction::Character, "\t", "\"\t\""},
        {ChannelAction::Character, "\"", "\"\"\""},
        {ChannelAction::Character, "\"a\"", "\"\"a\"\""},
        {ChannelAction::Character, "a b", "a b"},
        {ChannelAction::Character, " x", "\" x\""},
        {ChannelAction::Character, "x ", "\"x \""},
        {ChannelAction::Character, "=;[", "=;["},
    };
    for (const Case& c : cases) {
        const std::string written = SettingsFile::EncodeChannel(c.action, c.text);
        EXPECT_EQ(written, c.written);
        const std::vector<IniFile::Entry> entries = {{"CLIC DRET", written}};
        // Starting from empty content makes UpdateContent create the section as well as the entry.
        const std::string file = IniFile::UpdateContent("", SettingsFile::Section, entries);
        const auto read = IniFile::FindValue(file, SettingsFile::Section, "CLIC DRET");
        // Fatal, because the value is dereferenced just below.
        ASSERT_TRUE(read.has_value()) << file;
        const std::optional<ChannelChoice> back = SettingsFile::DecodeChannel(*read);
        if (c.action == ChannelAction::ClickNormal)
            EXPECT_EQ(back, std::nullopt);
        else if (c.action == ChannelAction::Character)
            EXPECT_EQ(back, Typed(c.text)) << written;
        else
            EXPECT_EQ(back, Coded(c.action)) << written;
    }
    // An empty character field has nothing to keep: ClickNormal next time, as it always was.
    EXPECT_EQ(SettingsFile::EncodeChannel(ChannelAction::Character, ""), "0");
}

TEST(SettingsFilePath, ConfigurationDirectoryOrItsDefault) {
    // A null value removes the variable, which is a different case from setting it to an empty
    // string.
    const auto setOrUnset = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/x/conf", "/home/u", "/x/conf/QuilmaroPelcadi.ini"},
        {nullptr, "/home/u", "/home/u/.config/QuilmaroPelcadi.ini"},
        {"", "/home/u", "/home/u/.config/QuilmaroPelcadi.ini"},
        {"relative", "/home/u", "/home/u/.config/QuilmaroPelcadi.ini"},
    };
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied into strings because the pointers from getenv may become invalid once setenv changes
    // the same variables.
    const std::optional<std::string> savedXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    const std::optional<std::string> savedHome = home ? std::optional<std::string>(home) : std::nullopt;
    for (const Case& c : cases) {
        setOrUnset("XDG_CONFIG_HOME", c.xdg);
        setOrUnset("HOME", c.home);
        // A non-fatal check, so a mismatch still reaches the lines that restore the environment.
        EXPECT_EQ(SettingsFile::SettingsFilePath(), c.expected);
    }
    setOrUnset("XDG_CONFIG_HOME", savedXdg ? savedXdg->c_str() : nullptr);
    setOrUnset("HOME", savedHome ? savedHome->c_str() : nullptr);
}

} // namespace
