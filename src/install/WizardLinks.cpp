/*
 * Fills the link set that an engine takes over at construction.
 */
#include "install/WizardLinks.h"

#include "install/UiHandover.h"
#include "install/UnitsInstallForm.h"
#include "ui/MainForm.h"

#include <memory>

TInstallLinks WizardLinks(TUnitsInstallForm* wizard, IInstallHost* host, ui::TMainForm* mainForm) {
    TInstallLinks links;
    links.Wizard = wizard;
    // Never null, even without windows, so the engine won't fall back to direct calls.
    links.Ui = std::make_shared<TUiHandover>(wizard ? static_cast<QObject*>(wizard)
                                                    : static_cast<QObject*>(mainForm));
    links.Host = host;
    // Left empty without a main window; the engine checks before calling.
    if (mainForm)
        links.DevicesChanged = [mainForm] { mainForm->SendMessage(ui::kMsgDevicesChanged); };
    return links;
}
