/*
 * Drives a real SwitchesWindow through its child controls, found by object name, and checks
 * traffic both ways: options, peaks and presses pushed in by calls, and key and value pairs sent
 * out by OptionChanged. The fixture collects those pairs in order, so a test can ask for exactly
 * one or for none. Calls that only display must stay silent, while a change to a control must be
 * heard. Texts are checked in Catalan, Castilian and English, and partly as a screen reader gets
 * them. The last tests leave the fixture and check where the window is placed beside the main one.
 */
#include "SwitchesWindow.h"

#include "WindowPlacement.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <vector>

namespace {

using Emitted = std::pair<QString, QString>;

class SwitchesWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Pairs are kept in the order they are sent, so two emissions for one change show up as
        // two entries. The exact counts below rely on that.
        QObject::connect(
            &window, &SwitchesWindow::OptionChanged,
            [this](const QString& key, const QString& value) { emitted.emplace_back(key, value); });
    }
    template <typename T> T* Find(const char* name) {
        T* child = window.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Picks the item with the options-file value `value`, as a person does from the list.
    void Choose(const char* combo, const QString& value) {
        QComboBox* box = Find<QComboBox>(combo);
        const int index = box->findData(value);
        // findData gives -1 for a value that is not in the list. A failed ASSERT only leaves
        // Choose; the calling test goes on.
        ASSERT_GE(index, 0) << value.toStdString();
        box->setCurrentIndex(index);
    }
    // Types `text` over a spin box's value and enters it.
    static void Type(QSpinBox* box, const char* text) {
        box->selectAll();
        QTest::keyClicks(box, text);
        // Return ends the edit. The cases marked "whole" need nothing to be emitted per digit:
        // typing 45 has to give one 45, not a 4 and then a 45.
        QTest::keyClick(box, Qt::Key_Return);
    }
    static QString AccessibleName(QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    }

    SwitchesWindow window;
    std::vector<Emitted> emitted;
};

// In the paired fields index 0 is the left input and index 1 the right. The two sides get
// different values, so a mix-up between them shows. Sounds stay at their default, which the first
// test reads as unchecked.
SwitchOptions Sample() {
    SwitchOptions options;
    options.threshold = {20, 40};
    options.acceptMs = 100;
    options.ignoreRepeatsMs = 250;
    options.longPressMs = 500;
    // An action with a detail is split between two controls: for "char:à" the list holds "char:"
    // and the edit beside it holds "à". "keys:" works the same way with a key sequence edit.
    options.extraAction = {ParseSwitchAction("char:à"), ParseSwitchAction("space")};
    options.longAction = {ParseSwitchAction("pause"), ParseSwitchAction("keys:Ctrl+Shift+Z")};
    options.glideSpeed = 400;
    options.scan.mode = ScanMode::Step;
    options.scan.moveSide = ChannelSide::Right;
    options.scan.moveRepeatMs = 500;
    options.scan.intervalMs = 1500;
    options.scan.loops = 4;
    options.scan.panelScale = 1.5;
    options.scan.speak = true;
    return options;
}

// The controls a person works with, in their tab order.
const char* const Controls[] = {"leftInputThresholdMeter",
                                "leftInputThresholdLight",
                                "leftInputThresholdSlider",
                                "leftInputThreshold",
                                "rightInputThresholdMeter",
                                "rightInputThresholdLight",
                                "rightInputThresholdSlider",
                                "rightInputThreshold",
                                "acceptMs",
                                "ignoreRepeatsMs",
                                "longPressMs",
                                "leftExtraAction",
                                "leftExtraActionCharacter",
                                "leftLongAction",
                                "rightExtraAction",
                                "rightLongAction",
                                "rightLongActionKeys",
                                "glideSpeed",
                                "scanMode",
                                "scanMoveSide",
                                "scanMoveRepeatMs",
                                "scanIntervalMs",
                                "scanLoops",
                                "scanPanelScale",
                                "scanSpeak",
                                "scanSounds",
                                "testResult"};

} // namespace

// Filling the controls from code changes their values much as a person would, so the window has to
// keep quiet meanwhile; otherwise options just loaded would be sent back as edits.
TEST_F(SwitchesWindowTest, ShowOptionsAndLanguagesFillTheControlsAndEmitNothing) {
    window.ShowOptions(Sample());
    window.SetLanguage(Language::English);
    EXPECT_TRUE(emitted.empty());

    EXPECT_EQ(Find<QSpinBox>("leftInputThreshold")->value(), 20);
    EXPECT_EQ(Find<QSlider>("leftInputThresholdSlider")->value(), 20);
    EXPECT_EQ(Find<QSpinBox>("rightInputThreshold")->value(), 40);
    EXPECT_EQ(Find<QSlider>("rightInputThresholdSlider")->value(), 40);
    EXPECT_EQ(Find<QSpinBox>("acceptMs")->value(), 100);
    EXPECT_EQ(Find<QSpinBox>("ignoreRepeatsMs")->value(), 250);
    EXPECT_EQ(Find<QSpinBox>("longPressMs")->value(), 500);
    EXPECT_EQ(Find<QSpinBox>("glideSpeed")->value(), 400);
    EXPECT_EQ(Find<QComboBox>("leftExtraAction")->currentData().toString(), "char:");
    EXPECT_EQ(Find<QLineEdit>("leftExtraActionCharacter")->text(), QString::fromUtf8("à"));
    EXPECT_EQ(Find<QComboBox>("rightExtraAction")->currentData().toString(), "space");
    EXPECT_EQ(Find<QComboBox>("leftLongAction")->currentData().toString(), "pause");
    EXPECT_EQ(Find<QComboBox>("rightLongAction")->currentData().toString(), "keys:");
    EXPECT_EQ(Find<QKeySequenceEdit>("rightLongActionKeys")->keySequence(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(Find<QComboBox>("rightExtraAction")->currentText(), "Space");
    EXPECT_EQ(Find<QComboBox>("scanMode")->currentData().toString(), "step");
    EXPECT_EQ(Find<QComboBox>("scanMoveSide")->currentData().toString(), "right");
    EXPECT_EQ(Find<QSpinBox>("scanMoveRepeatMs")->value(), 500);
    EXPECT_EQ(Find<QSpinBox>("scanIntervalMs")->value(), 1500);
    EXPECT_EQ(Find<QSpinBox>("scanLoops")->value(), 4);
    EXPECT_EQ(Find<QDoubleSpinBox>("scanPanelScale")->value(), 1.5);
    EXPECT_TRUE(Find<QCheckBox>("scanSpeak")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("scanSounds")->isChecked());
    // Step mode says what a one-channel input does to it.
    EXPECT_FALSE(Find<QLabel>("scanOneChannelNote")->isHidden());

    // Unset actions: the panel's choice, and no long action.
    window.ShowOptions(SwitchOptions{});
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(Find<QComboBox>("leftExtraAction")->currentData().toString(), "");
    EXPECT_EQ(Find<QComboBox>("leftLongAction")->currentData().toString(), "none");
    EXPECT_EQ(Find<QSpinBox>("longPressMs")->text(), "off");
    EXPECT_EQ(Find<QSpinBox>("leftInputThreshold")->value(), 30);
    EXPECT_EQ(Find<QComboBox>("scanMode")->currentData().toString(), "off");
    EXPECT_EQ(Find<QSpinBox>("scanMoveRepeatMs")->text(), "off");
    // isHidden reads the label's own flag. isVisible would be false here in any mode, as this test
    // never shows the window.
    EXPECT_TRUE(Find<QLabel>("scanOneChannelNote")->isHidden());
}

// One action by a person gives one pair, even where two widgets share an option. The cases run in
// order on one window, and each starts from the state the earlier ones left, so moving one can
// change what others expect.
TEST_F(SwitchesWindowTest, EachChangeEmitsItsKeyAndValueOnce) {
    window.ShowOptions(Sample());
    struct Case {
        const char* what;
        std::function<void()> change;
        Emitted expected;
    };
    // The numbers follow from Sample and the step of each box: accept time 100 goes up by 50 to
    // 150, long press 500 by 100 to 600, glide speed 400 down by 10 to 390, panel size 1.5 up by
    // 0.25 to 1.75. The right threshold goes 40, 39, 45. The left added action leaves "char:" for
    // "escape" and finds its à again when it comes back.
    const std::vector<Case> cases{
        {"threshold spin box",
         [&] { QTest::keyClick(Find<QSpinBox>("leftInputThreshold"), Qt::Key_Up); },
         {"leftInputThreshold", "21"}},
        {"threshold slider",
         [&] { QTest::keyClick(Find<QSlider>("rightInputThresholdSlider"), Qt::Key_Left); },
         {"rightInputThreshold", "39"}},
        {"threshold typed, whole",
         [&] { Type(Find<QSpinBox>("rightInputThreshold"), "45"); },
         {"rightInputThreshold", "45"}},
        {"accept time",
         [&] { QTest::keyClick(Find<QSpinBox>("acceptMs"), Qt::Key_Up); },
         {"acceptMs", "150"}},
        {"ignore repeats typed",
         [&] { Type(Find<QSpinBox>("ignoreRepeatsMs"), "1200"); },
         {"ignoreRepeatsMs", "1200"}},
        {"long press",
         [&] { QTest::keyClick(Find<QSpinBox>("longPressMs"), Qt::Key_Up); },
         {"longPressMs", "600"}},
        {"glide speed",
         [&] { QTest::keyClick(Find<QSpinBox>("glideSpeed"), Qt::Key_Down); },
         {"glideSpeed", "390"}},
        {"added action",
         [&] { Choose("leftExtraAction", "escape"); },
         {"leftExtraAction", "escape"}},
        {"the panel's choice", [&] { Choose("rightExtraAction", ""); }, {"rightExtraAction", ""}},
        {"long action",
         [&] { Choose("leftLongAction", "dragLock"); },
         {"leftLongAction", "dragLock"}},
        {"no long action", [&] { Choose("leftLongAction", "none"); }, {"leftLongAction", "none"}},
        {"back to char: with the character kept",
         [&] { Choose("leftExtraAction", "char:"); },
         {"leftExtraAction", QString::fromUtf8("char:à")}},
        {"a typed character",
         [&] {
             QLineEdit* edit = Find<QLineEdit>("leftExtraActionCharacter");
             edit->selectAll();
             QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Ccedilla, QString::fromUtf8("ç"),
                                 Qt::NoModifier);
         },
         {"leftExtraAction", QString::fromUtf8("char:ç")}},
        {"a recorded combination",
         [&] {
             // Choosing "keys:" with no combination recorded yet emits nothing; if it did, this
             // case would count two pairs.
             Choose("rightExtraAction", "keys:");
             QTest::keyClick(Find<QKeySequenceEdit>("rightExtraActionKeys"), Qt::Key_Z,
                             Qt::ControlModifier);
         },
         {"rightExtraAction", "keys:Ctrl+Z"}},
        {"scanning mode", [&] { Choose("scanMode", "auto"); }, {"scanMode", "auto"}},
        {"the side that moves", [&] { Choose("scanMoveSide", "left"); }, {"scanMoveSide", "left"}},
        {"the move repeat, off",
         [&] { Type(Find<QSpinBox>("scanMoveRepeatMs"), "0"); },
         {"scanMoveRepeatMs", "0"}},
        {"the interval typed, whole",
         [&] { Type(Find<QSpinBox>("scanIntervalMs"), "2500"); },
         {"scanIntervalMs", "2500"}},
        {"the rounds",
         [&] { QTest::keyClick(Find<QSpinBox>("scanLoops"), Qt::Key_Up); },
         {"scanLoops", "5"}},
        {"the panel's size",
         [&] { QTest::keyClick(Find<QDoubleSpinBox>("scanPanelScale"), Qt::Key_Up); },
         {"scanPanelScale", "1.75"}},
        {"speech off", [&] { Find<QCheckBox>("scanSpeak")->click(); }, {"scanSpeak", "false"}},
        {"sounds on", [&] { Find<QCheckBox>("scanSounds")->click(); }, {"scanSounds", "true"}},
        {"a combination recorded over a kept one",
         [&] {
             // The list is on "keys:" since Sample, so no Choose is needed. A QKeySequenceEdit can
             // collect several combinations in a row, but the expected value holds only the new
             // one, with Ctrl+Shift+Z gone.
             QTest::keyClick(Find<QKeySequenceEdit>("rightLongActionKeys"), Qt::Key_F5,
                             Qt::AltModifier);
         },
         {"rightLongAction", "keys:Alt+F5"}},
    };
    for (const Case& c : cases) {
        emitted.clear();
        c.change();
        // ASSERT, because emitted[0] below needs an entry to exist.
        ASSERT_EQ(emitted.size(), 1u) << c.what;
        EXPECT_EQ(emitted[0], c.expected) << c.what << ": " << emitted[0].first.toStdString() << "="
                                          << emitted[0].second.toStdString();
    }

    // A combination no action can send is refused, and the kept one stays.
    emitted.clear();
    auto* keys = Find<QKeySequenceEdit>("rightLongActionKeys");
    QTest::keyClick(keys, Qt::Key_F20, Qt::ControlModifier);
    EXPECT_TRUE(emitted.empty());
    // Alt+F5 is what the last case recorded. The refused Ctrl+F20 must not stay in the edit
    // either, or the window would show a combination that was never sent.
    EXPECT_EQ(keys->keySequence(), QKeySequence(Qt::ALT | Qt::Key_F5));
    // Choosing char: with no character yet says nothing until one is typed.
    Choose("rightLongAction", "char:");
    // The right long action has had no character so far, so there is none to bring back, unlike
    // the left added action in the cases above.
    EXPECT_TRUE(emitted.empty());
}

// Zero means off and the real times run from 300 to 3000, so 1 to 299 is a gap that the box has to
// jump in both directions, by key and by typing.
TEST_F(SwitchesWindowTest, LongPressNeverTakesAValueBelowItsLeast) {
    auto* box = Find<QSpinBox>("longPressMs");
    const auto key = [box](Qt::Key k) { QTest::keyClick(box, k); };
    const auto type = [box](const char* text) { Type(box, text); };
    // Each step starts where the one before ended, the first from 0. Down from 400 gives 300 and
    // then 0, not 200. Down from 350 stops at 300, since 250 lies in the gap. PageUp is ten steps:
    // from 0 the first lands on 300, and nine more of 100 make 1200.
    const std::vector<std::pair<std::function<void()>, int>> steps{
        {[&] { key(Qt::Key_Up); }, 300},      {[&] { key(Qt::Key_Up); }, 400},
        {[&] { key(Qt::Key_Down); }, 300},    {[&] { key(Qt::Key_Down); }, 0},
        {[&] { key(Qt::Key_Down); }, 0},      {[&] { type("5"); }, 300},
        {[&] { type("250"); }, 300},          {[&] { type("350"); }, 350},
        {[&] { key(Qt::Key_Down); }, 300},    {[&] { type("0"); }, 0},
        {[&] { key(Qt::Key_PageUp); }, 1200}, {[&] { type("299"); }, 300},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].first();
        EXPECT_EQ(box->value(), steps[i].second) << "step " << i;
    }
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(emitted.empty());
    // The final values are not enough: a 5 sent before it is corrected to 300 would already have
    // gone out, so the values sent on the way are checked too.
    for (const auto& [k, value] : emitted) {
        const int ms = value.toInt();
        EXPECT_TRUE(ms == 0 || (ms >= 300 && ms <= 3000)) << value.toStdString();
    }
}

// Slider and spin box show the same option and each sets the other. The list of pairs at the end
// shows that this echo adds no second emission.
TEST_F(SwitchesWindowTest, SliderAndSpinBoxStayInStep) {
    auto* slider = Find<QSlider>("leftInputThresholdSlider");
    auto* spin = Find<QSpinBox>("leftInputThreshold");
    slider->setValue(77);
    EXPECT_EQ(spin->value(), 77);
    spin->setValue(12);
    EXPECT_EQ(slider->value(), 12);
    // End takes the slider to its maximum, so this also fixes the top of the range at 126.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(spin->value(), 126);
    EXPECT_EQ(emitted, (std::vector<Emitted>{{"leftInputThreshold", "77"},
                                             {"leftInputThreshold", "12"},
                                             {"leftInputThreshold", "126"}}));
    EXPECT_EQ(Find<QSpinBox>("rightInputThreshold")->value(), 30) << "each input its own";
}

TEST_F(SwitchesWindowTest, EveryControlIsNamedInEachLanguageAndReachedByTab) {
    SwitchOptions options = Sample();
    // The right long action is still a combination, so its key edit stays shown. A hidden control
    // cannot take focus, and the Tab walk below would miss it.
    options.longAction[1] = ParseSwitchAction("keys:Ctrl+Z");
    window.ShowOptions(options); // shows the character edit and a combination edit
    std::vector<QWidget*> controls;
    for (const char* name : Controls)
        controls.push_back(Find<QWidget>(name));

    std::map<Language, QStringList> names;
    // English comes last, and the window title checked further down depends on that.
    for (Language language : {Language::Catalan, Language::Castilian, Language::English}) {
        window.SetLanguage(language);
        for (QWidget* control : controls) {
            names[language] << AccessibleName(control);
            EXPECT_FALSE(names[language].back().isEmpty()) << control->objectName().toStdString();
        }
    }
    // Catalan and English have to differ for each control, which catches a name that does not
    // follow the language. Castilian names are only checked for not being empty.
    for (qsizetype i = 0; i < names[Language::Catalan].size(); ++i)
        EXPECT_NE(names[Language::Catalan][i], names[Language::English][i])
            << Controls[i] << " follows the language";
    EXPECT_EQ(window.windowTitle(), "Switches");

    window.show();
    // The keys below go to the focus widget, and there is none until a window of the application
    // is active.
    QApplication::setActiveWindow(&window);
    controls.front()->setFocus();
    const QSet<QWidget*> wanted(controls.begin(), controls.end());
    std::vector<QWidget*> reached;
    // At most 81 Tabs for the 27 controls. That leaves room for stops on inner or unlisted
    // widgets, yet ends the loop if the focus gets stuck.
    for (std::size_t i = 0; i < 3 * controls.size() && reached.size() < controls.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Spin boxes and lists take focus in their own inner parts.
        QWidget* focus = QApplication::focusWidget();
        // Climbs from an inner widget to the listed control that holds it, and ends at null if the
        // focus is on something not listed.
        while (focus && !wanted.contains(focus))
            focus = focus->parentWidget();
        if (focus && (reached.empty() || reached.back() != focus))
            reached.push_back(focus);
    }
    // The walk starts on the first control, so the first Tab lands on the second, and the first
    // control comes last, once the order wraps round.
    std::vector<QWidget*> expected(controls.begin() + 1, controls.end());
    expected.push_back(controls.front());
    EXPECT_EQ(reached, expected);
}

TEST_F(SwitchesWindowTest, PeaksLightsAndTheTestAreaReachScreenReaders) {
    // 300 is beyond the meter's top of 128, so the right meter reports 128, while the left one
    // reports its 64 unchanged.
    window.ShowPeaks(64, 300);
    QAccessibleInterface* left =
        QAccessible::queryAccessibleInterface(Find<QWidget>("leftInputThresholdMeter"));
    QAccessibleInterface* right =
        QAccessible::queryAccessibleInterface(Find<QWidget>("rightInputThresholdMeter"));
    ASSERT_NE(left->valueInterface(), nullptr);
    EXPECT_EQ(left->role(), QAccessible::ProgressBar);
    EXPECT_EQ(left->valueInterface()->currentValue().toInt(), 64);
    EXPECT_EQ(right->valueInterface()->currentValue().toInt(), 128) << "held to the scale";
    // The reported value follows the latest peak down at once; it is not a running maximum.
    window.ShowPeaks(5, 0);
    EXPECT_EQ(left->valueInterface()->currentValue().toInt(), 5);

    window.SetLanguage(Language::English);
    window.ShowPressed(true, false);
    auto* light = Find<QLabel>("leftInputThresholdLight");
    EXPECT_EQ(light->text(), "Pressed");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(light)->text(QAccessible::Description),
              "Pressed");
    EXPECT_EQ(Find<QLabel>("rightInputThresholdLight")->text(), "Not pressed");
    // No new ShowPressed call follows: the light keeps its state and only its word is translated.
    window.SetLanguage(Language::Catalan);
    EXPECT_EQ(light->text(), "Premut");

    window.ShowTestResult("Clic esquerre");
    auto* result = Find<QLabel>("testResult");
    EXPECT_EQ(result->text(), "Clic esquerre");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(result)->text(QAccessible::Description),
              "Clic esquerre");
    EXPECT_TRUE(emitted.empty());
}

namespace {

// Whether `meter` draws a press held at `peak`: the pale bar just short of its edge.
bool DrawsHeld(QWidget* meter, int peak) {
    const QImage image = meter->grab().toImage();
    // Scales the peak to the width inside a one-pixel border, then steps back four pixels to land
    // on the bar and not on its edge. A meter 130 wide gives 1 + 52 * 128 / 128 - 4 = 49 for a
    // peak of 52.
    const int x = 1 + peak * (meter->width() - 2) / 128 - 4;
    // The match is exact, so a change to the colour the meter uses for a held press has to be made
    // here too.
    return image.pixelColor(x, meter->height() / 2) == QColor(150, 215, 150);
}

} // namespace

TEST_F(SwitchesWindowTest, MetersHoldTheLastPressAndSayItWithTheQuietLevel) {
    window.show();
    window.StartTest();
    auto* meter = Find<QWidget>("leftInputThresholdMeter");
    // Found by type alone, so this relies on the hold timer being a child of the meter.
    auto* hold = meter->findChild<QTimer*>();
    ASSERT_NE(hold, nullptr);
    auto* leftText = Find<QLabel>("leftInputThresholdLevels");
    auto* rightText = Find<QLabel>("rightInputThresholdLevels");
    EXPECT_EQ(leftText->text(), "") << "nothing heard yet";

    // A 200 ms press is two blocks; the quiet level is the rest before and after.
    for (const auto& [left, right] :
         std::vector<std::pair<int, int>>{{4, 3}, {5, 3}, {4, 3}, {45, 3}, {52, 3}, {4, 3}, {3, 3}})
        window.ShowPeaks(left, right);
    // The latest left block is 3, so a bar at 52 can come only from the hold. It stands at the
    // highest block of the press, 52, and not at its first, 45.
    EXPECT_TRUE(DrawsHeld(meter, 52));
    EXPECT_FALSE(DrawsHeld(Find<QWidget>("rightInputThresholdMeter"), 52));
    EXPECT_TRUE(hold->isActive());
    EXPECT_TRUE(hold->isSingleShot()) << "a hold ends once, it does not tick";

    // Outside the press the left input gave 4, 5, 4, 4 and 3, and its quiet level reads 4: neither
    // the last block nor the lowest one decides it, and the press does not raise it.
    const struct {
        Language language;
        const char* left;
        const char* right;
    } texts[] = {
        {Language::English, "last press 52, quiet 4", "no press yet, quiet 3"},
        {Language::Catalan, "darrera pulsació 52, en repòs 4", "cap pulsació encara, en repòs 3"},
        {Language::Castilian, "última pulsación 52, en reposo 4",
         "ninguna pulsación todavía, en reposo 3"},
    };
    for (const auto& text : texts) {
        window.SetLanguage(text.language);
        EXPECT_EQ(leftText->text(), QString::fromUtf8(text.left));
        EXPECT_EQ(rightText->text(), QString::fromUtf8(text.right));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(meter)->text(QAccessible::Description),
                  QString::fromUtf8(text.left))
            << "a screen reader hears it with the meter";
    }

    // The hold ends: the peak stays in words, the bar lets it go, and no timer is left.
    QMetaObject::invokeMethod(hold, "timeout");
    EXPECT_FALSE(DrawsHeld(meter, 52));
    // Sending timeout by hand does not stop a QTimer, so an inactive timer here shows that the
    // code reacting to the signal stops it.
    EXPECT_FALSE(hold->isActive());
    EXPECT_EQ(leftText->text(), QString::fromUtf8(texts[2].left));
    // A closed window holds nothing.
    window.ShowPeaks(60, 3);
    EXPECT_TRUE(hold->isActive());
    window.hide();
    EXPECT_FALSE(hold->isActive());
    window.show();
    window.StartTest();
    EXPECT_EQ(leftText->text(), "");
    EXPECT_TRUE(emitted.empty());
}

TEST_F(SwitchesWindowTest, TheTestLineNumbersPressesAndTellsASoundUnderTheThreshold) {
    SwitchOptions options;
    options.threshold = {30, 40};
    window.ShowOptions(options);
    const struct {
        Language language;
        const char* press;
        const char* under;
        const char* at;
    } texts[] = {
        {Language::English, "Press 2: B", "Right input: peak 22, under the threshold 40: nothing",
         "Left input: peak 30, at the threshold 30, not above it: nothing"},
        {Language::Catalan, "Pulsació 2: B", "Entrada dreta: pic 22, per sota del llindar 40: res",
         "Entrada esquerra: pic 30, igual al llindar 30 i no per sobre: res"},
        {Language::Castilian, "Pulsación 2: B",
         "Entrada derecha: pico 22, por debajo del umbral 40: nada",
         "Entrada izquierda: pico 30, igual al umbral 30 y no por encima: nada"},
    };
    auto* line = Find<QLabel>("testResult");
    for (const auto& text : texts) {
        window.SetLanguage(text.language);
        // Starts the count again, so B is press 2 in each language; without it B would be press 5
        // the second time round.
        window.StartTest();
        EXPECT_EQ(line->text(), "");
        window.ShowPress("A");
        window.ShowPress("B");
        EXPECT_EQ(line->text(), QString::fromUtf8(text.press));
        for (int i = 0; i < 5; ++i)
            window.ShowPeaks(4, 4);
        // The room's flicker and a sound still going say nothing yet.
        window.ShowPeaks(9, 12);
        window.ShowPeaks(4, 22);
        EXPECT_EQ(line->text(), QString::fromUtf8(text.press));
        // Back at the quiet level the sound on the right is over, and the higher of its two
        // blocks, 22, is what gets reported. The left input's 9 gets no report.
        window.ShowPeaks(4, 4);
        EXPECT_EQ(line->text(), QString::fromUtf8(text.under));
        // A press has to be above the threshold, so a peak of exactly 30 against 30 is told as a
        // sound that did nothing.
        window.ShowPeaks(30, 4);
        window.ShowPeaks(4, 4);
        EXPECT_EQ(line->text(), QString::fromUtf8(text.at));
        // A press rises through the same levels and falls back through them: no report.
        window.ShowPress("C");
        // 50 is above the left threshold of 30, so the 20s on either side belong to the press, and
        // the fall to 4 must not replace its line with a report.
        for (const int peak : {20, 50, 20, 4})
            window.ShowPeaks(peak, 4);
        EXPECT_TRUE(line->text().endsWith(": C"));
    }
}

TEST_F(SwitchesWindowTest, WrappedNotesAreNotClippedInAnyLanguage) {
    SwitchOptions options;
    options.scan.mode = ScanMode::Step; // shows the one-channel note too
    window.ShowOptions(options);
    for (Language language : {Language::Catalan, Language::Castilian, Language::English}) {
        window.SetLanguage(language);
        // Hiding, resizing, showing and then running the events lets the layout settle for the new
        // texts before anything is measured.
        window.hide();
        window.adjustSize();
        window.show();
        QApplication::processEvents();
        for (const char* name : {"longPressNote", "scanOneChannelNote"}) {
            auto* note = Find<QLabel>(name);
            const QRect text = note->contentsRect();
            EXPECT_GE(text.height(), note->heightForWidth(note->width()))
                << name << " in language " << static_cast<int>(language) << ": " << text.width()
                << "x" << text.height();
            // Within the contents, which scroll where the screen is shorter than they are.
            const QWidget* contents = window.findChild<QScrollArea*>()->widget();
            // mapTo gives the note's place within the scrolled contents, so a note that is merely
            // scrolled out of view does not fail.
            EXPECT_TRUE(
                contents->rect().contains(QRect(note->mapTo(contents, QPoint()), note->size())))
                << name << " in language " << static_cast<int>(language);
        }
    }
}

// A laptop's screen, or large text, makes the whole window taller than the screen: it opens
// no taller than the screen, and the rest, down to the test line, is a scroll away.
TEST_F(SwitchesWindowTest, OnAShortScreenItFitsAndTheRestScrolls) {
    QFont large = window.font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    window.setFont(large);
    window.show();
    QApplication::processEvents();
    const QRect room = window.screen()->availableGeometry();
    const auto* scroll = window.findChild<QScrollArea*>();
    const int whole = scroll->widget()->sizeHint().height();
    // Skipped rather than passed: with the whole window in view there is nothing to scroll, and
    // the checks below would prove nothing.
    if (whole <= room.height())
        GTEST_SKIP() << "the test screen (" << room.height() << " px) holds the whole window";
    EXPECT_LE(window.height(), room.height());
    // The bar's range is the height of the contents less the visible part, which is no taller than
    // the window. Contents of 900 in a window of 600 give at least 300, and one pixel less is
    // allowed.
    EXPECT_GE(scroll->verticalScrollBar()->maximum(), whole - window.height() - 1);
    auto* result = window.findChild<QLabel*>(QStringLiteral("testResult"));
    EXPECT_GT(result->mapTo(scroll->widget(), QPoint()).y(), window.height());
}

// BesidePosition works on plain rectangles, so its order of choice can be checked without a
// screen: the right side, then the left, then over the main window but below its menu. Staying
// within the available area comes before all of these.
TEST(SwitchesWindowPlacement, BesideTheMainWindowNeverOverItsMenu) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRect anchor;
        QSize frame;
        QRect available;
        QPoint expected;
    };
    // The gap is 8 pixels. Right: 800 + 300 + 8 = 1108, and the top moves from 400 up to 1080 -
    // 900 = 180 to fit. Left: 1300 - 8 - 700 = 592. No side: the menu ends at row 159, so the top
    // is 160 + 8 = 168, and x is 1024 - 700 = 324, because 424 pixels are free on the right
    // against 300 on the left. Too tall: the top goes to 768 - 740 = 28, although that is above
    // the end of the menu.
    const std::vector<Case> cases{
        {"right of it", {800, 400, 300, 250}, {700, 900}, screen, {1108, 180}},
        {"left where the right has no room", {1300, 100, 300, 250}, {700, 900}, screen, {592, 100}},
        {"on a screen of its own, beside",
         {2100, 50, 300, 250},
         {700, 900},
         {1920, 0, 1920, 1080},
         {2408, 50}},
        {"no room on either side: below the menu bar, on the roomier side",
         {300, 100, 300, 250},
         {700, 600},
         {0, 0, 1024, 768},
         {324, 168}},
        {"taller than the room under the menu: kept on the screen",
         {300, 100, 300, 250},
         {700, 740},
         {0, 0, 1024, 768},
         {324, 28}},
    };
    for (const Case& c : cases) {
        // This is the last row of the menu bar itself, as QRect::bottom counts it, not the first
        // row below it.
        const int menuBottom = c.anchor.top() + 59; // title bar and menu bar
        const QPoint at = BesidePosition(c.anchor, menuBottom, c.frame, c.available);
        EXPECT_EQ(at, c.expected) << c.what;
        EXPECT_TRUE(c.available.contains(QRect(at, c.frame))) << c.what;
    }
}

// On the test's own screen (800 x 600) with a real menu bar: beside where there is room,
// else below the menu bar.
TEST(SwitchesWindowPlacement, AWindowPlacedBesideTheMainWindowLeavesItsMenuInSight) {
    QMainWindow main;
    main.menuBar()->addMenu(QStringLiteral("Options"));
    main.show();
    const struct {
        const char* what;
        QRect main;
        bool beside;
    } cases[] = {{"room on the right", {20, 40, 300, 220}, true},
                 {"no room on either side", {150, 40, 500, 220}, false}};
    for (const auto& c : cases) {
        main.setGeometry(c.main);
        // Lets the new geometry take effect before PlaceBeside reads it.
        QApplication::processEvents();
        QWidget placed;
        placed.resize(300, 200);
        PlaceBeside(placed, main);
        const QRect at(placed.pos(), placed.size());
        const QRect menu(main.menuBar()->mapToGlobal(QPoint()), main.menuBar()->size());
        EXPECT_FALSE(at.intersects(menu)) << c.what;
        // Checked both ways: beside means no overlap at all, and the fallback is expected to lie
        // over the main window.
        EXPECT_EQ(at.intersects(main.frameGeometry()), !c.beside) << c.what;
        EXPECT_TRUE(main.screen()->availableGeometry().contains(at)) << c.what;
    }
}

TEST(SwitchesWindowPlacement, OnlyTheFirstShowPlacesTheWindow) {
    QMainWindow main;
    main.setGeometry(20, 40, 300, 220);
    main.show();
    SwitchesWindow switches(&main);
    // Set before the first show, which is expected to override it.
    switches.move(3, 500);
    switches.show();
    EXPECT_NE(switches.pos(), QPoint(3, 500)) << "placed by the main window";
    switches.move(5, 5); // where the person put it
    // The second show has to keep 5, 5: placing the window again would undo the person's own
    // choice.
    switches.hide();
    switches.show();
    EXPECT_EQ(switches.pos(), QPoint(5, 5));
}
