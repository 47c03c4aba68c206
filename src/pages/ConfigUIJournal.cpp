// The device page's view of the download journal: each device's last outcome
// in the tree, the last download's account and the whole history on request.
#include "config/MainDBParams.h"
#include "model/UnitV4.h"
#include "pages/ConfigUI.h"
#include "pages/DownloadJournalDlg.h"
#include "ui/MainForm.h"

#include <QAction>
#include <QStyle>
#include <QTreeWidget>

#include <map>

namespace {

// Downloads the history view shows at most.
constexpr int kJournalRows = 200;

// Relies on the page storing the device pointer under Qt::UserRole as a quintptr. Valid for
// top-level nodes only, since a child keeps a channel's pointer under the same role.
TUnitV4* deviceOf(const QTreeWidgetItem* node) {
    return reinterpret_cast<TUnitV4*>(node->data(0, Qt::UserRole).value<quintptr>());
}

} // namespace

void TConfigUI::setUpJournalActions() {
    if (m_form == nullptr || m_form->TreeView == nullptr)
        return;
    QTreeWidget* tree = m_form->TreeView;
    // With this policy Qt builds the context menu from the actions added to the tree below.
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_detailsAction = new QAction(QStringLiteral("Szczegóły ostatniego pobierania"), tree);
    m_detailsAction->setObjectName(QStringLiteral("DetailsAction"));
    m_journalAction = new QAction(QStringLiteral("Historia pobrań"), tree);
    m_journalAction->setObjectName(QStringLiteral("JournalAction"));
    tree->addAction(m_detailsAction);
    tree->addAction(m_journalAction);
    QObject::connect(m_detailsAction, &QAction::triggered, [this] { ShowDownloadDetails(); });
    QObject::connect(m_journalAction, &QAction::triggered, [this] { ShowDownloadJournal(); });
}

void TConfigUI::SetJournalNotice(const std::string& notice) {
    m_journalNotice = notice;
}

TDownloadJournalDlg* TConfigUI::JournalDlg() const {
    return m_journalDlg;
}

void TConfigUI::RefreshOutcomes() {
    if (m_form == nullptr || m_config == nullptr || m_form->TreeView == nullptr)
        return;
    TDownloadJournal journal(m_config->BasesDir);
    // Keyed by device id, so each node finds its line directly. When the journal cannot be opened
    // the map stays empty and every row loses its outcome text.
    std::map<std::int64_t, TJournalDevice> last;
    if (journal.OpenForReading())
        for (TJournalDevice& line : journal.LastPerDevice())
            last[line.DeviceId] = std::move(line);
    QTreeWidget* tree = m_form->TreeView;
    const QIcon failure = tree->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        const TUnitV4* device = deviceOf(node);
        // A node without a device is treated like one without a journal line: its outcome is
        // blanked.
        const auto found = device ? last.find(device->IDPhDev) : last.end();
        if (found == last.end()) {
            node->setText(1, QString());
            node->setToolTip(1, QString());
            node->setIcon(1, QIcon());
            continue;
        }
        const QString text = JournalLineText(found->second);
        // Anything but Complete counts as a failure. Icon and colour are set even when the text is
        // unchanged, so a device that has recovered loses its red.
        const bool failed = found->second.Outcome != TJournalOutcome::Complete;
        if (node->text(1) != text) {
            node->setText(1, text);
            node->setToolTip(1, text);
        }
        node->setIcon(1, failed ? failure : QIcon());
        node->setForeground(1, failed ? QBrush(QColor(176, 0, 0)) : QBrush());
    }
}

void TConfigUI::showJournal(int count, bool expandAll) {
    if (m_form == nullptr || m_config == nullptr)
        return;
    // Created on first use and then reused; the QPointer is null again if the dialog was
    // destroyed.
    if (!m_journalDlg)
        m_journalDlg = new TDownloadJournalDlg(m_form);
    TDownloadJournal journal(m_config->BasesDir);
    std::vector<TJournalDownload> downloads;
    QString notice = QString::fromStdString(m_journalNotice);
    // There are three cases: an opened journal gives the rows, a failure with an error text shows
    // that text in place of the stored notice, and a failure without one leaves an empty list
    // under the stored notice.
    if (journal.OpenForReading())
        downloads = journal.Recent(count);
    else if (!journal.Error().empty())
        notice = QString::fromStdString(journal.Error());
    m_journalDlg->setWindowTitle(expandAll ? QStringLiteral("Szczegóły ostatniego pobierania")
                                           : QStringLiteral("Historia pobrań"));
    m_journalDlg->Fill(downloads, notice, expandAll);
    // The dialog is not modal and may already be open behind another window, so it is also raised
    // and activated.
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
