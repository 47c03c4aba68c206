#pragma once

#include "ui/MainFormSeams.h"

class TMainDBParamsV4;
class TReportThr;
namespace ui {
class TMainForm;
}

// Controller of the "Raporty" page: the group tree and channel list, the
// span pickers, "Odśwież", and the report part of the status bar.
class TRaportUI : public ui::IReportPageHandler {
public:
    TRaportUI(TMainDBParamsV4* config, TReportThr* reportThread, ui::TMainForm* form);
    ~TRaportUI() override;

    // Fills the status bar while the "Raporty" page is active.
    void ShowReportStatus();

    void RefreshTable() override;
    void RefreshChart() override;
    void GroupSelected() override;
    void ChannelSelected() override;
    void RefreshChannelList() override;
    void RefreshGroupTree() override;

    // Printing and export of the shown report; null until built.
    ui::IPrintHandler* Printing() { return nullptr; }
    // The generator's report modes (group or channel).
    ui::IReportModeHandler* ReportModes() { return nullptr; }

private:
    TMainDBParamsV4* m_config;
    TReportThr* m_reportThread;
    ui::TMainForm* m_form;
};
