#pragma once

#include "platform/DateTime.h"
#include "ui/MainFormSeams.h"

#include <memory>

class QTreeWidgetItem;
class TDevGroup;
class TGroup;
class TMainDBParamsV4;
class TPrintRep;
class TReportThr;
namespace ui {
class TMainForm;
}

// Controller of the "Raporty" page: the group tree and channel list kept in
// line with the model, the span pickers, "Odśwież", and the report part of
// the status bar. Owns the printing and export of the shown report. Every
// operation runs on the user-interface thread.
class TRaportUI : public ui::IReportPageHandler {
public:
    TRaportUI(TMainDBParamsV4* config, TReportThr* reportThread, ui::TMainForm* form);
    ~TRaportUI() override;
    TRaportUI(const TRaportUI&) = delete;
    TRaportUI& operator=(const TRaportUI&) = delete;

    // Fills the status bar while the "Raporty" page is active.
    void ShowReportStatus();

    void RefreshTable() override;
    void RefreshChart() override;
    void GroupSelected() override;
    void ChannelSelected() override;
    void RefreshChannelList() override;
    void RefreshGroupTree() override;

    // Printing and export of the shown report.
    ui::IPrintHandler* Printing();
    TPrintRep& PrintRep() { return *m_printRep; }
    // The generator's report modes (group or channel).
    ui::IReportModeHandler* ReportModes();

    TReportThr* Generator() const { return m_reportThread; }
    ui::TMainForm* Form() const { return m_form; }

    // The span chosen in the pickers: the start date with the start time, the
    // end date with the end time.
    TDateTime SpanStart() const;
    TDateTime SpanEnd() const;

private:
    void UpdateGroupNode(QTreeWidgetItem& node, const TGroup& group);
    void UpdateMemberNode(QTreeWidgetItem& node, const TDevGroup& member);
    // Drops the generator's group or channel when the model no longer has it.
    void ForgetRemovedGroups();
    void ForgetRemovedChannels();

    TMainDBParamsV4* m_config;
    TReportThr* m_reportThread;
    ui::TMainForm* m_form;
    std::unique_ptr<TPrintRep> m_printRep;
};
