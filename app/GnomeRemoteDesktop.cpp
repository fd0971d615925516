/*
 * Adds, in Wayland sessions only, a menu item tied to the option that selects GNOME's own remote
 * desktop.
 */
#include "GnomeRemoteDesktop.h"

#include "Backends.h"
#include "Options.h"
#include "UnitPrincipal.h"

#include <QAction>

namespace {

constexpr LocalText GnomeRemoteDesktopText{
    "Usar l'escriptori remot propi de GNOME (en tornar a obrir)",
    "Usar el escritorio remoto propio de GNOME (al volver a abrir)",
    "Use GNOME's own remote desktop (from the next start)"};

} // namespace

void AddGnomeRemoteDesktopItem(TFormPrincipal& form, Options& options) {
    if (!IsWaylandSession())
        return;
    auto* item = new QAction(&form);
    item->setObjectName(QStringLiteral("MenuGnomeRemoteDesktop"));
    // CreateSessionInput reads this same key while building the input, so a toggle does not alter
    // one already built.
    BindOptionFlag(*item, options, QString::fromLatin1(GnomeRemoteDesktopKey));
    form.AddOptionItem(item, GnomeRemoteDesktopText);
}
