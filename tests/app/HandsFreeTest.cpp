// Starting with the session, the first start's language, and one program per session.
#include "Autostart.h"
#include "FakeSyntheticInput.h"
#include "Options.h"
#include "PauseGestureItem.h"
#include "SessionInstance.h"
#include "Settings.h"
#include "StartWithSessionItem.h"
#include "TempDir.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The list is in order of preference, and the first entry whose language part is ca, es or en
// decides. The region does not matter, and '-' and '_' both separate it, so es-MX is Castilian and
// en_US English.
TEST(LanguageOfLocale, FirstKnownLanguageElseCatalan) {
    struct Case {
        QStringList uiLanguages;
        Language expected;
    };
    // In the row with fr, en and en-US the unknown fr is passed over and en decides; Catalan is
    // the answer when no entry matches.
    const Case cases[] = {
        {{"ca-ES", "ca-Latn-ES", "ca"}, Language::Catalan},
        {{"es-ES", "es-Latn-ES", "es"}, Language::Castilian},
        {{"es-MX"}, Language::Castilian},
        {{"en-GB", "en"}, Language::English},
        {{"en_US"}, Language::English},
        {{"fr-FR", "fr"}, Language::Catalan},
        {{"fr", "en", "en-US"}, Language::English}, // LANGUAGE=fr:en
        {{"C"}, Language::Catalan},
        {{}, Language::Catalan},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageOfLocale(c.uiLanguages), c.expected) << c.uiLanguages.join(',').toStdString();
}

// Two layers are applied in turn: quoting for Exec, then the escaping of string values, which
// doubles each backslash. So '$' becomes \$ and then \\$, while one backslash becomes two and then
// four. A single quote calls for quotes but no backslash, and '%' is doubled without quotes.
TEST(DesktopExecArgument, QuotesReservedCharactersAndEscapes) {
    struct Case {
        const char* argument;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/quilmaro", "/usr/bin/quilmaro"},
        {"/home/anna/my programs/quilmaro", "\"/home/anna/my programs/quilmaro\""},
        {"/opt/a$b/q", "\"/opt/a\\\\$b/q\""},             // \$ inside quotes, then \ escaped
        {"/opt/it's/q", "\"/opt/it's/q\""},
        {"/opt/50%/q", "/opt/50%%/q"},                      // not a field code
        {"/opt/x\\y/q", "\"/opt/x\\\\\\\\y/q\""},         // \\ inside quotes, then each escaped
        {"/opt/\"q\"", "\"/opt/\\\\\"q\\\\\"\""},
        {"/opt/àèò/q", "/opt/àèò/q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.argument)).toStdString(), c.exec)
            << c.argument;
}

// A main window with the Options items that let a person with two switches only start
// with the session and pause, its configuration under a folder of its own.
class HandsFree : public ::testing::Test {
protected:
    // AutostartEntryPath follows XDG_CONFIG_HOME, so the variable is set before the items are
    // added. The fixture's members, `form` among them, are built before SetUp runs.
    void SetUp() override {
        previousConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path.string()));
        form.MenuCatalaClick();
        AddStartWithSessionItem(form);
        AddPauseGestureItem(form, options);
        // The actions are found by object name; findChild gives null if the name differs, which is
        // why tests assert the pointer before using it.
        startWithSession = form.findChild<QAction*>(QStringLiteral("MenuStartWithSession"));
        pauseGesture = form.findChild<QAction*>(QStringLiteral("MenuPauseGesture"));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previousConfig_); }

    TempDir dir;
    FakeSyntheticInput input;
    // Declared after `input`, which it is built on, so it is also destroyed before it.
    TFormPrincipal form{input};
    Options options{dir.path / "quilmaro" / "quilmaro.conf"};
    QAction* startWithSession = nullptr;
    QAction* pauseGesture = nullptr;

private:
    QByteArray previousConfig_;
};

TEST_F(HandsFree, StartWithSessionWritesAValidEntryAndRemovesIt) {
    ASSERT_NE(startWithSession, nullptr);
    const auto entry = dir.path / "autostart" / "quilmaro.desktop";
    EXPECT_EQ(AutostartEntryPath(), entry);
    EXPECT_FALSE(startWithSession->isChecked());

    startWithSession->trigger();
    EXPECT_TRUE(startWithSession->isChecked());
    const std::string text = TempDir::Read(entry);
    // The entry has to name the running program, here the test binary itself, with symbolic links
    // resolved.
    const std::string program =
        QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toStdString();
    EXPECT_NE(text.find("\nExec=" + program + " --listen\n"), std::string::npos) << text;

    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"),
                   {QString::fromStdString(entry.string())});
    ASSERT_TRUE(validate.waitForFinished(10000)) << "desktop-file-validate is missing";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // Still unread at this point: the message of the check above is evaluated only if that check
    // fails. Comparing the output as well catches warnings that leave the exit code at 0.
    EXPECT_EQ(validate.readAllStandardOutput(), QByteArray());

    startWithSession->trigger();
    EXPECT_FALSE(startWithSession->isChecked());
    // Nobody has edited this entry since the program wrote it, so turning off deletes it rather
    // than hiding it.
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::exists(entry.parent_path())); // the folder is the desktop's

    // Someone else's change shows when the menu opens.
    TempDir::Write(entry, text);
    // The menu is never really opened, so its signal is sent by hand; the item reads the entry
    // again when it arrives.
    emit form.MenuOptions->menu()->aboutToShow();
    EXPECT_TRUE(startWithSession->isChecked());
}

TEST_F(HandsFree, AnEntryThatCannotBeWrittenLeavesTheMarkOff) {
    TempDir::Write(dir.path / "autostart", "a file where the folder should be");
    // A checkable action flips its mark before its handler runs, so the item has to take the mark
    // back when writing fails.
    startWithSession->trigger();
    EXPECT_FALSE(startWithSession->isChecked());
}

TEST_F(HandsFree, PauseGestureIsOptInAndTurningItOffResumes) {
    ASSERT_NE(pauseGesture, nullptr);
    EXPECT_FALSE(pauseGesture->isChecked());
    // No gesture state exists until the person opts in; the pointer turns non-null with the menu
    // item.
    EXPECT_EQ(form.Listening().PauseGestureState(), nullptr);
    pauseGesture->trigger();
    EXPECT_NE(form.Listening().PauseGestureState(), nullptr);
    // A second Options object on the same path reads the file, which shows that the choice was
    // saved at once and not just held in `options`.
    EXPECT_TRUE(Options(dir.path / "quilmaro" / "quilmaro.conf").Flag("pauseGesture"));

    form.Listening().SetPaused(true);
    pauseGesture->trigger(); // off while paused: nothing else would resume
    EXPECT_FALSE(form.Listening().Paused());

    pauseGesture->trigger();
    form.Listening().SetPaused(true);
    form.Listening().Stop(); // stopped is not paused
    EXPECT_FALSE(form.Listening().Paused());
}

TEST(SessionInstance, OneHoldsTheSessionLaterStartsHandOver) {
    TempDir dir;
    const QString where = QString::fromStdString(dir.path.string());
    SessionInstance first(where);
    ASSERT_TRUE(first.Claim());
    std::vector<bool> requests;
    first.SetRequestHandler([&requests](bool listen) { requests.push_back(listen); });

    // The claim belongs to the object, not to the process, so a second one in the same process is
    // refused like a second program.
    SessionInstance second(where);
    EXPECT_FALSE(second.Claim());
    for (const bool listen : {true, false}) {
        // The later start blocks; the first one answers from its event loop.
        std::atomic<int> handedOver = -1;
        // HandOver blocks its caller while the answer has to come from this thread's event loop,
        // so calling it here would wait on itself. `handedOver` stays -1 while the thread works,
        // then becomes 1 for Done and 0 for any other result.
        std::thread later([&] {
            handedOver = SessionInstance(where).HandOver(listen) ==
                         SessionInstance::HandOverResult::Done;
        });
        QElapsedTimer waited;
        waited.start();
        while (handedOver < 0 && waited.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        later.join();
        // One more round delivers a request that is still queued when the other thread has already
        // finished.
        QCoreApplication::processEvents();
        EXPECT_EQ(handedOver, 1);
        EXPECT_LT(waited.elapsed(), 2000);
    }
    // Each request arrives once, with its own flag and in the order sent.
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));
}

TEST(SessionInstance, NobodyAnsweringEndsTheLaterStartInTime) {
    TempDir dir;
    const QString where = QString::fromStdString(dir.path.string());
    SessionInstance first(where);
    ASSERT_TRUE(first.Claim()); // holds the session but never runs its event loop
    QElapsedTimer waited;
    waited.start();
    // No thread is needed, since nobody is meant to answer. The limit is 500 ms; the check below
    // allows 1500 so that a slow machine does not fail it.
    EXPECT_EQ(SessionInstance(where).HandOver(true, 500),
              SessionInstance::HandOverResult::NoAnswer);
    EXPECT_LT(waited.elapsed(), 1500);
}

} // namespace
