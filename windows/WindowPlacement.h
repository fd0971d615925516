#pragma once

#include <QPoint>
#include <QScreen>
#include <QWidget>

// Call from a window's showEvent: the first show centres it on its screen's free area;
// later shows leave it where the user put it. `placed` is the window's own record of it.
inline void CentreOnFirstShow(QWidget& window, bool& placed) {
    if (placed)
        return;
    placed = true;
    if (const QScreen* where = window.screen())
        window.move(where->availableGeometry().center() -
                    QPoint(window.width() / 2, window.height() / 2));
}
