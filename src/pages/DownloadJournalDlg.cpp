/*
 * Builds the window that lists past downloads and fills it from records handed in by the caller;
 * it does not read the journal itself. The constructor leaves an empty two-column tree, and Fill
 * replaces the whole content, so it can be called again while the window is open. JournalLineText
 * words a device's outcome both here and in the device tree, which keeps the two texts alike.
 */
#include "pages/DownloadJournalDlg.h"

#include "ui/WrappingDelegate.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Both values go into one arg call, which replaces the markers in a single pass, so a percent sign
// with a digit inside the outcome text is left alone.
QString JournalLineText(const TJournalDevice& line) {
    return QStringLiteral("%1 (%2)").arg(qs(JournalOutcomeText(line)), qs(line.EndedAt));
}

TDownloadJournalDlg::TDownloadJournalDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DownloadJournalDlg"));
    setWindowTitle(QStringLiteral("Historia pobrań"));
    setModal(false);
    resize(820, 420);
    auto* layout = new QVBoxLayout(this);
    NoticeLabel = new QLabel(this);
    NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
    NoticeLabel->setWordWrap(true);
    NoticeLabel->hide();
    layout->addWidget(NoticeLabel);
    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("JournalTree"));
    Tree->setAccessibleName(QStringLiteral("Historia pobrań"));
    Tree->setColumnCount(2);
    Tree->setHeaderLabels({QStringLiteral("Pobieranie / urządzenie"), QStringLiteral("Wynik")});
    Tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    new ui::TWrappingDelegate(Tree);
    layout->addWidget(Tree, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

void TDownloadJournalDlg::Fill(const std::vector<TJournalDownload>& downloads,
                               const QString& notice, bool expandAll) {
    NoticeLabel->setText(notice);
    NoticeLabel->setVisible(!notice.isEmpty());
    Tree->clear();
    // With no downloads a single explaining row is shown instead of a blank list, and the loop
    // below does nothing.
    if (downloads.empty()) {
        auto* empty = new QTreeWidgetItem(Tree);
        empty->setText(0, QStringLiteral("Nie zapisano jeszcze żadnego pobierania."));
    }
    bool first = true;
    for (const TJournalDownload& d : downloads) {
        auto* item = new QTreeWidgetItem(Tree);
        const QString span = d.Finished()
                                 ? QStringLiteral("%1 - %2").arg(qs(d.StartedAt), qs(d.EndedAt))
                                 : QStringLiteral("%1 - niezakończone").arg(qs(d.StartedAt));
        item->setText(0, QStringLiteral("%1 (%2)").arg(span, qs(d.Program)));
        QString result = d.Finished()
                             ? qs(d.Result)
                             : QStringLiteral("NIEZAKOŃCZONE: program przerwano w "
                                              "trakcie pobierania (albo ono jeszcze trwa)");
        if (!d.Central.empty())
            result += QStringLiteral("; ") + qs(d.Central);
        item->setText(1, result);
        item->setToolTip(1, result);
        // One device that is not Complete is enough to turn the download's row red, and an
        // unfinished download is red even with no device lines.
        bool failed = !d.Finished();
        for (const TJournalDevice& line : d.Devices) {
            auto* child = new QTreeWidgetItem(item);
            child->setText(0, qs(JournalDeviceName(line)));
            child->setText(1, JournalLineText(line));
            child->setToolTip(1, child->text(1));
            if (line.Outcome != TJournalOutcome::Complete) {
                child->setForeground(1, QColor(176, 0, 0));
                failed = true;
            }
        }
        if (failed)
            item->setForeground(1, QColor(176, 0, 0));
        // Without expandAll only the first row opens, which is the newest one as long as the
        // caller passes the downloads in that order.
        item->setExpanded(expandAll || first);
        first = false;
    }
}
