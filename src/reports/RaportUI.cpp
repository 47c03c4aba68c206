/*
 * Turns the page's selections and date pickers into numbered report jobs, and puts the generator's
 * answers into the table and chart. Refresh calls copy the pickers into the request fields, JobOf
 * builds a job from those and the model, and the generator answers through ReportStarts and then
 * ShowReport or ReportCancelled. Tree and list items store model addresses, so the two refresh
 * methods first sync the items, then drop choices the model has lost, and then look for the
 * remembered choice. The chosen group or channel also decides which archive dates are read.
 */
#include "reports/RaportUI.h"

#include "charting/ChartView.h"
#include "charting/ReportChart.h"
#include "config/MainDBParams.h"
#include "model/Group.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "reports/PrintRep.h"
#include "reports/ReportStatus.h"
#include "reports/ReportThr.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"
#include "ui/MainForm.h"
#include "ui/TreeSync.h"

#include <QDateEdit>
#include <QDateTime>
#include <QLocale>
#include <QProgressBar>
#include <QTimeEdit>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Image index shared by group nodes and channel list items; member nodes take theirs from the
// member's Position.
constexpr int kGroupImage = 6;
// Over a table or chart of a span without a single reading.
const QString kNoReadings = QStringLiteral("Brak pomiarów w wybranym okresie");
constexpr int kDataRole = Qt::UserRole;

// Items carry the model object they show; it is compared with the model's
// objects and never followed unless it matched a live one.
const void* DataOf(const QTreeWidgetItem* item) {
    // An item without stored data yields 0 here, hence a null pointer, which matches no live
    // object.
    return reinterpret_cast<const void*>(item->data(0, kDataRole).value<quintptr>());
}

void SetData(QTreeWidgetItem& item, const void* object) {
    item.setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// Takes a node (with its children) out of its tree and deletes it.
void takeAway(QTreeWidgetItem* node) {
    // A top-level item has no parent item and must be taken out through the tree widget instead.
    // Both take calls hand ownership to the caller, so the unique_ptr deletes the node and its
    // children on return.
    QTreeWidgetItem* parent = node->parent();
    std::unique_ptr<QTreeWidgetItem> gone(
        parent != nullptr
            ? parent->takeChild(parent->indexOfChild(node))
            : node->treeWidget()->takeTopLevelItem(node->treeWidget()->indexOfTopLevelItem(node)));
}

// Milliseconds of the time are dropped, so 12:30:45.678 becomes 12:30:45. Both ends of a span pass
// through here and are whole seconds.
TDateTime Combine(const QDate& date, const QTime& time) {
    return EncodeDateTime(
        {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()});
}

// The text of a node, and the same in its tooltip: a narrow list or tree
// cuts long names, the tooltip shows them whole.
void SetCaption(QTreeWidgetItem& item, const QString& text) {
    item.setText(0, text);
    item.setToolTip(0, text);
}

// A channel counts as deleted when it or its device is. A live channel "T1" on a live device with
// address 5 reads "T1 (adr:5) (aktywne)"; without a device the address shown is 0.
QString ChannelCaption(const TInUnitV4& channel) {
    const bool deleted = channel.Deleted || (channel.Device != nullptr && channel.Device->Deleted);
    const int address = channel.Device != nullptr ? channel.Device->Address : 0;
    return QStringLiteral("%1 (adr:%2) %3")
        .arg(QString::fromStdString(channel.Name))
        .arg(address)
        .arg(deleted ? QStringLiteral("(usunięte)") : QStringLiteral("(aktywne)"));
}

// The input channel (deleted devices included) that is `object`, or nullptr.
TInUnitV4* LiveChannel(const TUnitListV4* units, const void* object) {
    // The given address is compared with the model's channels and not dereferenced, so a pointer
    // to a channel that no longer exists may be passed in. The returned pointer comes from the
    // model itself.
    if (units == nullptr || object == nullptr)
        return nullptr;
    int deviceCursor = 0;
    for (const TUnitV4* device = units->FirstDevice(deviceCursor, true); device != nullptr;
         device = units->NextDevice(deviceCursor, true)) {
        int channelCursor = 0;
        for (TInUnitV4* channel = device->FirstIn(channelCursor); channel != nullptr;
             channel = device->NextIn(channelCursor))
            if (channel == object)
                return channel;
    }
    return nullptr;
}

// Copies the name, so a job stays usable after the group or channel is renamed or removed. No
// choice gives nullopt, which differs from an empty name.
template <class T> std::optional<std::string> NameOf(const T* chosen) {
    return chosen != nullptr ? std::optional(chosen->Name) : std::nullopt;
}

} // namespace

TRaportUI::TRaportUI(TMainDBParamsV4* config, TReportThr* reportThread, ui::TMainForm* form,
                     TClock now)
    : m_config(config), m_reportThread(reportThread), m_form(form), m_now(std::move(now)),
      m_printRep(std::make_unique<TPrintRep>(this, config)) {
    // Both ends start at now and stay there when the settings hold no valid span; RestoreSpan
    // overwrites them otherwise.
    ResetSpan();
    // Made before RestoreMode, which switches the page's tab: if that switch comes back as
    // SetTableMode, AskHeldSpan already needs the reader.
    m_heldSpanReader = std::make_unique<reports::THeldSpanReader>(
        [this](const std::optional<archive::THeldSpan>& span) { ShowHeldSpan(span); });
    RestoreSpan();
    RestoreMode();
    // Connected after the pickers are filled, so the starting values are not written back to the
    // settings as if the user had chosen them.
    ConnectSpanControls();
    // Comes last, so the generator gets this display once the constructor's other steps are done.
    m_reportThread->SetDisplay(this);
}

void TRaportUI::ResetSpan() {
    // The clock is read once, so both ends get the same moment even if a second passes between the
    // calls.
    const QDateTime now = m_now();
    m_form->RepStartDate->setDate(now.date());
    m_form->RepStartTime->setTime(now.time());
    m_form->RepEndDate->setDate(now.date());
    m_form->RepEndTime->setTime(now.time());
}

TRaportUI::~TRaportUI() {
    // The handlers capture this while the controls live on, so they must be cut before the object
    // goes away.
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_reportThread->SetDisplay(nullptr);
    // Before the widgets its answers go to.
    m_heldSpanReader.reset();
}

ui::IPrintHandler* TRaportUI::Printing() {
    return m_printRep.get();
}

ui::IReportModeHandler* TRaportUI::ReportModes() {
    return this;
}

TDateTime TRaportUI::SpanStart() const {
    return Combine(m_form->RepStartDate->date(), m_form->RepStartTime->time());
}

TDateTime TRaportUI::SpanEnd() const {
    return Combine(m_form->RepEndDate->date(), m_form->RepEndTime->time());
}

// The span is copied at this moment. Moving the pickers afterwards does not change the request
// fields until the next refresh.
void TRaportUI::RefreshTable() {
    AskHeldSpan();
    TableFrom = SpanStart();
    TableTo = SpanEnd();
    RequestTable();
}

void TRaportUI::RefreshChart() {
    AskHeldSpan();
    ChartFrom = SpanStart();
    ChartTo = SpanEnd();
    RequestChart();
}

// Reuses the span of the last refresh with the present mode and choice. Called before any refresh,
// it would send a span of 0.0 to 0.0.
void TRaportUI::RequestTable() {
    m_reportThread->Request(JobOf(TReportKind::Table));
}

void TRaportUI::RequestChart() {
    m_reportThread->Request(JobOf(TReportKind::Chart));
}

TReportJob TRaportUI::JobOf(TReportKind kind) {
    const bool chart = kind == TReportKind::Chart;
    const TUnitListV4* units = m_config->Units.get();
    TReportJob job;
    job.Kind = kind;
    // Tables and charts share one counter, so no two jobs have the same number. Numbers begin at
    // 1, which leaves the initial 0 of m_tableStarted and m_chartStarted matching no job. Each
    // call uses up a number, even if the job is not handed over.
    job.Number = ++m_requests;
    job.BasesDir = m_config->BasesDir;
    job.Mode = chart ? ChartMode : TableMode;
    // Mode 0 reports a group and any other value a channel. The choice for the other mode is kept
    // in its field but does not enter the job.
    if (job.Mode == 0) {
        const TGroup* group = chart ? ChartGroup : TableGroup;
        job.Name = NameOf(group);
        job.Slots = TReportJob::SlotsOfGroup(group, units);
    } else {
        const TInUnitV4* channel = chart ? ChartChannel : TableChannel;
        job.Name = NameOf(channel);
        job.Slots = TReportJob::SlotsOfChannel(channel, units);
    }
    job.From = chart ? ChartFrom : TableFrom;
    job.To = chart ? ChartTo : TableTo;
    if (chart) {
        // Derived from the slots, so those must be filled first.
        job.Titles = TReportJob::TitlesOf(job.Slots);
    } else {
        // Only the first character of the locale's decimal point is used. An empty one leaves the
        // job's default.
        const QString point = QLocale().decimalPoint();
        if (!point.isEmpty())
            job.DecimalPoint = point.at(0);
    }
    return job;
}

// --- the generator's notes ----------------------------------------------------------

void TRaportUI::ReportStarts(const TReportJob& job) {
    if (job.Kind == TReportKind::Chart) {
        // Records which chart job ShowReport may fill in. If table job 1 and chart job 2 have
        // started, a chart result is accepted with number 2 and a table result with number 1.
        m_chartStarted = job.Number;
        // Taken from the job and not from the request fields, which the user may have changed
        // since the request. Printing thus describes the report on screen.
        ShownChartMode = job.Mode;
        ShownChartName = job.Name;
        ShownChartFrom = job.From;
        ShownChartTo = job.To;
        m_form->ChartPanel->SetNotice(QString());
        charting::PrepareChart(*m_form->ShowDataChart, job.Titles);
    } else {
        m_tableStarted = job.Number;
        ShownTableMode = job.Mode;
        ShownTableName = job.Name;
        ShownTableFrom = job.From;
        ShownTableTo = job.To;
        m_form->TabPanel->SetNotice(QString());
        // Replaces the previous report's rows at once, so old readings do not stand under the new
        // span while the job runs.
        m_form->ShowDataGrid->SetGridData(reports::EmptyTable(job));
    }
}

void TRaportUI::ShowReport(reports::TReportResult& result) {
    // Only the report whose start was shown; the generator builds one at a
    // time, so this holds unless its notes were lost.
    if (result.Chart && result.Number == m_chartStarted) {
        // PositionTimes has to be read before the chart data is moved out of the result below.
        m_form->ChartPanel->SetNotice(result.Chart->PositionTimes.empty() ? kNoReadings
                                                                          : QString());
        charting::ShowChartData(*m_form->ShowDataChart, std::move(*result.Chart));
    } else if (result.Table && result.Number == m_tableStarted) {
        // A table of one row or none counts as having no readings. The row count must be taken
        // before the table is moved into the grid.
        m_form->TabPanel->SetNotice(result.Table->RowCount() <= 1 ? kNoReadings : QString());
        m_form->ShowDataGrid->SetGridData(std::move(*result.Table));
    }
}

void TRaportUI::ReportCancelled(const reports::TReportResult& result) {
    // A failure text means that reading went wrong; an empty one means that the report was
    // interrupted. Either way just the panel's caption changes, and the grid or chart keeps what
    // it holds.
    if (!result.Failure.empty()) {
        const QString text = QStringLiteral("Nie udało się odczytać pomiarów: %1")
                                 .arg(QString::fromStdString(result.Failure));
        (result.Kind == TReportKind::Chart ? m_form->ChartPanel : m_form->TabPanel)
            ->SetCaption(text);
        return;
    }
    if (result.Kind == TReportKind::Chart)
        m_form->ChartPanel->SetCaption(QStringLiteral("Generowanie wykresu przerwano"));
    else
        m_form->TabPanel->SetCaption(QStringLiteral("Generowanie tabeli przerwano"));
}

void TRaportUI::GroupSelected() {
    // Without a current node the earlier group stays chosen, unlike in ChannelSelected, where a
    // missing selection clears the channel.
    const QTreeWidgetItem* node = m_form->RepGrpTree->currentItem();
    if (node == nullptr)
        return;
    // A member node stands for its group.
    const QTreeWidgetItem* groupNode = node->parent() != nullptr ? node->parent() : node;
    // The stored address is looked up among the live groups before use; if none matches, the
    // choice becomes null.
    const void* data = DataOf(groupNode);
    TGroup* group = nullptr;
    int cursor = 0;
    for (TGroup* g = m_config->Groups->FirstGroup(cursor); g != nullptr;
         g = m_config->Groups->NextGroup(cursor))
        if (g == data)
            group = g;
    // Table and chart share one tree, so a selection sets both.
    TableGroup = group;
    ChartGroup = group;
    if (group != nullptr)
        m_rememberedGroup.reset(); // the user's choice now
    ChoiceChanged();
}

void TRaportUI::ChannelSelected() {
    const QTreeWidgetItem* item = m_form->RepInUnitList->currentItem();
    // Being current is not enough: the item must also be selected, so deselecting it clears the
    // channel for both table and chart.
    TInUnitV4* channel = item != nullptr && item->isSelected()
                             ? LiveChannel(m_config->Units.get(), DataOf(item))
                             : nullptr;
    TableChannel = channel;
    ChartChannel = channel;
    if (channel != nullptr)
        m_rememberedChannel.reset();
    ChoiceChanged();
}

// --- group tree ------------------------------------------------------------------

void TRaportUI::RefreshGroupTree() {
    std::vector<const TGroup*> groups;
    int cursor = 0;
    for (const TGroup* g = m_config->Groups ? m_config->Groups->FirstGroup(cursor) : nullptr;
         g != nullptr; g = m_config->Groups->NextGroup(cursor))
        groups.push_back(g);
    // Nodes are matched to groups by stored address. The address is set once on a new node, while
    // the caption, icon and members are renewed on every refresh, so a rename shows up without
    // rebuilding the tree.
    ui::SyncChildren(
        m_form->RepGrpTree->invisibleRootItem(), groups, DataOf,
        [this](QTreeWidgetItem* node, const TGroup* group, bool isNew) {
            if (isNew)
                SetData(*node, group);
            UpdateGroupNode(*node, *group);
        },
        takeAway);
    // Must run before the remembered group is looked for: that search gives up while TableGroup is
    // set, and a removed group would leave the pointer dangling.
    ForgetRemovedGroups();
    SelectRememberedGroup();
}

void TRaportUI::UpdateGroupNode(QTreeWidgetItem& node, const TGroup& group) {
    SetCaption(node, QString::fromStdString(group.Name));
    node.setIcon(0, m_form->TreeImage(kGroupImage));
    std::vector<const TDevGroup*> members;
    int cursor = 0;
    for (const TDevGroup* m = group.FirstMember(cursor); m != nullptr; m = group.NextMember(cursor))
        members.push_back(m);
    // The same matching one level down, with the member's address as the key. GroupSelected relies
    // on this two-level shape when it goes from a member node to its parent.
    ui::SyncChildren(
        &node, members, DataOf,
        [this](QTreeWidgetItem* child, const TDevGroup* member, bool isNew) {
            if (isNew)
                SetData(*child, member);
            UpdateMemberNode(*child, *member);
        },
        takeAway);
}

void TRaportUI::UpdateMemberNode(QTreeWidgetItem& node, const TDevGroup& member) {
    const TInUnitV4* channel = member.Channel;
    // A member without a channel still gets a node, with an empty name and address 0; without a
    // device the address is 0 too.
    const int address =
        channel != nullptr && channel->Device != nullptr ? channel->Device->Address : 0;
    SetCaption(node,
               QStringLiteral("%1 (adr:%2)")
                   .arg(channel != nullptr ? QString::fromStdString(channel->Name) : QString())
                   .arg(address));
    node.setIcon(0, m_form->TreeImage(member.Position));
}

void TRaportUI::SelectRememberedGroup() {
    // Runs on every tree refresh, so it must not override a choice already made. If the group is
    // not in the tree yet, its ID is kept for the next refresh.
    if (!m_rememberedGroup || TableGroup != nullptr)
        return;
    QTreeWidget* tree = m_form->RepGrpTree;
    int cursor = 0;
    for (const TGroup* g = m_config->Groups ? m_config->Groups->FirstGroup(cursor) : nullptr;
         g != nullptr; g = m_config->Groups->NextGroup(cursor)) {
        if (g->ID != *m_rememberedGroup)
            continue;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (DataOf(tree->topLevelItem(i)) == g) {
                tree->setCurrentItem(tree->topLevelItem(i));
                GroupSelected(); // also when the window does not pass it on yet
                // GroupSelected has just cleared m_rememberedGroup, which the loop condition above
                // dereferences, so the search must not go on.
                return;
            }
    }
}

void TRaportUI::ForgetRemovedGroups() {
    // Table and chart choices are tested separately by address. With no groups at all both flags
    // stay false and both choices are dropped.
    bool tableKept = false;
    bool chartKept = false;
    int cursor = 0;
    for (const TGroup* g = m_config->Groups ? m_config->Groups->FirstGroup(cursor) : nullptr;
         g != nullptr; g = m_config->Groups->NextGroup(cursor)) {
        tableKept = tableKept || g == TableGroup;
        chartKept = chartKept || g == ChartGroup;
    }
    if (!tableKept)
        TableGroup = nullptr;
    if (!chartKept)
        ChartGroup = nullptr;
}

// --- channel list ------------------------------------------------------------------

void TRaportUI::RefreshChannelList() {
    QTreeWidget* list = m_form->RepInUnitList;
    int position = 0;
    int deviceCursor = 0;
    if (m_config->Units) {
        for (const TUnitV4* device = m_config->Units->FirstDevice(deviceCursor, true);
             device != nullptr; device = m_config->Units->NextDevice(deviceCursor, true)) {
            int channelCursor = 0;
            for (const TInUnitV4* channel = device->FirstIn(channelCursor); channel != nullptr;
                 channel = device->NextIn(channelCursor)) {
                // Items before position already match the model. Those that differ from this
                // channel are removed until it is found or the list ends. With items A, B, C and
                // model A, C, item B is removed and C is kept; with items A, B and model A, X, B,
                // item B is removed and then X and B are appended.
                while (position < list->topLevelItemCount() &&
                       DataOf(list->topLevelItem(position)) != channel)
                    std::unique_ptr<QTreeWidgetItem> removed(list->takeTopLevelItem(position));
                if (position < list->topLevelItemCount()) {
                    SetCaption(*list->topLevelItem(position), ChannelCaption(*channel));
                } else {
                    auto added = std::make_unique<QTreeWidgetItem>();
                    SetCaption(*added, ChannelCaption(*channel));
                    added->setIcon(0, m_form->TreeImage(kGroupImage));
                    SetData(*added, channel);
                    list->addTopLevelItem(added.release()); // the list owns its items
                }
                ++position;
            }
        }
    }
    // Whatever lies past the last channel has no counterpart in the model. Without a unit list
    // position is 0 and the whole list is emptied.
    while (list->topLevelItemCount() > position)
        std::unique_ptr<QTreeWidgetItem> removed(list->takeTopLevelItem(position));
    // Same order as for groups: a lost channel must be cleared before the remembered one may take
    // its place.
    ForgetRemovedChannels();
    SelectRememberedChannel();
}

void TRaportUI::SelectRememberedChannel() {
    if (!m_rememberedChannel || TableChannel != nullptr)
        return;
    QTreeWidget* list = m_form->RepInUnitList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        // The item's address is resolved through the model before RegID is read from it.
        const TInUnitV4* channel =
            LiveChannel(m_config->Units.get(), DataOf(list->topLevelItem(i)));
        if (channel != nullptr && channel->RegID == *m_rememberedChannel) {
            list->setCurrentItem(list->topLevelItem(i));
            // Sets the choice even if the window does not report the change of current item, and
            // clears the remembered ID once the channel is accepted.
            ChannelSelected();
            return;
        }
    }
}

void TRaportUI::ForgetRemovedChannels() {
    const TUnitListV4* units = m_config->Units.get();
    // A null choice also gives nullptr here and simply stays null.
    if (LiveChannel(units, TableChannel) == nullptr)
        TableChannel = nullptr;
    if (LiveChannel(units, ChartChannel) == nullptr)
        ChartChannel = nullptr;
}

// --- status bar -----------------------------------------------------------------------

void TRaportUI::ShowReportStatus() {
    QStringList damaged;
    for (const std::string& month : m_reportThread->DamagedMonthsOfReport())
        damaged << QString::fromStdString(month);
    const auto line = reports::ReportStatusLine(m_reportThread->ReportState,
                                                m_reportThread->CurrentTime, damaged);
    // With no line to show, the texts and the gauge stay as they were.
    if (!line)
        return;
    m_form->SetStatusText(0, QStringLiteral("Raport"));
    m_form->SetStatusText(1, line->Detail);
    if (line->Gauge) {
        // The value is set before the gauge is shown, so it does not appear with an earlier
        // report's progress.
        m_form->ProgressGauge->setValue(m_reportThread->Progress);
        m_form->ProgressGauge->show();
    } else {
        m_form->ProgressGauge->hide();
    }
}
