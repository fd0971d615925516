// Scanning's windows wired into the program: the panel shown as listening starts with a
// scanning mode and hidden on Stop, its place kept in the options file, its texts and
// letters following the language, its settings applied at once. Offscreen, with fakes.
#include "Scanning.h"

#include "FakeSyntheticInput.h"
#include "FakeWaveIn.h"
#include "Options.h"
#include "ScanPanel.h"
#include "Startup.h"
#include "SwitchesWindow.h"
#include "TempDir.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"

#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

namespace {

// Runs the whole Program with fake sound and synthetic input, and watches the scanning panel as
// listening starts and stops. The mode comes either from the options file written before the
// program is built, or from the combo box in the switches window while it is listening. Results
// are read from the panel itself, from the listening controller and from the options file,
// reopened with a new Options object.
class ScanningTest : public ::testing::Test {
protected:
    void SetUp() override { UnitEntradaDeSo::SetWaveInDriver(&waveIn); }
    void TearDown() override { UnitEntradaDeSo::SetWaveInDriver(nullptr); }

    // The panel is a window of its own, so it is looked up among the application's top-level
    // widgets. It exists while hidden too; null means that none was made.
    static ScanPanel* Panel() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<ScanPanel*>(window))
                return panel;
        return nullptr;
    }

    FakeWaveIn waveIn;
    FakeSyntheticInput input;
    TempDir dir;
    std::filesystem::path options = dir.path / "quilmaro.conf";
};

TEST_F(ScanningTest, ThePanelComesWithListeningAndGoesWithStopKeepingItsPlace) {
    // Written before Program is built, so that the mode is there when the options are read.
    TempDir::Write(options, "[General]\nscanMode=step\n");
    Program program(input, {}, options);
    TFormPrincipal& form = program.FormPrincipal();
    ScanPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());

    form.MenuEjecutarClick();
    ASSERT_TRUE(form.Running());
    EXPECT_TRUE(panel->isVisible()) << "shown as listening starts";
    // The panel must not become the active window, or it would take the keyboard focus from the
    // program the person is using.
    EXPECT_NE(QApplication::activeWindow(), panel);
    EXPECT_EQ(panel->windowTitle(), "Escombrat");
    ASSERT_FALSE(panel->Cells().empty());

    // The language follows, letters and all.
    const QString catalanRow = panel->Cells()[0][0]->accessibleName();
    form.MenuEnglishClick();
    EXPECT_EQ(panel->windowTitle(), "Scanning");
    EXPECT_NE(panel->Cells()[0][0]->accessibleName(), catalanRow);

    // Moves it off its starting place, so that the placement saved on Stop cannot match by mere
    // default.
    panel->move(panel->x() + 13, panel->y() + 7);
    const QString placement = panel->Placement();
    form.MenuEjecutarClick(); // Stop
    EXPECT_FALSE(panel->isVisible()) << "hidden on Stop";
    EXPECT_EQ(Options(options).Text(QString::fromLatin1(ScanPanelPlacementKey)), placement);
    form.close();
}

TEST_F(ScanningTest, TheModeChosenInTheSwitchesWindowAppliesAtOnce) {
    Program program(input, {}, options);
    TFormPrincipal& form = program.FormPrincipal();
    form.MenuEjecutarClick();
    ASSERT_TRUE(form.Running());
    ScanPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible()) << "scanning is off unless chosen";

    auto* window = form.findChild<SwitchesWindow*>(QStringLiteral("SwitchesWindow"));
    ASSERT_NE(window, nullptr);
    auto* mode = window->findChild<QComboBox*>(QStringLiteral("scanMode"));
    ASSERT_NE(mode, nullptr);
    // Looks the entry up by its stored value, not its label, which follows the language. Setting
    // the index fires the combo box's change signal, as a choice by hand would.
    mode->setCurrentIndex(mode->findData(QStringLiteral("auto")));
    EXPECT_EQ(Options(options).Text(QStringLiteral("scanMode")), "auto");
    EXPECT_TRUE(form.Listening().Scanning());
    EXPECT_TRUE(panel->isVisible());
    mode->setCurrentIndex(mode->findData(QStringLiteral("off")));
    EXPECT_FALSE(form.Listening().Scanning());
    EXPECT_FALSE(panel->isVisible());
    form.close();
}

} // namespace
