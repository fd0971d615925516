#pragma once

#include "Languages.h"
#include "ListeningController.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>
#include <set>
#include <utility>
#include <vector>

class DesktopNotices;
class QAction;
class QActionGroup;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;
class QRadioButton;
class TAboutBox;
class TFormOsciloscopi;

// The main window: one panel per input channel to choose its action, and the menu
// from which listening is started and stopped, the options set and the about box
// opened. Its controls are the only store of the settings while the program runs.
// Listening itself is its controller's; the window calls it and follows its signals.
// Every component's objectName is its member name.
class TFormPrincipal : public QMainWindow, private ListeningView {
    Q_OBJECT

public:
    // Runs FormCreate. `input` must outlive the window.
    explicit TFormPrincipal(SessionInput& input, QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // The other two windows, created after this one.
    void SetOscilloscope(TFormOsciloscopi* oscilloscope);
    void SetAboutBox(TAboutBox* aboutBox);
    // Run by FormClose after the sound input is released (the settings are saved here).
    void SetCloseHook(std::function<void()> hook);

    // Components, in declaration order.
    QMenuBar* MainMenu = nullptr;
    QAction* MenuEjecutar = nullptr;
    QAction* MenuAbout = nullptr;
    QAction* MenuOptions = nullptr;  // the Options submenu's entry in the bar
    QAction* MenuExit = nullptr;
    QAction* MenuLanguage = nullptr; // the Language submenu's entry in Options
    QAction* MenuEnglish = nullptr;
    QAction* MenuCatala = nullptr;
    QAction* MenuCastellano = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QRadioButton* RadioButtonEsquerraClicNormal = nullptr;
    QRadioButton* RadioButtonEsquerraReturn = nullptr;
    QRadioButton* RadioButtonEsquerraEspai = nullptr;
    QRadioButton* RadioButtonEsquerraCaracter = nullptr;
    QLabel* LabelCanalEsquerra = nullptr;
    QLineEdit* EditEsquerraCaracter = nullptr;
    QLabel* LabelCanalDret = nullptr;
    QRadioButton* RadioButtonDretaClicNormal = nullptr;
    QRadioButton* RadioButtonDretaReturn = nullptr;
    QRadioButton* RadioButtonDretaEspai = nullptr;
    QRadioButton* RadioButtonDretaCaracter = nullptr;
    QLineEdit* EditDretaCaracter = nullptr;
    QRadioButton* RadioButtonEsquerraTab = nullptr;
    QRadioButton* RadioButtonEsquerraCursorEsquerra = nullptr;
    QRadioButton* RadioButtonEsquerraCursorAmunt = nullptr;
    QRadioButton* RadioButtonDretaTab = nullptr;
    QRadioButton* RadioButtonDretaCursorDret = nullptr;
    QRadioButton* RadioButtonDretaCursorAvall = nullptr;
    QAction* MenuOsciloscopi = nullptr;
    QAction* MenuIntercanviarclicks = nullptr;
    QAction* MenuAlActivarMinimitzar = nullptr;
    QAction* N1 = nullptr;

    // Window state besides the controls.
    QString RunCaption;
    QString StopCaption;
    // Whether listening is on, and the latch: the controller's.
    bool Running() const { return listening_->Running(); }
    bool Fired() const { return listening_->Fired(); }
    ListeningController& Listening() { return *listening_; }
    const ListeningController& Listening() const { return *listening_; }

    // The radio button of `action` on `side` (the Character button for Character).
    QRadioButton* RadioButtonFor(ChannelSide side, ChannelAction action) const;
    QLineEdit* CharacterEditFor(ChannelSide side) const;
    // The action whose button is checked on `side`, the first in panel order if several
    // are (ClickNormal if none is).
    ChannelAction SelectedAction(ChannelSide side) const;
    // The sixteen channel controls, in the order Run disables and Stop enables them.
    std::array<QWidget*, 16> ChannelControls() const;
    // The current language's caption of the oscilloscope item for showing the window.
    QString ShowOscilloscopeCaption() const;
    // An added action of `side` (its description) acts in place of the panel's choice;
    // empty: the panel's choice acts. The panel's choices are greyed out meanwhile and
    // say why, so nobody is misled by them.
    void ShowAddedAction(ChannelSide side, const QString& description);

    // The interface language in force (Catalan before any has been applied).
    Language CurrentLanguage() const;
    // Appends an item of the program's own to the Options menu, after the original items
    // and a separator of its own; its text follows the language. For a submenu, pass
    // its menuAction().
    void AddOptionItem(QAction* item, const LocalText& text);

signals:
    // After a language has been applied to every text.
    void LanguageChanged();
    // A choice kept in the settings file changed: a channel's button or character, the
    // language, either toggle.
    void ChoiceChanged();

public slots:
    void MenuEjecutarClick();
    // Starts listening as Run does, for a start nobody may be watching (--listen, a later
    // start): a sound input that is not there yet is waited for, with no box.
    void ListenWhenReady();
    void MenuAboutClick();
    void MenuExitClick();
    void MenuEnglishClick();
    void MenuCatalaClick();
    void MenuCastellanoClick();
    void MenuOsciloscopiClick();
    void MenuIntercanviarclicksClick();
    void MenuAlActivarMinimitzarClick();

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose

private:
    void FormCreate();
    void FormClose();
    // What the controller says: listening began or ended, the open failed, the state
    // changed (a lost source is said at once in the title), a one-channel source (named
    // once, in a box that takes no focus).
    void ListeningStarted();
    void ListeningEnded();
    void ShowOpenError();
    void ShowListeningState();
    void TellOneChannel(const QString& description);
    void CreateMenu();
    void CreatePanel(QFrame* panel, QLabel* label, const std::array<QRadioButton*, 7>& buttons,
                     QLineEdit* edit);
    void ApplyLanguage(const LanguageTexts& texts, QAction* own);
    // Shows the About entry at the right end of the bar with `text`.
    void RightJustifyAboutItem(const QString& text);
    // Run chosen: the desktop is asked again where it refused; false (after saying why in a
    // box) where synthetic input can reach nothing.
    bool PermissionAllowsRun();
    // What the controller says of the input: the desktop's answer about its leave, a
    // character the layout cannot type (each said once).
    void TellPermission(PermissionNotice notice);
    void TellCannotType(char32_t character);
    void ShowReachNotice(const QString& text);
    void MinimiseProgram();
    void SetChannelControlsEnabled(bool enabled);

    // ListeningView
    ChannelSetting SettingOf(ChannelSide side) const override;
    bool SwapChannels() const override;
    void SetCaption(const std::string& caption) override;
    bool OscilloscopeVisible() const override;
    void RepaintOscilloscope() override;
    bool PointerOverOwnWindow() const override;
    SyntheticInput::Size ScreenSize() const override;

    ListeningController* listening_ = nullptr; // a child of the window
    TFormOsciloscopi* oscilloscope_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    std::function<void()> closeHook_;
    QActionGroup* languageGroup_ = nullptr;
    QButtonGroup* leftGroup_ = nullptr;
    QButtonGroup* rightGroup_ = nullptr;
    const LanguageTexts* language_ = nullptr;
    QMessageBox* reachNotice_ = nullptr;     // the one notice about the desktop's leave
    DesktopNotices* notices_ = nullptr;       // where notices go
    std::set<char32_t> toldUntypeable_;      // each said once
    QMenu* optionsMenu_ = nullptr;
    QAction* N2 = nullptr; // separates the program's own Options items from the original ones
    std::vector<std::pair<QAction*, LocalText>> addedOptions_;
    bool stateTitleShown_ = false; // the title says a state, not a block's peaks
    QString monoToldFor_; // the one-channel source already named to the user
    std::array<QString, 2> addedAction_; // by side: the added action that acts, if any
    bool centred_ = false;
    // Closing runs FormClose once; requests that arrive during its wait are ignored.
    enum class CloseState { Open, Closing, Closed } closeState_ = CloseState::Open;

protected:
    void showEvent(QShowEvent* event) override;
};
