// The command line, Qt's own options among ours, and what is said without a display.
#include "CommandLine.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// Options that belong to Qt are passed over, in one-dash and two-dash spelling, with the value
// after '=' or as the next argument. What neither side knows ends the program with exit code 2.
TEST(CommandLine, QtsOwnOptionsAreLeftToTheApplicationObject) {
    struct Case {
        QStringList arguments;
        CommandLine::Outcome outcome;
        bool listen;
        int exitCode;
    };
    using enum CommandLine::Outcome;
    // In the first row the word after -session has to be skipped with it. Taken alone it would be
    // a stray argument, which ends in exit code 2 as in the last row.
    const Case cases[] = {
        {{"-session", "10d4a5e6f1000157", "--listen"}, Start, true, 0},
        {{"--listen", "-platform", "xcb"}, Start, true, 0},
        {{"--platform=wayland", "-display", ":1"}, Start, false, 0},
        {{"-style=Fusion", "-reverse", "-title", "x", "--listen"}, Start, true, 0},
        {{"-session"}, Start, false, 0},  // its value missing: Qt's to say
        {{"-reverse=1"}, Exit, false, 2}, // a flag takes no value
        {{"--bogus"}, Exit, false, 2},
        {{"--listen", "stray"}, Exit, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // The rows leave out the program's name, which the parser expects first, as in argv.
        const CommandLine line = ParseCommandLine(QStringList{"quilmaro"} + c.arguments);
        EXPECT_EQ(line.outcome, c.outcome);
        EXPECT_EQ(line.listen, c.listen);
        EXPECT_EQ(line.exitCode, c.exitCode);
    }
}

TEST(CommandLine, NoDisplayIsSaidInTheSettingsFilesLanguage) {
    TempDir dir;
    const auto file = dir.path / "QuilmaroPelcadi.ini";
    TempDir::Write(file, "[QuilmaroPelcadi]\nLlengua=Castella\n");
    EXPECT_EQ(StartupLanguage(file), Language::Castilian);
    TempDir::Write(file, "[QuilmaroPelcadi]\nLlengua=English\n");
    EXPECT_EQ(StartupLanguage(file), Language::English);
    // A word that names no known language falls back to Catalan.
    TempDir::Write(file, "[QuilmaroPelcadi]\nLlengua=whatever\n");
    EXPECT_EQ(StartupLanguage(file), Language::Catalan);
    EXPECT_TRUE(NoDisplayText(Language::English).startsWith("there is no display"));
    EXPECT_TRUE(NoDisplayText(Language::Castilian).startsWith("no hay ninguna pantalla"));
    EXPECT_TRUE(NoDisplayText(Language::Catalan).startsWith("no hi ha cap pantalla"));
}

TEST(CommandLine, HelpSpeaksThePersonsLanguage) {
    TempDir dir;
    const auto file = dir.path / "QuilmaroPelcadi.ini";
    TempDir::Write(file, "[QuilmaroPelcadi]\nLlengua=Castella\n");
    EXPECT_EQ(HelpLanguage(file), Language::Castilian);
    // The language only changes the descriptions; the parser takes it as an argument and does not
    // look for the settings file itself.
    const CommandLine help = ParseCommandLine({"quilmaro", "--help"}, HelpLanguage(file));
    EXPECT_TRUE(help.out.contains("Muestra esta ayuda y sale.")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--listen")) << "the options keep their names";
    // Without a language argument the help is in English, unlike the Catalan fallback of
    // StartupLanguage.
    const CommandLine english = ParseCommandLine({"quilmaro", "--help"});
    EXPECT_TRUE(english.out.contains("Show this help and exit."));
}

} // namespace
