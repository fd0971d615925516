// The program's own options file, and its items in the Options menu.
#include "FakeSyntheticInput.h"
#include "IniFile.h"
#include "LogCapture.h"
#include "Options.h"
#include "TempDir.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Checks how Options reads and writes its file, and how the form and its listening controller
// report changes. The file tests write content into a temporary folder, change options through an
// Options object or a bound menu item, then compare the file's text or read it back through a
// fresh object. LogCapture shows what was logged along the way, such as an unrecognised value or a
// failed save. The last two tests leave the file aside and count the signals sent when the
// language or the listening state changes.
TEST(Options, FlagItemReadsTheFileAndWritesEveryToggleAtOnce) {
    TempDir dir;
    const auto file = dir.path / "quilmaro" / "quilmaro.conf";
    {
        Options options(file);
        QAction item;
        BindOptionFlag(item, options, QStringLiteral("fastResponse"));
        EXPECT_TRUE(item.isCheckable());
        EXPECT_FALSE(item.isChecked()); // no file yet: the default
        item.trigger();
        // Written before anything else happens: a program killed now keeps the choice.
        EXPECT_NE(TempDir::Read(file).find("[General]\nfastResponse=true"), std::string::npos)
            << TempDir::Read(file);
    }
    Options again(file);
    QAction item;
    BindOptionFlag(item, again, QStringLiteral("fastResponse"));
    EXPECT_TRUE(item.isChecked());
    item.trigger();
    EXPECT_NE(TempDir::Read(file).find("fastResponse=false"), std::string::npos);
}

// A value that is not recognised turns the flag off even when the caller's default is true; the
// default serves only for a key that is not there.
TEST(Options, OnlyTheUsualTrueValuesTurnAFlagOnAnyOtherIsLoggedOnce) {
    TempDir dir;
    const auto file = dir.path / "quilmaro.conf";
    struct Case {
        const char* value;
        bool on;
        bool logged;
    };
    // Letter case does not matter, as TRUE, On and NO show. The last row is a key with nothing
    // after the equals sign: it counts as set, so it gives false and is logged.
    const Case cases[] = {
        {"true", true, false}, {"TRUE", true, false},   {"1", true, false},   {"yes", true, false},
        {"On", true, false},   {"false", false, false}, {"0", false, false},  {"no", false, false},
        {"off", false, false}, {"NO", false, false},    {"abc", false, true}, {"2", false, true},
        {"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempDir::Write(file, std::string("[General]\nfastResponse=") + c.value + "\n");
        // Made before the Options object, so that lines logged while the file loads are caught as
        // well.
        const LogCapture log;
        const Options options(file);
        EXPECT_EQ(options.Flag(QStringLiteral("fastResponse"), true), c.on);
        EXPECT_EQ(options.Flag(QStringLiteral("fastResponse"), true), c.on);
        // A second object reads the same value, yet the count below stays at 1 for abc: what was
        // logged is remembered beyond one object. The key alone does not silence it, since 2 is
        // logged again in the next round.
        EXPECT_EQ(Options(file).Flag(QStringLiteral("fastResponse")), c.on);
        EXPECT_EQ(log.Count("quilmaro.settings", QStringLiteral("fastResponse")), c.logged ? 1 : 0)
            << log.Lines("quilmaro.settings").join(u'\n').toStdString();
    }
    EXPECT_TRUE(Options(file).Flag(QStringLiteral("absent"), true)); // unset: the default
    // Keys before any group belong to [General], as Qt's reader of the format took them.
    TempDir::Write(file, "fastResponse=yes\ninputSource=usb\n[General]\ninputSource=pci\n");
    EXPECT_TRUE(Options(file).Flag(QStringLiteral("fastResponse")));
    // The key stands twice, usb before the group and pci inside it; the later one wins.
    EXPECT_EQ(Options(file).Text(QStringLiteral("inputSource")), QStringLiteral("pci"));
}

// A save changes the lines of the options set and leaves comments, unknown keys, other groups and
// the order of lines alone.
TEST(Options, TheFileIsKeptAsThePersonWroteIt) {
    TempDir dir;
    const auto file = dir.path / "quilmaro.conf";
    const std::string written = "# set up by Joan, 3 May\n[General]\n; the USB box\n"
                                "inputSource=alsa_input.usb-box\ncaregiverNote=do not change\n"
                                "[Other]\nkept=1\n";
    TempDir::Write(file, written);
    {
        const LogCapture log;
        Options options(file);
        // The three calls cover a new key, a key replaced on its own line, and a value ending in a
        // space, which is written in quotes to keep that space. New keys go at the end of
        // [General], ahead of [Other].
        options.SetFlag(QStringLiteral("pauseGesture"), true);
        options.SetText(QStringLiteral("inputSource"), QStringLiteral("alsa_input.pci"));
        options.SetText(QStringLiteral("leftExtraAction"), QStringLiteral("char: "));
        EXPECT_TRUE(log.Lines("quilmaro.settings").filter(QStringLiteral("not saved")).isEmpty())
            << log.Lines("quilmaro.settings").join(u'\n').toStdString();
        EXPECT_TRUE(options.Flag(QStringLiteral("pauseGesture")));
    }
    EXPECT_EQ(TempDir::Read(file),
              "# set up by Joan, 3 May\n[General]\n; the USB box\n"
              "inputSource=alsa_input.pci\ncaregiverNote=do not change\npauseGesture=true\n"
              "leftExtraAction=\"char: \"\n[Other]\nkept=1\n");
    const Options again(file);
    EXPECT_EQ(again.Text(QStringLiteral("leftExtraAction")), QStringLiteral("char: "));
    EXPECT_EQ(again.Text(QStringLiteral("caregiverNote")), QStringLiteral("do not change"));

    // A UTF-16 file is read, and stays UTF-16.
    TempDir::Write(
        file, IniFile::EncodeText("[General]\ninputSource=micròfon\n", IniFile::Encoding::Utf16LE));
    Options utf16(file);
    EXPECT_EQ(utf16.Text(QStringLiteral("inputSource")), QStringLiteral("micròfon"));
    utf16.SetFlag(QStringLiteral("fastResponse"), true);
    const IniFile::DecodedText decoded = IniFile::DecodeText(TempDir::Read(file));
    EXPECT_EQ(decoded.encoding, IniFile::Encoding::Utf16LE);
    EXPECT_EQ(decoded.content, "[General]\ninputSource=micròfon\nfastResponse=true\n");
}

TEST(Options, AnOversizedFileIsNeitherReadNorOverwritten) {
    TempDir dir;
    const auto file = dir.path / "quilmaro.conf";
    // The two lines take 28 bytes and the last newline one more, so the file is
    // MaxOptionsFileBytes + 29 long.
    const std::string big =
        "[General]\nfastResponse=true\n" + std::string(MaxOptionsFileBytes, '#') + "\n";
    TempDir::Write(file, big);
    const LogCapture log;
    Options options(file);
    // The file says true, so false here shows that its content was not used.
    EXPECT_FALSE(options.Flag(QStringLiteral("fastResponse")));
    EXPECT_EQ(log.Count("quilmaro.settings", QStringLiteral("not read")), 1);
    // The value is held in memory although the save is refused. Writing would replace a file whose
    // content was never loaded, and lose it.
    options.SetFlag(QStringLiteral("pauseGesture"), true);
    EXPECT_TRUE(options.Flag(QStringLiteral("pauseGesture"))); // for this run
    EXPECT_EQ(log.Count("quilmaro.settings", QStringLiteral("option pauseGesture not saved")), 1);
    EXPECT_EQ(TempDir::Read(file), big);
}

TEST(Options, OwnItemsFollowTheOriginalOnesAndTheLanguage) {
    FakeSyntheticInput input;
    TFormPrincipal form(input);
    form.MenuCatalaClick();
    QAction item;
    // The texts go in the order Catalan, Spanish, English, and the one for the current language is
    // set at once.
    form.AddOptionItem(&item, {"U", "Uno", "One"});
    EXPECT_EQ(item.text(), QStringLiteral("U"));

    const QList<QAction*> entries = form.MenuOptions->menu()->actions();
    // Guards the indexes below, which go up to 6.
    ASSERT_GE(entries.size(), 7);
    EXPECT_EQ(entries[4], form.MenuOsciloscopi);
    EXPECT_TRUE(entries[5]->isSeparator());
    EXPECT_EQ(entries[6], &item);

    int changes = 0;
    // Connected after the Catalan click, so just the two later switches are counted.
    QObject::connect(&form, &TFormPrincipal::LanguageChanged, [&] { ++changes; });
    form.MenuEnglishClick();
    EXPECT_EQ(item.text(), QStringLiteral("One"));
    EXPECT_EQ(form.CurrentLanguage(), Language::English);
    form.MenuCastellanoClick();
    EXPECT_EQ(item.text(), QStringLiteral("Uno"));
    EXPECT_EQ(changes, 2);
}

// Five calls give three signals: the repeated pause and the repeated refusal change nothing. The
// reach is changed on the fake input, not on the controller, which has to pass it on as its own
// StateChanged.
TEST(Options, StateSettersSignalOnlyChanges) {
    FakeSyntheticInput input;
    TFormPrincipal form(input);
    int changes = 0;
    QObject::connect(&form.Listening(), &ListeningController::StateChanged, [&] { ++changes; });
    form.Listening().SetPaused(true);
    form.Listening().SetPaused(true);
    form.Listening().SetInputLost(true);
    input.ChangeReach(InputReach::Reach::Refused);
    input.ChangeReach(InputReach::Reach::Refused);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(form.Listening().Paused());
    EXPECT_TRUE(form.Listening().InputLost());
    EXPECT_FALSE(form.Listening().InputPermitted());
}

} // namespace
