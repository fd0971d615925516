#include "SoundInputProbe.h"
#include "WindowsTestSupport.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>

namespace {

// Records the order in which widgets change their enabled state.
class EnabledOrder : public QObject {
public:
    explicit EnabledOrder(const std::array<QWidget*, 16>& controls) {
        for (QWidget* control : controls)
            control->installEventFilter(this);
    }
    QStringList names;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            names << watched->objectName();
        return false;
    }
};

const QStringList ChannelControlOrder = {
    "RadioButtonEsquerraClicNormal",  "RadioButtonEsquerraReturn",
    "RadioButtonEsquerraEspai",       "RadioButtonEsquerraCaracter",
    "EditEsquerraCaracter",           "RadioButtonDretaClicNormal",
    "RadioButtonDretaReturn",         "RadioButtonDretaEspai",
    "RadioButtonDretaCaracter",       "EditDretaCaracter",
    "RadioButtonEsquerraTab",         "RadioButtonEsquerraCursorEsquerra",
    "RadioButtonEsquerraCursorAmunt", "RadioButtonDretaTab",
    "RadioButtonDretaCursorDret",     "RadioButtonDretaCursorAvall"};

// A stereo 8-bit frame with the given peaks (127 is the zero level).
std::vector<std::uint8_t> Frame(int left, int right) {
    return {static_cast<std::uint8_t>(127 + left), static_cast<std::uint8_t>(127 + right)};
}

} // namespace

using MainWindow = MainWindowFixture;

TEST_F(MainWindow, LayoutNamesAndInitialState) {
    window->show();
    EXPECT_EQ(window->windowTitle(), "Quilmaro");
    EXPECT_EQ(window->centralWidget()->size(), QSize(295, 200));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->Panel1->geometry(), QRect(0, 0, 145, 200));
    EXPECT_EQ(window->Panel2->geometry(), QRect(145, 0, 150, 200));

    struct Row {
        ChannelAction action;
        int top;
        int width;
    };
    const Row rows[] = {{ChannelAction::ClickNormal, 24, 113},
                        {ChannelAction::Return, 48, 113},
                        {ChannelAction::Space, 72, 113},
                        {ChannelAction::Tab, 96, 113},
                        {ChannelAction::HorizontalArrow, 120, 113},
                        {ChannelAction::VerticalArrow, 144, 113},
                        {ChannelAction::Character, 168, 81}};
    for (ChannelSide side : {ChannelSide::Left, ChannelSide::Right}) {
        for (const Row& row : rows) {
            QRadioButton* button = window->RadioButtonFor(side, row.action);
            EXPECT_EQ(button->geometry(), QRect(16, row.top, row.width, 17))
                << button->objectName().toStdString();
            EXPECT_EQ(button->parentWidget(),
                      side == ChannelSide::Left ? window->Panel1 : window->Panel2);
            EXPECT_EQ(button->isChecked(), row.action == ChannelAction::ClickNormal);
        }
        QLineEdit* edit = window->CharacterEditFor(side);
        EXPECT_EQ(edit->geometry(), QRect(96, 168, 30, 21));
        EXPECT_EQ(edit->maxLength(), 1);
        EXPECT_TRUE(edit->text().isEmpty());
    }
    EXPECT_EQ(window->LabelCanalEsquerra->pos(), QPoint(16, 8));
    EXPECT_EQ(window->LabelCanalDret->pos(), QPoint(16, 8));

    // Every component answers to its member name.
    for (const char* name : {"RadioButtonEsquerraCursorAmunt", "EditDretaCaracter",
                             "LabelCanalDret", "Panel2", "MainMenu"})
        EXPECT_NE(window->findChild<QObject*>(name), nullptr) << name;
    const QStringList actions = {"MenuEjecutar",
                                 "MenuOptions",
                                 "MenuExit",
                                 "MenuAbout",
                                 "MenuLanguage",
                                 "MenuCatala",
                                 "MenuCastellano",
                                 "MenuEnglish",
                                 "MenuIntercanviarclicks",
                                 "MenuAlActivarMinimitzar",
                                 "N1",
                                 "MenuOsciloscopi"};
    for (const QString& name : actions)
        EXPECT_NE(window->findChild<QAction*>(name), nullptr) << name.toStdString();
    EXPECT_TRUE(window->N1->isSeparator());

    EXPECT_FALSE(window->Running());
    EXPECT_FALSE(window->Fired());
    EXPECT_FALSE(window->MenuIntercanviarclicks->isChecked());
    EXPECT_FALSE(window->MenuAlActivarMinimitzar->isChecked());
    EXPECT_TRUE(SoundInputProbe::Allocated(window->Listening().Capture()))
        << "FormCreate allocates the blocks";
}

TEST_F(MainWindow, TabStopsAreTheSelectedButtonsAndTheEdits) {
    window->show();
    QApplication::setActiveWindow(window.get());
    window->RadioButtonEsquerraTab->setChecked(true);
    window->RadioButtonDretaCursorAvall->setChecked(true);
    window->RadioButtonEsquerraTab->setFocus();

    // Each panel in the order ClicNormal, Return, Espai, Caracter, edit, Tab, cursors.
    const char* expected[] = {"EditDretaCaracter", "RadioButtonDretaCursorAvall",
                              "EditEsquerraCaracter", "RadioButtonEsquerraTab"};
    for (const char* name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
    }
    // Within a group the arrow keys move the selection.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(window->RadioButtonEsquerraCursorEsquerra->isChecked());
    EXPECT_FALSE(window->RadioButtonEsquerraTab->isChecked());
    EXPECT_TRUE(window->RadioButtonDretaCursorAvall->isChecked()) << "groups are per panel";
}

TEST_F(MainWindow, FailedOpenShowsOneBoxAndChangesNothing) {
    wave.openResult = WAVERR_NODEVICE;
    window->MenuAlActivarMinimitzar->setChecked(true);
    window->show();
    EnabledOrder order(window->ChannelControls());
    BoxWatcher boxes;

    window->MenuEjecutarClick();

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "NO puc obrir els dispositiu d'entrada");
    EXPECT_EQ(boxes.seen[0].title, QString::fromUtf8("Captura so del micròfon"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.seen[0].owner, window.get());
    EXPECT_TRUE(boxes.seen[0].informative.startsWith(QString::fromUtf8("Comproveu que hi hagi")))
        << boxes.seen[0].informative.toStdString();
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(window->MenuEjecutar->text(), "&Activar");
    EXPECT_TRUE(order.names.isEmpty());
    EXPECT_FALSE(window->isMinimized());

    // The next choice tries again, with the parameters written afresh; the box keeps its
    // own words and says what to check in the language now in force.
    window->MenuEnglishClick();
    window->MenuEjecutarClick();
    EXPECT_EQ(Count("open"), 2);
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].text, "NO puc obrir els dispositiu d'entrada");
    EXPECT_TRUE(boxes.seen[1].informative.startsWith("Check that a microphone input"))
        << boxes.seen[1].informative.toStdString();
    EXPECT_EQ(wave.calls.back().format.nSamplesPerSec, 11025u);
    EXPECT_EQ(wave.calls.back().format.wBitsPerSample, 8u);
}

TEST_F(MainWindow, RunStopRunKeepsTheFormatAndTogglesTheControlsInOrder) {
    EnabledOrder order(window->ChannelControls());

    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());
    EXPECT_EQ(window->MenuEjecutar->text(), "Des&activar");
    EXPECT_EQ(order.names, ChannelControlOrder);
    for (QWidget* control : window->ChannelControls())
        EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(window->MenuOptions->isEnabled());
    EXPECT_TRUE(window->MenuExit->isEnabled());
    EXPECT_TRUE(window->MenuAbout->isEnabled());

    order.names.clear();
    window->MenuEjecutarClick();
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(window->MenuEjecutar->text(), "&Activar");
    EXPECT_EQ(order.names, ChannelControlOrder);
    for (QWidget* control : window->ChannelControls())
        EXPECT_TRUE(control->isEnabled());
    EXPECT_TRUE(window->Listening().Capture().CaptureStopping());

    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());
    // Every open asks for 1024 stereo 8-bit frames at 11025/s: blocks of 2048 bytes.
    EXPECT_EQ(Count("open"), 2);
    for (const auto& call : wave.calls) {
        if (call.what == "open") {
            EXPECT_EQ(call.format.nChannels, 2u);
            EXPECT_EQ(call.format.wBitsPerSample, 8u);
            EXPECT_EQ(call.format.nSamplesPerSec, 11025u);
        }
        if (call.what == "add") {
            EXPECT_EQ(call.length, 2048u);
        }
    }
    EXPECT_EQ(UnitDades::FramesPerBlock, 1024);
}

TEST_F(MainWindow, MinimisesEveryOpenWindowOnlyWhenTickedAndOpened) {
    window->show();
    oscilloscope->show();
    window->MenuEjecutarClick();
    EXPECT_FALSE(window->isMinimized()) << "option not ticked";
    window->MenuEjecutarClick();

    window->MenuAlActivarMinimitzarClick();
    ASSERT_TRUE(window->MenuAlActivarMinimitzar->isChecked());
    window->MenuEjecutarClick();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(oscilloscope->isMinimized());
    // Stop restores nothing.
    window->MenuEjecutarClick();
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(MainWindow, ChecksWhetherSyntheticInputCanReachAnything) {
    BoxWatcher boxes;
    input.reach = InputReach::Reach::Nowhere;
    input.reachReason = "no X display";
    window->MenuEjecutarClick();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(window->Running());
    EXPECT_EQ(Count("open"), 0);

    // The technical detail goes to the log, not into a text in the chosen language.
    EXPECT_FALSE(boxes.seen[0].text.contains("no X display"));
}

// The desktop's leave (Wayland): the window follows the backend's notices, in the
// current language, and Run asks again after a refusal or an end.
TEST_F(MainWindow, ShowsTheDesktopsLeaveAndAsksAgainOnRun) {
    using Reach = InputReach::Reach;
    window->MenuEnglishClick();
    auto notice = [&] { return window->findChild<QMessageBox*>(); };

    input.ChangeReach(Reach::Asking);
    EXPECT_FALSE(window->Listening().InputPermitted());
    EXPECT_FALSE(notice());
    window->MenuEjecutarClick(); // listening starts while the desktop asks
    EXPECT_TRUE(window->Running());
    EXPECT_EQ(input.askedAgain, 0);

    EXPECT_EQ(window->windowTitle().toStdString(),
              "Quilmaro \u2014 waiting for the desktop's permission");

    // Refused while listening: listening goes on, and a switch press asks again (a person
    // with two switches cannot choose Run); the notice says so without taking the focus.
    input.ChangeReach(Reach::Refused);
    EXPECT_TRUE(window->Running());
    ASSERT_TRUE(notice());
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_TRUE(notice()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(notice()->text().contains("Press either switch")) << notice()->text().toStdString();
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Quilmaro \u2014 the desktop does not let the clicks and keys through");
    input.log.clear();
    wave.Complete(Frame(0, 0));
    wave.Complete(Frame(50, 0));
    Deliver();
    EXPECT_EQ(input.askedOnPress, 1);
    EXPECT_TRUE(input.log.empty()) << "nothing is sent while nothing reaches the desktop";
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Quilmaro \u2014 the desktop does not let the clicks and keys through")
        << "the blocks' peaks took the title's place";

    // Stopped, Run asks again.
    window->MenuEjecutarClick();
    EXPECT_FALSE(window->Running());
    input.ChangeReach(Reach::Refused);
    EXPECT_TRUE(notice()->text().contains("did not allow")) << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains("Choose Run")) << notice()->text().toStdString();
    window->MenuEjecutarClick();
    EXPECT_EQ(input.askedAgain, 1);
    EXPECT_TRUE(window->Running());

    input.ChangeReach(Reach::Everywhere);
    EXPECT_TRUE(window->Listening().InputPermitted());
    EXPECT_FALSE(notice()->isVisible());

    window->MenuCastellanoClick();
    input.ChangeReach(Reach::Ended);
    EXPECT_FALSE(window->Listening().InputPermitted());
    EXPECT_TRUE(notice()->text().contains("ha dejado de permitir"))
        << notice()->text().toStdString();

    EXPECT_TRUE(window->Running());

    // No portal at all: Run cannot start, and says so in the language in force.
    window->MenuEjecutarClick(); // stops
    BoxWatcher boxes;
    input.ChangeReach(Reach::NoPortal);
    window->MenuEjecutarClick();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.seen[0].text.contains("portal de escritorio remoto"));
    EXPECT_FALSE(window->Running());
}

// The desktop not answering (its service gone or silent) is told as such in each
// language, never as a refusal: listening goes on and a press asks again; stopped, Run
// does.
TEST_F(MainWindow, ADesktopNotAnsweringIsToldAsSuchNotAsARefusal) {
    using Reach = InputReach::Reach;
    struct Case {
        void (TFormPrincipal::*choose)();
        const char* title;
        const char* notAnswering;
        const char* refused; // the refusal's words, which must not be said
        const char* listening;
        const char* stopped;
    };
    const Case cases[] = {
        {&TFormPrincipal::MenuCatalaClick, "Quilmaro \u2014 l'escriptori no respon", "no respon",
         "no ha permès", "prémer un dels interruptors", "trieu Activar"},
        {&TFormPrincipal::MenuCastellanoClick, "Quilmaro \u2014 el escritorio no responde",
         "no responde", "no ha permitido", "pulsar uno de los pulsadores", "elija Activar"},
        {&TFormPrincipal::MenuEnglishClick, "Quilmaro \u2014 the desktop is not answering",
         "not answering", "did not allow", "press either switch", "choose Run"},
    };
    auto notice = [&] { return window->findChild<QMessageBox*>(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        (window.get()->*c.choose)();
        window->MenuEjecutarClick();
        ASSERT_TRUE(window->Running());
        input.askedAgain = input.askedOnPress = 0;

        input.ChangeReach(Reach::NotAnswering);
        EXPECT_TRUE(window->Running());
        ASSERT_TRUE(notice());
        const QString said = notice()->text();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.notAnswering))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.listening), Qt::CaseInsensitive))
            << said.toStdString();
        EXPECT_FALSE(said.contains(QString::fromUtf8(c.refused))) << said.toStdString();
        EXPECT_EQ(window->windowTitle().toStdString(), c.title);
        input.log.clear();
        wave.Complete(Frame(0, 0));
        wave.Complete(Frame(50, 0));
        Deliver();
        EXPECT_EQ(input.askedOnPress, 1);
        EXPECT_TRUE(input.log.empty()) << "nothing is sent while the desktop does not answer";

        window->MenuEjecutarClick(); // stops
        input.ChangeReach(Reach::NotAnswering);
        EXPECT_TRUE(notice()->text().contains(QString::fromUtf8(c.stopped)))
            << notice()->text().toStdString();
        window->MenuEjecutarClick();
        EXPECT_EQ(input.askedAgain, 1);
        EXPECT_TRUE(window->Running());
        input.ChangeReach(Reach::Everywhere);
        EXPECT_FALSE(notice()->isVisible());
        window->MenuEjecutarClick(); // stops for the next language
    }
}

// The desktop's question still open when the program starts: listening says it waits for
// the leave, not that the desktop refuses it.
TEST_F(MainWindow, ADesktopStillAskingAtStartIsShownAsAsking) {
    window.reset();
    input.reach = InputReach::Reach::Asking;
    window = std::make_unique<TFormPrincipal>(input);
    window->SetOscilloscope(oscilloscope.get());
    window->MenuEnglishClick();
    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Quilmaro \u2014 waiting for the desktop's permission");
}

TEST_F(MainWindow, SaysOnceEachCharacterTheLayoutCannotType) {
    window->MenuCatalaClick();
    input.cannotType(U'\u00e9');
    input.cannotType(U'\u00e9');
    input.cannotType(U'\u0175');
    const QList<QMessageBox*> boxes = window->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0]->text().contains(QString::fromUtf8("«é»")))
        << boxes[0]->text().toStdString();
    EXPECT_TRUE(boxes[1]->text().contains(QString::fromUtf8("«ŵ»")));
    EXPECT_FALSE(boxes[0]->isModal());
}

TEST_F(MainWindow, BlocksShowPeaksAndPerformTheChosenActions) {
    window->RadioButtonEsquerraCaracter->setChecked(true);
    window->EditEsquerraCaracter->setText("x");
    window->RadioButtonDretaReturn->setChecked(true);
    window->MenuEjecutarClick();

    wave.Complete(Frame(40, 0));
    Deliver();
    EXPECT_EQ(window->windowTitle(), "40 - 0");
    EXPECT_TRUE(window->Fired());
    EXPECT_NE(std::find(input.log.begin(), input.log.end(), "lookup 120"), input.log.end());

    wave.Complete(Frame(0, 0));
    wave.Complete(Frame(0, 50));
    Deliver();
    EXPECT_EQ(window->windowTitle(), "0 - 50");
    EXPECT_EQ(input.log.back(), "release 13") << "the right side's Return";

    // Swapped, the physical right channel plays the left side's role.
    window->MenuIntercanviarclicksClick();
    input.log.clear();
    wave.Complete(Frame(0, 0));
    wave.Complete(Frame(0, 40));
    Deliver();
    EXPECT_EQ(window->windowTitle(), "0 - 40");
    EXPECT_NE(std::find(input.log.begin(), input.log.end(), "lookup 120"), input.log.end());

    // After Stop the title is the program's again, as before Run; returned blocks change
    // nothing.
    window->MenuEjecutarClick();
    Deliver();
    EXPECT_EQ(window->windowTitle(), "Quilmaro");
}

TEST_F(MainWindow, VisibleOscilloscopeIsRepaintedWithinEachBlock) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    oscilloscope->installEventFilter(&counter);
    window->MenuEjecutarClick();

    wave.Complete(Frame(0, 0));
    Deliver();
    EXPECT_EQ(counter.paints, 0) << "hidden: no repaint";

    window->MenuOsciloscopiClick();
    ASSERT_TRUE(oscilloscope->isVisible());
    QCoreApplication::processEvents();
    counter.paints = 0;
    // The block handler paints synchronously, not by a later update.
    QEvent block(MM_WIM_DATA);
    QCoreApplication::sendEvent(&window->Listening(), &block);
    EXPECT_EQ(counter.paints, 1);
}

TEST_F(MainWindow, AboutBoxIsModalWhileBlocksKeepFiring) {
    TAboutBox about;
    window->SetAboutBox(&about);
    window->MenuEjecutarClick();
    bool sawModal = false;
    QTimer::singleShot(50, [&] {
        sawModal = QApplication::activeModalWidget() == &about;
        wave.Complete(Frame(60, 0));
        QTimer::singleShot(50, [&] { about.OKButton->click(); });
    });
    window->MenuAbout->trigger();
    EXPECT_TRUE(sawModal);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(window->windowTitle(), "60 - 0");
    EXPECT_TRUE(window->Fired());
    EXPECT_NE(std::find(input.log.begin(), input.log.end(), "left down"), input.log.end());
}

TEST_F(MainWindow, ClosingReleasesThenSavesExactlyOnce) {
    int saves = 0;
    bool releasedBeforeSave = false;
    window->SetCloseHook([&] {
        ++saves;
        releasedBeforeSave = !window->Listening().Capture().IsOpen() &&
                             !SoundInputProbe::Allocated(window->Listening().Capture());
    });
    window->show();
    window->MenuEjecutarClick();
    ASSERT_TRUE(window->Running());

    // A second close request and a Run arrive during the one-second release wait.
    bool secondCloseAccepted = true;
    QTimer::singleShot(200, [&] {
        QCloseEvent again;
        QCoreApplication::sendEvent(window.get(), &again);
        secondCloseAccepted = again.isAccepted();
        window->MenuEjecutarClick();
        window->MenuEjecutarClick();
    });
    window->MenuExit->trigger();

    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(releasedBeforeSave);
    EXPECT_FALSE(secondCloseAccepted);
    EXPECT_EQ(Count("open"), 1) << "nothing reopened the released input";
    EXPECT_FALSE(SoundInputProbe::Allocated(window->Listening().Capture()));
    EXPECT_FALSE(window->isVisible());
    window->close();
    EXPECT_EQ(saves, 1);
}

TEST_F(MainWindow, AboutIsReachedByKeyboardFromTheBar) {
    TAboutBox about;
    window->SetAboutBox(&about);
    window->show();
    QApplication::setActiveWindow(window.get());
    window->RadioButtonEsquerraClicNormal->setFocus();
    window->MenuEjecutarClick(); // the longest Catalan bar still holds every entry
    QCoreApplication::processEvents();
    const QRect about_ = window->MainMenu->actionGeometry(window->MenuAbout);
    EXPECT_TRUE(window->MainMenu->rect().contains(about_)) << "About fits beside Desactivar";
    EXPECT_GT(about_.left(), window->MainMenu->actionGeometry(window->MenuExit).right());
    window->MenuEjecutarClick();

    // Alt alone enters the bar at its first entry; Left goes round to About at the end.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyPress(focus, Qt::Key_Alt);
    QTest::keyRelease(focus, Qt::Key_Alt);
    ASSERT_EQ(window->MainMenu->activeAction(), window->MenuEjecutar);
    QTest::keyClick(window->MainMenu, Qt::Key_Left);
    ASSERT_EQ(window->MainMenu->activeAction(), window->MenuAbout);
    bool opened = false;
    QTimer::singleShot(50, [&] {
        opened = QApplication::activeModalWidget() == &about;
        about.OKButton->click();
    });
    QTest::keyClick(window->MainMenu, Qt::Key_Return);
    EXPECT_TRUE(opened);
}

TEST_F(MainWindow, ALostInputIsShownInTheTitleAndStateUntilItReturns) {
    int stateChanges = 0;
    QObject::connect(&window->Listening(), &ListeningController::StateChanged,
                     [&] { ++stateChanges; });
    window->MenuEjecutarClick();
    wave.Complete(Frame(30, 0));
    Deliver();
    stateChanges = 0;

    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(true, 2, "Mic"));
    Deliver();
    EXPECT_TRUE(window->Listening().InputLost());
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(window->windowTitle(), "Entrada de so perduda") << "no frozen peaks";
    window->MenuEnglishClick();
    EXPECT_EQ(window->windowTitle(), "Sound input lost");

    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(false, 2, "Mic"));
    Deliver();
    EXPECT_FALSE(window->Listening().InputLost());
    EXPECT_EQ(window->windowTitle(), "Quilmaro");
    wave.Complete(Frame(0, 20));
    Deliver();
    EXPECT_EQ(window->windowTitle(), "0 - 20");

    // Stop ends the loss with the listening; what the stopped device said is ignored.
    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(true, 2, "Mic"));
    Deliver();
    window->MenuEjecutarClick();
    EXPECT_FALSE(window->Listening().InputLost());
    EXPECT_EQ(window->windowTitle(), "Quilmaro");
    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(true, 2, "Mic"));
    Deliver();
    EXPECT_FALSE(window->Listening().InputLost());
}

TEST_F(MainWindow, AOneChannelSourceIsNamedOnceWithoutTakingTheFocus) {
    const auto boxes = [&] {
        return window->findChildren<QMessageBox*>(QStringLiteral("OneChannelBox"));
    };
    window->MenuCastellanoClick();
    window->MenuEjecutarClick();
    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(false, 2, "Stereo"));
    Deliver();
    EXPECT_TRUE(boxes().isEmpty());

    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(false, 1, "USB Mono"));
    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(true, 1, "USB Mono"));
    QCoreApplication::postEvent(&window->Listening(), new SourceStateEvent(false, 1, "USB Mono"));
    Deliver();
    ASSERT_EQ(boxes().size(), 1) << "told once, not at every return";
    QMessageBox* box = boxes().front();
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(box->windowTitle(), "Entrada de sonido de un solo canal");
    EXPECT_TRUE(box->text().contains("USB Mono"));
    EXPECT_TRUE(box->text().contains("CANAL INFERIOR"));

    // Blocks keep acting on the left meanwhile.
    wave.Complete(Frame(40, 40));
    Deliver();
    ASSERT_FALSE(input.log.empty());
    EXPECT_TRUE(input.log.back().starts_with("left up")) << input.log.back();
}
