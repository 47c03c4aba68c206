// The device page's view of the download journal: each device's last outcome
// in the tree beside its newest archived record, the last download's account
// and the whole history on request; and the download's place in the status bar.
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "model/UnitV4.h"
#include "pages/ConfigUI.h"
#include "pages/DownloadJournalDlg.h"
#include "storage/NewestRecords.h"
#include "ui/MainForm.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <map>

namespace {

// Downloads the history view shows at most.
constexpr int kJournalRows = 200;
// The tree's columns: the device, its last download, its newest record.
constexpr int kOutcomeColumn = 1;
constexpr int kNewestColumn = 2;

// The pointer is kept as an integer in column 0's user data. A node without that data yields 0 and
// so a null pointer, which callers check before use.
TUnitV4* deviceOf(const QTreeWidgetItem* node) {
    return reinterpret_cast<TUnitV4*>(node->data(0, Qt::UserRole).value<quintptr>());
}

} // namespace

void TConfigUI::setUpJournalActions() {
    if (m_form == nullptr || m_form->TreeView == nullptr)
        return;
    QTreeWidget* tree = m_form->TreeView;
    // Under this policy Qt builds the context menu from the tree's own actions, in the order they
    // are added below.
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_detailsAction = new QAction(QStringLiteral("Szczegóły ostatniego pobierania"), tree);
    m_detailsAction->setObjectName(QStringLiteral("DetailsAction"));
    m_journalAction = new QAction(QStringLiteral("Historia pobrań"), tree);
    m_journalAction->setObjectName(QStringLiteral("JournalAction"));
    tree->addAction(m_detailsAction);
    tree->addAction(m_journalAction);
    // No context object is given, so these connections last as long as the actions. The lambdas
    // hold this page by pointer, so the actions must be gone or disconnected before it is.
    QObject::connect(m_detailsAction, &QAction::triggered, [this] { ShowDownloadDetails(); });
    QObject::connect(m_journalAction, &QAction::triggered, [this] { ShowDownloadJournal(); });
}

void TConfigUI::setUpStatusPanels() {
    if (m_form == nullptr || m_form->StatusBar == nullptr)
        return;
    // Beside the activity ("KLT47-8 (adr:3)"), before the detail.
    m_deviceCountPanel = new QLabel(m_form->StatusBar);
    m_deviceCountPanel->setObjectName(QStringLiteral("DeviceCountPanel"));
    m_deviceCountPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_deviceCountPanel->setAccessibleDescription(
        QStringLiteral("Które urządzenie z ilu jest teraz odczytywane"));
    m_deviceCountPanel->hide();
    m_form->StatusBar->insertWidget(1, m_deviceCountPanel);
    if (m_form->TreeView == nullptr)
        return;
    QTreeWidget* tree = m_form->TreeView;
    tree->setColumnCount(3);
    tree->headerItem()->setText(kNewestColumn, QStringLiteral("Najnowszy pomiar"));
    // The outcome takes the free width and wraps; the time keeps one line.
    QHeaderView* header = tree->header();
    // Qt lets this property override the resize mode of the last section. Left on, it would
    // stretch the newest-record column despite the Fixed mode set below.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kOutcomeColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(kNewestColumn, QHeaderView::Fixed);
    const QFontMetrics metrics(tree->font());
    const int margin = 2 * tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree);
    // A Fixed section does not follow its contents, so the width must fit from the start. The
    // sample time and the title are each measured in their own font and the wider wins: with 120
    // and 100 pixels and a margin of 4 the column gets 120 + 4 + 16 = 140.
    header->resizeSection(
        kNewestColumn,
        std::max(metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")),
                 header->fontMetrics().horizontalAdvance(QStringLiteral("Najnowszy pomiar"))) +
            margin + 16);
}

// Uses the form, the tree and the config without checking them: the caller has to, as
// RefreshOutcomes does. While a download is active the column keeps its old texts.
void TConfigUI::refreshNewestRecords() {
    // Read once a download has ended, not at every change of its status.
    if (m_busThread != nullptr && m_busThread->History.Active)
        return;
    QTreeWidget* tree = m_form->TreeView;
    std::vector<std::int64_t> ids;
    // The archive is asked by the low 16 bits of IDPhDev read as a signed number, so 40000 becomes
    // -25536. The lookup below must convert in the same way, or such a device is not found.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (const TUnitV4* device = deviceOf(tree->topLevelItem(i)))
            ids.push_back(static_cast<std::int16_t>(device->IDPhDev & 0xFFFF));
    const auto newest = archive::NewestRecordTimes(m_config->BasesDir, ids);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        const TUnitV4* device = deviceOf(node);
        const auto found = device ? newest.find(static_cast<std::int16_t>(device->IDPhDev & 0xFFFF))
                                  : newest.end();
        const QString text = found != newest.end() ? QString::fromStdString(found->second)
                                                   : QStringLiteral("brak pomiarów");
        node->setText(kNewestColumn, text);
        node->setToolTip(kNewestColumn,
                         found != newest.end()
                             ? QStringLiteral("Najnowszy pomiar w archiwum: %1").arg(text)
                             : QStringLiteral("Archiwum nie zawiera pomiarów tego urządzenia"));
    }
}

// Only stored here: a journal window already open shows it when showJournal next fills it.
void TConfigUI::SetJournalNotice(const std::string& notice) {
    m_journalNotice = notice;
}

TDownloadJournalDlg* TConfigUI::JournalDlg() const {
    return m_journalDlg;
}

// Indexes the journal's last line of each device by id, then walks the top-level nodes. If the
// journal cannot be opened the index stays empty, so the outcomes are cleared rather than left
// stale.
void TConfigUI::RefreshOutcomes() {
    if (m_form == nullptr || m_config == nullptr || m_form->TreeView == nullptr)
        return;
    TDownloadJournal journal(m_config->BasesDir);
    std::map<std::int64_t, TJournalDevice> last;
    if (journal.OpenForReading())
        for (TJournalDevice& line : journal.LastPerDevice())
            last[line.DeviceId] = std::move(line);
    QTreeWidget* tree = m_form->TreeView;
    const QIcon failure = tree->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        const TUnitV4* device = deviceOf(node);
        // The journal is searched by the whole IDPhDev, not by the 16-bit form used for the
        // archive.
        const auto found = device ? last.find(device->IDPhDev) : last.end();
        if (found == last.end()) {
            node->setText(1, QString());
            node->setToolTip(1, QString());
            node->setIcon(1, QIcon());
            continue;
        }
        const QString text = JournalLineText(found->second);
        const bool failed = found->second.Outcome != TJournalOutcome::Complete;
        if (node->text(1) != text) {
            node->setText(1, text);
            node->setToolTip(1, text);
        }
        // Icon and colour are set even when the text is unchanged. An empty QBrush removes the
        // colour, so a device that failed earlier and has now completed loses its red.
        node->setIcon(1, failed ? failure : QIcon());
        node->setForeground(1, failed ? QBrush(QColor(176, 0, 0)) : QBrush());
    }
    refreshNewestRecords();
}

// Both actions share one window, which is retitled and refilled at each call, so asking for one
// view replaces the other.
void TConfigUI::showJournal(int count, bool expandAll) {
    if (m_form == nullptr || m_config == nullptr)
        return;
    if (!m_journalDlg)
        m_journalDlg = new TDownloadJournalDlg(m_form);
    TDownloadJournal journal(m_config->BasesDir);
    std::vector<TJournalDownload> downloads;
    // An error from opening the journal replaces the stored notice. If opening fails without an
    // error text, the stored notice stays, above an empty list.
    QString notice = QString::fromStdString(m_journalNotice);
    if (journal.OpenForReading())
        downloads = journal.Recent(count);
    else if (!journal.Error().empty())
        notice = QString::fromStdString(journal.Error());
    m_journalDlg->setWindowTitle(expandAll ? QStringLiteral("Szczegóły ostatniego pobierania")
                                           : QStringLiteral("Historia pobrań"));
    m_journalDlg->Fill(downloads, notice, expandAll);
    m_journalDlg->show();
    m_journalDlg->raise();
    m_journalDlg->activateWindow();
}

void TConfigUI::ShowDownloadDetails() {
    showJournal(1, true);
}

void TConfigUI::ShowDownloadJournal() {
    showJournal(kJournalRows, false);
}
