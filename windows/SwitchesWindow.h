#pragma once

#include "ChannelLevels.h"
#include "Languages.h"
#include "SwitchOptions.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QScrollArea;
class QSlider;
class QSpinBox;
class ActionChooser;
class LevelMeter;
class OffOrRangeSpinBox;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// The Options item that opens the Switches window.
inline constexpr LocalText SwitchesItemText{"Interruptors...", "Pulsadores...", "Switches..."};

// What `action` does, as the Switches window names it, in `language` (a character or a
// key combination with its value).
QString DescribeAction(const SwitchAction& action, Language language);
// A panel's choice (PanelAction) as the main window's panels name it: a button's caption,
// a character after the Character caption.
QString DescribePanelChoice(const SwitchAction& action, Language language);

// Fits the switches to the person: for each input channel a live level meter with its
// threshold, the last press's peak held on it, that peak and the level at rest in words,
// and a light; the press timing, each side's added and long actions, the glide speed, and
// what a press would do now. It only shows and sets: every change the person makes goes
// out as the options file's key and raw value, for the caller to write and apply at once.
// A tool window, not modal, placed beside its parent the first time it shows; every
// control is reachable by Tab and named for screen readers with its caption. Child widgets
// carry the options file's key as their object name (the slider of a threshold adds
// "Slider", its words "Levels", the edits of an action chooser "Character" and "Keys").
class SwitchesWindow : public QWidget {
    Q_OBJECT

public:
    explicit SwitchesWindow(QWidget* parent = nullptr);

    // All texts follow `language`; emits nothing.
    void SetLanguage(Language language);
    // Fills every control from `options`; emits nothing.
    void ShowOptions(const SwitchOptions& options);
    // Each block's peaks of the physical input channels, 0..128: the meters, each last
    // press's peak and the quiet level under them, and on the test line a sound that
    // stayed under its input's threshold.
    void ShowPeaks(std::int32_t left, std::int32_t right);
    // The lights: whether each input channel counts as pressed now.
    void ShowPressed(bool leftInput, bool rightInput);
    // What a press would do now, in the current language; empty for nothing.
    void ShowTestResult(const QString& text);
    // A press the latch decided: `text` says what it did or would do; the line numbers the
    // presses since StartTest.
    void ShowPress(const QString& text);
    // A new round of tuning, as the window opens: the test line, its count, the held
    // peaks and what the meters heard are forgotten.
    void StartTest();
    // The whole contents, or as much as the screen holds: the rest scrolls.
    QSize sizeHint() const override;

signals:
    // A value the person changed: the options file's key and its new raw value.
    void OptionChanged(const QString& key, const QString& value);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct InputControls {
        QGroupBox* group = nullptr;
        LevelMeter* meter = nullptr;
        QLabel* thresholdLabel = nullptr;
        QSlider* slider = nullptr;
        QSpinBox* spin = nullptr;
        QLabel* light = nullptr;
        QLabel* levels = nullptr; // the last press's peak and the quiet level, in words
        bool pressed = false;
        ChannelLevels heard;
    };
    struct SideControls {
        QGroupBox* group = nullptr;
        QLabel* extraLabel = nullptr;
        ActionChooser* extra = nullptr;
        QLabel* longLabel = nullptr;
        ActionChooser* longAction = nullptr;
    };

    struct ScanControls {
        QGroupBox* group = nullptr;
        QLabel* modeLabel = nullptr;
        QComboBox* mode = nullptr;
        QLabel* note = nullptr; // step mode on a one-channel input
        QLabel* moveSideLabel = nullptr;
        QComboBox* moveSide = nullptr;
        QLabel* moveRepeatLabel = nullptr;
        OffOrRangeSpinBox* moveRepeat = nullptr;
        QLabel* intervalLabel = nullptr;
        QSpinBox* interval = nullptr;
        QLabel* loopsLabel = nullptr;
        QSpinBox* loops = nullptr;
        QLabel* scaleLabel = nullptr;
        QDoubleSpinBox* scale = nullptr;
        QCheckBox* speak = nullptr;
        QCheckBox* sounds = nullptr;
    };

    void CreateScanControls(QBoxLayout* layout);
    void ShowScanNote();
    void Change(const char* key, const QString& value);
    void Retranslate();
    void ShowLight(std::size_t channel);
    void ShowLevels(std::size_t channel);

    Language language_ = Language::Catalan;
    bool filling_ = false; // set while the program, not the person, sets the controls
    std::array<InputControls, 2> inputs_;
    std::array<SideControls, 2> sides_;
    QGroupBox* timingGroup_ = nullptr;
    QLabel* acceptLabel_ = nullptr;
    QSpinBox* accept_ = nullptr;
    QLabel* ignoreRepeatsLabel_ = nullptr;
    QSpinBox* ignoreRepeats_ = nullptr;
    QLabel* longPressLabel_ = nullptr;
    OffOrRangeSpinBox* longPress_ = nullptr;
    QLabel* longPressNote_ = nullptr;
    QLabel* glideLabel_ = nullptr;
    QSpinBox* glideSpeed_ = nullptr;
    ScanControls scan_;
    QLabel* testLabel_ = nullptr;
    QLabel* testResult_ = nullptr;
    int presses_ = 0; // since StartTest
    bool placed_ = false;
    QScrollArea* scroll_ = nullptr;
};
