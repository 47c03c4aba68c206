// Placeholder of the device page controller: "Pobierz dane" already starts a
// download; the rest of the page follows.
#include "pages/ConfigUI.h"

#include "comm/MBOpThr.h"

TConfigUI::TConfigUI(TMainDBParamsV4* config, TMBOpThr* busThread, ui::TMainForm* form,
                     ILoggerControl* logger)
    : m_config(config), m_busThread(busThread), m_form(form), m_logger(logger) {}
TConfigUI::~TConfigUI() = default;
void TConfigUI::RefreshButtons() {}
void TConfigUI::ShowDownloadStatus() {}
void TConfigUI::ToggleAdvancedMode() {}
void TConfigUI::AddDevices() {
    if (m_logger)
        m_logger->StartInstallation();
}
void TConfigUI::EditProperties() {}
void TConfigUI::DeleteDevice() {}
void TConfigUI::SelectionChanged() {}
void TConfigUI::PortChanged() {}
void TConfigUI::SpeedChanged() {}
void TConfigUI::DownloadHistory() {
    if (m_busThread)
        m_busThread->StartHistory();
}
void TConfigUI::RebuildTree() {}
void TConfigUI::RefreshInputChoices() {}
