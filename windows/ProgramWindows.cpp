#include "ProgramWindows.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

bool PointerOverProgramWindow() {
    // Qt follows the pointer into and out of each of its windows as the display server
    // reports it, with other programs' windows above ours taken into account.
    // Under Xwayland, though, the X server never hears that the pointer went on to a
    // native Wayland window, so a window it last entered stays "under" the pointer: there
    // only the window that also has the focus is taken to be under it.
    static const bool xwayland = QGuiApplication::platformName() == QLatin1String("xcb") &&
                                 !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && !window->isMinimized() && window->underMouse() &&
               (!xwayland || window->isActiveWindow());
    });
}
