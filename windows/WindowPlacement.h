#pragma once

#include <QMenuBar>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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

// Where a window whose frame is `frame` big goes beside `anchor` (another window's frame)
// within `available`: right of it, else left of it. Where neither side has room it keeps
// clear of the anchor's top down to `keepClearBottom` (the title and menu bar), as far as
// the screen lets it.
inline QPoint BesidePosition(const QRect& anchor, int keepClearBottom, const QSize& frame,
                             const QRect& available) {
    constexpr int gap = 8;
    const int top = std::clamp(anchor.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - frame.height()));
    if (anchor.right() + gap + frame.width() <= available.right() + 1)
        return {anchor.right() + 1 + gap, top};
    if (anchor.left() - gap - frame.width() >= available.left())
        return {anchor.left() - gap - frame.width(), top};
    // Over the anchor, then: on the side with more room, below its menu bar.
    const bool right = available.right() - anchor.right() >= anchor.left() - available.left();
    const int x = right ? available.right() + 1 - frame.width() : available.left();
    const int below = keepClearBottom + 1 + gap;
    return {std::max(x, available.left()),
            std::max(available.top(), std::min(below, available.bottom() + 1 - frame.height()))};
}

// Moves `window`, about to be shown for the first time, beside `anchor` on the anchor's
// screen, clear of its menu bar. The window's frame is taken to be as thick as the
// anchor's: one desktop decorates both.
inline void PlaceBeside(QWidget& window, const QWidget& anchor) {
    const QScreen* screen = anchor.screen();
    if (!screen)
        return;
    const QRect anchorFrame = anchor.frameGeometry();
    const QSize frame = window.size() + (anchorFrame.size() - anchor.size());
    int keepClearBottom = anchor.geometry().top();
    for (const QMenuBar* bar : anchor.findChildren<QMenuBar*>())
        if (bar->isVisible())
            keepClearBottom =
                std::max(keepClearBottom, bar->mapToGlobal(QPoint(0, bar->height() - 1)).y());
    window.move(BesidePosition(anchorFrame, keepClearBottom, frame, screen->availableGeometry()));
}
