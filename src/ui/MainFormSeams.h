#pragma once

class QTreeWidgetItem;

namespace ui {

// What the main window forwards its events and messages to. Each target is
// set by whoever creates it (the application controller, the measurement
// logger); a handler whose target is not set does nothing. The window never
// owns a target.

// Application controller and measurement logger.
class IMainFormClient {
public:
    virtual ~IMainFormClient() = default;
    // Every close attempt; the window itself always refuses to close.
    virtual void CloseRequest() = 0;
    // "Przeinstaluj".
    virtual void RequestReinstall() = 0;
    // The logger's ActivePage: 1 "Raporty", 2 "Konfiguracja", 3 " Info".
    virtual void SetActivePage(int page) = 0;
    // Fills the status bar for the active page (message 0x8066).
    virtual void ShowStatus() = 0;
};

// Report page controller.
class IReportPageHandler {
public:
    virtual ~IReportPageHandler() = default;
    virtual void RefreshTable() = 0;
    virtual void RefreshChart() = 0;
    virtual void GroupSelected() = 0;
    virtual void ChannelSelected() = 0;
    virtual void RefreshChannelList() = 0;
    virtual void RefreshGroupTree() = 0;
};

// The report page's request modes: 0 reports a group, 1 one channel.
class IReportModeHandler {
public:
    virtual ~IReportModeHandler() = default;
    virtual void SetTableMode(int mode) = 0;
    virtual void SetChartMode(int mode) = 0;
};

// Printing and text export of the shown report.
class IPrintHandler {
public:
    virtual ~IPrintHandler() = default;
    virtual void PrintTable() = 0;
    virtual void PrintChart() = 0;
    virtual void SaveTableToFile() = 0;
};

// Device configuration page controller.
class IDevicePageHandler {
public:
    virtual ~IDevicePageHandler() = default;
    virtual void ToggleAdvancedMode() = 0;
    virtual void AddDevices() = 0;
    virtual void EditProperties() = 0;
    virtual void DeleteDevice() = 0;
    virtual void SelectionChanged() = 0;
    virtual void PortChanged() = 0;
    virtual void SpeedChanged() = 0;
    virtual void DownloadHistory() = 0;
    virtual void RebuildTree() = 0;
    virtual void RefreshInputChoices() = 0;
    // "Szczegóły": the last download's account, device by device.
    virtual void ShowDownloadDetails() {}
    // "Historia pobrań": the download journal.
    virtual void ShowDownloadJournal() {}
};

// Group configuration page controller.
class IGroupPageHandler {
public:
    virtual ~IGroupPageHandler() = default;
    virtual void NewGroup() = 0;
    virtual void DeleteGroup(QTreeWidgetItem* node) = 0;
    virtual void GroupNameEdited(QTreeWidgetItem* node) = 0;
    virtual void RefreshGroupButtons() = 0;
    virtual void AddChannels() = 0;
    virtual void RemoveChannel() = 0;
    virtual void FillChannelList() = 0;
    virtual void SyncGroupTree() = 0;
};

} // namespace ui
