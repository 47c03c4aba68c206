#pragma once

#include <QIcon>

namespace ui {

// The program's icon (the picture of the desktop entry), drawn at the usual
// window and task bar sizes.
QIcon ProgramIcon();

} // namespace ui
