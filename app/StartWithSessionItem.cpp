/*
 * Adds a checkable menu item whose mark follows the autostart state as read back, not the click
 * alone. A click enables or disables the entry, then the state is read again. The same reading
 * runs whenever the Options menu is about to open, so changes made elsewhere show up.
 */
#include "StartWithSessionItem.h"

#include "Autostart.h"
#include "Languages.h"
#include "SessionInstance.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSignalBlocker>

#include <memory>

namespace {

constexpr LocalText StartWithSessionText{"Començar amb la sessió", "Iniciar con la sesión",
                                         "Start with the session"};

} // namespace

void AddStartWithSessionItem(TFormPrincipal& form) {
    auto* item = new QAction(&form);
    item->setObjectName(QStringLiteral("MenuStartWithSession"));
    item->setCheckable(true);
    // Why the desktop will not start the program is logged once.
    const auto showEntry = [item, told = std::make_shared<QString>()] {
        const QSignalBlocker quiet(item);
        const AutostartState state = ReadAutostartState();
        item->setChecked(state.on);
        // Both connections hold copies of this lambda; the shared string gives them one memory of
        // the last reason, so an unchanged one stays quiet.
        if (state.reason != *told && !state.reason.isEmpty())
            qCInfo(lcSession).noquote() << "not starting with the session:" << state.reason;
        *told = state.reason;
    };
    showEntry();
    QObject::connect(item, &QAction::triggered, item, [showEntry](bool on) {
        if (on)
            EnableAutostart(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        else
            DisableAutostart();
        // The click has already flipped the mark; this puts it back if the entry did not follow.
        showEntry();
    });
    if (QMenu* menu = form.MenuOptions->menu())
        QObject::connect(menu, &QMenu::aboutToShow, item, showEntry);
    form.AddOptionItem(item, StartWithSessionText);
}
