#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class TMainDBParamsV4;
namespace ui {
class TMainForm;
}

// The report generator: a worker thread that builds the table and the chart
// of the "Raporty" page from the monthly archives.
class TReportThr {
public:
    // Starts the thread at once; it sleeps until a request arrives.
    TReportThr(TMainDBParamsV4* config, ui::TMainForm* form);
    // Terminates and joins the thread (bounded).
    ~TReportThr();
    TReportThr(const TReportThr&) = delete;
    TReportThr& operator=(const TReportThr&) = delete;

    void RequestTable();
    void RequestChart();
    // Cancels a generation in progress and ends the thread body; does not wait.
    void Terminate();
    bool WaitFor(std::chrono::milliseconds timeout);

    std::atomic<std::int32_t> ReportState{0};

private:
    TMainDBParamsV4* m_config;
    ui::TMainForm* m_form;
};
