#pragma once

#include "ui/ComPortComboBox.h"
#include "ui/ElidedLabel.h"
#include "ui/MainFormMessages.h"
#include "ui/MainFormSeams.h"

#include <QIcon>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

namespace charting {
class TReportChart;
}

namespace ui {

class TCaptionPanel;
class TEmiStringGrid;

// The one top-level window of the running application: the pages "Raporty",
// "Konfiguracja" and " Info", the status bar with its progress gauge. It holds
// almost no logic: buttons, selections and the user window messages are
// forwarded to the page controllers, the logger and the controller through the
// seam interfaces. Page controllers work directly on the controls below, which
// carry their object names.
//
// Threads: widgets are touched only on the user-interface thread. Workers
// reach the window through SendMessage / RunOnUiThread, which run the call on
// the user-interface thread and wait until it has run.
class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QPoint kDesignedPosition{226, 127};
    static constexpr QSize kDesignedSize{560, 385};

    // screenSize overrides the primary screen's size for the placement rule.
    explicit TMainForm(QWidget* parent = nullptr, std::optional<QSize> screenSize = {});
    ~TMainForm() override;

    // Seam targets (not owned; nullptr detaches).
    void SetClient(IMainFormClient* client) { client_ = client; }
    void SetReportPage(IReportPageHandler* handler) { reportPage_ = handler; }
    void SetReportModes(IReportModeHandler* handler) { reportModes_ = handler; }
    void SetPrinting(IPrintHandler* handler) { printing_ = handler; }
    void SetDevicePage(IDevicePageHandler* handler) {
        devicePage_ = handler;
        if (devicePage_ && downloadPending_) {
            downloadPending_ = false;
            devicePage_->DownloadHistory();
        }
    }
    void SetGroupPage(IGroupPageHandler* handler) { groupPage_ = handler; }

    // What the pages remember of the user's choices between starts (the
    // report's span and choice, the export folder): the user's settings file
    // in the running program, none (nothing remembered) unless set.
    void SetUserMemory(std::unique_ptr<QSettings> settings);
    QSettings* UserMemory() const { return userMemory_.get(); }

    // Synchronous window message: runs the handler on the user-interface
    // thread and returns when it has run (a direct call on that thread).
    // Never call it from a worker the user-interface thread may be waiting for.
    LParam SendMessage(unsigned msg, WParam wParam = 0, LParam lParam = 0);
    // The same hand-over for any call, e.g. giving prepared grid rows to
    // ShowDataGrid.
    void RunOnUiThread(const std::function<void()>& call);

    // The screen placement rule of window creation, for a given screen size.
    void PlaceOnScreen(QSize screenSize);

    // Status-bar panel texts: 0 activity, 1 detail, 2 hosts ProgressGauge.
    QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString& text);
    // The central server's status at the right of the status bar; hidden
    // when empty (no central server configured).
    void SetCentralStatus(const QString& text);

    // Images of the trees and the channel list: 0..4 a channel by its position
    // in its group, 6 a group or channel item, 7 the selected group or a
    // focused channel item.
    QIcon TreeImage(int index) const;
    // The page number of the page now shown (kPageReports...).
    int CurrentPageNumber() const;

    // Controls, owned by the window through Qt's parent chain.
    QTabWidget* MainPageControl = nullptr;
    QWidget* ShowDataSheet = nullptr;
    QTabWidget* ShowDataPageControl = nullptr;
    QWidget* ShowTableSheet = nullptr;
    TCaptionPanel* TabPanel = nullptr;
    TEmiStringGrid* ShowDataGrid = nullptr;
    QWidget* ShowGraphSheet = nullptr;
    TCaptionPanel* ChartPanel = nullptr;
    charting::TReportChart* ShowDataChart = nullptr;
    QSplitter* Splitter2 = nullptr;
    QTabWidget* RepPageControl = nullptr;
    QWidget* RepGroupTabSheet = nullptr;
    QTreeWidget* RepGrpTree = nullptr;
    QWidget* RepInUnitsTabSheet = nullptr;
    QTreeWidget* RepInUnitList = nullptr;
    QFrame* Panel2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QDateEdit* RepStartDate = nullptr;
    QTimeEdit* RepStartTime = nullptr;
    QLabel* Label3 = nullptr;
    QDateEdit* RepEndDate = nullptr;
    QTimeEdit* RepEndTime = nullptr;
    QPushButton* RefreshRepBnt = nullptr;
    // Beside the dates: quick choices of the span ("Ostatnia doba" ...), and
    // under the group and channel pickers the dates the archive holds for
    // the chosen group or channel.
    QComboBox* RepSpanChoice = nullptr;
    QLabel* RepArchiveSpan = nullptr;
    QPushButton* PrintRepBtn = nullptr;
    QPushButton* ToFileBtn = nullptr;

    QWidget* Konfiguracja = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* Urzadzenia = nullptr;
    QLabel* Label6 = nullptr;
    TComPortComboBox* ComPortComboBox = nullptr;
    QLabel* Label1 = nullptr;
    TbaudRateCB* baudRateCB = nullptr;
    QPushButton* Button1 = nullptr;
    // Beside "Pobierz dane": the last download's account per device, and the
    // download journal. Opened only on request, never by themselves.
    QPushButton* DetailsButton = nullptr;
    QPushButton* JournalButton = nullptr;
    QPushButton* AdvancedMode = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QTreeWidget* TreeView = nullptr;
    QFrame* AdvConfPanel = nullptr;
    QPushButton* NewButton = nullptr;
    QPushButton* ModButton = nullptr;
    QPushButton* DelButton = nullptr;
    QPushButton* ReInstallButton = nullptr;
    QWidget* Grupy = nullptr;
    QGroupBox* GroupBox8 = nullptr;
    QListWidget* InUnitListBox = nullptr;
    QPushButton* AddToGroup = nullptr;
    QPushButton* DelFromChart = nullptr;
    QGroupBox* GroupBox9 = nullptr;
    QTreeWidget* GroupsTreeView = nullptr;
    QPushButton* AddGroup = nullptr;
    QPushButton* DelGroup = nullptr;

    QWidget* InfoSheet = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* VerLabel = nullptr;
    // "Archiwum centralne": starts the office's window (vintra-soft --office)
    // in the working directory; false when it could not be started.
    QPushButton* OfficeBtn = nullptr;
    std::function<bool()> StartOffice;

    QStatusBar* StatusBar = nullptr;
    TElidedLabel* CentralStatusLabel = nullptr;
    QProgressBar* ProgressGauge = nullptr;

    // Event handlers (public so that tests and page controllers can run them
    // as the user would).
    void FormShow();
    void MainPageControlChange();
    void ShowDataPageControlChange();
    void RepPageControlChange();
    void RefreshRepBntClick();
    void PrintRepBtnClick();
    void ToFileBtnClick();
    void AddGroupClick();
    void DelGroupClick();
    void GroupsTreeViewEdited(QTreeWidgetItem* node);
    void ShowDataChartZoom();
    void ShowDataChartUndoZoom();
    void StatusBarDrawPanel();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildReportsPage();
    void buildReportControls();
    void buildConfigurationPage();
    void buildDevicesPage();
    void buildGroupsPage();
    void buildInfoPage();
    void buildStatusBar();
    void buildTreeImages();
    void connectHandlers();
    void fillMemo();

    LParam handleMessage(unsigned msg, WParam wParam, LParam lParam);
    void devicesChanged();
    void reportState(WParam wParam);
    void rescaleLeftAxis();

    IMainFormClient* client_ = nullptr;
    IReportPageHandler* reportPage_ = nullptr;
    IReportModeHandler* reportModes_ = nullptr;
    IPrintHandler* printing_ = nullptr;
    IDevicePageHandler* devicePage_ = nullptr;
    bool downloadPending_ = false;
    IGroupPageHandler* groupPage_ = nullptr;

    std::unique_ptr<QSettings> userMemory_;
    std::vector<QIcon> treeImages_;
    TElidedLabel* statusPanels_[2] = {nullptr, nullptr};
    QWidget* gaugePanel_ = nullptr;
};

} // namespace ui
