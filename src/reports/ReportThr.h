#pragma once

#include "platform/DateTime.h"
#include "reports/ReportBuild.h"
#include "reports/ReportJob.h"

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
namespace ui {
class TMainForm;
}

// Where a report's notes are shown: the report page. Every call runs on the
// user-interface thread.
class IReportDisplay {
public:
    virtual ~IReportDisplay() = default;
    // A report of this job starts: the grid or chart is shown empty (it is
    // hidden meanwhile) and the job is what printing names from now on.
    virtual void ReportStarts(const TReportJob& job) = 0;
    // The built table or chart, handed to the grid or chart.
    virtual void ShowReport(reports::TReportResult& result) = 0;
    // The build was cancelled: the panel says so in place of the report.
    virtual void ReportCancelled(const reports::TReportResult& result) = 0;
};

// The report generator: a worker thread that builds the table and the chart
// of the "Raporty" page from the monthly archives.
//
// Threads: a request carries its job whole, built by the report page on the
// user-interface thread; the worker reads only its job and the month files,
// never the model, the settings or a widget. It tells the user-interface
// thread three things per report, each a call that runs there while the
// worker waits: the start (with the job), the first reading, and the end (the
// built table or chart, or the cancellation, in one message). There the
// state is set, the window's messages ($8068, $8066) are sent and the display
// applies the report to the widgets. ReportState is the state shown; the
// Shown* copies of what was asked for live with the page.
class TReportThr final {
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
    // the user-interface thread (the progress timer lives there). Without a
    // window the notes are handled on the worker and nothing is shown.
    explicit TReportThr(ui::TMainForm* form);
    TReportThr(ui::TMainForm* form, Timing timing);
    // Terminates and joins the thread.
    ~TReportThr();
    TReportThr(const TReportThr&) = delete;
    TReportThr& operator=(const TReportThr&) = delete;

    // Where reports are shown (not owned; nullptr detaches). User-interface
    // thread.
    void SetDisplay(IReportDisplay* display) { m_display = display; }

    // Makes the source of a job's readings (the month files of its BasesDir
    // without one). It runs on the worker, and the flag it is given is set
    // when the generation must stop. Set before the first request.
    using TSourceFactory = std::function<std::unique_ptr<reports::IReadingSource>(
        const TReportJob& job, const std::atomic<bool>& stop)>;
    void SetSourceFactory(TSourceFactory factory);

    // Asks for a report. A request waiting for the worker is replaced by a
    // newer one of its kind; a chart waiting together with a table is built
    // first. A job without channels builds nothing.
    void Request(TReportJob job);
    // Cancels a generation in progress and ends the thread body; does not wait.
    void Terminate();
    // Waits until the thread body has ended; on the user-interface thread the
    // window's messages are handled meanwhile. True when it ended in time.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Waits until no request is pending and no report is being built (or the
    // thread has ended), handling the window's messages as WaitFor does.
    bool WaitForIdle(std::chrono::milliseconds timeout);

    // The state shown, set on the user-interface thread as the notes arrive;
    // the progress, set by the worker. Read by the status display.
    std::atomic<std::int32_t> ReportState{0};
    std::atomic<TDateTime> CurrentTime{0.0};
    std::atomic<int> Progress{0};

    // Month files of the last report that could not be read, as
    // "yyyy-mm.mdb" names (none while a report is being built).
    std::vector<std::string> DamagedMonthsOfReport() const;

private:
    void Execute();
    // The next job to build, waiting for one; nothing once terminated.
    std::optional<TReportJob> NextJob();
    void Build(const TReportJob& job);
    // Runs a note on the user-interface thread and waits until it has run.
    void Deliver(const std::function<void()>& note);

    // Notes, on the user-interface thread.
    void Starts(const TReportJob& job);
    void ShowState(std::int32_t state);
    void Ends(reports::TReportResult& result);
    void Send(unsigned msg, std::uintptr_t wParam = 0);
    void SetProgressTimer(bool enabled);

    bool WaitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done);
    bool Terminated() const { return m_terminated.load(); }

    ui::TMainForm* m_form;
    Timing m_timing;
    std::unique_ptr<QTimer> m_progressTimer;
    std::atomic<IReportDisplay*> m_display{nullptr};
    TSourceFactory m_sourceFactory; // guarded by m_mutex

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    // Guarded by m_mutex.
    std::optional<TReportJob> m_pendingTable;
    std::optional<TReportJob> m_pendingChart;
    // Busy from creation until the thread first waits: its opening report
    // state message must have been handled before the generator counts as idle.
    bool m_busy = true;
    bool m_finished = false;
    std::vector<std::string> m_damaged;

    std::atomic<bool> m_terminated{false};
    std::thread m_thread;
};
