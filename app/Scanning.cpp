#include "Scanning.h"

#include "Options.h"
#include "ScanFeedback.h"
#include "ScanPanel.h"
#include "ScanTexts.h"
#include "UnitPrincipal.h"

#include <memory>
#include <utility>

void AddScanning(TFormPrincipal& form, Options& options) {
    ListeningController& listening = form.Listening();
    // A window of its own, not the main window's: a window manager minimises or hides a
    // window with the one it belongs to, and the main window is minimised on Run.
    auto* panel = new ScanPanel;
    QObject::connect(&form, &QObject::destroyed, panel, [panel] { delete panel; });
    auto* feedback = new ScanFeedback(&form);
    const QString key = QString::fromLatin1(ScanPanelPlacementKey);

    const auto followLanguage = [&form, &listening, panel, feedback] {
        const Language language = form.CurrentLanguage();
        panel->SetLanguage(language);
        feedback->SetLanguage(language);
        listening.SetScanAlphabet(ScanAlphabetOf(language));
    };
    followLanguage();
    QObject::connect(&form, &TFormPrincipal::LanguageChanged, panel, followLanguage);

    const auto followSettings = [&listening, feedback] {
        feedback->SetSpeech(listening.Options().scan.speak);
        feedback->SetSounds(listening.Options().scan.sounds);
    };
    followSettings();
    QObject::connect(&listening, &ListeningController::ScanSettingsChanged, panel,
                     [&listening, panel, followSettings] {
                         followSettings();
                         // The letters or the scale changed: the same window, new cells.
                         if (panel->isVisible())
                             panel->ShowLayout(listening.Scan(),
                                               listening.Options().scan.panelScale);
                     });

    const auto savePlacement = [&options, panel, key] {
        const QString placement = panel->Placement();
        if (options.Text(key) != placement)
            options.SetText(key, placement);
    };
    QObject::connect(panel, &ScanPanel::PlacementChanged, panel, savePlacement);
    auto placed = std::make_shared<bool>(false);
    QObject::connect(&listening, &ListeningController::ScanningChanged, panel,
                     [&listening, &options, panel, key, placed, savePlacement](bool on) {
                         if (!on) {
                             // Also when the program's end has closed it already.
                             if (*placed)
                                 savePlacement();
                             panel->hide();
                             return;
                         }
                         panel->ShowLayout(listening.Scan(), listening.Options().scan.panelScale);
                         // Where the person left it last time; later shows keep their place.
                         if (!std::exchange(*placed, true)) {
                             panel->PlaceByDefault();
                             panel->Place(options.Text(key));
                         }
                         // Shown once as scanning begins, never raised or activated.
                         panel->show();
                     });
    QObject::connect(&listening, &ListeningController::ScanChanged, panel,
                     [&listening, panel, feedback](const ScanStep& step) {
                         panel->ShowHighlight(listening.Scan());
                         feedback->Follow(listening.Scan(), step);
                     });
}
