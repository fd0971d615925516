/*
 * Ties the Switches window, the listening controller and the stored options together. A change
 * made in the window is stored first, then all switch options are read again and handed to
 * listening, so start-up and later edits go through the same parsing. The other way, peaks and
 * judged presses reach the window while it is visible. Opening the window turns metering on, and
 * its hide event turns it off.
 */
#include "SwitchesItem.h"

#include "Options.h"
#include "Settings.h"
#include "SwitchesWindow.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QEvent>
#include <QPointer>

namespace {

constexpr LocalText LeftSwitch{"Interruptor del CANAL SUPERIOR", "Pulsador del CANAL SUPERIOR",
                               "TOP CHANNEL switch"};
constexpr LocalText RightSwitch{"Interruptor del CANAL INFERIOR", "Pulsador del CANAL INFERIOR",
                                "DOWN CHANNEL switch"};
constexpr LocalText LongPressText{"pulsació llarga", "pulsación larga", "long press"};
constexpr LocalText NotPerformed{"(prova: no s'envia)", "(prueba: no se envía)",
                                 "(test: not sent)"};
constexpr LocalText ScanningPanelText{"el panell d'escombrat", "el panel de barrido",
                                      "the scanning panel"};
constexpr LocalText AddedActionNote{"Acció afegida (Opcions \u25b8 Interruptors): %1",
                                    "Acción añadida (Opciones \u25b8 Pulsadores): %1",
                                    "Added action (Options \u25b8 Switches): %1"};

// Complaints are collected on every read but logged only when asked. Start-up asks; the read after
// each edit does not, since it would repeat complaints about values nobody has touched.
SwitchOptions Read(const Options& options, bool logComplaints) {
    std::vector<std::string> complaints;
    SwitchOptions read = ReadSwitchOptions(
        [&options](const char* key) { return options.Text(QString::fromLatin1(key)); },
        &complaints);
    if (logComplaints) {
        for (const std::string& complaint : complaints)
            qCWarning(lcSettings).noquote() << "options file:" << QString::fromStdString(complaint);
    }
    return read;
}

// The panels say which side an added action overrides.
void ShowAddedActions(TFormPrincipal& form, const SwitchOptions& switches) {
    for (const ChannelSide side : {ChannelSide::Left, ChannelSide::Right}) {
        // Index 0 is the left side and 1 the right, the order that extraAction is read in here.
        const auto& added = switches.extraAction[side == ChannelSide::Left ? 0 : 1];
        // A side without an added action gets an empty text, which replaces a note from before.
        // The note is built in the current language, so this has to run again after a language
        // change as well as after an option change.
        form.ShowAddedAction(side, added ? AddedActionNote.In(form.CurrentLanguage())
                                               .arg(DescribeAction(*added, form.CurrentLanguage()))
                                         : QString());
    }
}

// The Switches window's own hiding turns the meters' input off. The controller may be gone
// first: the main window's children go in order, and the window still hides as it goes.
class HideWatcher final : public QObject {
public:
    // The window is the parent, so the watcher lives exactly as long as what it watches and needs
    // no other owner.
    HideWatcher(QWidget& window, ListeningController& listening)
        : QObject(&window), listening_(&listening) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && listening_)
            listening_->SetMetering(false);
        // False lets the event go on to the window, which must still handle its own hiding.
        return false;
    }

private:
    // Turns null when the controller is destroyed, which is what the test in eventFilter relies
    // on.
    QPointer<ListeningController> listening_;
};

} // namespace

void AddSwitchesItem(TFormPrincipal& form, Options& options) {
    ListeningController& listening = form.Listening();
    // Listening has its options before the window exists; from here on the notes and the window
    // take them from listening.Options(), so they show what is in force.
    listening.SetSwitchOptions(Read(options, true));
    ShowAddedActions(form, listening.Options());

    auto* window = new SwitchesWindow(&form);
    window->setObjectName(QStringLiteral("SwitchesWindow"));
    new HideWatcher(*window, listening);
    auto* item = new QAction(&form);
    item->setObjectName(QStringLiteral("MenuSwitches"));
    form.AddOptionItem(item, SwitchesItemText);

    QObject::connect(item, &QAction::triggered, window, [&form, &listening, window] {
        // Language and options are set before the window shows, so it opens with current values.
        // Metering starts last, once the window is visible and the peaks handler below lets peaks
        // through.
        window->SetLanguage(form.CurrentLanguage());
        window->ShowOptions(listening.Options());
        window->StartTest();
        window->show();
        window->raise();
        window->activateWindow();
        listening.SetMetering(true);
    });
    QObject::connect(&form, &TFormPrincipal::LanguageChanged, window, [&form, &listening, window] {
        window->SetLanguage(form.CurrentLanguage());
        ShowAddedActions(form, listening.Options());
    });
    QObject::connect(window, &SwitchesWindow::OptionChanged, &form,
                     [&form, &options, &listening](const QString& key, const QString& value) {
                         // The store comes first because Read takes its values from `options`; the
                         // other way round, listening would get the previous value.
                         options.SetText(key, value);
                         listening.SetSwitchOptions(Read(options, false));
                         ShowAddedActions(form, listening.Options());
                     });
    // Closed, the window follows nothing: it starts afresh when it opens.
    QObject::connect(&listening, &ListeningController::Peaks, window,
                     [window](std::int32_t left, std::int32_t right) {
                         if (window->isVisible())
                             window->ShowPeaks(left, right);
                     });
    QObject::connect(&listening, &ListeningController::PressedChanged, window,
                     &SwitchesWindow::ShowPressed);
    QObject::connect(
        &listening, &ListeningController::PressJudged, window,
        [&form, window](const JudgedPress& press) {
            if (!window->isVisible())
                return;
            const Language language = form.CurrentLanguage();
            // Built from left to right. In English, a long press on the left side that was not
            // performed reads "TOP CHANNEL switch (long press): ", then the action, then " (test:
            // not sent)".
            QString text =
                (press.side == ChannelSide::Left ? LeftSwitch : RightSwitch).In(language);
            if (press.longPress)
                text += QStringLiteral(" (") + LongPressText.In(language) + QLatin1Char(')');
            text += QStringLiteral(": ");
            // A press that moved or chose on the panel has nothing of its own to send.
            if (press.scanning && press.action.kind == ActionKind::None) {
                window->ShowPress(text + ScanningPanelText.In(language));
                return;
            }
            // A scanning press that carries an action of its own also ends up here; panelChoice
            // decides which wording describes it.
            text += press.panelChoice ? DescribePanelChoice(press.action, language)
                                      : DescribeAction(press.action, language);
            if (!press.performed)
                text += QLatin1Char(' ') + NotPerformed.In(language);
            window->ShowPress(text);
        });
}
