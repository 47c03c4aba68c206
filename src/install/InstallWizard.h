#pragma once

// The engine lives below the wizard, without Qt.
#include "installengine/InstallWizard.h"
