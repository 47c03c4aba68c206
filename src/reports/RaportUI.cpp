// Placeholder of the report page controller.
#include "reports/RaportUI.h"

TRaportUI::TRaportUI(TMainDBParamsV4* config, TReportThr* reportThread, ui::TMainForm* form)
    : m_config(config), m_reportThread(reportThread), m_form(form) {}
TRaportUI::~TRaportUI() = default;
void TRaportUI::ShowReportStatus() {}
void TRaportUI::RefreshTable() {}
void TRaportUI::RefreshChart() {}
void TRaportUI::GroupSelected() {}
void TRaportUI::ChannelSelected() {}
void TRaportUI::RefreshChannelList() {}
void TRaportUI::RefreshGroupTree() {}
