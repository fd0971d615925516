#include "UnitPrincipal.h"

#include "DesktopNotices.h"
#include "Languages.h"
#include "ProgramWindows.h"
#include "UnitEntradaDeSo.h"
#include "UnitOsciloscopi.h"
#include "Unitabout.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScreen>
#include <utility>

namespace {

// With this hint a menu bar lays every item after its first separator at its right end;
// the About entry so stays an ordinary entry of the bar, reachable by keyboard and
// listed by screen readers. Alt alone enters the bar, as keyboard users expect, so
// that Options (no mnemonic in any language) is reachable by keyboard.
class MenuBarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DrawMenuBarSeparator || hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Below the open error's own words: what a person can check before trying again.
constexpr LocalText OpenErrorHint{
    "Comproveu que hi hagi una entrada de micròfon connectada i sense silenciar, i que el "
    "servidor de so estigui en marxa.",
    "Compruebe que haya una entrada de micrófono conectada y sin silenciar, y que el "
    "servidor de sonido esté en marcha.",
    "Check that a microphone input is plugged in and not muted, and that the sound server "
    "is running."};
constexpr LocalText PausedTitle{"Quilmaro \u2014 en pausa", "Quilmaro \u2014 en pausa",
                                "Quilmaro \u2014 paused"};
constexpr LocalText WaitingTitle{"Quilmaro \u2014 esperant l'entrada de so",
                                 "Quilmaro \u2014 esperando la entrada de sonido",
                                 "Quilmaro \u2014 waiting for the sound input"};
constexpr LocalText AskingTitle{"Quilmaro \u2014 esperant el permís de l'escriptori",
                                "Quilmaro \u2014 esperando el permiso del escritorio",
                                "Quilmaro \u2014 waiting for the desktop's permission"};
constexpr LocalText NotPermittedTitle{
    "Quilmaro \u2014 l'escriptori no deixa passar els clics i les tecles",
    "Quilmaro \u2014 el escritorio no deja pasar los clics y las teclas",
    "Quilmaro \u2014 the desktop does not let the clicks and keys through"};
constexpr LocalText NotAnsweringTitle{"Quilmaro \u2014 l'escriptori no respon",
                                      "Quilmaro \u2014 el escritorio no responde",
                                      "Quilmaro \u2014 the desktop is not answering"};
constexpr LocalText InputLostTitle{"Entrada de so perduda", "Entrada de sonido perdida",
                                   "Sound input lost"};
} // namespace

TFormPrincipal::TFormPrincipal(SessionInput& input, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormPrincipal"));
    // System menu, minimise and close; no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Quilmaro"));

    notices_ = new DesktopNotices(QDBusConnection::sessionBus(), this);
    // The sound device's events go straight to the controller.
    listening_ = new ListeningController(input, *this, this);
    connect(listening_, &ListeningController::Started, this, &TFormPrincipal::ListeningStarted);
    connect(listening_, &ListeningController::Ended, this, &TFormPrincipal::ListeningEnded);
    connect(listening_, &ListeningController::OpenFailed, this, &TFormPrincipal::ShowOpenError);
    connect(listening_, &ListeningController::StateChanged, this,
            &TFormPrincipal::ShowListeningState);
    connect(listening_, &ListeningController::OneChannelSource, this,
            &TFormPrincipal::TellOneChannel);
    connect(listening_, &ListeningController::DesktopAnswered, this,
            &TFormPrincipal::TellPermission);
    connect(listening_, &ListeningController::CannotType, this, &TFormPrincipal::TellCannotType);

    CreateMenu();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(295, 200);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    client->setFont(font);
    setCentralWidget(client);

    Panel1 = new QFrame(client);
    Panel1->setGeometry(0, 0, 145, 200);
    Panel2 = new QFrame(client);
    Panel2->setGeometry(145, 0, 150, 200);

    // Created in the order of the components, each in its panel.
    RadioButtonEsquerraClicNormal = new QRadioButton(Panel1);
    RadioButtonEsquerraReturn = new QRadioButton(Panel1);
    RadioButtonEsquerraEspai = new QRadioButton(Panel1);
    RadioButtonEsquerraCaracter = new QRadioButton(Panel1);
    LabelCanalEsquerra = new QLabel(Panel1);
    EditEsquerraCaracter = new QLineEdit(Panel1);
    LabelCanalDret = new QLabel(Panel2);
    RadioButtonDretaClicNormal = new QRadioButton(Panel2);
    RadioButtonDretaReturn = new QRadioButton(Panel2);
    RadioButtonDretaEspai = new QRadioButton(Panel2);
    RadioButtonDretaCaracter = new QRadioButton(Panel2);
    EditDretaCaracter = new QLineEdit(Panel2);
    RadioButtonEsquerraTab = new QRadioButton(Panel1);
    RadioButtonEsquerraCursorEsquerra = new QRadioButton(Panel1);
    RadioButtonEsquerraCursorAmunt = new QRadioButton(Panel1);
    RadioButtonDretaTab = new QRadioButton(Panel2);
    RadioButtonDretaCursorDret = new QRadioButton(Panel2);
    RadioButtonDretaCursorAvall = new QRadioButton(Panel2);

    CreatePanel(Panel1, LabelCanalEsquerra,
                {RadioButtonEsquerraClicNormal, RadioButtonEsquerraReturn, RadioButtonEsquerraEspai,
                 RadioButtonEsquerraTab, RadioButtonEsquerraCursorEsquerra,
                 RadioButtonEsquerraCursorAmunt, RadioButtonEsquerraCaracter},
                EditEsquerraCaracter);
    CreatePanel(Panel2, LabelCanalDret,
                {RadioButtonDretaClicNormal, RadioButtonDretaReturn, RadioButtonDretaEspai,
                 RadioButtonDretaTab, RadioButtonDretaCursorDret, RadioButtonDretaCursorAvall,
                 RadioButtonDretaCaracter},
                EditDretaCaracter);
    leftGroup_ = Panel1->findChild<QButtonGroup*>();
    rightGroup_ = Panel2->findChild<QButtonGroup*>();
    for (QButtonGroup* group : {leftGroup_, rightGroup_})
        connect(group, &QButtonGroup::idToggled, this, [this](int, bool on) {
            if (on) // the button left emits too; one change is one notice
                emit ChoiceChanged();
        });
    for (QLineEdit* edit : {EditEsquerraCaracter, EditDretaCaracter})
        connect(edit, &QLineEdit::textChanged, this, &TFormPrincipal::ChoiceChanged);

    // Every component answers to its member name.
    const std::pair<QObject*, const char*> names[] = {
        {MainMenu, "MainMenu"},
        {MenuEjecutar, "MenuEjecutar"},
        {MenuAbout, "MenuAbout"},
        {MenuOptions, "MenuOptions"},
        {MenuExit, "MenuExit"},
        {MenuLanguage, "MenuLanguage"},
        {MenuEnglish, "MenuEnglish"},
        {MenuCatala, "MenuCatala"},
        {MenuCastellano, "MenuCastellano"},
        {Panel1, "Panel1"},
        {Panel2, "Panel2"},
        {RadioButtonEsquerraClicNormal, "RadioButtonEsquerraClicNormal"},
        {RadioButtonEsquerraReturn, "RadioButtonEsquerraReturn"},
        {RadioButtonEsquerraEspai, "RadioButtonEsquerraEspai"},
        {RadioButtonEsquerraCaracter, "RadioButtonEsquerraCaracter"},
        {LabelCanalEsquerra, "LabelCanalEsquerra"},
        {EditEsquerraCaracter, "EditEsquerraCaracter"},
        {LabelCanalDret, "LabelCanalDret"},
        {RadioButtonDretaClicNormal, "RadioButtonDretaClicNormal"},
        {RadioButtonDretaReturn, "RadioButtonDretaReturn"},
        {RadioButtonDretaEspai, "RadioButtonDretaEspai"},
        {RadioButtonDretaCaracter, "RadioButtonDretaCaracter"},
        {EditDretaCaracter, "EditDretaCaracter"},
        {RadioButtonEsquerraTab, "RadioButtonEsquerraTab"},
        {RadioButtonEsquerraCursorEsquerra, "RadioButtonEsquerraCursorEsquerra"},
        {RadioButtonEsquerraCursorAmunt, "RadioButtonEsquerraCursorAmunt"},
        {RadioButtonDretaTab, "RadioButtonDretaTab"},
        {RadioButtonDretaCursorDret, "RadioButtonDretaCursorDret"},
        {RadioButtonDretaCursorAvall, "RadioButtonDretaCursorAvall"},
        {MenuOsciloscopi, "MenuOsciloscopi"},
        {MenuIntercanviarclicks, "MenuIntercanviarclicks"},
        {MenuAlActivarMinimitzar, "MenuAlActivarMinimitzar"},
        {N1, "N1"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QString::fromLatin1(name));

    // Tab order: the first panel's controls, then the second's, each in the order
    // ClicNormal, Return, Espai, Caracter, the edit, Tab, the two cursor buttons.
    QWidget* const tabOrder[] = {
        RadioButtonEsquerraClicNormal,
        RadioButtonEsquerraReturn,
        RadioButtonEsquerraEspai,
        RadioButtonEsquerraCaracter,
        EditEsquerraCaracter,
        RadioButtonEsquerraTab,
        RadioButtonEsquerraCursorEsquerra,
        RadioButtonEsquerraCursorAmunt,
        RadioButtonDretaClicNormal,
        RadioButtonDretaReturn,
        RadioButtonDretaEspai,
        RadioButtonDretaCaracter,
        EditDretaCaracter,
        RadioButtonDretaTab,
        RadioButtonDretaCursorDret,
        RadioButtonDretaCursorAvall,
    };
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The design-time texts; start-up applies a language before the window shows.
    ApplyLanguage(Languages::English, MenuEnglish);
    language_ = nullptr;
    RunCaption.clear();
    StopCaption.clear();
    MenuOsciloscopi->setText(QString::fromUtf8(Languages::Catalan.showOscilloscope));

    // The window's size follows its contents: the fixed client area and the bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
}

TFormPrincipal::~TFormPrincipal() = default;

void TFormPrincipal::CreateMenu() {
    MainMenu = new QMenuBar(this);
    auto* style = new MenuBarStyle;
    style->setParent(MainMenu);
    MainMenu->setStyle(style);
    setMenuBar(MainMenu);

    MenuEjecutar = new QAction(this);
    MenuExit = new QAction(this);
    MenuAbout = new QAction(this);

    auto* options = new QMenu(this);
    optionsMenu_ = options;
    auto* languages = new QMenu(options);
    MenuOptions = options->menuAction();
    MenuLanguage = languages->menuAction();
    options->setObjectName(QStringLiteral("MenuOptionsMenu"));
    languages->setObjectName(QStringLiteral("MenuLanguageMenu"));

    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusive(true);
    MenuCatala = languageGroup_->addAction(QString::fromUtf8("Català"));
    MenuCastellano = languageGroup_->addAction(QStringLiteral("Castellano"));
    MenuEnglish = languageGroup_->addAction(QStringLiteral("English"));
    for (QAction* item : {MenuCatala, MenuCastellano, MenuEnglish}) {
        item->setCheckable(true);
        languages->addAction(item);
    }
    MenuEnglish->setChecked(true);

    MenuIntercanviarclicks = new QAction(this);
    MenuIntercanviarclicks->setCheckable(true);
    MenuAlActivarMinimitzar = new QAction(this);
    MenuAlActivarMinimitzar->setCheckable(true);
    // The caption "-" means a separator; a separator with a caption would be drawn as
    // a captioned row, so it has none.
    N1 = new QAction(this);
    N1->setSeparator(true);
    MenuOsciloscopi = new QAction(this);

    options->addAction(MenuLanguage);
    options->addAction(MenuIntercanviarclicks);
    options->addAction(MenuAlActivarMinimitzar);
    options->addAction(N1);
    options->addAction(MenuOsciloscopi);

    MainMenu->addAction(MenuEjecutar);
    MainMenu->addAction(MenuOptions);
    MainMenu->addAction(MenuExit);
    MainMenu->addSeparator()->setObjectName(QStringLiteral("AboutPlacement"));
    MainMenu->addAction(MenuAbout);

    connect(MenuEjecutar, &QAction::triggered, this, &TFormPrincipal::MenuEjecutarClick);
    connect(MenuAbout, &QAction::triggered, this, &TFormPrincipal::MenuAboutClick);
    connect(MenuExit, &QAction::triggered, this, &TFormPrincipal::MenuExitClick);
    connect(MenuCatala, &QAction::triggered, this, &TFormPrincipal::MenuCatalaClick);
    connect(MenuCastellano, &QAction::triggered, this, &TFormPrincipal::MenuCastellanoClick);
    connect(MenuEnglish, &QAction::triggered, this, &TFormPrincipal::MenuEnglishClick);
    connect(MenuOsciloscopi, &QAction::triggered, this, &TFormPrincipal::MenuOsciloscopiClick);
    // Choosing a toggle inverts its check mark (the action is checkable); the slots
    // MenuIntercanviarclicksClick and MenuAlActivarMinimitzarClick do the same for callers.
    connect(MenuIntercanviarclicks, &QAction::toggled, this, &TFormPrincipal::ChoiceChanged);
    connect(MenuAlActivarMinimitzar, &QAction::toggled, this, &TFormPrincipal::ChoiceChanged);
}

void TFormPrincipal::CreatePanel(QFrame* panel, QLabel* label,
                                 const std::array<QRadioButton*, 7>& buttons, QLineEdit* edit) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    label->move(16, 8);
    auto* group = new QButtonGroup(panel);
    group->setExclusive(true);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const int top = 24 + 24 * static_cast<int>(i);
        const bool character = i + 1 == buttons.size();
        buttons[i]->setGeometry(16, top, character ? 81 : 113, 17);
        group->addButton(buttons[i], static_cast<int>(i));
    }
    edit->setGeometry(96, 168, 30, 21);
    edit->setMaxLength(1);

    // Only the selected button of a group is a tab stop; the arrow keys move within it.
    connect(group, &QButtonGroup::buttonToggled, this, [](QAbstractButton* button, bool on) {
        button->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
    });
    for (QRadioButton* button : buttons)
        button->setFocusPolicy(Qt::ClickFocus);
    buttons[0]->setChecked(true);
}

void TFormPrincipal::FormCreate() {
    RightJustifyAboutItem(QStringLiteral("About..."));
    // The controller, made with the window, has allocated the blocks; it starts stopped
    // with the latch clear.
}

void TFormPrincipal::SetOscilloscope(TFormOsciloscopi* oscilloscope) {
    oscilloscope_ = oscilloscope;
    if (oscilloscope_) {
        oscilloscope_->SetMenuItem(MenuOsciloscopi);
        oscilloscope_->SetShowCaptionSource([this] { return ShowOscilloscopeCaption(); });
    }
}

void TFormPrincipal::SetAboutBox(TAboutBox* aboutBox) {
    aboutBox_ = aboutBox;
}

void TFormPrincipal::SetCloseHook(std::function<void()> hook) {
    closeHook_ = std::move(hook);
}

QRadioButton* TFormPrincipal::RadioButtonFor(ChannelSide side, ChannelAction action) const {
    const bool left = side == ChannelSide::Left;
    switch (action) {
    case ChannelAction::ClickNormal:
        return left ? RadioButtonEsquerraClicNormal : RadioButtonDretaClicNormal;
    case ChannelAction::Return: return left ? RadioButtonEsquerraReturn : RadioButtonDretaReturn;
    case ChannelAction::Space: return left ? RadioButtonEsquerraEspai : RadioButtonDretaEspai;
    case ChannelAction::Tab: return left ? RadioButtonEsquerraTab : RadioButtonDretaTab;
    case ChannelAction::HorizontalArrow:
        return left ? RadioButtonEsquerraCursorEsquerra : RadioButtonDretaCursorDret;
    case ChannelAction::VerticalArrow:
        return left ? RadioButtonEsquerraCursorAmunt : RadioButtonDretaCursorAvall;
    case ChannelAction::Character:
        return left ? RadioButtonEsquerraCaracter : RadioButtonDretaCaracter;
    }
    return nullptr;
}

QLineEdit* TFormPrincipal::CharacterEditFor(ChannelSide side) const {
    return side == ChannelSide::Left ? EditEsquerraCaracter : EditDretaCaracter;
}

ChannelAction TFormPrincipal::SelectedAction(ChannelSide side) const {
    for (const ChannelAction action : ChannelActions) {
        if (RadioButtonFor(side, action)->isChecked())
            return action;
    }
    return ChannelAction::ClickNormal;
}

std::array<QWidget*, 16> TFormPrincipal::ChannelControls() const {
    return {RadioButtonEsquerraClicNormal,  RadioButtonEsquerraReturn,
            RadioButtonEsquerraEspai,       RadioButtonEsquerraCaracter,
            EditEsquerraCaracter,           RadioButtonDretaClicNormal,
            RadioButtonDretaReturn,         RadioButtonDretaEspai,
            RadioButtonDretaCaracter,       EditDretaCaracter,
            RadioButtonEsquerraTab,         RadioButtonEsquerraCursorEsquerra,
            RadioButtonEsquerraCursorAmunt, RadioButtonDretaTab,
            RadioButtonDretaCursorDret,     RadioButtonDretaCursorAvall};
}

QString TFormPrincipal::ShowOscilloscopeCaption() const {
    return QString::fromUtf8(language_ ? language_->showOscilloscope
                                       : Languages::Catalan.showOscilloscope);
}

Language TFormPrincipal::CurrentLanguage() const {
    if (language_ == &Languages::Castilian)
        return Language::Castilian;
    if (language_ == &Languages::English)
        return Language::English;
    return Language::Catalan;
}

void TFormPrincipal::AddOptionItem(QAction* item, const LocalText& text) {
    if (!N2) {
        N2 = optionsMenu_->addSeparator();
        N2->setObjectName(QStringLiteral("N2"));
    }
    optionsMenu_->addAction(item);
    item->setText(text.In(CurrentLanguage()));
    addedOptions_.emplace_back(item, text);
}

// --- Run and Stop ------------------------------------------------------------------

void TFormPrincipal::MenuEjecutarClick() {
    if (closeState_ != CloseState::Open)
        return; // the sound input is being released
    if (listening_->IsOpening())
        return; // Run was chosen already: its open answers soon
    if (listening_->Running() || listening_->Waiting()) {
        listening_->Stop();
        return;
    }
    // A box of the check waits on the user; the program may have been closed meanwhile
    // (a termination signal, the window's close), its sound buffers freed.
    if (!PermissionAllowsRun() || closeState_ != CloseState::Open)
        return;
    listening_->Run();
}

void TFormPrincipal::ListenWhenReady() {
    if (closeState_ != CloseState::Open || !listening_->IsStopped())
        return;
    if (!PermissionAllowsRun() || closeState_ != CloseState::Open)
        return;
    // Nobody may be there to close a box: a sound server that is not up yet is waited for.
    listening_->Run(true);
}

void TFormPrincipal::ListeningStarted() {
    MenuEjecutar->setText(StopCaption);
    if (MenuAlActivarMinimitzar->isChecked())
        MinimiseProgram();
    SetChannelControlsEnabled(false);
}

void TFormPrincipal::ListeningEnded() {
    MenuEjecutar->setText(RunCaption);
    SetChannelControlsEnabled(true);
}

void TFormPrincipal::ShowOpenError() {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(UnitEntradaDeSo::OpenErrorCaption),
                    QString::fromUtf8(UnitEntradaDeSo::OpenErrorText), QMessageBox::Ok, this);
    box.setInformativeText(OpenErrorHint.In(CurrentLanguage()));
    box.exec();
}

void TFormPrincipal::ShowListeningState() {
    // Frozen peaks would look like a quiet, working microphone, and the last peaks of a
    // stopped or paused program like a listening one: those states say themselves in the
    // title (and so to screen readers, which name the window by it). Listening again, the
    // next block shows its peaks.
    const ListeningController& listening = *listening_;
    if (listening.Waiting()) {
        // Waiting is part of listening: Stop ends it.
        MenuEjecutar->setText(StopCaption);
        SetChannelControlsEnabled(false);
    }
    QString title;
    if (!listening.IsStopped() && !listening.InputPermitted()) {
        const InputReach::Reach reach = listening.Permission().Current();
        title = (reach == InputReach::Reach::Asking         ? AskingTitle
                 : reach == InputReach::Reach::NotAnswering ? NotAnsweringTitle
                                                            : NotPermittedTitle)
                    .In(CurrentLanguage());
    } else if (listening.Waiting())
        title = WaitingTitle.In(CurrentLanguage());
    else if (listening.InputLost())
        title = InputLostTitle.In(CurrentLanguage());
    else if (listening.Running() && listening.Paused())
        title = PausedTitle.In(CurrentLanguage());
    else if (!listening.Running())
        title = QStringLiteral("Quilmaro");
    if (!title.isEmpty()) {
        stateTitleShown_ = true;
        setWindowTitle(title);
    } else if (std::exchange(stateTitleShown_, false)) {
        setWindowTitle(QStringLiteral("Quilmaro"));
    }
}

void TFormPrincipal::MinimiseProgram() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() &&
            !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip))
            window->showMinimized();
    }
}

void TFormPrincipal::SetChannelControlsEnabled(bool enabled) {
    for (QWidget* control : ChannelControls())
        control->setEnabled(enabled);
    // A side whose added action acts keeps its panel's choices greyed out.
    for (const ChannelSide side : {ChannelSide::Left, ChannelSide::Right}) {
        if (enabled && !addedAction_[side == ChannelSide::Left ? 0 : 1].isEmpty()) {
            for (const ChannelAction action : ChannelActions)
                RadioButtonFor(side, action)->setEnabled(false);
            CharacterEditFor(side)->setEnabled(false);
        }
    }
}

void TFormPrincipal::MenuIntercanviarclicksClick() {
    MenuIntercanviarclicks->setChecked(!MenuIntercanviarclicks->isChecked());
}

void TFormPrincipal::MenuAlActivarMinimitzarClick() {
    MenuAlActivarMinimitzar->setChecked(!MenuAlActivarMinimitzar->isChecked());
}

void TFormPrincipal::MenuExitClick() {
    close();
}

void TFormPrincipal::MenuAboutClick() {
    // Modal; blocks keep arriving and being handled through the box's own event loop.
    if (aboutBox_ && closeState_ == CloseState::Open)
        aboutBox_->exec();
}

// --- Oscilloscope ------------------------------------------------------------------

void TFormPrincipal::MenuOsciloscopiClick() {
    // The caption names what the click does. The show caption of any language shows
    // the window; hiding puts back the current language's show caption.
    const QString hideCaption = QString::fromUtf8(Languages::HideOscilloscope);
    if (MenuOsciloscopi->text() == hideCaption) {
        MenuOsciloscopi->setText(ShowOscilloscopeCaption());
        if (oscilloscope_ && oscilloscope_->isVisible())
            oscilloscope_->close();
    } else {
        MenuOsciloscopi->setText(hideCaption);
        if (oscilloscope_ && !oscilloscope_->isVisible()) {
            oscilloscope_->show();
            oscilloscope_->raise();
            oscilloscope_->activateWindow();
        }
    }
}

// --- Languages ---------------------------------------------------------------------

void TFormPrincipal::MenuCatalaClick() {
    ApplyLanguage(Languages::Catalan, MenuCatala);
}
void TFormPrincipal::MenuCastellanoClick() {
    ApplyLanguage(Languages::Castilian, MenuCastellano);
}
void TFormPrincipal::MenuEnglishClick() {
    ApplyLanguage(Languages::English, MenuEnglish);
}

void TFormPrincipal::ApplyLanguage(const LanguageTexts& t, QAction* own) {
    using Languages::Text;
    language_ = &t;
    RunCaption = Text(t.runCaption);
    StopCaption = Text(t.stopCaption);

    for (QAction* item : {MenuCatala, MenuCastellano, MenuEnglish})
        item->setChecked(item == own);

    MenuEjecutar->setText(Running() ? StopCaption : Text(t.runItemStopped));
    MenuOptions->setText(Text(t.options));
    MenuLanguage->setText(Text(t.language));
    MenuIntercanviarclicks->setText(Text(t.swapClicks));
    MenuAlActivarMinimitzar->setText(Text(t.minimiseOnRun));
    MenuOsciloscopi->setText(Text(t.showOscilloscope));
    MenuExit->setText(Text(t.exit));
    MenuAbout->setText(Text(t.about));
    RightJustifyAboutItem(Text(t.aboutAtRight));

    LabelCanalEsquerra->setText(Text(t.topChannel));
    LabelCanalEsquerra->adjustSize();
    LabelCanalDret->setText(Text(t.bottomChannel));
    LabelCanalDret->adjustSize();

    // Each button's caption names the action it gives on its side.
    for (const ChannelSide side : {ChannelSide::Left, ChannelSide::Right})
        for (const ChannelAction action : ChannelActions)
            RadioButtonFor(side, action)
                ->setText(Text(PanelCaption(t, PanelAction(side, {action, {}}).kind)));

    // Names for screen readers where no caption of its own says what a control is.
    Panel1->setAccessibleName(Text(t.topChannel));
    Panel2->setAccessibleName(Text(t.bottomChannel));
    EditEsquerraCaracter->setAccessibleName(Text(t.character));
    EditDretaCaracter->setAccessibleName(Text(t.character));

    for (const auto& [item, text] : addedOptions_)
        item->setText(text.In(CurrentLanguage()));
    if (stateTitleShown_)
        ShowListeningState();
    emit LanguageChanged();
    emit ChoiceChanged();
}

void TFormPrincipal::RightJustifyAboutItem(const QString& text) {
    // The bar's style keeps everything after its separator at the right end; only the
    // shown text changes here.
    MenuAbout->setText(text);
}

// --- Listening's view --------------------------------------------------------------

ChannelSetting TFormPrincipal::SettingOf(ChannelSide side) const {
    ChannelSetting setting{SelectedAction(side), {}};
    if (setting.action == ChannelAction::Character)
        setting.text = CharacterEditFor(side)->text().toStdU32String();
    return setting;
}

bool TFormPrincipal::SwapChannels() const {
    return MenuIntercanviarclicks->isChecked();
}

void TFormPrincipal::SetCaption(const std::string& caption) {
    // Paused, or the desktop letting nothing through: the title says that instead.
    if (listening_->Paused() || !listening_->InputPermitted())
        return;
    setWindowTitle(QString::fromStdString(caption));
}

bool TFormPrincipal::OscilloscopeVisible() const {
    // Minimised it shows nothing: it is painted afresh when it comes back.
    return oscilloscope_ && oscilloscope_->isVisible() && !oscilloscope_->isMinimized();
}

void TFormPrincipal::RepaintOscilloscope() {
    if (oscilloscope_)
        oscilloscope_->repaint();
}

bool TFormPrincipal::PointerOverOwnWindow() const {
    return PointerOverProgramWindow();
}

SyntheticInput::Size TFormPrincipal::ScreenSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return {screen->geometry().width(), screen->geometry().height()};
}

void TFormPrincipal::ShowAddedAction(ChannelSide side, const QString& description) {
    const bool left = side == ChannelSide::Left;
    QFrame* panel = left ? Panel1 : Panel2;
    // Greyed out, never hidden: the panel keeps its look and its choice for later. While
    // listening the controls are disabled anyway; the added action says itself there too.
    const std::array<QWidget*, 8> controls{RadioButtonFor(side, ChannelAction::ClickNormal),
                                           RadioButtonFor(side, ChannelAction::Return),
                                           RadioButtonFor(side, ChannelAction::Space),
                                           RadioButtonFor(side, ChannelAction::Tab),
                                           RadioButtonFor(side, ChannelAction::HorizontalArrow),
                                           RadioButtonFor(side, ChannelAction::VerticalArrow),
                                           RadioButtonFor(side, ChannelAction::Character),
                                           CharacterEditFor(side)};
    addedAction_[left ? 0 : 1] = description;
    for (QWidget* control : controls) {
        control->setToolTip(description);
        if (!Running())
            control->setEnabled(description.isEmpty());
    }
    panel->setToolTip(description);
    panel->setAccessibleDescription(description);
}

// --- Showing and closing -----------------------------------------------------------

void TFormPrincipal::showEvent(QShowEvent* event) {
    CentreOnFirstShow(*this, centred_);
    QMainWindow::showEvent(event);
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    switch (closeState_) {
    case CloseState::Closing:
        // A second request during the release wait: the first one finishes the job.
        event->ignore();
        return;
    case CloseState::Closed: event->accept(); return;
    case CloseState::Open: break;
    }
    closeState_ = CloseState::Closing;
    FormClose();
    closeState_ = CloseState::Closed;
    // The program ends with this window, whatever other window is still up.
    if (oscilloscope_)
        oscilloscope_->hide();
    event->accept();
}

void TFormPrincipal::FormClose() {
    listening_->Release();
    if (closeHook_)
        closeHook_();
}
