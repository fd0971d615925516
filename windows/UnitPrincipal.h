#pragma once

#include "Languages.h"
#include "SwitchActions.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>
#include <set>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QButtonGroup;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMessageBox;
class QRadioButton;
class SourceStateEvent;
class TAboutBox;
class TFormOsciloscopi;

// Makes a failed open of the sound input show its message box (critical icon, OK
// button, owned by the window the open was for). The main window installs it too.
void InstallOpenErrorBox();

// The main window: one panel per input channel to choose its action, and the menu
// from which listening is started and stopped, the options set and the about box
// opened. Its controls are the only store of the settings while the program runs.
// Every component's objectName is its member name.
class TFormPrincipal : public QMainWindow, public BlockHost {
    Q_OBJECT

public:
    // Runs FormCreate. `input` must outlive the window.
    explicit TFormPrincipal(SyntheticInput& input, QWidget* parent = nullptr);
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
    bool Running = false;
    bool Fired = false;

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

    // The interface language in force (Catalan before any has been applied).
    Language CurrentLanguage() const;
    // Appends an item of the program's own to the Options menu, after the original items
    // and a separator of its own; its text follows the language. For a submenu, pass
    // its menuAction().
    void AddOptionItem(QAction* item, const LocalText& text);

    // What the person should know at a glance besides Running (the tray shows it).
    // Each setter emits StateChanged when the value changes; so does Run/Stop.
    bool Paused() const { return paused_; }
    void SetPaused(bool paused);
    bool InputLost() const { return inputLost_; }     // the sound source has gone away
    void SetInputLost(bool lost);
    bool InputPermitted() const { return inputPermitted_; } // the desktop lets input through
    void SetInputPermitted(bool permitted);
    // Whether both switches held together pause and resume listening; turning it off
    // resumes, since nothing else a switch user can do would.
    void SetPauseGestureEnabled(bool enabled);

signals:
    // After a language has been applied to every text.
    void LanguageChanged();
    void StateChanged();
    // After a switch's action has been performed.
    void SwitchActed();
    // A choice kept in the settings file changed: a channel's button or character, the
    // language, either toggle.
    void ChoiceChanged();

public slots:
    void MenuEjecutarClick();
    void MenuAboutClick();
    void MenuExitClick();
    void MenuEnglishClick();
    void MenuCatalaClick();
    void MenuCastellanoClick();
    void MenuOsciloscopiClick();
    void MenuIntercanviarclicksClick();
    void MenuAlActivarMinimitzarClick();

protected:
    // MM_WIM_DATA goes to MMWimData; running peaks (fast response) act at once;
    // WIM_SOURCE_STATE goes to SourceStateChanged.
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;  // FormClose

private:
    void FormCreate();
    void FormClose();
    void MMWimData();
    // The source lost or back, or found to have one channel: said at once, in the title
    // and the state; a one-channel source also in a box that takes no focus.
    void SourceStateChanged(const SourceStateEvent& state);
    void ShowInputLostTitle();
    void CreateMenu();
    void CreatePanel(QFrame* panel, QLabel* label, const std::array<QRadioButton*, 7>& buttons,
                     QLineEdit* edit);
    void ApplyLanguage(const LanguageTexts& texts, QAction* own);
    // Shows the About entry at the right end of the bar with `text`.
    void RightJustifyAboutItem(const QString& text);
    // False (after saying why) when synthetic input can reach nothing; asks the desktop
    // again when it refused or ended its leave.
    bool CheckInputReach();
    // The backend's notices: the desktop's leave changed, a character cannot be typed.
    void InputReachChanged();
    void TellCannotType(char32_t character);
    void ShowReachNotice(const QString& text);
    void MinimiseProgram();
    void SetChannelControlsEnabled(bool enabled);

    // BlockHost
    ChannelSetting SettingOf(ChannelSide side) const override;
    bool SwapChannels() const override;
    void SetCaption(const std::string& caption) override;
    bool OscilloscopeVisible() const override;
    void RepaintOscilloscope() override;
    PauseGesture* PauseGestureState() override;
    bool ListeningPaused() const override { return paused_; }
    void SetListeningPaused(bool paused) override { SetPaused(paused); }
    bool PointerOverOwnWindow() const override;
    void ActionPerformed() override { emit SwitchActed(); }

    SyntheticInput& input_;
    TFormOsciloscopi* oscilloscope_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    std::function<void()> closeHook_;
    QActionGroup* languageGroup_ = nullptr;
    QButtonGroup* leftGroup_ = nullptr;
    QButtonGroup* rightGroup_ = nullptr;
    const LanguageTexts* language_ = nullptr;
    QMessageBox* reachNotice_ = nullptr;     // the one notice about the desktop's leave
    std::set<char32_t> toldUntypeable_;      // each said once
    QMenu* optionsMenu_ = nullptr;
    QAction* N2 = nullptr; // separates the program's own Options items from the original ones
    std::vector<std::pair<QAction*, LocalText>> addedOptions_;
    bool paused_ = false;
    bool inputLost_ = false;
    bool inputPermitted_ = true;
    bool pauseGestureEnabled_ = false;
    PauseGesture pauseGesture_;
    QString monoToldFor_; // the one-channel source already named to the user
    bool centred_ = false;
    // Closing runs FormClose once; requests that arrive during its wait are ignored.
    enum class CloseState { Open, Closing, Closed } closeState_ = CloseState::Open;

protected:
    void showEvent(QShowEvent* event) override;
};
