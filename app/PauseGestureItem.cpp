/*
 * Adds a checkable menu item whose stored state goes to the listening controller at once; each
 * later toggle is saved and passed on too.
 */
#include "PauseGestureItem.h"

#include "Languages.h"
#include "Options.h"
#include "UnitPrincipal.h"

#include <QAction>

namespace {

constexpr LocalText PauseGestureText{
    "Pausar i continuar amb els dos interruptors alhora (2 s)",
    "Pausar y seguir con los dos pulsadores a la vez (2 s)",
    "Pause and resume with both switches held together (2 s)"};

} // namespace

void AddPauseGestureItem(TFormPrincipal& form, Options& options) {
    auto* item = new QAction(&form);
    item->setObjectName(QStringLiteral("MenuPauseGesture"));
    BindOptionFlag(*item, options, QStringLiteral("pauseGesture"));
    ListeningController& listening = form.Listening();
    // BindOptionFlag has already checked the item, before the connection below exists, so a stored
    // "on" would not reach the controller without this call.
    listening.SetPauseGestureEnabled(item->isChecked());
    QObject::connect(item, &QAction::toggled, &listening,
                     &ListeningController::SetPauseGestureEnabled);
    form.AddOptionItem(item, PauseGestureText);
}
