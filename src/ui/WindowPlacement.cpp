/*
 * Caps each coordinate on its own: on an 800 × 600 screen, (790, 20) becomes (750, 20).
 */
#include "ui/WindowPlacement.h"

namespace ui {

QPoint KeepOnScreen(QPoint topLeft, QSize screen) {
    constexpr int kMargin = 50;
    QPoint p = topLeft;
    if (p.x() > screen.width() - kMargin)
        p.setX(screen.width() - kMargin);
    if (p.y() > screen.height() - kMargin)
        p.setY(screen.height() - kMargin);
    return p;
}

} // namespace ui
