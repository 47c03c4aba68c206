#pragma once

#include "install/InstallLogic.h"

class TUnitsInstallForm;
namespace ui {
class TMainForm;
}

// An engine's links to the program's windows: the wizard, the controller as
// host and the main window, which reloads its tree after devices were added.
// Calls reach the wizard's thread (the main window's without a wizard).
TInstallLinks WizardLinks(TUnitsInstallForm* wizard, IInstallHost* host, ui::TMainForm* mainForm);
