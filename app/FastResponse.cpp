/*
 * Adds a checkable menu item tied to a stored option and keeps the listening controller in step
 * with it.
 */
#include "FastResponse.h"

#include "Languages.h"
#include "Options.h"
#include "UnitPrincipal.h"

#include <QAction>

namespace {

constexpr LocalText FastResponseText{"Resposta r\u00e0pida", "Respuesta r\u00e1pida",
                                     "Fast response"};

} // namespace

void AddFastResponseItem(TFormPrincipal& form, Options& options) {
    auto* item = new QAction(&form);
    form.AddOptionItem(item, FastResponseText);
    BindOptionFlag(*item, options, QStringLiteral("fastResponse"));
    ListeningController& listening = form.Listening();
    // The signal reports later changes only, so the starting state is handed over here, after the
    // item is bound to its option.
    listening.SetFastResponse(item->isChecked());
    // Takes effect at once, also while listening.
    QObject::connect(item, &QAction::toggled, &listening, &ListeningController::SetFastResponse);
}
