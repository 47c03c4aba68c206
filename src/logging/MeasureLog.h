#pragma once

#include "logging/BusThread.h"
#include "pages/ConfigUI.h"
#include "ui/MainFormSeams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDownloadEndRelay;
class TDownloadRecorder;
class IInstallHost;
class TGroupConfigUI;
class TInstallLogic;
class TMainDBParamsV4;
class TRaportUI;
class TReportThr;
class TUnitsInstallForm;
namespace ui {
class TMainForm;
}

// Coordinates normal operation: owns the bus thread, makes the report thread
// and the page controllers and wires them into the main window, opens the
// port and reopens it after a port or speed change, shows the status of the
// active page, and stops the threads when the application closes.
//
// Lives on the user-interface thread. The controller calls RefreshView and
// Step once per tick. It never waits for a worker: stopping is a request,
// and IsStopped tells when it is done.
class TMeasureLog final : public ILoggerControl {
public:
    static constexpr std::uint8_t kStateStart = 0;
    static constexpr std::uint8_t kStateOpenPort = 1;
    static constexpr std::uint8_t kStatePortFailed = 2;
    static constexpr std::uint8_t kStateReconnect = 3;
    static constexpr std::uint8_t kStateRunning = 4;
    static constexpr std::uint8_t kStateStopping = 5;

    // Makes the bus thread (asleep, port closed); nothing else happens until
    // the first Step. `installHost` is handed to the installation engines made
    // for adding devices.
    TMeasureLog(TMainDBParamsV4* config, ui::TMainForm* form, TUnitsInstallForm* wizard,
                IInstallHost* installHost, TBusOptions busOptions = {});
    ~TMeasureLog() override;
    TMeasureLog(const TMeasureLog&) = delete;
    TMeasureLog& operator=(const TMeasureLog&) = delete;

    void RefreshView();
    void Step();
    // The previous StopCode; starts the stop only once the port was opened
    // or tried (StopCode -2).
    std::int32_t RequestStop();
    // The application ends: a stop from whatever state, never opening the
    // port (or showing its error box) first. The previous StopCode.
    std::int32_t RequestEnd();
    // The bus thread has finished (or was never made) and the report thread
    // has ended, so nothing uses the configuration any more.
    bool IsStopped() const;
    // Takes the pages out of the main window, so that no event reaches them
    // after the configuration they work on is gone.
    void Detach();

    // ILoggerControl (device page).
    void RequestReconnect() override;
    void StartInstallation() override;

    // Status bar for the active page (message $8066).
    void ShowStatus();
    void SetActivePage(int page) { ActivePage = static_cast<std::uint8_t>(page); }

    IBusThread* BusThread() const { return m_busThread.get(); }
    TRaportUI* ReportPage() const { return m_reportPage.get(); }
    TConfigUI* DevicePage() const { return m_devicePage.get(); }
    TGroupConfigUI* GroupPage() const { return m_groupPage.get(); }
    TReportThr* ReportThread() const { return m_reportThread.get(); }
    // The download journal's writer; null without a configuration.
    std::shared_ptr<TDownloadRecorder> Journal() const { return m_journal; }
    // `hook` is called on the bus thread with the journal id of each download
    // that ends, once its journal line is ended (-1 without one). May be set
    // from any thread; without a configuration nothing is called.
    void SetDownloadEndedHook(std::function<void(std::int64_t download)> hook);
    TInstallLogic* InstallLogic() const {
        return m_installs.empty() ? nullptr : m_installs.back().get();
    }

    std::uint8_t State = kStateStart;
    std::uint8_t ActivePage = 0;
    std::int32_t StopCode = 0;

    static const char* const kClosingText;

private:
    void makePages();
    void openPort();
    void reopenLostPort();
    void stopping();

    TMainDBParamsV4* m_config;
    ui::TMainForm* m_form;
    TUnitsInstallForm* m_wizard;
    IInstallHost* m_installHost;
    TBusOptions m_busOptions;

    bool m_busy = false;
    bool m_reconnectRequested = false;
    bool m_stopRequested = false;
    bool m_refreshPending = false;
    // While the port is lost: whether its device node was there at the last
    // look.
    bool m_lostNodeSeen = false;

    std::unique_ptr<IBusThread> m_busThread;
    // Writes the bus thread's downloads into the download journal.
    std::shared_ptr<TDownloadRecorder> m_journal;
    // The bus thread's observer: the journal first, then the hook above.
    std::shared_ptr<TDownloadEndRelay> m_downloadObserver;
    std::unique_ptr<TReportThr> m_reportThread;
    std::unique_ptr<TRaportUI> m_reportPage;
    std::unique_ptr<TConfigUI> m_devicePage;
    std::unique_ptr<TGroupConfigUI> m_groupPage;
    // Every engine made for adding devices; an earlier one is kept running
    // until the logger goes.
    std::vector<std::unique_ptr<TInstallLogic>> m_installs;
};
