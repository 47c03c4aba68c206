#pragma once

#include "platform/DateTime.h"
#include "ui/MainFormSeams.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QTimer;
class TDBreadMan;
class TGroup;
class TInUnitV4;
class TMainDBParamsV4;
struct TReportJob;
namespace ui {
class TMainForm;
}

// The report generator: a worker thread that builds the table and the chart
// of the "Raporty" page from the monthly archives.
//
// Threads: the request fields and the Shown* fields belong to the
// user-interface thread. When a request is served the worker copies, on that
// thread, everything it needs of the model (channels' names, units, ranges,
// identifiers and error texts) into a job, so the user may change groups and
// channels while a report is built. Rows and points are built as plain data
// and handed to the grid and the chart on the user-interface thread in one go,
// between the "starts" and "ready" messages, which are synchronous sends.
class TReportThr final : public ui::IReportModeHandler {
public:
    struct Timing {
        // Interval of the progress timer; each tick refreshes the status bar.
        std::chrono::milliseconds ProgressInterval{500};
    };

    // ReportState values.
    static constexpr std::int32_t kNone = 0;
    static constexpr std::int32_t kChartInit = 1;
    static constexpr std::int32_t kChartReading = 2;
    static constexpr std::int32_t kChartDisplaying = 3;
    static constexpr std::int32_t kChartCancelled = 4;
    static constexpr std::int32_t kChartFinished = 5;
    static constexpr std::int32_t kTableInit = 0x1001;
    static constexpr std::int32_t kTableReading = 0x1002;
    static constexpr std::int32_t kTableDisplaying = 0x1003;
    static constexpr std::int32_t kTableCancelled = 0x1004;
    static constexpr std::int32_t kTableFinished = 0x1005;

    // Starts the thread at once; it sleeps until a request arrives. Create on
    // the user-interface thread (the progress timer lives there).
    TReportThr(TMainDBParamsV4* config, ui::TMainForm* form);
    TReportThr(TMainDBParamsV4* config, ui::TMainForm* form, Timing timing);
    // Terminates and joins the thread.
    ~TReportThr() override;
    TReportThr(const TReportThr&) = delete;
    TReportThr& operator=(const TReportThr&) = delete;

    void RequestTable();
    void RequestChart();
    // Cancels a generation in progress and ends the thread body; does not wait.
    void Terminate();
    // Waits until the thread body has ended; on the user-interface thread the
    // window's messages are handled meanwhile. True when it ended in time.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Waits until no request is pending and no report is being built (or the
    // thread has ended), handling the window's messages as WaitFor does.
    bool WaitForIdle(std::chrono::milliseconds timeout);

    // Report modes (the "Grupy"/"Kanały" switch): 0 a group, 1 one channel.
    void SetTableMode(int mode) override { TableMode = mode; }
    void SetChartMode(int mode) override { ChartMode = mode; }

    // Request fields, written on the user-interface thread.
    TDateTime TableFrom = 0.0;
    TDateTime TableTo = 0.0;
    TDateTime ChartFrom = 0.0;
    TDateTime ChartTo = 0.0;
    int TableMode = 0;
    int ChartMode = 0;
    TGroup* TableGroup = nullptr;
    TGroup* ChartGroup = nullptr;
    TInUnitV4* TableChannel = nullptr;
    TInUnitV4* ChartChannel = nullptr;

    // The report last prepared, for printing; user-interface thread only. The
    // group and channel pointers identify what was asked for and may be gone
    // since; the names are copies taken when the report was prepared (none
    // when there was no group or channel).
    int ShownTableMode = 0;
    TGroup* ShownTableGroup = nullptr;
    TInUnitV4* ShownTableChannel = nullptr;
    std::optional<std::string> ShownTableName;
    TDateTime ShownTableFrom = 0.0;
    TDateTime ShownTableTo = 0.0;
    int ShownChartMode = 0;
    TGroup* ShownChartGroup = nullptr;
    TInUnitV4* ShownChartChannel = nullptr;
    std::optional<std::string> ShownChartName;
    TDateTime ShownChartFrom = 0.0;
    TDateTime ShownChartTo = 0.0;

    // Progress, read by the status display while the worker changes it.
    std::atomic<std::int32_t> ReportState{0};
    std::atomic<TDateTime> CurrentTime{0.0};
    std::atomic<int> Progress{0};

    // Month files of the last report (or the one being built) that could not
    // be read, as "yyyy-mm.mdb" names.
    std::vector<std::string> DamagedMonthsOfReport() const;

private:
    void Execute();
    std::optional<TReportJob> PrepareChart();
    std::optional<TReportJob> PrepareTable();
    void BuildTable(const TReportJob& job);
    void BuildChart(const TReportJob& job);
    std::unique_ptr<TDBreadMan> NewReader();
    void SetState(std::int32_t state);
    void Send(unsigned msg, std::uintptr_t wParam = 0);
    void OnUi(const std::function<void()>& call);
    void SetProgressTimer(bool enabled);
    bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);
    bool Terminated() const { return m_terminated.load(); }

    TMainDBParamsV4* m_config;
    ui::TMainForm* m_form;
    Timing m_timing;
    std::unique_ptr<QTimer> m_progressTimer;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::atomic<bool> m_tableRequested{false};
    std::atomic<bool> m_chartRequested{false};
    std::atomic<bool> m_terminated{false};
    // Busy from creation until the thread first waits: its opening report
    // state message must have been handled before the generator counts as idle.
    std::atomic<bool> m_busy{true};
    std::atomic<bool> m_finished{false};
    std::vector<std::string> m_damaged; // guarded by m_mutex
    std::thread m_thread;
};
