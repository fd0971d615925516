/*
 * Checks the tray icon against a main window: first the rule that turns four facts into one state,
 * then the picture, tooltip and menu that follow from it. The window is taken through its states
 * by its own menu clicks and by setters on its listening object, and the icon has to follow
 * without being told. In the other direction, triggering the tray's menu items has to act on the
 * window. Pictures are compared as images, so two states that look alike fail.
 */
#include "TrayIcon.h"
#include "WindowsTestSupport.h"

#include <QAction>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// The table fixes the order of precedence: no permission beats the rest, then stopped, then lost
// input, then paused, and listening is what remains. A paused window with lost input gives
// NoInput, but a stopped one with lost input gives Stopped.
TEST(TrayStateOf, MostUrgentFirst) {
    struct Case {
        bool running, paused, inputLost, inputPermitted;
        TrayState expected;
    };
    const Case cases[] = {
        {false, false, false, true, TrayState::Stopped},
        {true, false, false, true, TrayState::Listening},
        {true, true, false, true, TrayState::Paused},
        {true, true, true, true, TrayState::NoInput},
        {true, false, true, true, TrayState::NoInput},
        {false, false, true, true, TrayState::Stopped},
        {true, false, false, false, TrayState::NotPermitted},
        {false, false, false, false, TrayState::NotPermitted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayStateOf(c.running, c.paused, c.inputLost, c.inputPermitted), c.expected)
            << c.running << c.paused << c.inputLost << c.inputPermitted;
}

class TrayIcon : public MainWindowFixture {
protected:
    QImage Image() { return tray->Icon().icon().pixmap(32).toImage(); }

    void SetUp() override {
        // The base goes first, because the tray icon is built on the window that the base
        // provides.
        MainWindowFixture::SetUp();
        tray = new TTrayIcon(*window);
    }
    TTrayIcon* tray = nullptr;
};

TEST_F(TrayIcon, FollowsEveryStateWithItsOwnPictureAndText) {
    std::vector<QImage> pictures;
    std::vector<QString> tips;
    const auto seen = [&](TrayState expected) {
        EXPECT_EQ(tray->State(), expected);
        pictures.push_back(Image());
        tips.push_back(tray->Icon().toolTip());
    };
    seen(TrayState::Stopped);
    EXPECT_EQ(tray->Icon().toolTip(), QStringLiteral("Quilmaro: aturat"));

    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());
    seen(TrayState::Listening);
    // From here the conditions pile up: the pause stays set while input is lost, and both stay set
    // while permission is refused. Each new one outranks those before it, so each brings a new
    // state.
    window->Listening().SetPaused(true);
    seen(TrayState::Paused);
    window->Listening().SetInputLost(true);
    seen(TrayState::NoInput);
    input.ChangeReach(InputReach::Reach::Refused);
    seen(TrayState::NotPermitted);
    input.ChangeReach(InputReach::Reach::Everywhere);
    window->Listening().SetInputLost(false);
    // With permission and input back, the pause underneath shows again.
    EXPECT_EQ(tray->State(), TrayState::Paused);

    // Five states give ten pairs, and each pair has to differ in both picture and tooltip.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_FALSE(pictures[i].isNull());
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j << " look alike";
            EXPECT_NE(tips[i], tips[j]);
        }
    }

    window->MenuEnglishClick();
    EXPECT_EQ(tray->Icon().toolTip(), QStringLiteral("Quilmaro: paused (both switches 2 s to go on)"));
    // Paused and stopped never look like listening: the title says so too.
    EXPECT_EQ(window->windowTitle().toStdString(), "Quilmaro \u2014 paused");
    window->MenuEjecutarClick(); // Stop
    EXPECT_EQ(tray->State(), TrayState::Stopped);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quilmaro"));
}

TEST_F(TrayIcon, PausesAndResumesFromItsMenuWhileListening) {
    EXPECT_FALSE(tray->PauseItem->isVisible());
    window->MenuCastellanoClick();
    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());
    ASSERT_TRUE(tray->PauseItem->isVisible());
    EXPECT_EQ(tray->PauseItem->text(), QStringLiteral("&Pausar"));
    tray->PauseItem->trigger();
    EXPECT_TRUE(window->Listening().Paused());
    EXPECT_EQ(window->windowTitle().toStdString(), "Quilmaro \u2014 en pausa");
    // The same item now offers the opposite: its text names what the next click will do.
    EXPECT_EQ(tray->PauseItem->text(), QStringLiteral("&Reanudar"));
    tray->PauseItem->trigger();
    EXPECT_FALSE(window->Listening().Paused());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quilmaro"));
}

TEST_F(TrayIcon, MenuRunsStopsShowsAndExitsWithTheMenuBarsTexts) {
    EXPECT_EQ(tray->RunItem->text(), window->MenuEjecutar->text());
    EXPECT_EQ(tray->ExitItem->text(), QStringLiteral("&Sortir"));
    EXPECT_EQ(tray->ShowItem->text(), QStringLiteral("&Mostrar la finestra"));

    tray->RunItem->trigger();
    EXPECT_TRUE(window->Running());
    EXPECT_EQ(tray->RunItem->text(), window->StopCaption);
    window->MenuCastellanoClick();
    EXPECT_EQ(tray->ShowItem->text(), QStringLiteral("&Mostrar la ventana"));
    EXPECT_EQ(tray->ExitItem->text(), QStringLiteral("Salir"));
    tray->RunItem->trigger();
    EXPECT_FALSE(window->Running());

    window->show();
    window->showMinimized();
    tray->ShowItem->trigger();
    EXPECT_TRUE(window->isVisible());
    // Qt counts a minimised window as visible, so this line and not the one above shows that it
    // was restored.
    EXPECT_FALSE(window->isMinimized());

    tray->ExitItem->trigger();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TrayIcon, PulsesForEachActionThenShowsTheStateAgain) {
    window->MenuEjecutarClick();
    const QImage listening = Image();
    emit window->Listening().SwitchActed();
    const QImage pulse = Image();
    EXPECT_NE(pulse, listening);
    // A state change during the pulse does not cut it short ...
    window->Listening().SetInputLost(true);
    // The state has already moved on to NoInput while the picture is still the pulse, so the two
    // can differ for a moment.
    EXPECT_EQ(Image(), pulse);
    EXPECT_EQ(tray->State(), TrayState::NoInput);
    // ... and once it ends the icon shows the state reached meanwhile.
    QTest::qWait(TTrayIcon::PulseMilliseconds + 100);
    EXPECT_NE(Image(), pulse);
    window->Listening().SetInputLost(false);
    EXPECT_EQ(Image(), listening);
}

} // namespace
