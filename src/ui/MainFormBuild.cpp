// Construction of the main window's controls. Every control gets the object
// name other code finds it by, and every edit, picker and list a buddy label
// or an accessible name with its Polish label text. The buttons and the page
// tabs carry mnemonics (Alt+letter), unique among those shown together (the
// main tabs, always shown, share a letter with nothing); Qt leaves the marker
// out of what is drawn and read out. A tab's mnemonic also moves the focus
// into its page.
#include "ui/MainForm.h"

#include "charting/ReportChart.h"
#include "ui/CaptionPanel.h"
#include "ui/ComPortComboBox.h"
#include "ui/DateEdit.h"
#include "ui/ElidedLabel.h"
#include "ui/EmiStringGrid.h"
#include "ui/KeyboardFocus.h"
#include "ui/WrappingDelegate.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ui {
namespace {

// Builds a control whose constructor takes its parent last, as Qt's widgets do: args go in front,
// the parent behind them, so Make<QLabel>(box, "Label3", text) calls QLabel(text, box). The parent
// owns the result, so callers keep plain pointers and delete nothing. The name is read as Latin-1.
template <typename W, typename... Args> W* Make(QWidget* parent, const char* name, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The button is only created here; the caller still has to put it into a layout.
QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    return Make<QPushButton>(parent, name, text);
}

QTabWidget* PageControl(QWidget* parent, const char* name) {
    auto* tabs = Make<QTabWidget>(parent, name);
    tabs->setDocumentMode(true); // flat tabs
    FocusPageOnMnemonic(tabs);
    return tabs;
}

// addTab appends, so the order of the Page calls is the order of the tabs and of their indexes. It
// also moves the page into the tab control's inner stack, so the control is no longer the page's
// direct parent; a recursive search by object name still finds it.
QWidget* Page(QTabWidget* control, const char* name, const QString& caption) {
    auto* page = Make<QWidget>(control, name);
    control->addTab(page, caption);
    return page;
}

// NoEditTriggers stops the user from editing an item in place; code can still change the items.
// GroupsTreeView is built without this helper because its items can be edited. The header starts
// hidden, and callers that need titles turn it on again.
QTreeWidget* ReadOnlyTree(QWidget* parent, const char* name, const QString& accessibleName) {
    auto* tree = Make<QTreeWidget>(parent, name);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setAccessibleName(accessibleName);
    return tree;
}

} // namespace

// Needs MainPageControl to exist. ShowDataSheet is set first because buildReportControls, called
// near the end, parents Panel2 to it. The page is a column: the splitter with the report and the
// pickers above, Panel2 below.
void TMainForm::buildReportsPage() {
    ShowDataSheet = Page(MainPageControl, "ShowDataSheet", QStringLiteral("R&aporty"));
    auto* pageLayout = new QVBoxLayout(ShowDataSheet);
    pageLayout->setContentsMargins(2, 2, 2, 2);

    // With stretch 1 the splitter takes all height that Panel2, fixed in height and added without
    // stretch, leaves over.
    Splitter2 = Make<QSplitter>(ShowDataSheet, "Splitter2", Qt::Horizontal);
    pageLayout->addWidget(Splitter2, 1);

    ShowDataPageControl = PageControl(Splitter2, "ShowDataPageControl");
    ShowTableSheet = Page(ShowDataPageControl, "ShowTableSheet", QStringLiteral("&Tabela"));
    TabPanel = new TCaptionPanel(QStringLiteral("TabPanel"), ShowTableSheet);
    (new QVBoxLayout(ShowTableSheet))->addWidget(TabPanel);
    // The layout was installed on the sheet by its constructor on the line above and has no
    // variable of its own, so it is fetched back through layout(). This must stay after that line,
    // as layout() is null before it. The other sheets below are done the same way.
    ShowTableSheet->layout()->setContentsMargins(0, 0, 0, 0);
    ShowDataGrid = Make<TEmiStringGrid>(TabPanel, "ShowDataGrid");
    ShowDataGrid->setAccessibleName(QStringLiteral("Tabela"));
    ShowDataGrid->setFrameShape(QFrame::NoFrame);
    ShowDataGrid->setShowGrid(true);
    ShowDataGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShowDataGrid->SetDefaultColWidth(150);
    // Before any report the grid has just the date column and a single row.
    ShowDataGrid->SetColCount(1);
    ShowDataGrid->SetRowCount(1);
    ShowDataGrid->SetColTitles({QStringLiteral("Data Pomiaru")});
    ShowDataGrid->Loaded();
    // "Data Pomiaru" stays in view while the channel columns scroll sideways.
    ShowDataGrid->SetFrozenFirstColumn(true);
    // Qt does not show an explicitly hidden child along with its parent, so the grid needs a show
    // of its own to appear.
    ShowDataGrid->hide();
    TabPanel->SetContent(ShowDataGrid);

    ShowGraphSheet = Page(ShowDataPageControl, "ShowGraphSheet", QStringLiteral("&Wykres"));
    ChartPanel = new TCaptionPanel(QStringLiteral("ChartPanel"), ShowGraphSheet);
    (new QVBoxLayout(ShowGraphSheet))->addWidget(ChartPanel);
    ShowGraphSheet->layout()->setContentsMargins(0, 0, 0, 0);
    ShowDataChart = new charting::TReportChart(ChartPanel);
    // Hidden for the same reason as the grid: an empty chart is not to appear merely because its
    // sheet is opened.
    ShowDataChart->hide();
    ChartPanel->SetContent(ShowDataChart);

    RepPageControl = PageControl(Splitter2, "RepPageControl");
    // The same 168 is used for the splitter's sizes below: of the designed 560 pixels, 392 go to
    // the report and 168 to the pickers. Change the two together, or the starting split will ask
    // for a width this minimum contradicts.
    RepPageControl->setMinimumWidth(168);
    RepGroupTabSheet = Page(RepPageControl, "RepGroupTabSheet", QStringLiteral("&Grupy"));
    RepGrpTree = ReadOnlyTree(RepGroupTabSheet, "RepGrpTree", QStringLiteral("Grupy"));
    RepGrpTree->setIndentation(19);
    (new QVBoxLayout(RepGroupTabSheet))->addWidget(RepGrpTree);
    RepGroupTabSheet->layout()->setContentsMargins(0, 0, 0, 0);

    RepInUnitsTabSheet = Page(RepPageControl, "RepInUnitsTabSheet", QStringLiteral("Ka&nały"));
    RepInUnitList = ReadOnlyTree(RepInUnitsTabSheet, "RepInUnitList", QStringLiteral("Kanały"));
    // Undoes what ReadOnlyTree set, since this list has a title over its column.
    RepInUnitList->setHeaderHidden(false);
    RepInUnitList->setHeaderLabels({QStringLiteral("Nazwa kanału")});
    RepInUnitList->header()->setSectionsClickable(false);
    // The single column always fills the width of the list, so the user cannot drag it narrower or
    // wider.
    RepInUnitList->header()->setSectionResizeMode(QHeaderView::Stretch);
    // The channels are shown as a flat list, without the space and arrows for expanding top-level
    // items.
    RepInUnitList->setRootIsDecorated(false);
    (new QVBoxLayout(RepInUnitsTabSheet))->addWidget(RepInUnitList);
    RepInUnitsTabSheet->layout()->setContentsMargins(0, 0, 0, 0);

    // The dates the archive holds for the chosen group or channel, under
    // the pickers that choose it.
    auto* choosers = Make<QWidget>(Splitter2, "RepChoosers");
    auto* choosersLayout = new QVBoxLayout(choosers);
    choosersLayout->setContentsMargins(0, 0, 0, 0);
    choosersLayout->setSpacing(2);
    // RepPageControl was created as a child of Splitter2, which takes in its children as panes.
    // The layout belongs to choosers, so adding the control here moves it out of the splitter and
    // leaves two panes instead of three.
    choosersLayout->addWidget(RepPageControl, 1);
    RepArchiveSpan = Make<QLabel>(choosers, "RepArchiveSpan");
    // A long text takes more lines instead of forcing the pickers' pane wider.
    RepArchiveSpan->setWordWrap(true);
    // Read out by its text (the dates themselves); what it is about in its
    // description.
    RepArchiveSpan->setAccessibleDescription(
        QStringLiteral("Daty pomiarów w archiwum dla wybranej grupy lub kanału"));
    choosersLayout->addWidget(RepArchiveSpan);

    // Both widgets are already children of the splitter; adding them again moves each to the end,
    // which settles the order: pane 0 is the report, pane 1 the pickers. The stretch, collapse and
    // size settings below go by these indexes.
    Splitter2->addWidget(ShowDataPageControl);
    Splitter2->addWidget(choosers);
    // When the window is widened, the extra width goes to pane 0 and the pickers keep theirs.
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    // The pickers cannot be dragged shut.
    Splitter2->setCollapsible(1, false);
    // The report gets the room; the group and channel pickers their minimum.
    Splitter2->setSizes({kDesignedSize.width() - 168, 168});

    // Creates Panel2, so it has to run before the next line adds that panel to the page.
    buildReportControls();
    pageLayout->addWidget(Panel2);
}

// Builds the strip under the report. The dates stand in a grid of two rows, start above end:
// column 0 holds the quick choice and the end label, 1 the dates, 2 the times, 3 the refresh
// button. Called by buildReportsPage, which places the finished Panel2.
void TMainForm::buildReportControls() {
    Panel2 = Make<QFrame>(ShowDataSheet, "Panel2");
    Panel2->setFixedHeight(82);
    auto* panelLayout = new QHBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    GroupBox1 = Make<QGroupBox>(Panel2, "GroupBox1", QStringLiteral("Data początkowa"));
    auto* dates = new QGridLayout(GroupBox1);
    dates->setContentsMargins(6, 2, 6, 4);
    dates->setVerticalSpacing(2);
    // Quick choices of the span, made first so that Tab reaches them before
    // the dates they stand left of; the field always offers the list
    // ("Okres…") and sets the dates when one is chosen.
    RepSpanChoice = Make<QComboBox>(GroupBox1, "RepSpanChoice");
    RepSpanChoice->addItems({QStringLiteral("Ostatnia doba"), QStringLiteral("Ostatni tydzień"),
                             QStringLiteral("Ostatni miesiąc"), QStringLiteral("Bieżący miesiąc"),
                             QStringLiteral("Całe archiwum")});
    RepSpanChoice->setPlaceholderText(QStringLiteral("Okres…"));
    // Adding items to an empty combo box selects the first one. Going back to -1 must therefore
    // follow addItems; the placeholder is drawn only while nothing is selected.
    RepSpanChoice->setCurrentIndex(-1);
    RepSpanChoice->setAccessibleName(QStringLiteral("Szybki wybór okresu"));
    // Together with the next line this sizes the closed field for about six characters, whatever
    // the length of the items; otherwise "Ostatni miesiąc" would set its width and take room from
    // the dates.
    RepSpanChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    RepSpanChoice->setMinimumContentsLength(6);
    // The closed field is narrower than its items, so the open list gets a width of its own: the
    // widest item plus 24 pixels. It is measured from the items, so this must come after addItems.
    RepSpanChoice->view()->setMinimumWidth(RepSpanChoice->view()->sizeHintForColumn(0) + 24);
    // The long date without the day of the week ("15 października 2026"), as
    // the desktop's long date reads in Polish; with the weekday the longest
    // dates would not fit the picker at the window's smallest size.
    const QString longDate = QStringLiteral("d MMMM yyyy");
    RepStartDate = Make<TDateEdit>(GroupBox1, "RepStartDate");
    RepStartDate->setDisplayFormat(longDate);
    RepStartDate->setCalendarPopup(true);
    RepStartDate->setAccessibleName(QStringLiteral("Data początkowa"));
    // Kept in a local variable of its full type because setDateBuddy belongs to TTimeEdit, while
    // the member is a plain QTimeEdit pointer. The end time below does the same.
    auto* startTime = Make<TTimeEdit>(GroupBox1, "RepStartTime");
    startTime->setDateBuddy(RepStartDate);
    RepStartTime = startTime;
    RepStartTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    RepStartTime->setAccessibleName(QStringLiteral("Godzina początkowa"));
    // Only the end date has a label; the caption of the start date is the title of GroupBox1.
    Label3 = Make<QLabel>(GroupBox1, "Label3", QStringLiteral("Data końcowa"));
    RepEndDate = Make<TDateEdit>(GroupBox1, "RepEndDate");
    RepEndDate->setDisplayFormat(longDate);
    RepEndDate->setCalendarPopup(true);
    Label3->setBuddy(RepEndDate);
    RepEndDate->setAccessibleName(QStringLiteral("Data końcowa"));
    auto* endTime = Make<TTimeEdit>(GroupBox1, "RepEndTime");
    endTime->setDateBuddy(RepEndDate);
    RepEndTime = endTime;
    RepEndTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    RepEndTime->setAccessibleName(QStringLiteral("Godzina końcowa"));
    RefreshRepBnt = Button(GroupBox1, "RefreshRepBnt", QStringLiteral("&Odśwież"));
    dates->addWidget(RepSpanChoice, 0, 0);
    dates->addWidget(RepStartDate, 0, 1);
    dates->addWidget(RepStartTime, 0, 2);
    dates->addWidget(Label3, 1, 0);
    dates->addWidget(RepEndDate, 1, 1);
    dates->addWidget(RepEndTime, 1, 2);
    // Starts at row 0, column 3 and spans two rows and one column, so the button stands beside
    // both dates.
    dates->addWidget(RefreshRepBnt, 0, 3, 2, 1);
    // The pickers keep their natural width on a wide window; the room left
    // goes after "Odśwież".
    for (QWidget* picker : {static_cast<QWidget*>(RepStartDate), static_cast<QWidget*>(RepEndDate),
                            static_cast<QWidget*>(RepStartTime), static_cast<QWidget*>(RepEndTime)})
        picker->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Column 4 holds no widget. As the only column with a stretch factor, it takes the spare
    // width.
    dates->setColumnStretch(4, 1);
    panelLayout->addWidget(GroupBox1, 1);

    auto* buttons = new QVBoxLayout;
    PrintRepBtn = Button(Panel2, "PrintRepBtn", QStringLiteral("&Drukuj"));
    ToFileBtn = Button(Panel2, "ToFileBtn", QStringLiteral("Do p&liku"));
    // There is no report to print or save while the window is being built, so both buttons start
    // disabled.
    PrintRepBtn->setEnabled(false);
    ToFileBtn->setEnabled(false);
    // Pushes the two buttons to the bottom of the strip.
    buttons->addStretch();
    buttons->addWidget(PrintRepBtn);
    buttons->addWidget(ToFileBtn);
    panelLayout->addLayout(buttons);
}

// PageControl1 has to exist before the two calls at the end, since each adds its page to it. Their
// order puts the devices tab first and the groups tab second.
void TMainForm::buildConfigurationPage() {
    Konfiguracja = Page(MainPageControl, "Konfiguracja", QStringLiteral("&Konfiguracja"));
    auto* layout = new QVBoxLayout(Konfiguracja);
    layout->setContentsMargins(2, 2, 2, 2);
    PageControl1 = PageControl(Konfiguracja, "PageControl1");
    layout->addWidget(PageControl1);
    buildDevicesPage();
    buildGroupsPage();
}

// Builds three rows: the port, speed and download buttons, then AdvancedMode, then the device
// tree, which takes the remaining height with the panel of advanced buttons at its right.
void TMainForm::buildDevicesPage() {
    Urzadzenia = Page(PageControl1, "Urzadzenia", QStringLiteral("Urządz&enia"));
    auto* layout = new QVBoxLayout(Urzadzenia);

    auto* portRow = new QHBoxLayout;
    Label6 = Make<QLabel>(Urzadzenia, "Label6", QStringLiteral("Port:"));
    // Seam: the serial port pickers replace these factories.
    ComPortComboBox = new TComPortComboBox(Urzadzenia);
    ComPortComboBox->setObjectName(QStringLiteral("ComPortComboBox"));
    // The port picker starts disabled, while the speed picker beside it is left enabled.
    ComPortComboBox->setEnabled(false);
    ComPortComboBox->setAccessibleName(QStringLiteral("Port:"));
    Label6->setBuddy(ComPortComboBox);
    Label1 = Make<QLabel>(Urzadzenia, "Label1", QStringLiteral("Prędkość:"));
    baudRateCB = new TbaudRateCB(Urzadzenia);
    baudRateCB->setObjectName(QStringLiteral("baudRateCB"));
    baudRateCB->setAccessibleName(QStringLiteral("Prędkość:"));
    Label1->setBuddy(baudRateCB);
    Button1 = Button(Urzadzenia, "Button1", QStringLiteral("&Pobierz dane"));
    portRow->addWidget(Label6);
    portRow->addWidget(ComPortComboBox);
    portRow->addSpacing(12);
    portRow->addWidget(Label1);
    portRow->addWidget(baudRateCB);
    portRow->addStretch();
    portRow->addWidget(Button1);
    DetailsButton = Button(Urzadzenia, "DetailsButton", QStringLiteral("&Szczegóły"));
    JournalButton = Button(Urzadzenia, "JournalButton", QStringLiteral("&Historia pobrań"));
    portRow->addWidget(DetailsButton);
    portRow->addWidget(JournalButton);
    layout->addLayout(portRow);

    AdvancedMode = Button(Urzadzenia, "AdvancedMode", QStringLiteral("Pokaż opcje &zaawansowane"));
    auto* advancedRow = new QHBoxLayout;
    advancedRow->addWidget(AdvancedMode);
    advancedRow->addStretch();
    layout->addLayout(advancedRow);

    GroupBox2 =
        Make<QGroupBox>(Urzadzenia, "GroupBox2", QStringLiteral("Zainstalowane urządzenia"));
    auto* boxLayout = new QHBoxLayout(GroupBox2);
    TreeView = ReadOnlyTree(GroupBox2, "TreeView", QStringLiteral("Zainstalowane urządzenia"));
    // The second column: how the last download ended for each device.
    TreeView->setColumnCount(2);
    TreeView->setHeaderLabels(
        {QStringLiteral("Urządzenie"), QStringLiteral("Ostatnie pobieranie")});
    TreeView->setHeaderHidden(false);
    // The name column is as wide as its contents need and the outcome column gets what is left.
    // That makes the outcome the column that may run short of width.
    TreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TreeView->header()->setStretchLastSection(true);
    // An outcome longer than its column wraps onto more lines instead of being cut.
    new TWrappingDelegate(TreeView);
    boxLayout->addWidget(TreeView, 1);
    AdvConfPanel = Make<QFrame>(GroupBox2, "AdvConfPanel");
    auto* advLayout = new QVBoxLayout(AdvConfPanel);
    advLayout->setContentsMargins(0, 0, 0, 0);
    NewButton = Button(AdvConfPanel, "NewButton", QStringLiteral("&Dodaj"));
    ModButton = Button(AdvConfPanel, "ModButton", QStringLiteral("&Właściwości"));
    DelButton = Button(AdvConfPanel, "DelButton", QStringLiteral("&Usuń"));
    // Starts disabled, when no device has been selected yet.
    DelButton->setEnabled(false);
    ReInstallButton = Button(AdvConfPanel, "ReInstallButton", QStringLiteral("P&rzeinstaluj"));
    // Hidden on its own, apart from its panel: showing AdvConfPanel brings up the other three
    // buttons but not this one.
    ReInstallButton->hide();
    for (QPushButton* b : {NewButton, ModButton, DelButton, ReInstallButton})
        advLayout->addWidget(b);
    advLayout->addStretch();
    // The advanced buttons are out of sight at the start, which fits the caption of AdvancedMode
    // offering to show them.
    AdvConfPanel->hide();
    boxLayout->addWidget(AdvConfPanel);
    layout->addWidget(GroupBox2, 1);
}

// Lays out three columns: the channels, the two arrow buttons, and the groups with their own
// buttons. The outer two share the width equally, both having stretch 1, and the middle one keeps
// its natural width.
void TMainForm::buildGroupsPage() {
    Grupy = Page(PageControl1, "Grupy", QStringLiteral("&Grupy"));
    auto* layout = new QHBoxLayout(Grupy);

    GroupBox8 = Make<QGroupBox>(Grupy, "GroupBox8", QStringLiteral("Kanały pomiarowe"));
    InUnitListBox = Make<QListWidget>(GroupBox8, "InUnitListBox");
    // Several channels can be selected at once with Shift or Ctrl, so that one press of AddToGroup
    // can concern them all, as its description says.
    InUnitListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    InUnitListBox->setAccessibleName(QStringLiteral("Kanały pomiarowe"));
    (new QVBoxLayout(GroupBox8))->addWidget(InUnitListBox);
    layout->addWidget(GroupBox8, 1);

    auto* middle = Make<QFrame>(Grupy, "MiddlePanel");
    auto* middleLayout = new QVBoxLayout(middle);
    // The mnemonic is the character ">" itself. The caption says little when read aloud, so the
    // description carries the meaning; DelFromChart is done the same way with "<".
    AddToGroup = Button(middle, "AddToGroup", QStringLiteral("&>>"));
    AddToGroup->setAccessibleDescription(QStringLiteral("Dodaj zaznaczone kanały do grupy"));
    DelFromChart = Button(middle, "DelFromChart", QStringLiteral("&<<"));
    DelFromChart->setAccessibleDescription(QStringLiteral("Usuń kanał z grupy"));
    middleLayout->addStretch();
    middleLayout->addWidget(AddToGroup);
    middleLayout->addWidget(DelFromChart);
    middleLayout->addStretch();
    layout->addWidget(middle);

    GroupBox9 = Make<QGroupBox>(Grupy, "GroupBox9", QStringLiteral("Grupy"));
    auto* groupsLayout = new QVBoxLayout(GroupBox9);
    // Made directly instead of through ReadOnlyTree, because here the items can be edited in
    // place.
    GroupsTreeView = Make<QTreeWidget>(GroupBox9, "GroupsTreeView");
    GroupsTreeView->setHeaderHidden(true);
    GroupsTreeView->setColumnCount(1);
    // Editing starts on a double click, on the platform's edit key, or on a click on an item
    // already selected. Qt also requires the item itself to have the ItemIsEditable flag, which a
    // new QTreeWidgetItem lacks.
    GroupsTreeView->setEditTriggers(QAbstractItemView::DoubleClicked |
                                    QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::SelectedClicked);
    GroupsTreeView->setAccessibleName(QStringLiteral("Grupy"));
    groupsLayout->addWidget(GroupsTreeView, 1);
    auto* groupButtons = new QHBoxLayout;
    AddGroup = Button(GroupBox9, "AddGroup", QStringLiteral("&Nowa grupa"));
    // Has the same letter as DelButton. This works because the two stand on different tabs of
    // PageControl1 and are not visible together; a new button must be checked against its own page
    // and the tabs above it.
    DelGroup = Button(GroupBox9, "DelGroup", QStringLiteral("&Usuń grupę"));
    groupButtons->addWidget(AddGroup);
    groupButtons->addWidget(DelGroup);
    groupsLayout->addLayout(groupButtons);
    layout->addWidget(GroupBox9, 1);
}

void TMainForm::buildInfoPage() {
    InfoSheet = Page(MainPageControl, "InfoSheet", QStringLiteral(" &Info"));
    // The caption's leading blank is only spacing on the tab.
    MainPageControl->tabBar()->setAccessibleTabName(MainPageControl->indexOf(InfoSheet),
                                                    QStringLiteral("Info"));
    auto* layout = new QVBoxLayout(InfoSheet);
    Memo2 = Make<QPlainTextEdit>(InfoSheet, "Memo2");
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    Memo2->setAccessibleName(QStringLiteral("Informacje"));
    QPalette memoPalette = Memo2->palette();
    // Gives the text area the window's background colour in place of that of an input field, so
    // the read-only text does not look editable.
    memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Inactive, QPalette::Window));
    Memo2->setPalette(memoPalette);
    QFont memoFont = Memo2->font();
    memoFont.setPixelSize(13);
    Memo2->setFont(memoFont);
    layout->addWidget(Memo2, 1);
    auto* bottom = new QHBoxLayout;
    // The central archive, read-only, in a program of its own.
    OfficeBtn = Button(InfoSheet, "OfficeBtn", QStringLiteral("Archiwum &centralne"));
    OfficeBtn->setToolTip(
        QStringLiteral("Tabele i wykresy wszystkich linii z serwera centralnego (tylko odczyt)"));
    // StartOffice is looked up at the moment of the click, so it may be set after the window is
    // built. While it is empty a click does nothing; when it returns false, the detail panel of
    // the status bar says so; on success nothing is written.
    connect(OfficeBtn, &QPushButton::clicked, this, [this] {
        if (StartOffice && !StartOffice())
            SetStatusText(1, QStringLiteral("Nie udało się uruchomić archiwum centralnego."));
    });
    bottom->addWidget(OfficeBtn);
    bottom->addStretch(1);
    VerLabel = Make<QLabel>(InfoSheet, "VerLabel", QStringLiteral("ver."));
    VerLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    bottom->addWidget(VerLabel);
    layout->addLayout(bottom);
}

// Fills the bar from left to right with panels 0, 1 and 2, the last holding the gauge, and puts
// the central server's label at the right end. Only the two text panels go into statusPanels_;
// panel 2 is kept in gaugePanel_.
void TMainForm::buildStatusBar() {
    StatusBar = Make<QStatusBar>(this, "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    // The activity's name takes the room its text needs (at least the designed
    // 120 pixels), the detail takes the free width; a text longer than its
    // panel is shortened with "…" and shown whole in the panel's tooltip.
    // The panels have no fixed accessible name: assistive tools read their
    // text, which is the status itself.
    for (int i = 0; i < 2; ++i) {
        auto* panel = new TElidedLabel(StatusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Panel 0 gets stretch 0 and panel 1 stretch 1, so only the detail grows with the window.
        StatusBar->addWidget(panel, i == 1 ? 1 : 0);
        statusPanels_[i] = panel;
    }
    statusPanels_[0]->setMinimumWidth(120);
    gaugePanel_ = new QWidget(StatusBar);
    // Continues the numbering of the loop, which made StatusPanel0 and StatusPanel1.
    gaugePanel_->setObjectName(QStringLiteral("StatusPanel2"));
    gaugePanel_->setFixedWidth(100);
    // The gauge below is a child of this panel but is put into no layout, so Qt does not fit it to
    // the panel by itself. The filter passes the panel's events through the window's eventFilter.
    gaugePanel_->installEventFilter(this);
    StatusBar->addWidget(gaugePanel_);

    ProgressGauge = Make<QProgressBar>(gaugePanel_, "ProgressGauge");
    ProgressGauge->setRange(0, 100);
    ProgressGauge->setValue(0);
    ProgressGauge->setTextVisible(false);
    ProgressGauge->setAccessibleName(QStringLiteral("Postęp"));
    ProgressGauge->hide();

    CentralStatusLabel = Make<TElidedLabel>(StatusBar, "CentralStatusLabel");
    // A permanent widget stands at the right end and is not covered by the bar's temporary
    // messages, unlike the panels added with addWidget.
    StatusBar->addPermanentWidget(CentralStatusLabel);
    CentralStatusLabel->hide();
}

// Fills treeImages_ in the order of the colour table, so an image's index is its colour's place
// there. It appends without clearing, so a second call would add another eight images behind the
// first.
void TMainForm::buildTreeImages() {
    // 0..4: the series colours of a group's channels by position; 5 unused;
    // 6: a group or channel item; 7: the selected group or focused channel.
    const QColor kColours[] = {QColor(0, 128, 0),     QColor(255, 255, 0), QColor(0, 255, 0),
                               QColor(128, 128, 0),   QColor(128, 0, 128), QColor(0, 0, 0, 0),
                               QColor(110, 110, 110), QColor(0, 90, 200)};
    for (const QColor& colour : kColours) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Entry 5 has alpha 0 and stays a blank image. It is still appended, or 6 and 7 would move
        // down to 5 and 6 and items would get the wrong picture.
        if (colour.alpha() > 0) {
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(colour);
            // The half-pixel offset puts the one-pixel outline exactly on whole pixels: the edges
            // at 2.5 and 13.5 cover pixels 2 and 13, leaving two clear pixels on each side of the
            // 16.
            painter.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        }
        // Ends painting before the pixmap is copied into the icon. The painter's destructor would
        // do it only at the end of the loop body, after the copy.
        painter.end();
        treeImages_.emplace_back(pixmap);
    }
}

} // namespace ui
