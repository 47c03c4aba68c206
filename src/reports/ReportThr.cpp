// Placeholder of the report generator: accepts requests, builds nothing yet.
#include "reports/ReportThr.h"

TReportThr::TReportThr(TMainDBParamsV4* config, ui::TMainForm* form)
    : m_config(config), m_form(form) {}
TReportThr::~TReportThr() = default;
void TReportThr::RequestTable() {}
void TReportThr::RequestChart() {}
void TReportThr::Terminate() {}
bool TReportThr::WaitFor(std::chrono::milliseconds) {
    return true;
}
