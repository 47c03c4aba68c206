#pragma once

#include "storage/DownloadJournal.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QTreeWidget;

// The download journal on screen: one row per download, newest first, with
// its devices below it (when it began and ended, which program, the result;
// per device its outcome, the records stored and left unread). Shown only
// when the user asks for it ("Szczegóły", "Historia pobrań"), never by itself,
// and not modal, so that it never blocks a program left running.
class TDownloadJournalDlg final : public QDialog {
    Q_OBJECT
public:
    explicit TDownloadJournalDlg(QWidget* parent = nullptr);

    // Fills the view; `expandAll` opens every download's devices (the last
    // download's account), otherwise only the newest one is open. `notice`
    // is shown above the list when not empty.
    void Fill(const std::vector<TJournalDownload>& downloads, const QString& notice,
              bool expandAll);

    QTreeWidget* Tree = nullptr;
    QLabel* NoticeLabel = nullptr;
};

// The text of a device's row in "Zainstalowane urządzenia" and in the
// journal view: "urządzenie nie odpowiada (2026-06-15 12:00:00)".
QString JournalLineText(const TJournalDevice& line);
