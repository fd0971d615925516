/*
 * Adds two checkable items and a tray icon for running the program without help, and turns the
 * system's language list into a click on one of the form's language items. The pause-gesture item
 * is tied to a stored option and drives the form's listening controller. The start-with-session
 * item stores nothing here: it reads the autostart state again after each click and each time the
 * Options menu opens.
 */
#include "HandsFree.h"

#include "Autostart.h"
#include "Options.h"
#include "SessionInstance.h"
#include "TrayIcon.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QSignalBlocker>

#include <memory>

namespace {

constexpr LocalText PauseGestureText{
    "Pausar i continuar amb els dos interruptors alhora (2 s)",
    "Pausar y seguir con los dos pulsadores a la vez (2 s)",
    "Pause and resume with both switches held together (2 s)"};
constexpr LocalText StartWithSessionText{"Començar amb la sessió", "Iniciar con la sesión",
                                         "Start with the session"};

void AddPauseGestureItem(TFormPrincipal& form, Options& options) {
    auto* item = new QAction(&form);
    item->setObjectName(QStringLiteral("MenuPauseGesture"));
    BindOptionFlag(*item, options, QStringLiteral("pauseGesture"));
    ListeningController& listening = form.Listening();
    // toggled reports later changes only, so the state the item already has is passed on by hand.
    listening.SetPauseGestureEnabled(item->isChecked());
    QObject::connect(item, &QAction::toggled, &listening,
                     &ListeningController::SetPauseGestureEnabled);
    form.AddOptionItem(item, PauseGestureText);
}

void AddStartWithSessionItem(TFormPrincipal& form) {
    auto* item = new QAction(&form);
    item->setObjectName(QStringLiteral("MenuStartWithSession"));
    item->setCheckable(true);
    // The check mark says whether the desktop will start the program, whoever wrote or
    // changed the entry; why not is logged once.
    const auto showEntry = [item, told = std::make_shared<QString>()] {
        const QSignalBlocker quiet(item);
        const AutostartState state = ReadAutostartState();
        item->setChecked(state.on);
        // The lambda's copies share `told`, so a repeated reason is logged once. An empty reason
        // clears it, and the same reason coming back later is logged again.
        if (state.reason != *told && !state.reason.isEmpty())
            qCInfo(lcSession).noquote() << "not starting with the session:" << state.reason;
        *told = state.reason;
    };
    showEntry();
    // triggered comes from the person's click and not from setChecked, so refreshing the mark
    // never writes or removes the entry.
    QObject::connect(item, &QAction::triggered, item, [showEntry](bool on) {
        if (on)
            EnableAutostart(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        else
            DisableAutostart();
        // Read back what really happened: if enabling did not take effect, the mark goes off
        // again.
        showEntry();
    });
    if (QMenu* menu = form.MenuOptions->menu())
        QObject::connect(menu, &QMenu::aboutToShow, item, showEntry);
    form.AddOptionItem(item, StartWithSessionText);
}

} // namespace

void AddHandsFree(TFormPrincipal& form, Options& options) {
    AddStartWithSessionItem(form);
    AddPauseGestureItem(form, options);
    new TTrayIcon(form); // owned by the main window
}

Language LanguageOfLocale(const QStringList& uiLanguages) {
    for (const QString& tag : uiLanguages) {
        // Only the primary subtag counts: "ca-ES" gives "ca" and "es_MX" gives "es". A list of
        // "fr-FR", "en-GB", "es" passes over French and returns English.
        const QString language = tag.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (language == u"ca")
            return Language::Catalan;
        if (language == u"es")
            return Language::Castilian;
        if (language == u"en")
            return Language::English;
    }
    return Language::Catalan;
}

void ApplySystemLanguage(TFormPrincipal& form) {
    switch (LanguageOfLocale(QLocale::system().uiLanguages())) {
    case Language::Catalan:
        form.MenuCatalaClick();
        break;
    case Language::Castilian:
        form.MenuCastellanoClick();
        break;
    case Language::English:
        form.MenuEnglishClick();
        break;
    }
}
