// The main window's controls, placement, page rules, red cells, zoom and close.
#include "RecordingClient.h"
#include "support/Mnemonic.h"

#include "charting/FormatAxisTicker.h"
#include "charting/ReportChart.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"
#include "ui/MainForm.h"
#include "ui/ProgramIcon.h"
#include "ui/QtTranslation.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Calls = std::vector<std::string>;

// Gives each test a new window, built for a 1920 x 1080 screen and not yet shown, with a
// RecordingClient connected to the calls it makes. The client keeps those calls as texts in the
// order they came, so a test can compare a whole list. Tests use client.clear() to drop the calls
// caused by their own preparation.
class MainForm : public testing::Test {
protected:
    void SetUp() override { ConnectEverySeam(form, client); }

    ui::TMainForm form{nullptr, QSize(1920, 1080)};
    RecordingClient client;
};

// Finds the controls by object name instead of through the form's members, so a renamed object
// fails here as a changed text does. The ASSERT_NE checks end the test at a missing control,
// because the line after them dereferences the pointer.
TEST_F(MainForm, controlsCarryTheirNamesAndTexts) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case buttons[] = {
        {"RefreshRepBnt", "Odśwież"},
        {"PrintRepBtn", "Drukuj"},
        {"ToFileBtn", "Do pliku"},
        {"Button1", "Pobierz dane"},
        {"AdvancedMode", "Pokaż opcje zaawansowane"},
        {"NewButton", "Dodaj"},
        {"ModButton", "Właściwości"},
        {"DelButton", "Usuń"},
        {"ReInstallButton", "Przeinstaluj"},
        {"AddToGroup", ">>"},
        {"DelFromChart", "<<"},
        {"AddGroup", "Nowa grupa"},
        {"DelGroup", "Usuń grupę"},
    };
    for (const auto& c : buttons) {
        const auto* b = form.findChild<QAbstractButton*>(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        // A button's text may hold the mnemonic marker '&', which ShownText takes out before the
        // comparison.
        EXPECT_EQ(ShownText(*b), QString::fromUtf8(c.text)) << c.name;
    }
    const Case labels[] = {{"Label3", "Data końcowa"},
                           {"Label6", "Port:"},
                           {"Label1", "Prędkość:"},
                           {"VerLabel", "ver."}};
    for (const auto& c : labels) {
        const auto* l = form.findChild<QLabel*>(c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(c.text)) << c.name;
    }
    const Case boxes[] = {{"GroupBox1", "Data początkowa"},
                          {"GroupBox2", "Zainstalowane urządzenia"},
                          {"GroupBox8", "Kanały pomiarowe"},
                          {"GroupBox9", "Grupy"}};
    for (const auto& c : boxes) {
        const auto* g = form.findChild<QGroupBox*>(c.name);
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->title(), QString::fromUtf8(c.text)) << c.name;
    }
    const Case pages[] = {{"ShowDataSheet", "Raporty"},
                          {"Konfiguracja", "Konfiguracja"},
                          {"InfoSheet", " Info"},
                          {"ShowTableSheet", "Tabela"},
                          {"ShowGraphSheet", "Wykres"},
                          {"RepGroupTabSheet", "Grupy"},
                          {"RepInUnitsTabSheet", "Kanały"},
                          {"Urzadzenia", "Urządzenia"},
                          {"Grupy", "Grupy"}};
    for (const auto& c : pages) {
        auto* page = form.findChild<QWidget*>(c.name);
        ASSERT_NE(page, nullptr) << c.name;
        // QTabWidget keeps its pages in an inner stacked widget, so a page's parent is that stack
        // and the tab widget is one level further up.
        auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
        ASSERT_NE(tabs, nullptr) << c.name;
        // As drawn and read out: without the mnemonic marker.
        EXPECT_EQ(tabs->tabText(tabs->indexOf(page)).remove(QLatin1Char('&')),
                  QString::fromUtf8(c.text))
            << c.name;
    }
    for (const char* name :
         {"MainPageControl", "ShowDataPageControl", "TabPanel",   "ShowDataGrid",
          "ChartPanel",      "ShowDataChart",       "Splitter2",  "RepPageControl",
          "RepGrpTree",      "RepInUnitList",       "Panel2",     "RepStartDate",
          "RepStartTime",    "RepEndDate",          "RepEndTime", "PageControl1",
          "ComPortComboBox", "baudRateCB",          "TreeView",   "AdvConfPanel",
          "InUnitListBox",   "GroupsTreeView",      "Memo2",      "StatusBar",
          "ProgressGauge"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;

    EXPECT_EQ(form.windowTitle(), "Vintra Soft");
    EXPECT_EQ(form.minimumSize(), QSize(560, 385));
    EXPECT_EQ(form.Memo2->toPlainText().section('\n', 0, 0), "Vintra Soft");
    EXPECT_EQ(form.RepInUnitList->headerItem()->text(0), QStringLiteral("Nazwa kanału"));
    EXPECT_EQ(form.ShowDataGrid->Cells(0, 0), "Data Pomiaru");
}

// The "Info" page explains how the chart answers the mouse and the keys,
// naming its menu item as the menu does.
TEST_F(MainForm, theInfoPageDescribesTheChartsMouseAndKeys) {
    // The fragments may stand anywhere in the text and in any order; only their presence is
    // checked.
    const QString info = form.Memo2->toPlainText();
    const char* const told[] = {
        "Legenda obok wykresu",
        "ukrywa lub pokazuje linię kanału",
        "Linia odczytu pod wykresem",
        "kółkiem myszy",
        "klawiszami \"+\" i \"-\"",
        "prawym przyciskiem myszy",
        "z wciśniętym klawiszem Shift",
        "strzałkami w lewo i w prawo",
        "Dwukrotne kliknięcie, klawisz Esc",
        "cofa powiększenie",
        "wiersz pod wykresem",
    };
    for (const char* text : told)
        EXPECT_TRUE(info.contains(QString::fromUtf8(text))) << text;
    // The page must quote the menu item's current text without its '&' marker, so renaming the
    // item and leaving the page as it was fails here.
    const QString menuItem = form.ShowDataChart->RealTimeAxisAction()->text().remove('&');
    EXPECT_TRUE(info.contains(QStringLiteral("\"%1\"").arg(menuItem))) << menuItem.toStdString();
}

TEST_F(MainForm, everyEditPickerAndListHasAnAccessibleName) {
    const auto widgets = form.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // inherits() matches base classes too: a QDateEdit counts as a QAbstractSpinBox, and tree,
        // list and table widgets count as QAbstractItemView.
        const bool needsName = w->inherits("QAbstractSpinBox") || w->inherits("QComboBox") ||
                               w->inherits("QAbstractItemView") || w->inherits("QPlainTextEdit") ||
                               w->inherits("QLineEdit");
        // Only the window's own controls; Qt's inner widgets (line edit of a
        // spin box, popup views) carry no object name or a "qt_" one.
        if (!needsName || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
    // A label's mnemonic moves the focus to its buddy, so each of these labels has to point at the
    // control it describes.
    EXPECT_EQ(form.Label6->buddy(), form.ComPortComboBox);
    EXPECT_EQ(form.Label1->buddy(), form.baudRateCB);
    EXPECT_EQ(form.Label3->buddy(), form.RepEndDate);
}

// The window is not shown here, so isVisible() would be false for all its children. isHidden()
// tells whether the control itself was hidden, which is what will matter once the window opens.
TEST_F(MainForm, initialStateOfTheControls) {
    EXPECT_TRUE(form.ShowDataGrid->isHidden());
    EXPECT_TRUE(form.ShowDataChart->isHidden());
    EXPECT_FALSE(form.PrintRepBtn->isEnabled());
    EXPECT_FALSE(form.ToFileBtn->isEnabled());
    EXPECT_FALSE(form.ComPortComboBox->isEnabled());
    EXPECT_FALSE(form.DelButton->isEnabled());
    EXPECT_TRUE(form.AdvConfPanel->isHidden());
    EXPECT_TRUE(form.ReInstallButton->isHidden());
    EXPECT_TRUE(form.ProgressGauge->isHidden());
    EXPECT_EQ(form.baudRateCB->count(), 8);
    EXPECT_EQ(form.baudRateCB->currentText(), "115200");
    EXPECT_FALSE(form.StatusBar->isSizeGripEnabled());
}

// The expected positions fit a limit of 50 pixels before the screen's right and bottom edges,
// applied to each axis by itself. A width of 240 gives 240 - 50 = 190 in place of 226, and a
// height of 160 gives 160 - 50 = 110 in place of 127. At 276 x 177 the limits are 226 and 127, the
// usual position itself, so nothing moves.
TEST(MainFormPlacement, edgesMoveOnlyOnSmallScreens) {
    struct Case {
        QSize screen;
        QPoint expected;
    };
    const Case cases[] = {
        {QSize(240, 1080), QPoint(190, 127)},
        {QSize(1920, 160), QPoint(226, 110)},
        {QSize(240, 160), QPoint(190, 110)},
        {QSize(276, 177), QPoint(226, 127)}, // exactly at the limit: stays
        {QSize(1920, 1080), QPoint(226, 127)},
    };
    for (const auto& c : cases) {
        // The screen size is a constructor argument, so each case needs a window of its own.
        ui::TMainForm f(nullptr, c.screen);
        EXPECT_EQ(f.pos(), c.expected) << c.screen.width() << "x" << c.screen.height();
    }
}

// The label reads "ver." until the window is shown, so show() has to come first. Three dots mean a
// version of four parts, as in v1.2.3.4.
TEST_F(MainForm, versionLabelShowsTheProgramVersionWhenShown) {
    form.show();
    EXPECT_TRUE(form.VerLabel->text().startsWith('v'));
    EXPECT_EQ(form.VerLabel->text().count('.'), 3);
}

// Each step goes to a page other than the current one, because QTabWidget signals nothing when the
// shown page is set again. One change gives two calls, the page's number and then the status
// refresh, so three changes give six.
TEST_F(MainForm, pageChangeReportsThePageAndRefreshesTheStatus) {
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    form.MainPageControl->setCurrentWidget(form.InfoSheet);
    form.MainPageControl->setCurrentWidget(form.ShowDataSheet);
    EXPECT_EQ(client.calls(), (Calls{"SetActivePage 2", "ShowStatus", "SetActivePage 3",
                                     "ShowStatus", "SetActivePage 1", "ShowStatus"}));
}

// Print and file depend on the shown page and on which report is ready. Here only the table is
// ready: the chart page disables both buttons and hides the file button, and going back to the
// table restores them without another message.
TEST_F(MainForm, switchingTablesAndChartsRederivesPrintAndFile) {
    form.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    EXPECT_FALSE(form.PrintRepBtn->isEnabled());
    EXPECT_FALSE(form.ToFileBtn->isEnabled());
    EXPECT_TRUE(form.ToFileBtn->isHidden());

    form.ShowDataPageControl->setCurrentWidget(form.ShowTableSheet);
    EXPECT_TRUE(form.PrintRepBtn->isEnabled());
    EXPECT_TRUE(form.ToFileBtn->isEnabled());
    EXPECT_FALSE(form.ToFileBtn->isHidden());

    // A ready chart stays printable while the table is being rebuilt.
    form.SendMessage(ui::kMsgReportState, ui::kReportChartReady);
    // This message withdraws the table's readiness only. Were readiness kept as one flag for both
    // reports, the chart page would lose its Print button here.
    form.SendMessage(ui::kMsgReportState, ui::kReportTableStarts);
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    EXPECT_TRUE(form.PrintRepBtn->isEnabled());
}

TEST_F(MainForm, buttonsGoToTheControllerOfTheShownReport) {
    form.RefreshRepBnt->click();
    // click() does nothing on a disabled button, and Print stays disabled until a report is ready.
    // Enabling it by hand lets the test check the routing without a report.
    form.PrintRepBtn->setEnabled(true);
    form.PrintRepBtn->click();
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    // Drops the table's calls made above, so the list below holds just what the same buttons do
    // with the chart page shown.
    client.clear();
    form.RefreshRepBnt->click();
    form.PrintRepBtn->setEnabled(true);
    form.PrintRepBtn->click();
    // The file button is disabled on the chart page, where click() would have no effect, so its
    // handler is called directly. It asks for the table's file whichever page is shown.
    form.ToFileBtnClick();
    EXPECT_EQ(client.calls(), (Calls{"RefreshChart", "PrintChart", "SaveTableToFile"}));
}

TEST_F(MainForm, tableButtonsRouteToTableHandlers) {
    form.RefreshRepBnt->click();
    form.PrintRepBtn->setEnabled(true);
    form.PrintRepBtn->click();
    // Nothing was cleared before this comparison, so it also shows that no call came ahead of the
    // first click.
    EXPECT_EQ(client.calls(), (Calls{"RefreshTable", "PrintTable"}));
}

// One change of tab sets the mode of the table and of the chart alike, 1 for channels and 0 for
// groups, so the two reports cannot drift apart. The channels tab is chosen first so that both
// steps are real changes.
TEST_F(MainForm, reportKindFollowsTheGroupsOrChannelsTab) {
    form.RepPageControl->setCurrentWidget(form.RepInUnitsTabSheet);
    form.RepPageControl->setCurrentWidget(form.RepGroupTabSheet);
    EXPECT_EQ(client.calls(),
              (Calls{"SetTableMode 1", "SetChartMode 1", "SetTableMode 0", "SetChartMode 0"}));
}

// The expected calls stand in the order of the clicks. The delete button starts disabled and has
// to be enabled first, while hidden buttons need no such help: click() asks whether a button is
// enabled, not whether it is visible.
TEST_F(MainForm, configurationControlsForwardToTheirPages) {
    form.AdvancedMode->click();
    form.AdvConfPanel->show();
    form.NewButton->click();
    form.ModButton->click();
    form.DelButton->setEnabled(true);
    form.DelButton->click();
    form.ReInstallButton->click();
    form.Button1->click();
    form.AddToGroup->click();
    form.DelFromChart->click();
    EXPECT_EQ(client.calls(),
              (Calls{"ToggleAdvancedMode", "AddDevices", "EditProperties", "DeleteDevice",
                     "RequestReinstall", "DownloadHistory", "AddChannels", "RemoveChannel"}));
}

// QComboBox emits activated() for a choice made by the user and not for setCurrentIndex().
// Listening to activated() therefore keeps a stored value, put into the picker by the program,
// from coming back as a new choice.
TEST_F(MainForm, pickersForwardOnlyTheUsersChoice) {
    form.ComPortComboBox->addItem("COM1");
    form.ComPortComboBox->setCurrentIndex(1); // the page selecting the stored value
    form.baudRateCB->setCurrentIndex(2);
    EXPECT_TRUE(client.calls().empty());
    // Emitting the signal directly also works while the port picker is disabled, as it is at the
    // start.
    emit form.ComPortComboBox->activated(1); // what a choice in the list emits
    emit form.baudRateCB->activated(3);
    EXPECT_EQ(client.calls(), (Calls{"PortChanged", "SpeedChanged"}));
}

TEST_F(MainForm, selectionsForwardToTheirPages) {
    // An item built with its view as the parent is added to that view and owned by it, so nothing
    // has to be deleted here.
    new QTreeWidgetItem(form.RepGrpTree, QStringList{"G"});
    new QTreeWidgetItem(form.RepInUnitList, QStringList{"K"});
    new QTreeWidgetItem(form.TreeView, QStringList{"D"});
    new QListWidgetItem("K1", form.InUnitListBox);
    // Filling the lists may already have changed a selection; those calls are not what this test
    // is about.
    client.clear();
    form.RepGrpTree->setCurrentItem(form.RepGrpTree->topLevelItem(0));
    form.RepInUnitList->setCurrentItem(form.RepInUnitList->topLevelItem(0));
    form.TreeView->setCurrentItem(form.TreeView->topLevelItem(0));
    form.InUnitListBox->item(0)->setSelected(true);
    EXPECT_EQ(client.calls(), (Calls{"GroupSelected", "ChannelSelected", "SelectionChanged",
                                     "RefreshGroupButtons"}));
}

TEST_F(MainForm, groupTreeButtonsAndEditingGoToTheGroupPage) {
    auto* node = new QTreeWidgetItem(form.GroupsTreeView, QStringList{"G1"});
    // Tree items are not editable by default, and without this flag editItem() would open no
    // editor.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    form.GroupsTreeView->setCurrentItem(node);
    client.clear();
    // The group page gets the current node, hence the "G1" in the recorded call.
    form.DelGroup->click();
    form.AddGroup->click();
    EXPECT_EQ(client.calls(), (Calls{"DeleteGroup G1", "NewGroup"}));

    // Editing the name in the tree: the page sees the node with its new text.
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    // The tree sits on a nested page, so the outer and the inner tab must both be current for the
    // tree and its editor to be on screen when the key arrives.
    form.PageControl1->setCurrentWidget(form.Grupy);
    form.show();
    client.clear();
    form.GroupsTreeView->editItem(node);
    auto* editor = form.GroupsTreeView->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Nowa");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view commits the editor with a queued call
    EXPECT_EQ(node->text(0), "Nowa");
    const Calls calls = client.calls();
    // Counts this one call instead of comparing the whole list: other calls made on the way do not
    // matter, but an edit reported twice does.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GroupNameEdited Nowa"), 1);
}

// All cells of column 1 have the same text and differ only in their tag, -1 on even rows and 0 on
// odd ones, so a difference in colour can come only from the tag. Rows 2 and 1500 must show red,
// rows 1 and 1501 must not.
TEST_F(MainForm, redCellsForTagMinusOneAlsoAfterScrolling) {
    ui::TEmiGridData data;
    data.SetColCount(2);
    data.SetRowCount(2001);
    data.FixedRows = 1;
    data.SetCell(0, 0, "Data Pomiaru");
    for (int r = 1; r <= 2000; ++r) {
        data.SetCell(0, r, "2024-01-01 00:00:00");
        data.SetCell(1, r, "888888 [mA]");
        data.SetTag(1, r, r % 2 == 0 ? -1 : 0);
    }
    form.ShowDataGrid->SetGridData(std::move(data));
    form.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
    form.show();

    // Counts the clearly red pixels of a cell in column 1 as it is drawn. gridRow counts the
    // heading as row 0, and IndexOf turns it into the model's index. visualRect() is given in
    // viewport coordinates, so the picture is taken of the viewport and not of the whole grid.
    const auto redPixels = [&](int gridRow) {
        auto* grid = form.ShowDataGrid;
        const QModelIndex index = grid->GridModel().IndexOf(1, gridRow);
        const QRect rect = grid->visualRect(index);
        const QImage image = grid->viewport()->grab(rect).toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The limits are wide so that a slightly different shade of red, as at the
                // smoothed edges of letters, still counts.
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    ++red;
            }
        return red;
    };
    EXPECT_GT(redPixels(2), 0);
    EXPECT_EQ(redPixels(1), 0);

    // A row far down has its rectangle outside the viewport until the grid is scrolled to it.
    form.ShowDataGrid->scrollTo(form.ShowDataGrid->GridModel().IndexOf(1, 1500));
    EXPECT_GT(redPixels(1500), 0);
    EXPECT_EQ(redPixels(1501), 0);
}

// Follows the value axis through three states: not zoomed, zoomed into a rectangle, and back. Each
// time the range is checked together with the tick step and the label format, which have to be
// worked out again whenever the range changes.
TEST_F(MainForm, zoomRescalesTheValueAxis) {
    auto* chart = form.ShowDataChart;
    form.SendMessage(ui::kMsgReportState, ui::kReportChartReady);
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    form.show();
    chart->replot();

    chart->yAxis->setRange(-1, 1);
    chart->UndoZoom(); // not zoomed: keeps the bounds, still re-scales
    EXPECT_EQ(chart->yAxis->range().lower, -1);
    EXPECT_EQ(chart->yAxis->range().upper, 1);
    EXPECT_EQ(chart->LeftTicker().Format(), "###0.0");

    chart->yAxis->setRange(0, 100);
    chart->xAxis->setRange(0, 10);
    // coordToPixel() needs the axis area laid out for the new ranges, which replot() does. Without
    // it the rectangle below would be computed from stale positions.
    chart->replot();
    // Pixels grow downwards, so the larger value, 3.0, gives the top edge of the rectangle and 0.0
    // the bottom one.
    const int top = chart->yAxis->coordToPixel(3.0);
    const int bottom = chart->yAxis->coordToPixel(0.0);
    chart->ZoomToRect(QRect(QPoint(chart->xAxis->coordToPixel(1), top),
                            QPoint(chart->xAxis->coordToPixel(5), bottom)));
    EXPECT_TRUE(chart->IsZoomed());
    // The corners were cut to whole pixels, so the upper bound comes back near 3 and not exactly
    // 3. The step does not depend on that remainder: it is 0.5, and one decimal is enough for its
    // labels.
    EXPECT_NEAR(chart->yAxis->range().upper, 3.0, 0.5);
    EXPECT_EQ(chart->LeftTicker().Format(), "###0.0");
    EXPECT_NEAR(chart->LeftTicker().tickStep(), 0.5, 1e-12);

    chart->UndoZoom();
    EXPECT_FALSE(chart->IsZoomed());
    // The bounds from before the zoom are put back, not computed from pixels, so they are compared
    // exactly.
    EXPECT_EQ(chart->yAxis->range().lower, 0);
    EXPECT_EQ(chart->yAxis->range().upper, 100);
    // A range of exactly 100 has no step; the step is a fifth of the range
    // and the format that of the step.
    EXPECT_EQ(chart->LeftTicker().Format(), "###0.###");
    // 100 / 5 = 20.
    EXPECT_NEAR(chart->LeftTicker().tickStep(), 20, 1e-12);
}

// The position of a series and the number in its name do not agree: graph(0) is Series10 and
// graph(1) is Series2. Code that picks a series by index depends on this order, and each index has
// its fixed colour.
TEST_F(MainForm, chartSeriesInTheirOrderAndColours) {
    const struct {
        const char* name;
        QColor colour;
    } expected[] = {{"Series10", QColor(0, 0, 0)},  {"Series2", QColor(0, 0, 160)},
                    {"Series6", QColor(255, 0, 0)}, {"Series7", QColor(255, 255, 0)},
                    {"Series8", QColor(0, 0, 255)}, {"Series1", QColor(0, 128, 0)}};
    auto* chart = form.ShowDataChart;
    // Ends the test on a wrong count, before the loop uses a graph that does not exist.
    ASSERT_EQ(chart->graphCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(chart->graph(i)->objectName(), expected[i].name);
        EXPECT_EQ(chart->graph(i)->pen().color(), expected[i].colour);
        // Adaptive sampling draws a dense series with fewer points than it holds, which keeps long
        // reports quick to repaint.
        EXPECT_TRUE(chart->graph(i)->adaptiveSampling());
    }
    EXPECT_EQ(chart->xAxis->label(), "czas");
    EXPECT_EQ(chart->yAxis->label(), "pomiar");
    EXPECT_FALSE(chart->legend->visible());
    EXPECT_FALSE(chart->accessibleDescription().isEmpty());
}

// close() returns false when the window ignores the close event. The window then stays open and
// only passes the request on, leaving the decision to the controller. The single recorded call
// also shows that opening the window reports nothing.
TEST_F(MainForm, closeIsRefusedAndHandedToTheController) {
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(client.calls(), Calls{"CloseRequest"});
}

TEST_F(MainForm, statusBarPanelsAndGauge) {
    form.show();
    form.SetStatusText(0, "Raporty");
    form.SetStatusText(1, "Gotowe");
    EXPECT_EQ(form.StatusText(0), "Raporty");
    EXPECT_EQ(form.StatusText(1), "Gotowe");
    auto* panel0 = form.StatusBar->findChild<QLabel*>("StatusPanel0");
    auto* panel1 = form.StatusBar->findChild<QLabel*>("StatusPanel1");
    auto* panel2 = form.StatusBar->findChild<QWidget*>("StatusPanel2");
    ASSERT_TRUE(panel0 && panel1 && panel2);
    // The name panel keeps its designed 120 pixels for a short text; the
    // detail panel takes the free width.
    EXPECT_EQ(panel0->width(), 120);
    // A lower bound only, as the free width depends on the window's size.
    EXPECT_GE(panel1->width(), 300);
    EXPECT_EQ(panel2->width(), 100);
    // The gauge is hidden at first. StatusBarDrawPanel then fits it to the third panel.
    form.ProgressGauge->show();
    form.ProgressGauge->setValue(40);
    form.StatusBarDrawPanel();
    // geometry() is relative to the gauge's parent and rect() starts at 0,0, so they are equal
    // when the gauge starts at its parent's corner and has the panel's full size.
    EXPECT_EQ(form.ProgressGauge->geometry(), panel2->rect());
}

// No status text is ever cut off silently: a panel sized for a short text
// grows to a longer one, and a text longer than the room there is is
// shortened with "…" and shown whole in the panel's tooltip.
TEST_F(MainForm, statusTextsAreWholeOnScreenOrInTheTooltip) {
    // The smallest size the window allows, where the panels have the least room.
    form.resize(560, 385);
    form.show();
    auto* panel0 = form.StatusBar->findChild<ui::TElidedLabel*>("StatusPanel0");
    auto* panel1 = form.StatusBar->findChild<ui::TElidedLabel*>("StatusPanel1");
    ASSERT_TRUE(panel0 && panel1);

    form.SetStatusText(0, QStringLiteral("Informacje o programie"));
    form.SetStatusText(1, QString());
    // Lets the layout settle; before that the panels still have the widths of the previous texts.
    QApplication::processEvents();
    EXPECT_FALSE(panel0->isElided()) << panel0->width();
    EXPECT_EQ(panel0->shownText(), "Informacje o programie");

    const QString longText = QStringLiteral(
        "Zakończono - wystąpiły błędy transmisji. KLT47-6 (adr:9): urządzenie nie odpowiada. "
        "KLT47-4 (adr:3): błędy transmisji przerwały odczyt, nieodczytane rekordy w "
        "rejestratorze: 120; zostaną pobrane przy następnym pobieraniu");
    form.SetStatusText(1, longText);
    QApplication::processEvents();
    // StatusText gives the text that was set, not the shortened one on screen. Shortening concerns
    // the drawing alone.
    EXPECT_EQ(form.StatusText(1), longText);
    EXPECT_TRUE(panel1->isElided());
    EXPECT_TRUE(panel1->shownText().endsWith(QChar(0x2026))) << panel1->shownText().toStdString();
    EXPECT_EQ(panel1->toolTip(), longText);

    // More room shows more of it; a short text needs no tooltip.
    const int before = panel1->shownText().size();
    form.resize(1280, 385);
    QApplication::processEvents();
    // Compares lengths instead of exact texts, because how many letters fit depends on the font.
    EXPECT_GT(panel1->shownText().size(), before);
    form.SetStatusText(1, QStringLiteral("Gotowe"));
    EXPECT_TRUE(panel1->toolTip().isEmpty());

    // The central server's state is treated alike.
    form.resize(560, 385);
    form.SetCentralStatus(QStringLiteral(
        "Serwer centralny: błąd połączenia - could not connect to server: Connection refused"));
    QApplication::processEvents();
    // Whether this text fits depends on the font as well, so the test accepts both outcomes and
    // requires only that they agree: a tooltip when the text is shortened, none when it is whole.
    EXPECT_EQ(form.CentralStatusLabel->toolTip().isEmpty(), !form.CentralStatusLabel->isElided());
}

// Index 5 is not in the list and is not checked. Index 8 lies past the highest one used and has to
// give a null icon instead of failing.
TEST_F(MainForm, treeImagesExistForTheUsedIndices) {
    for (int i : {0, 1, 2, 3, 4, 6, 7})
        EXPECT_FALSE(form.TreeImage(i).isNull()) << i;
    EXPECT_TRUE(form.TreeImage(8).isNull());
}

// Writes a picture of the window for a person to look at; runs only when
// VS_UI_GRAB_DIR names a directory.
// At the window's smallest size the date pickers show the longest Polish
// dates whole (the widest month names in the genitive).
TEST_F(MainForm, datePickersShowTheLongestDatesAtTheSmallestSize) {
    // Uses a window of its own, so that the size and the locale are set before anything is
    // measured.
    ui::TMainForm small(nullptr, QSize(1920, 1080));
    small.resize(small.minimumSize());
    small.show();
    QCoreApplication::processEvents();
    for (QDateEdit* edit : {small.RepStartDate, small.RepEndDate})
        edit->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    // The pickers keep their natural width, measured for their locale: the
    // window lays itself out anew for the Polish month names.
    QCoreApplication::processEvents();
    for (QDateEdit* edit : {small.RepStartDate, small.RepEndDate}) {
        auto* text = edit->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        // Days of two digits with the month names października, września and lutego.
        for (const QDate date : {QDate(2026, 10, 28), QDate(2026, 9, 30), QDate(2026, 2, 28)}) {
            edit->setDate(date);
            // Measures the text in the editor's own font and compares it with the room inside the
            // editor, so a date that would be cut off fails on whatever font the machine has.
            const int needed = text->fontMetrics().horizontalAdvance(text->text());
            EXPECT_LE(needed, text->contentsRect().width())
                << edit->objectName().toStdString() << ": " << text->text().toStdString();
        }
    }
}

// Saves six pictures: the table and the chart from a window built here with sample data, and four
// pages from the fixture's form. The pictures are not compared with anything; the test fails only
// when one cannot be saved, so the directory has to exist beforehand.
TEST_F(MainForm, grabForInspection) {
    const QByteArray dir = qgetenv("VS_UI_GRAB_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "VS_UI_GRAB_DIR not set";
    ui::InstallQtPolishTranslation(*QCoreApplication::instance());
    ui::TMainForm polish(nullptr, QSize(1920, 1080)); // built after the locale is set
    ui::TEmiGridData data;
    data.SetColCount(3);
    data.SetRowCount(40);
    data.FixedRows = 1;
    data.SetRowTexts(0, {"Data Pomiaru", QStringLiteral("Temperatura wlotu"), "Ciśnienie"});
    for (int r = 1; r < 40; ++r) {
        data.SetCell(0, r, QStringLiteral("2024-03-01 %1:00:00").arg(r % 24, 2, 10, QChar('0')));
        data.SetCell(1, r, QStringLiteral("%1 [°C]").arg(20.5 + r));
        // Rows 7, 14, 21, 28 and 35 hold an error text in place of a value and get the tag -1, so
        // the picture has red cells among the normal ones.
        data.SetCell(2, r, r % 7 == 0 ? QStringLiteral("Urządzenie nie odpowiada") : "4,2 [mA]");
        data.SetTag(2, r, r % 7 == 0 ? -1 : 0);
    }
    polish.ShowDataGrid->SetGridData(std::move(data));
    polish.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
    polish.show();
    const QDir out(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(polish.grab().save(out.filePath("main-table.png")));
    // Fills the graphs 1 and 2, which are Series2 and Series6, and leaves the others empty.
    for (int i = 1; i <= 2; ++i) {
        QVector<double> keys, values;
        for (int k = 1; k <= 200; ++k) {
            keys << k;
            // The curves swing by 3 around 10 and 20, so they do not cross. The NaN at key 100
            // leaves a gap in the line, as a missing measurement does.
            values << (k == 100 ? qQNaN() : 10 * i + std::sin(k / 10.0) * 3);
        }
        polish.ShowDataChart->graph(i)->setData(keys, values);
        polish.ShowDataChart->graph(i)->setName(QStringLiteral("Kanał %1 [mA]").arg(i));
    }
    polish.ShowDataChart->xAxis->setRange(0, 201);
    // The values lie between 10 - 3 = 7 and 20 + 3 = 23, which leaves half a unit free above and
    // below.
    polish.ShowDataChart->yAxis->setRange(6.5, 23.5);
    polish.SendMessage(ui::kMsgReportState, ui::kReportChartReady);
    polish.ShowDataPageControl->setCurrentWidget(polish.ShowGraphSheet);
    // The chart is not zoomed, so this keeps the ranges set above and only works out the ticks and
    // labels for them.
    polish.ShowDataChart->UndoZoom();
    ASSERT_TRUE(polish.grab().save(out.filePath("main-chart.png")));

    form.show();
    form.SetStatusText(0, "Raporty");
    form.SetStatusText(1, "Wykres gotowy");
    form.ProgressGauge->setValue(60);
    form.ProgressGauge->show();
    ASSERT_TRUE(form.grab().save(out.filePath("main-reports.png")));
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    form.AdvConfPanel->show();
    ASSERT_TRUE(form.grab().save(out.filePath("main-devices.png")));
    form.PageControl1->setCurrentWidget(form.Grupy);
    ASSERT_TRUE(form.grab().save(out.filePath("main-groups.png")));
    form.MainPageControl->setCurrentWidget(form.InfoSheet);
    ASSERT_TRUE(form.grab().save(out.filePath("main-info.png")));
}

TEST(ProgramIcon, theRecorderPictureAtWindowSizes) {
    const QIcon icon = ui::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 256}) {
        // The trace adds the size to each failure message, as the checks below do not name it.
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size).toImage();
        // QIcon may return a smaller pixmap than asked for, so this shows that the icon really has
        // a picture for each size. It also keeps the pixel loop below within the image.
        ASSERT_EQ(image.size(), QSize(size, size));
        // The recorder's case covers most of the square; its corners stay clear.
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        // At 16 x 16 that is more than 128 of 256 pixels. A pixel counts when its alpha is above
        // 128, so faint edges are left out.
        EXPECT_GT(opaque, size * size / 2);
        EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);
    }
}

// A column title cut by its column shows whole in the header's tooltip.
TEST_F(MainForm, tableHeadersShowTheirWholeTitleInATooltip) {
    ui::TEmiGridData data;
    data.SetColCount(2);
    data.SetRowCount(2);
    data.FixedRows = 1;
    data.SetCell(0, 0, "Data Pomiaru");
    data.SetCell(1, 0, "Piec 2 — temperatura spalin za wymiennikiem");
    // 100 pixels are too few for the long title, so the header has to cut it.
    data.SetColWidth(1, 100);
    data.SetCell(0, 1, "2024-01-01 00:00:00");
    data.SetCell(1, 1, "1 [mA]");
    form.ShowDataGrid->SetGridData(std::move(data));
    form.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QHeaderView* header = form.ShowDataGrid->horizontalHeader();
    // The middle of the second column, in the coordinates of the header's viewport.
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    const QPoint at(x, header->height() / 2);
    // A real tooltip appears after the mouse has rested for a while. Sending the help event
    // directly asks for it at once, with the point given both in the viewport and on the screen.
    QHelpEvent hover(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(header->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Piec 2 — temperatura spalin za wymiennikiem"));
    // QToolTip is shared by the whole process, so the tip is taken away before other tests run.
    QToolTip::hideText();
}

// On a maximised window the date and time pickers keep their natural width.
TEST_F(MainForm, datePickersKeepTheirNaturalWidthOnAWideWindow) {
    form.resize(1280, 900);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    // The casts give the braced list one common type, since the date and time pickers are of
    // different classes.
    for (QWidget* picker :
         {static_cast<QWidget*>(form.RepStartDate), static_cast<QWidget*>(form.RepEndDate),
          static_cast<QWidget*>(form.RepStartTime)}) {
        EXPECT_LE(picker->width(), picker->sizeHint().width())
            << picker->objectName().toStdString();
        // The check against sizeHint() alone would pass if the hint itself grew with the window;
        // the fixed limit rules that out.
        EXPECT_LT(picker->width(), 400) << picker->objectName().toStdString();
    }
}
