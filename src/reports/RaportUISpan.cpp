// The report page's span: quick choices, the dates the archive holds for the
// chosen group or channel, and what the user's settings remember of the
// page between starts.
#include "reports/RaportUI.h"

#include "config/MainDBParams.h"
#include "model/Group.h"
#include "model/InUnitV4.h"
#include "model/UnitListV4.h"
#include "ui/MainForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTimeEdit>

namespace {

const QString kSpanFrom = QStringLiteral("Reports/spanFrom");
const QString kSpanTo = QStringLiteral("Reports/spanTo");
const QString kMode = QStringLiteral("Reports/mode");
const QString kGroup = QStringLiteral("Reports/group");
const QString kChannel = QStringLiteral("Reports/channel");
// Used for both writing and reading the span; changing it makes spans already stored unreadable,
// and RestoreSpan then ignores them.
const QString kStoredFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Cuts milliseconds without rounding: 10:15:59.900 becomes 10:15:59.
QDateTime WholeSeconds(const QDateTime& t) {
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

QDateTime ToQDateTime(TDateTime t) {
    const CivilDateTime c = DecodeDateTime(t);
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second));
}

QString Shown(TDateTime t) {
    return QString::fromStdString(FormatDateTime(t));
}

} // namespace

void TRaportUI::SetTableMode(int mode) {
    // The table's mode also decides which archive dates are read and which mode is remembered, so
    // changing it counts as a new choice.
    TableMode = mode;
    ChoiceChanged();
}

void TRaportUI::SetChartMode(int mode) {
    // Neither the archive dates nor the settings depend on the chart's mode, so nothing else has
    // to follow. After a restart it is set from the remembered table mode.
    ChartMode = mode;
}

void TRaportUI::SetSpan(const QDateTime& from, const QDateTime& to) {
    const QDateTime start = WholeSeconds(from);
    const QDateTime end = WholeSeconds(to);
    // Once the controls are connected, each picker that changes triggers RememberSpan. Both ends
    // are written every time, so the last change leaves the complete span in the settings.
    m_form->RepStartDate->setDate(start.date());
    m_form->RepStartTime->setTime(start.time());
    m_form->RepEndDate->setDate(end.date());
    m_form->RepEndTime->setTime(end.time());
}

void TRaportUI::ChooseSpan(TSpanChoice choice) {
    const QDateTime now = m_now();
    // A quick choice replaces an earlier wish for the whole archive; otherwise dates arriving
    // later would overwrite the span set here.
    m_wholeArchiveWanted = false;
    switch (choice) {
    case TSpanChoice::LastDay:
        SetSpan(now.addDays(-1), now);
        break;
    case TSpanChoice::LastWeek:
        SetSpan(now.addDays(-7), now);
        break;
    case TSpanChoice::LastMonth:
        SetSpan(now.addMonths(-1), now);
        break;
    case TSpanChoice::ThisMonth:
        // Runs from midnight on the first day: on 17 May at 14:30 the span is 1 May 00:00 to 17
        // May 14:30.
        SetSpan(QDateTime(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0)), now);
        break;
    case TSpanChoice::WholeArchive:
        // The dates as the archive holds them now, read afresh.
        m_wholeArchiveWanted = true;
        // The pickers are moved by ShowHeldSpan once the dates are known. The flag has to be set
        // before this call, because AskHeldSpan clears it again when there is nothing to read.
        AskHeldSpan();
        break;
    }
}

bool TRaportUI::HeldSpanPending() const {
    return m_heldSpanReader->Busy();
}

void TRaportUI::ChoiceChanged() {
    // Reached from GroupSelected, ChannelSelected and SetTableMode, so settings and archive dates
    // follow the table's choice from one place.
    RememberChoice();
    AskHeldSpan();
}

void TRaportUI::SetHeldSpanSource(reports::THeldSpanReader::Source source) {
    // Does not start a reading; the new source takes effect for dates asked for afterwards.
    m_heldSpanReader->SetSource(std::move(source));
}

void TRaportUI::AskHeldSpan() {
    const TUnitListV4* units = m_config->Units.get();
    TReportJob chosen;
    // Follows the table's mode and choice even when a chart is refreshed. The job is just a holder
    // for the slots, from which the reader IDs are taken, and is not sent to the generator.
    chosen.Slots = TableMode == 0 ? TReportJob::SlotsOfGroup(TableGroup, units)
                                  : TReportJob::SlotsOfChannel(TableChannel, units);
    // Without month files of its own or another source the page has no dates to read.
    if (!chosen.HasChannels() ||
        (m_config->BasesDir.empty() && !m_heldSpanReader->HasOwnSource())) {
        // Clears the dates of the previous choice together with the label, and drops a waiting
        // whole-archive wish, which no reading would fulfil.
        m_heldSpan.reset();
        m_wholeArchiveWanted = false;
        m_form->RepArchiveSpan->clear();
        m_form->RepArchiveSpan->setToolTip(QString());
        return;
    }
    m_heldSpanReader->Ask(m_config->BasesDir, chosen.ReaderIds());
}

void TRaportUI::ShowHeldSpan(const std::optional<archive::THeldSpan>& span) {
    m_heldSpan = span;
    QLabel& label = *m_form->RepArchiveSpan;
    if (!span) {
        // An archive without readings gives no span to set, so the pickers keep their values and
        // the waiting wish ends.
        label.setText(QStringLiteral("W archiwum: brak pomiarów"));
        label.setToolTip(QString());
        m_wholeArchiveWanted = false;
        return;
    }
    // The label has room for the first ten characters of each end; the tooltip carries the full
    // text.
    label.setText(QStringLiteral("W archiwum: %1 – %2")
                      .arg(Shown(span->First).left(10), Shown(span->Last).left(10)));
    label.setToolTip(QStringLiteral("Pierwszy pomiar: %1\nOstatni pomiar: %2")
                         .arg(Shown(span->First), Shown(span->Last)));
    if (m_wholeArchiveWanted) {
        // The wish is met once. Later readings, such as after choosing another group, update the
        // label but leave the pickers alone.
        m_wholeArchiveWanted = false;
        SetSpan(ToQDateTime(span->First), ToQDateTime(span->Last));
    }
}

void TRaportUI::ConnectSpanControls() {
    QComboBox* choice = m_form->RepSpanChoice;
    // The activated signal comes from the user's action and not from setCurrentIndex, so resetting
    // the index does not call the handler again. With the index back at -1 the same entry can be
    // picked twice in a row.
    m_connections.push_back(
        QObject::connect(choice, &QComboBox::activated, choice, [this, choice](int index) {
            // The field goes back to offering the list; the dates show the choice.
            choice->setCurrentIndex(-1);
            // The index is cast straight to the enum, so the list must keep the order of
            // TSpanChoice: 0 is LastDay and 4 is WholeArchive.
            if (index >= 0 && index <= static_cast<int>(TSpanChoice::WholeArchive))
                ChooseSpan(static_cast<TSpanChoice>(index));
        }));
    for (QDateTimeEdit* edit : {static_cast<QDateTimeEdit*>(m_form->RepStartDate),
                                static_cast<QDateTimeEdit*>(m_form->RepStartTime),
                                static_cast<QDateTimeEdit*>(m_form->RepEndDate),
                                static_cast<QDateTimeEdit*>(m_form->RepEndTime)})
        m_connections.push_back(QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit,
                                                 [this] { RememberSpan(); }));
}

// --- memory ---------------------------------------------------------------------

void TRaportUI::RestoreSpan() {
    const QSettings* memory = m_form->UserMemory();
    if (memory == nullptr)
        return;
    // A missing or malformed value parses to an invalid date. The span is restored only when both
    // ends are valid, so the pickers do not end up with one stored end and one of now.
    const QDateTime from =
        QDateTime::fromString(memory->value(kSpanFrom).toString(), kStoredFormat);
    const QDateTime to = QDateTime::fromString(memory->value(kSpanTo).toString(), kStoredFormat);
    if (from.isValid() && to.isValid())
        SetSpan(from, to);
}

void TRaportUI::RememberSpan() {
    QSettings* memory = m_form->UserMemory();
    if (memory == nullptr || m_restoring)
        return;
    memory->setValue(kSpanFrom, ToQDateTime(SpanStart()).toString(kStoredFormat));
    memory->setValue(kSpanTo, ToQDateTime(SpanEnd()).toString(kStoredFormat));
}

void TRaportUI::RestoreMode() {
    const QSettings* memory = m_form->UserMemory();
    if (memory == nullptr)
        return;
    // Switching the tab below may come back as a mode change. While this flag is set nothing is
    // written, so the stored choice is not overwritten before it has been read.
    m_restoring = true;
    // Any other value, a missing one included, leaves both modes at 0, the group.
    if (memory->value(kMode).toString() == QStringLiteral("channel")) {
        TableMode = ChartMode = 1;
        m_form->RepPageControl->setCurrentWidget(m_form->RepInUnitsTabSheet);
    }
    bool ok = false;
    // A missing or non-numeric value clears ok, and nothing is remembered. The IDs are just kept
    // here; the tree and list refreshes select the matching entries when they find them.
    if (const std::int32_t group = memory->value(kGroup).toInt(&ok); ok)
        m_rememberedGroup = group;
    if (const std::uint32_t channel = memory->value(kChannel).toUInt(&ok); ok)
        m_rememberedChannel = channel;
    m_restoring = false;
}

void TRaportUI::RememberChoice() {
    QSettings* memory = m_form->UserMemory();
    if (memory == nullptr || m_restoring)
        return;
    memory->setValue(kMode, TableMode == 1 ? QStringLiteral("channel") : QStringLiteral("group"));
    // An empty choice does not erase the stored one, so the ID survives while the tree or list is
    // still being filled. Group and channel are stored side by side, whichever mode is active.
    if (TableGroup != nullptr)
        memory->setValue(kGroup, TableGroup->ID);
    if (TableChannel != nullptr)
        memory->setValue(kChannel, TableChannel->RegID);
}
