// The autostart entry as people find and leave it: edited by a caregiver, another
// program's, hidden, pointing at a program that is gone, in a folder that cannot be made.
#include "Autostart.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Gives the tool's printed output when it exits with 0, so a warning on an entry it accepts still
// shows in the comparison. The wait is ten seconds at most; a tool that cannot be started and one
// that runs longer both end in the "is missing" text.
std::string Validate(const std::filesystem::path& entry) {
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {QString::fromStdString(entry.string())});
    if (!validate.waitForFinished(10000))
        return "desktop-file-validate is missing";
    return validate.exitCode() == 0 ? validate.readAllStandardOutput().toStdString()
                                    : "failed: " + validate.readAllStandardOutput().toStdString();
}

// Gives each test a scratch folder with a runnable program in it and a folder for the entry. The
// entry itself is not written: each test puts its own text there.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(entry.parent_path());
        std::filesystem::create_directories(program.parent_path());
        // The program has to exist as a file: an entry naming one that is gone reads as off, as
        // the "moved away" case below shows.
        TempDir::Write(program, "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
    }
    // Must stay first: members are initialised in the order they are declared, and the paths below
    // are built from `dir.path`, `programPath` in turn from `program`.
    TempDir dir;
    std::filesystem::path entry = dir.path / "autostart" / "quilmaro.desktop";
    std::filesystem::path program = dir.path / "bin" / "quilmaro";
    QString programPath = QString::fromStdString(program.string());
};

// Sends each path through DesktopExecArgument and back through DesktopExecArguments, so the
// writer's quoting and the reader's unquoting have to agree on blanks, quotes, backslashes, tabs
// and percent signs.
TEST(DesktopExec, EveryPathReadsBackAsItself) {
    const char* paths[] = {
        "/usr/bin/quilmaro", "/home/anna/my programs/quilmaro",
        "/opt/a$b/q",        "/opt/it's/q",
        "/opt/x\\y/q",       "/opt/\"q\"",
        "/opt/àèò/q",        "/opt/a`b`/q",
        "/opt/tab\there/q",  "/opt/semi;colon & more/q",
        "/opt/50%/q",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // The second argument catches a quote closed too late, which would swallow it, and a path
        // split at its blank, which would give more than two arguments.
        const QString exec = DesktopExecArgument(QString::fromUtf8(path)) + " --listen";
        EXPECT_EQ(DesktopExecArguments(exec), (QStringList{QString::fromUtf8(path), "--listen"}));
    }
    // A backtick would run a command in a shell: always quoted and escaped.
    EXPECT_EQ(DesktopExecArgument("/opt/a`b/q"), QStringLiteral("\"/opt/a\\\\`b/q\""));
    // A quote that never closes gives no list at all, rather than a guess at where the path ends.
    EXPECT_EQ(DesktopExecArguments("\"/opt/unclosed --listen"), std::nullopt);
    // A field code such as %U is dropped, not handed on as an argument. A percent that belongs to
    // the path is written doubled, which is why /opt/50%/q survives the round trip above.
    EXPECT_EQ(DesktopExecArguments("quilmaro %U --listen"), (QStringList{"quilmaro", "--listen"}));
}

// The round trip above shows that writer and reader agree with each other; here an outside tool
// judges whether the quoted path follows the desktop entry format.
TEST_F(Autostart, AnEntryWithABacktickInThePathIsValid) {
    TempDir::Write(entry, AutostartEntry(QStringLiteral("/opt/odd`name/quilmaro")).toStdString());
    EXPECT_EQ(Validate(entry), "");
}

TEST_F(Autostart, ACaregiversEntryKeepsEverythingButWhatTheProgramOwns) {
    // Off for one reason, Hidden=true, and also without --listen. The program is not the first
    // word of Exec but follows `env` and a variable, so it has to be found further along the line.
    const std::string written = "# Joan: the USB box, do not remove\n"
                                "[Desktop Entry]\nType=Application\nName=Quilmaro at login\n"
                                "Exec=env PULSE_SOURCE=usb_box " +
                                program.string() + "\nX-GNOME-Autostart-Delay=5\nHidden=true\n";
    TempDir::Write(entry, written);
    EXPECT_FALSE(ReadAutostartState(entry).on);
    EXPECT_TRUE(ReadAutostartState(entry).reason.contains("Hidden"));

    // Turning it on edits the file in place: --listen is added after the program, Hidden becomes
    // false on its own line, and the comment, the name, the `env` prefix, the delay and the order
    // of lines stay as written.
    ASSERT_TRUE(EnableAutostart(programPath, entry));
    EXPECT_EQ(TempDir::Read(entry), "# Joan: the USB box, do not remove\n"
                                    "[Desktop Entry]\nType=Application\nName=Quilmaro at login\n"
                                    "Exec=env PULSE_SOURCE=usb_box " +
                                        program.string() +
                                        " --listen\nX-GNOME-Autostart-Delay=5\nHidden=false\n");
    EXPECT_TRUE(ReadAutostartState(entry).on) << ReadAutostartState(entry).reason.toStdString();
    EXPECT_EQ(Validate(entry), "");

    // Turned off: kept, hidden.
    ASSERT_TRUE(DisableAutostart(entry));
    EXPECT_NE(TempDir::Read(entry).find("# Joan: the USB box"), std::string::npos);
    // The line breaks on both sides make this match a whole line. Hiding keeps the caregiver's
    // edits for the next time it is turned on; an entry still as the program wrote it is deleted
    // instead, as HandsFreeTest.cpp shows.
    EXPECT_NE(TempDir::Read(entry).find("\nHidden=true\n"), std::string::npos);
    EXPECT_FALSE(ReadAutostartState(entry).on);
}

TEST_F(Autostart, AnotherProgramsEntryIsNeverChangedNorDeleted) {
    const std::string theirs = "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n";
    TempDir::Write(entry, theirs);
    EXPECT_FALSE(ReadAutostartState(entry).on);
    // Turning off succeeds because this entry does not start the program anyway. Turning on has to
    // fail, since it could only work by overwriting the other program's entry.
    EXPECT_TRUE(DisableAutostart(entry));
    EXPECT_FALSE(EnableAutostart(programPath, entry));
    EXPECT_EQ(TempDir::Read(entry), theirs);
}

TEST_F(Autostart, TheMarkShowsWhetherTheDesktopWillStartIt) {
    const std::string head = "[Desktop Entry]\nType=Application\nName=Quilmaro\n";
    struct Case {
        const char* name;
        std::string text;
        bool on;
        const char* reason;
    };
    // Each row is a whole entry, whether it would start the program, and a piece of text the
    // reason must contain. In the percent row %% reads back as a single '%', and the reason has to
    // name that character.
    const Case cases[] = {
        {"the program's own", AutostartEntry(programPath).toStdString(), true, ""},
        {"hidden", head + "Exec=" + program.string() + " --listen\nHidden=true\n", false, "Hidden"},
        {"off for GNOME",
         head + "Exec=" + program.string() + " --listen\nX-GNOME-Autostart-enabled=false\n", false,
         "X-GNOME-Autostart-enabled"},
        {"the program removed", head + "Exec=\"\" --listen\n", false, "empty"},
        {"the program moved away", head + "Exec=/nowhere/quilmaro --listen\n", false,
         "/nowhere/quilmaro"},
        {"a percent in the path", head + "Exec=/opt/50%%/quilmaro --listen\n", false, "'%'"},
        {"broken quoting", head + "Exec=\"" + program.string() + " --listen\n", false, "Exec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir::Write(entry, c.text);
        const AutostartState state = ReadAutostartState(entry);
        EXPECT_EQ(state.on, c.on);
        EXPECT_TRUE(state.reason.contains(QString::fromUtf8(c.reason)))
            << state.reason.toStdString();
        // Every other entry that is off must be on and valid after one EnableAutostart. Broken
        // quoting is left out: its Exec line has an unclosed quote and does not split into
        // arguments.
        if (!c.on && std::string(c.name) != "broken quoting") {
            // Ticking the item mends what the program owns.
            ASSERT_TRUE(EnableAutostart(programPath, entry));
            EXPECT_TRUE(ReadAutostartState(entry).on)
                << ReadAutostartState(entry).reason.toStdString();
            EXPECT_EQ(Validate(entry), "");
        }
    }
}

// A program path with a percent sign is not written into the entry. The bare file name stands in
// its place if PATH leads to such a program; otherwise there is no answer and EnableAutostart
// refuses.
TEST_F(Autostart, APercentInTheProgramsPathIsNamedByPathLookup) {
    const QByteArray previous = qgetenv("PATH");
    // PATH now holds just the fixture's bin folder, where SetUp put an executable quilmaro.
    qputenv("PATH", QByteArray::fromStdString(program.parent_path().string()));
    EXPECT_EQ(AutostartProgram("/opt/50%/quilmaro"), QStringLiteral("quilmaro"));
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(AutostartProgram("/opt/50%/quilmaro"), std::nullopt);
    EXPECT_FALSE(EnableAutostart("/opt/50%/quilmaro", entry));
    // A path without a percent sign comes back unchanged, even though PATH leads nowhere at this
    // point.
    EXPECT_EQ(AutostartProgram("/usr/bin/quilmaro"), QStringLiteral("/usr/bin/quilmaro"));
    // PATH belongs to the whole process, and Validate needs it to find its tool in later tests.
    // The checks above are EXPECT and not ASSERT, as a failing ASSERT would return before this
    // line.
    qputenv("PATH", previous);
}

TEST_F(Autostart, FolderTroubleIsSaidPlainlyAndNeverCrashes) {
    // SetUp has made this folder; it must go before a plain file can take its name.
    std::filesystem::remove_all(entry.parent_path());
    TempDir::Write(entry.parent_path(), "a file where the folder should be");
    {
        const LogCapture log;
        EXPECT_FALSE(EnableAutostart(programPath, entry));
        EXPECT_EQ(log.Count("quilmaro.session", "cannot make the folder"), 1)
            << log.Lines("quilmaro.session").join('\n').toStdString();
        // The logged line has to carry the actual cause, not this catch-all text.
        EXPECT_EQ(log.Count("quilmaro.session", "Unknown error"), 0);
    }
    // A loop of symbolic links where the folder should be: off, with the reason.
    std::filesystem::remove(entry.parent_path());
    // The link's target is its own path, so resolving anything below it fails with ELOOP instead
    // of "not found".
    std::filesystem::create_directory_symlink(entry.parent_path(), entry.parent_path());
    // Calls in std::filesystem that take no error_code throw on such a loop, so getting a state
    // back at all is part of the check.
    const AutostartState state = ReadAutostartState(entry);
    EXPECT_FALSE(state.on);
    EXPECT_FALSE(state.reason.isEmpty());
    EXPECT_FALSE(EnableAutostart(programPath, entry));
}

} // namespace
