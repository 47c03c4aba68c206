#pragma once

#include "ui/MainForm.h"
#include "ui/MainFormSeams.h"

#include <QThread>
#include <QTreeWidgetItem>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Implements every seam of the main window and records each call in order,
// with the thread it ran on.
class RecordingClient final : public ui::IMainFormClient,
                              public ui::IReportPageHandler,
                              public ui::IReportModeHandler,
                              public ui::IPrintHandler,
                              public ui::IDevicePageHandler,
                              public ui::IGroupPageHandler {
public:
    // Returns a copy made under the lock, so a test can walk it while further calls arrive.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Holds just the thread of the latest call, not one per entry. It is null until the first
    // call, and clear() does not reset it.
    std::atomic<QThread*> lastThread{nullptr};

    void CloseRequest() override { record("CloseRequest"); }
    void RequestReinstall() override { record("RequestReinstall"); }
    // The argument follows the name after one space, so SetActivePage(2) is recorded as
    // "SetActivePage 2".
    void SetActivePage(int page) override { record("SetActivePage " + std::to_string(page)); }
    void ShowStatus() override { record("ShowStatus"); }

    void RefreshTable() override { record("RefreshTable"); }
    void RefreshChart() override { record("RefreshChart"); }
    void GroupSelected() override { record("GroupSelected"); }
    void ChannelSelected() override { record("ChannelSelected"); }
    void RefreshChannelList() override { record("RefreshChannelList"); }
    void RefreshGroupTree() override { record("RefreshGroupTree"); }

    void SetTableMode(int mode) override { record("SetTableMode " + std::to_string(mode)); }
    void SetChartMode(int mode) override { record("SetChartMode " + std::to_string(mode)); }

    void PrintTable() override { record("PrintTable"); }
    void PrintChart() override { record("PrintChart"); }
    void SaveTableToFile() override { record("SaveTableToFile"); }

    void ToggleAdvancedMode() override { record("ToggleAdvancedMode"); }
    void AddDevices() override { record("AddDevices"); }
    void EditProperties() override { record("EditProperties"); }
    void DeleteDevice() override { record("DeleteDevice"); }
    void SelectionChanged() override { record("SelectionChanged"); }
    void PortChanged() override { record("PortChanged"); }
    void SpeedChanged() override { record("SpeedChanged"); }
    void DownloadHistory() override { record("DownloadHistory"); }
    void RebuildTree() override { record("RebuildTree"); }
    void RefreshInputChoices() override { record("RefreshInputChoices"); }

    void NewGroup() override { record("NewGroup"); }
    // The column 0 text is copied into the entry, which stays readable after the node is deleted.
    // A null node gives "DeleteGroup -".
    void DeleteGroup(QTreeWidgetItem* node) override {
        record("DeleteGroup " + (node ? node->text(0).toStdString() : std::string("-")));
    }
    void GroupNameEdited(QTreeWidgetItem* node) override {
        record("GroupNameEdited " + (node ? node->text(0).toStdString() : std::string("-")));
    }
    void RefreshGroupButtons() override { record("RefreshGroupButtons"); }
    void AddChannels() override { record("AddChannels"); }
    void RemoveChannel() override { record("RemoveChannel"); }
    void FillChannelList() override { record("FillChannelList"); }
    void SyncGroupTree() override { record("SyncGroupTree"); }

private:
    void record(std::string call) {
        lastThread = QThread::currentThread();
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Puts `client` behind every seam of `form`.
inline void ConnectEverySeam(ui::TMainForm& form, RecordingClient& client) {
    // The same object goes in six times, once per interface it implements, so calls through
    // different seams land in one list and their relative order can be checked.
    form.SetClient(&client);
    form.SetReportPage(&client);
    form.SetReportModes(&client);
    form.SetPrinting(&client);
    form.SetDevicePage(&client);
    form.SetGroupPage(&client);
}
