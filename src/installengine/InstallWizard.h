#pragma once

#include <string>

class TInstallLogic;
class TUnitListV4;
class TUnitV4;

// What the installation engine needs of its wizard window. Every operation
// runs on the user-interface thread: the engine hands each call over and
// waits until it has run.
class IInstallWizard {
public:
    virtual ~IInstallWizard() = default;

    // Shows the start page (first installation) or the scan page, and the window.
    virtual void Start(TInstallLogic* engine, bool firstInstall) = 0;
    // The engine is going away: its buttons must no longer reach it.
    virtual void Release(const TInstallLogic* engine) = 0;
    virtual void ResetScanPage() = 0;
    virtual void SetDetectedCount(int count) = 0;
    virtual void AddDeviceRow(const TUnitV4& device) = 0;
    virtual void FillNameGrid(const TUnitListV4& units) = 0;
    // The wizard notification: the page follows the engine's state.
    virtual void Notify() = 0;
    virtual void HideWizard() = 0;
    // The devices could not be stored: a message box with `reason` (Polish).
    virtual void ShowSaveError(const std::string& reason) = 0;
    // The port and speed pickers: port number (-1 none) and speed in bit/s.
    virtual int SelectedPort() const = 0;
    virtual int SelectedSpeed() const = 0;
};
