/*
 * Runs the main window: it builds the pages, forwards widget signals to the page handlers and the
 * client, and answers numbered messages that refresh lists or switch the report display. The
 * handlers are attached separately from construction, so each use first checks that one is
 * present. SendMessage() is the entry for messages and passes them through RunOnUiThread() to
 * handleMessage(). Report state messages show or hide the grid and chart, and that visibility in
 * turn decides which buttons are enabled when the user changes tabs.
 */
#include "ui/MainForm.h"

#include "charting/FormatAxisTicker.h"
#include "charting/ReportChart.h"
#include "charting/ScaleAxis.h"
#include "ui/CaptionPanel.h"
#include "ui/ComPortComboBox.h"
#include "ui/EmiStringGrid.h"
#include "ui/KeyboardFocus.h"
#include "ui/UiThreadCall.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#ifndef VS_VERSION
#define VS_VERSION "0.0.0.0"
#endif

namespace ui {

namespace {
constexpr const char* kTableWaitCaption = "Trwa generowanie tabeli. Proszę czekać.";
constexpr const char* kChartWaitCaption = "Trwa generowanie wykresu. Proszę czekać.";
} // namespace

TMainForm::TMainForm(QWidget* parent, std::optional<QSize> screenSize) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    resize(kDesignedSize);
    setMinimumSize(kDesignedSize);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    MainPageControl = new QTabWidget(central);
    MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
    MainPageControl->setDocumentMode(true);
    FocusPageOnMnemonic(MainPageControl);
    layout->addWidget(MainPageControl);
    setCentralWidget(central);

    buildTreeImages();
    buildReportsPage();
    buildConfigurationPage();
    buildInfoPage();

    // FormCreate.
    buildStatusBar();
    setWindowTitle(QStringLiteral("Vintra Soft"));
    fillMemo();
    // A size passed in wins over the real screen. Otherwise the primary screen is asked, and 1024
    // x 768 stands in when there is none.
    QSize screen = screenSize.value_or(QSize());
    if (!screenSize) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        screen = primary != nullptr ? primary->size() : QSize(1024, 768);
    }
    PlaceOnScreen(screen);
    ComPortComboBox->Fill();
    baudRateCB->Fill();

    // Connected last: the handlers use widgets created above, and the filling done so far must not
    // reach them as if the user had made a choice.
    connectHandlers();
}

// Defined here, where QSettings is a complete type, as destroying a std::unique_ptr to it
// requires.
TMainForm::~TMainForm() = default;

void TMainForm::SetUserMemory(std::unique_ptr<QSettings> settings) {
    userMemory_ = std::move(settings);
}

namespace {

// What the "Info" page says of the chart on the "Wykres" page.
const char* const kChartHelp[] = {
    "Wykres:",
    "- Legenda obok wykresu (w wąskim oknie pod nim) podaje kolor, nazwę z jednostką i adres "
    "rejestratora każdego kanału. Kliknięcie pozycji legendy (albo spacja na niej) ukrywa lub "
    "pokazuje linię kanału; wydruk pokazuje zawsze wszystkie kanały.",
    "- Linia odczytu pod wykresem podaje czas pomiaru najbliższego myszy i wartości pokazanych "
    "kanałów w tym miejscu.",
    "- Wykres powiększa się, zaznaczając myszą obszar od lewej do prawej, kółkiem myszy (oś "
    "czasu powiększa się wokół miejsca pod myszą) albo klawiszami \"+\" i \"-\".",
    "- Powiększony wykres przesuwa się w bok, przeciągając go prawym przyciskiem myszy, kółkiem "
    "z wciśniętym klawiszem Shift albo strzałkami w lewo i w prawo.",
    "- Dwukrotne kliknięcie, klawisz Esc albo zaznaczenie obszaru od prawej do lewej cofa "
    "powiększenie; przypomina o tym wiersz pod wykresem.",
    "- Klawisze działają, gdy wykres ma fokus (po kliknięciu w niego albo klawiszem Tab).",
    "- Prawy przycisk myszy bez przeciągania otwiera menu wykresu z pozycją \"Oś czasu "
    "rzeczywistego\": punkty stoją wtedy w swoim prawdziwym czasie, a przerwa w pomiarach jest "
    "pustym miejscem.",
};

} // namespace

// Clears the memo first, so a repeated call replaces the text instead of adding a second copy. The
// empty strings become blank lines between the paragraphs.
void TMainForm::fillMemo() {
    Memo2->clear();
    Memo2->appendPlainText(QStringLiteral("Vintra Soft"));
    Memo2->appendPlainText(QString());
    Memo2->appendPlainText(QStringLiteral(
        "Program instaluje rejestratory KLT47 na linii RS-485, pobiera zapisaną w nich "
        "historię pomiarów do miesięcznych archiwów i pokazuje raporty w postaci tabeli "
        "lub wykresu."));
    Memo2->appendPlainText(QString());
    Memo2->appendPlainText(QStringLiteral("Pomiary pobiera się przyciskiem \"Pobierz dane\" na "
                                          "stronie \"Konfiguracja\"."));
    Memo2->appendPlainText(QString());
    for (const char* line : kChartHelp)
        Memo2->appendPlainText(QString::fromUtf8(line));
}

// Meant to run once per window, since a second call would connect everything again and each click
// would then act twice.
void TMainForm::connectHandlers() {
    connect(MainPageControl, &QTabWidget::currentChanged, this, &TMainForm::MainPageControlChange);
    connect(ShowDataPageControl, &QTabWidget::currentChanged, this,
            &TMainForm::ShowDataPageControlChange);
    connect(RepPageControl, &QTabWidget::currentChanged, this, &TMainForm::RepPageControlChange);
    connect(RefreshRepBnt, &QPushButton::clicked, this, &TMainForm::RefreshRepBntClick);
    connect(PrintRepBtn, &QPushButton::clicked, this, &TMainForm::PrintRepBtnClick);
    connect(ToFileBtn, &QPushButton::clicked, this, &TMainForm::ToFileBtnClick);
    connect(RepGrpTree, &QTreeWidget::currentItemChanged, this, [this] {
        if (reportPage_)
            reportPage_->GroupSelected();
    });
    // The channel is taken once the list has selected it: a click makes the
    // item current before it selects it.
    connect(RepInUnitList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (reportPage_)
            reportPage_->ChannelSelected();
    });

    // Device page. The pickers forward only the user's choices, not the
    // selections the page makes itself.
    const auto device = [this](void (IDevicePageHandler::*handler)()) {
        // The returned lambda captures the window and the method, not the page, and reads
        // devicePage_ at each signal. Connections can therefore be made before the page is
        // attached, and until then the signal does nothing. Taking no parameters, it fits signals
        // with different arguments.
        return [this, handler] {
            if (devicePage_)
                (devicePage_->*handler)();
        };
    };
    connect(AdvancedMode, &QPushButton::clicked, this,
            device(&IDevicePageHandler::ToggleAdvancedMode));
    connect(NewButton, &QPushButton::clicked, this, device(&IDevicePageHandler::AddDevices));
    connect(ModButton, &QPushButton::clicked, this, device(&IDevicePageHandler::EditProperties));
    connect(DelButton, &QPushButton::clicked, this, device(&IDevicePageHandler::DeleteDevice));
    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            device(&IDevicePageHandler::SelectionChanged));
    connect(ComPortComboBox, &QComboBox::activated, this, device(&IDevicePageHandler::PortChanged));
    connect(baudRateCB, &QComboBox::activated, this, device(&IDevicePageHandler::SpeedChanged));
    // "Pobierz dane" pressed before the page is wired (the first seconds after
    // start) is kept and handed over with the page.
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Several early presses still leave a single pending download, because only a flag is
        // kept.
        if (devicePage_)
            devicePage_->DownloadHistory();
        else
            downloadPending_ = true;
    });
    connect(DetailsButton, &QPushButton::clicked, this,
            device(&IDevicePageHandler::ShowDownloadDetails));
    connect(JournalButton, &QPushButton::clicked, this,
            device(&IDevicePageHandler::ShowDownloadJournal));
    connect(ReInstallButton, &QPushButton::clicked, this, [this] {
        if (client_)
            client_->RequestReinstall();
    });

    // Group page.
    const auto group = [this](void (IGroupPageHandler::*handler)()) {
        // Works like the device wrapper above: groupPage_ is looked up when the signal arrives, so
        // a group page attached later is picked up without reconnecting.
        return [this, handler] {
            if (groupPage_)
                (groupPage_->*handler)();
        };
    };
    // These two go through slots of the window rather than the wrapper, because they also need the
    // tree: one gives it the focus, the other passes on its current item.
    connect(AddGroup, &QPushButton::clicked, this, &TMainForm::AddGroupClick);
    connect(DelGroup, &QPushButton::clicked, this, &TMainForm::DelGroupClick);
    connect(GroupsTreeView, &QTreeWidget::currentItemChanged, this,
            group(&IGroupPageHandler::RefreshGroupButtons));
    connect(InUnitListBox, &QListWidget::itemSelectionChanged, this,
            group(&IGroupPageHandler::RefreshGroupButtons));
    connect(AddToGroup, &QPushButton::clicked, this, group(&IGroupPageHandler::AddChannels));
    connect(DelFromChart, &QPushButton::clicked, this, group(&IGroupPageHandler::RemoveChannel));
    // The view writes an edited text into the item when the editor commits;
    // this connection is made after the view's own, so it runs afterwards.
    connect(GroupsTreeView->itemDelegate(), &QAbstractItemDelegate::commitData, this,
            [this] { GroupsTreeViewEdited(GroupsTreeView->currentItem()); });

    // Ctrl+P prints and Ctrl+S saves the report shown on the "Raporty" page,
    // as its buttons would, and only while they could be pressed.
    const auto reportKey = [this](QKeySequence::StandardKey key, QPushButton* button) {
        // The shortcut belongs to the whole window, so the page is checked when the key is
        // pressed. The isHidden() test matters for saving: on the chart tab the file button is
        // hidden but may still be enabled, and Ctrl+S must then do nothing. Using click() sends
        // the key through the same path as the mouse.
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this, button] {
            if (CurrentPageNumber() == kPageReports && button->isEnabled() && !button->isHidden())
                button->click();
        });
    };
    reportKey(QKeySequence::Print, PrintRepBtn);
    reportKey(QKeySequence::Save, ToFileBtn);

    connect(ShowDataChart, &charting::TReportChart::Zoomed, this, &TMainForm::ShowDataChartZoom);
    connect(ShowDataChart, &charting::TReportChart::ZoomUndone, this,
            &TMainForm::ShowDataChartUndoZoom);

    // The callback receives the row before the column, while Objects() takes the column first.
    // Swapping them would colour the mirrored cell.
    ShowDataGrid->OnGetCellColor = [](TEmiStringGrid& grid, int row, int col, TGridDrawState,
                                      TCellAlignment&, bool&, TCellCanvas& canvas) {
        // Cell colour: the report marks errors and out-of-range values with
        // tag -1.
        if (grid.Objects(col, row) == -1)
            canvas.FontColor = QColor(255, 0, 0);
    };
}

void TMainForm::PlaceOnScreen(QSize screenSize) {
    move(KeepOnScreen(QPoint(kDesignedPosition.x(), kDesignedPosition.y()), screenSize));
}

// --- messages -------------------------------------------------------------

void TMainForm::RunOnUiThread(const std::function<void()>& call) {
    RunOnThreadOf(*this, call);
}

// The lambda writes into a local variable by reference and the result is read on the next line, so
// RunOnUiThread() has to finish the call before it returns. A queued call that returned early
// would write to a dead variable.
LParam TMainForm::SendMessage(unsigned msg, WParam wParam, LParam lParam) {
    LParam result = 0;
    RunOnUiThread([&] { result = handleMessage(msg, wParam, lParam); });
    return result;
}

// Every message returns 0, including unknown ones, so a caller cannot tell from the result whether
// anything was done.
LParam TMainForm::handleMessage(unsigned msg, WParam wParam, LParam) {
    switch (msg) {
    case kMsgDevicesChanged:
        devicesChanged();
        break;
    case kMsgGroupsChanged:
        if (reportPage_)
            reportPage_->RefreshGroupTree();
        break;
    case kMsgRefreshStatus:
        if (client_)
            client_->ShowStatus();
        break;
    // Any value other than the show and hide codes leaves the window as it is.
    case kMsgShowWindow:
        if (wParam == kShowWindow)
            show();
        else if (wParam == kHideWindow)
            hide();
        break;
    case kMsgReportState:
        reportState(wParam);
        break;
    default:
        break;
    }
    return 0;
}

// Each handler is checked on its own, so a page that is not attached yet does not keep the others
// from refreshing.
void TMainForm::devicesChanged() {
    // Every list that shows devices or channels, in this order; the group
    // page's channel list is filled again once the device page has rebuilt.
    if (reportPage_)
        reportPage_->RefreshChannelList();
    if (groupPage_)
        groupPage_->FillChannelList();
    if (devicePage_) {
        devicePage_->RebuildTree();
        devicePage_->RefreshInputChoices();
    }
    if (groupPage_) {
        groupPage_->FillChannelList();
        groupPage_->SyncGroupTree();
    }
}

void TMainForm::reportState(WParam wParam) {
    // Only values with 1 in the bits above the lower 16 count as report states. For example,
    // 0x10002 shifts to 1 and goes on, while 0x2 shifts to 0 and is dropped. A new state constant
    // has to follow this pattern or its case is never reached.
    if ((wParam >> 16) != 1)
        return;
    switch (wParam) {
    // Hides both views but leaves refreshing enabled, as that is how the user asks for the first
    // report.
    case kReportNoneYet:
        ShowDataGrid->hide();
        ShowDataChart->hide();
        RefreshRepBnt->setEnabled(true);
        PrintRepBtn->setEnabled(false);
        ToFileBtn->setEnabled(false);
        break;
    // Hiding the grid does more than clear the space for the waiting caption:
    // ShowDataPageControlChange() derives the buttons from its visibility, so switching tabs
    // during the work does not enable printing or saving too early. Refresh stays disabled until a
    // later state enables it again.
    case kReportTableStarts:
        ShowDataGrid->hide();
        TabPanel->SetCaption(QString::fromUtf8(kTableWaitCaption));
        RefreshRepBnt->setEnabled(false);
        PrintRepBtn->setEnabled(false);
        ToFileBtn->setEnabled(false);
        break;
    case kReportTableReady:
        ShowDataGrid->show();
        TabPanel->SetCaption(QString());
        RefreshRepBnt->setEnabled(true);
        PrintRepBtn->setEnabled(true);
        ToFileBtn->setEnabled(true);
        break;
    // The file button is left alone here and in the ready state below, because saving applies to
    // the table only.
    case kReportChartStarts:
        ShowDataChart->hide();
        ChartPanel->SetCaption(QString::fromUtf8(kChartWaitCaption));
        RefreshRepBnt->setEnabled(false);
        PrintRepBtn->setEnabled(false);
        break;
    case kReportChartReady:
        ShowDataChart->show();
        ChartPanel->SetCaption(QString());
        RefreshRepBnt->setEnabled(true);
        PrintRepBtn->setEnabled(true);
        // Comes after the chart is shown and the caption cleared, so the description is renewed
        // for each finished chart.
        ShowDataChart->UpdateAccessibleDescription();
        break;
    default:
        break;
    }
}

// --- event handlers ---------------------------------------------------------

void TMainForm::FormShow() {
    // QStringLiteral needs a string literal, so a build that defines VS_VERSION must include the
    // quotes in its value.
    VerLabel->setText(QStringLiteral("v") + QStringLiteral(VS_VERSION));
}

void TMainForm::showEvent(QShowEvent* event) {
    FormShow();
    QMainWindow::showEvent(event);
    // Something has the focus from the start, with its frame shown: the tab
    // of the page shown, unless a control was given the focus already.
    if (focusWidget() == nullptr)
        ShowFocusOn(MainPageControl->tabBar());
    else
        setAttribute(Qt::WA_KeyboardFocusChange);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The window never closes by itself; the controller decides what follows.
    if (client_)
        client_->CloseRequest();
    // Ignored even when no client is attached, so close() alone never takes the window off the
    // screen. Hiding it takes a separate call, such as the hide message.
    event->ignore();
}

// Compares page widgets instead of tab positions, so reordering the tabs does not change the
// numbers reported. No current page, or an unknown one, gives kPageNone.
int TMainForm::CurrentPageNumber() const {
    const QWidget* page = MainPageControl->currentWidget();
    if (page == ShowDataSheet)
        return kPageReports;
    if (page == Konfiguracja)
        return kPageConfiguration;
    if (page == InfoSheet)
        return kPageInfo;
    return kPageNone;
}

void TMainForm::MainPageControlChange() {
    const int page = CurrentPageNumber();
    if (client_ && page != kPageNone)
        client_->SetActivePage(page);
    // Sent after the client has learned the new page, so the status it shows can already be the
    // one for that page.
    SendMessage(kMsgRefreshStatus);
}

void TMainForm::ShowDataPageControlChange() {
    bool present = false;
    if (ShowDataPageControl->currentWidget() == ShowTableSheet) {
        ToFileBtn->show();
        // isVisibleTo() asks whether the grid would show if its panel did, so the answer depends
        // on the hide() and show() calls in reportState() and not on whether the tab page itself
        // is on screen yet.
        present = ShowDataGrid->isVisibleTo(TabPanel);
    } else {
        ToFileBtn->hide();
        present = ShowDataChart->isVisibleTo(ChartPanel);
    }
    PrintRepBtn->setEnabled(present);
    // This also enables the file button on the chart tab once a chart is present, but it is hidden
    // there. The Ctrl+S shortcut therefore tests both conditions.
    ToFileBtn->setEnabled(present);
}

void TMainForm::RepPageControlChange() {
    // Mode 1 stands for the RepInUnitsTabSheet page and 0 for any other. Table and chart get the
    // same value, so both follow the one choice.
    const int mode = RepPageControl->currentWidget() == RepInUnitsTabSheet ? 1 : 0;
    if (reportModes_) {
        reportModes_->SetTableMode(mode);
        reportModes_->SetChartMode(mode);
    }
}

void TMainForm::RefreshRepBntClick() {
    if (!reportPage_)
        return;
    // Only the table sheet is tested, so any other page refreshes the chart. Printing below
    // differs: it names both sheets and does nothing for another one.
    if (ShowDataPageControl->currentWidget() == ShowTableSheet)
        reportPage_->RefreshTable();
    else
        reportPage_->RefreshChart();
}

void TMainForm::PrintRepBtnClick() {
    if (!printing_)
        return;
    if (ShowDataPageControl->currentWidget() == ShowTableSheet)
        printing_->PrintTable();
    else if (ShowDataPageControl->currentWidget() == ShowGraphSheet)
        printing_->PrintChart();
}

void TMainForm::ToFileBtnClick() {
    if (printing_)
        printing_->SaveTableToFile();
}

void TMainForm::AddGroupClick() {
    // Done first, so the tree has been given the focus by the time NewGroup() runs.
    GroupsTreeView->setFocus();
    if (groupPage_)
        groupPage_->NewGroup();
}

void TMainForm::DelGroupClick() {
    // The current item is null when nothing is selected and is passed on unchanged, so
    // DeleteGroup() must cope with that.
    if (groupPage_)
        groupPage_->DeleteGroup(GroupsTreeView->currentItem());
}

void TMainForm::GroupsTreeViewEdited(QTreeWidgetItem* node) {
    // The tree has already taken the new text.
    if (groupPage_ && node != nullptr)
        groupPage_->GroupNameEdited(node);
}

// Reads the range the axis has at this moment, lets ZoomAxisScale() derive limits and a number
// format from it, and writes them back with a step. It must run after the chart has changed its
// range, which is why it hangs on the zoom signals.
void TMainForm::rescaleLeftAxis() {
    QCPAxis* axis = ShowDataChart->yAxis;
    const charting::AxisScale s = charting::ZoomAxisScale(axis->range().lower, axis->range().upper);
    ShowDataChart->SetLeftAxisScale(s.Min, s.Max, charting::AxisStepOrDefault(s), s.Format);
}

void TMainForm::ShowDataChartZoom() {
    rescaleLeftAxis();
}

// Undoing a zoom changes the range as well, so limits, step and label format are worked out again
// instead of being remembered from before.
void TMainForm::ShowDataChartUndoZoom() {
    rescaleLeftAxis();
}

// --- status bar ---------------------------------------------------------------

QString TMainForm::StatusText(int panel) const {
    // Only panels 0 and 1 hold text; another number gives an empty string here and is ignored by
    // SetStatusText().
    return panel >= 0 && panel < 2 ? statusPanels_[panel]->text() : QString();
}

void TMainForm::SetStatusText(int panel, const QString& text) {
    if (panel >= 0 && panel < 2)
        statusPanels_[panel]->setText(text);
}

void TMainForm::SetCentralStatus(const QString& text) {
    // The text is set only when it differs, but the visibility is set every time: an empty text
    // hides the label and the next non-empty one brings it back.
    if (CentralStatusLabel->text() != text)
        CentralStatusLabel->setText(text);
    CentralStatusLabel->setVisible(!text.isEmpty());
}

void TMainForm::StatusBarDrawPanel() {
    // The gauge covers exactly the third panel.
    ProgressGauge->setGeometry(gaugePanel_->rect());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Also handles painting, so the gauge is in place even if no resize came first. Setting an
    // unchanged geometry has no effect, so this does not start an endless round of repaints.
    if (watched == gaugePanel_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Paint))
        StatusBarDrawPanel();
    // The event is passed on and not consumed, so the panel still resizes and paints itself.
    return QMainWindow::eventFilter(watched, event);
}

QIcon TMainForm::TreeImage(int index) const {
    // With 4 images, indexes 0 to 3 give an icon, while -1 and 4 give an empty one.
    if (index < 0 || static_cast<std::size_t>(index) >= treeImages_.size())
        return {};
    return treeImages_[static_cast<std::size_t>(index)];
}

} // namespace ui
