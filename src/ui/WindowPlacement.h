#pragma once

#include <QPoint>
#include <QSize>

namespace ui {

// Keeps a window reachable on a small screen: a left edge further right than
// the screen width minus 50 moves to the screen width minus 50, and the same
// for the top edge with the height. Only these two edges are tested.
QPoint KeepOnScreen(QPoint topLeft, QSize screen);

} // namespace ui
