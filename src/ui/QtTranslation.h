#pragma once

class QCoreApplication;

namespace ui {

// Installs Qt's own Polish translation (standard buttons "Tak", "Nie",
// "Anuluj", file and print dialogs) into the application and sets the Polish
// locale as default. Returns false when the translation file is missing; the
// program then runs with Qt's English texts.
bool InstallQtPolishTranslation(QCoreApplication& app);

} // namespace ui
