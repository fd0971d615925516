#pragma once

#include "SwitchActions.h"

#include <QMainWindow>
#include <QString>

#include <functional>

class QAction;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QRadioButton;
class TAboutBox;
class TFormOsciloscopi;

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
    bool event(QEvent* event) override;            // MM_WIM_DATA goes to MMWimData
    void closeEvent(QCloseEvent* event) override;  // FormClose

private:
    void FormCreate();
    void FormClose();
    void MMWimData();

    // BlockHost
    ChannelSetting SettingOf(ChannelSide side) const override;
    bool SwapChannels() const override;
    void SetCaption(const std::string& caption) override;
    bool OscilloscopeVisible() const override;
    void RepaintOscilloscope() override;

    SyntheticInput& input_;
    TFormOsciloscopi* oscilloscope_ = nullptr;
    TAboutBox* aboutBox_ = nullptr;
    std::function<void()> closeHook_;
};
