#pragma once

#include "platform/DateTime.h"
#include "reports/HeldSpanReader.h"
#include "reports/ReportThr.h"
#include "ui/MainFormSeams.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTreeWidgetItem;
class TDevGroup;
class TGroup;
class TInUnitV4;
class TMainDBParamsV4;
class TPrintRep;
namespace ui {
class TMainForm;
}

// Controller of the "Raporty" page: the group tree and channel list kept in
// line with the model, the span pickers, "Odśwież", and the report part of
// the status bar. Owns the printing and export of the shown report. Every
// operation runs on the user-interface thread.
//
// A request hands the generator a complete job, made here from the request
// fields below and the model; the generator's notes about it (start, end)
// come back here and are shown in the grid or chart.
class TRaportUI : public ui::IReportPageHandler,
                  public ui::IReportModeHandler,
                  public IReportDisplay {
public:
    // The page's clock: what "now" is for the span pickers.
    using TClock = std::function<QDateTime()>;

    TRaportUI(TMainDBParamsV4* config, TReportThr* reportThread, ui::TMainForm* form,
              TClock now = &QDateTime::currentDateTime);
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

    // Report modes (the "Grupy"/"Kanały" switch): 0 a group, 1 one channel.
    void SetTableMode(int mode) override;
    void SetChartMode(int mode) override;

    // Hand the generator a job of the request fields below.
    void RequestTable();
    void RequestChart();
    // The job a request of this kind hands over now.
    TReportJob JobOf(TReportKind kind);

    // The generator's notes.
    void ReportStarts(const TReportJob& job) override;
    void ShowReport(reports::TReportResult& result) override;
    void ReportCancelled(const reports::TReportResult& result) override;

    // Printing and export of the shown report.
    ui::IPrintHandler* Printing();
    TPrintRep& PrintRep() { return *m_printRep; }
    // The report modes (group or channel).
    ui::IReportModeHandler* ReportModes();

    TReportThr* Generator() const { return m_reportThread; }
    ui::TMainForm* Form() const { return m_form; }

    // The span chosen in the pickers: the start date with the start time, the
    // end date with the end time.
    TDateTime SpanStart() const;
    TDateTime SpanEnd() const;
    // Both ends of the span at the clock's now.
    void ResetSpan();

    // The span's quick choices, in the order "Okres…" lists them. The
    // first four end at the clock's now; the whole archive runs from the
    // first to the last reading the archive holds for the chosen group or
    // channel (once its dates are known, see HeldSpan).
    enum class TSpanChoice { LastDay, LastWeek, LastMonth, ThisMonth, WholeArchive };
    void ChooseSpan(TSpanChoice choice);
    // Sets the pickers to from..to (whole seconds).
    void SetSpan(const QDateTime& from, const QDateTime& to);
    // The dates the archive holds for the chosen group or channel, as last
    // read (nothing while none is chosen or it holds none), and whether a
    // reading of them is under way.
    std::optional<archive::THeldSpan> HeldSpan() const { return m_heldSpan; }
    bool HeldSpanPending() const;
    // Where those dates are read (the month files unless replaced).
    void SetHeldSpanSource(reports::THeldSpanReader::Source source);
    // The clock's now (the span's quick choices and the print date).
    QDateTime Now() const { return m_now(); }

    // Request fields: what the next table or chart reports. The span is
    // taken from the pickers by "Odśwież"; the group and channel follow the
    // user's choice and are dropped when the model no longer has them.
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

    // The report last started, for printing: copies of the job's mode, name
    // (none when there was no group or channel) and span.
    int ShownTableMode = 0;
    std::optional<std::string> ShownTableName;
    TDateTime ShownTableFrom = 0.0;
    TDateTime ShownTableTo = 0.0;
    int ShownChartMode = 0;
    std::optional<std::string> ShownChartName;
    TDateTime ShownChartFrom = 0.0;
    TDateTime ShownChartTo = 0.0;

private:
    // What the user's settings remember of the page (none without them):
    // the span, whether a group or a channel is reported, and which.
    void RestoreSpan();
    void RememberSpan();
    void RestoreMode();
    void RememberChoice();
    // Selects the remembered group or channel once the tree or list holds
    // it; the user's own choice comes first.
    void SelectRememberedGroup();
    void SelectRememberedChannel();
    void ConnectSpanControls();
    // The chosen group or channel changed: its archive dates are read anew.
    void ChoiceChanged();
    void AskHeldSpan();
    void ShowHeldSpan(const std::optional<archive::THeldSpan>& span);

    void UpdateGroupNode(QTreeWidgetItem& node, const TGroup& group);
    void UpdateMemberNode(QTreeWidgetItem& node, const TDevGroup& member);
    // Drops the chosen group or channel when the model no longer has it.
    void ForgetRemovedGroups();
    void ForgetRemovedChannels();

    TMainDBParamsV4* m_config;
    TReportThr* m_reportThread;
    ui::TMainForm* m_form;
    TClock m_now;
    std::unique_ptr<TPrintRep> m_printRep;
    // The remembered choice not yet found in the tree or list.
    std::optional<std::int32_t> m_rememberedGroup;
    std::optional<std::uint32_t> m_rememberedChannel;
    bool m_restoring = false;
    std::optional<archive::THeldSpan> m_heldSpan;
    // "Całe archiwum" waits for the dates being read.
    bool m_wholeArchiveWanted = false;
    std::unique_ptr<reports::THeldSpanReader> m_heldSpanReader;
    // The page's handlers on the window's span controls, which outlive it.
    std::vector<QMetaObject::Connection> m_connections;
    // Requests handed over so far, and the number of each kind's report
    // being shown.
    std::uint64_t m_requests = 0;
    std::uint64_t m_tableStarted = 0;
    std::uint64_t m_chartStarted = 0;
};
