#pragma once

#include "ui/MainFormSeams.h"

class TMainDBParamsV4;
class TMBOpThr;
namespace ui {
class TMainForm;
}

// What the device page asks of the measurement logger.
class ILoggerControl {
public:
    virtual ~ILoggerControl() = default;
    // The port or speed setting changed and was stored: reopen the port.
    virtual void RequestReconnect() = 0;
    // "Dodaj": run the installation for adding devices.
    virtual void StartInstallation() = 0;
};

// Controller of the "Urządzenia" page: the device tree, advanced mode, port
// and speed, "Pobierz dane" and the download's status display.
class TConfigUI : public ui::IDevicePageHandler {
public:
    TConfigUI(TMainDBParamsV4* config, TMBOpThr* busThread, ui::TMainForm* form,
              ILoggerControl* logger);
    ~TConfigUI() override;

    void RefreshButtons();
    // Fills the status bar while the "Konfiguracja" page is active.
    void ShowDownloadStatus();

    void ToggleAdvancedMode() override;
    void AddDevices() override;
    void EditProperties() override;
    void DeleteDevice() override;
    void SelectionChanged() override;
    void PortChanged() override;
    void SpeedChanged() override;
    void DownloadHistory() override;
    void RebuildTree() override;
    void RefreshInputChoices() override;

private:
    TMainDBParamsV4* m_config;
    TMBOpThr* m_busThread;
    ui::TMainForm* m_form;
    ILoggerControl* m_logger;
};
