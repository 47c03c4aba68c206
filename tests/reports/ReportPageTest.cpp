// The report page: status texts, group tree and channel list kept in line
// with the model, choices and span handed to the generator.
#include "ReportFixture.h"

#include "reports/ReportStatus.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"

#include <QDateEdit>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolTip>
#include <QTreeWidget>

using ReportPage = ReportTest;

namespace {

// Captions of the top-level nodes in display order. Comparing the whole list checks the count, the
// order and the wording at once, and an empty tree gives an empty list.
QStringList texts(const QTreeWidget& tree) {
    QStringList result;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        result << tree.topLevelItem(i)->text(0);
    return result;
}

// Direct children only. A member's caption is the channel name plus its device's address, such as
// "K1 (adr:3)".
QStringList childTexts(const QTreeWidgetItem& node) {
    QStringList result;
    for (int i = 0; i < node.childCount(); ++i)
        result << node.child(i)->text(0);
    return result;
}

// Takes the place of the page's own print handler and notes each call in order, so a test can tell
// which key led to which action without printing or writing a file. The form keeps using the
// handler it was given, so the test must set another one before this object goes out of scope.
class RecordingPrinting final : public ui::IPrintHandler {
public:
    void SaveTableToFile() override { calls.push_back("SaveTableToFile"); }
    void PrintTable() override { calls.push_back("PrintTable"); }
    void PrintChart() override { calls.push_back("PrintChart"); }
    std::vector<std::string> calls;
};

} // namespace

// No report is built here: the generator has been idle since SetUp, so the test writes its public
// fields directly and asks the page to show them.
TEST_F(ReportPage, statusTextForEveryState) {
    const TDateTime when = at(2003, 5, 4, 13, 5, 9);
    // Chart states run from 1 to 5 and the table's are the same numbers plus 0x1000. Only the two
    // generating states, 2 and 0x1002, carry the current time in brackets and show the gauge.
    // State 0 blanks the detail but still sets the first pane.
    const struct {
        std::int32_t state;
        const char* detail;
        bool gauge;
    } cases[] = {
        {0, "", false},
        {1, "Inicjalizacja tworzenia raportu (wykresu)", false},
        {2, "Generowanie wykresu [2003-05-04 13:05:09]", true},
        {3, "Wyświetlanie wykresu", false},
        {4, "Tworzenie raportu (wykresu) przerwano", false},
        {5, "Tworzenie raportu (wykresu) zakończone", false},
        {0x1001, "Inicjalizacja tworzenia raportu (tabeli)", false},
        {0x1002, "Generowanie tabeli [2003-05-04 13:05:09]", true},
        {0x1003, "Wyświetlanie tabeli", false},
        {0x1004, "Tworzenie raportu (tabeli) przerwano", false},
        {0x1005, "Tworzenie raportu (tabeli) zakończone", false},
    };
    // A child widget reports itself visible only while its window is shown, so without this the
    // gauge check would fail for states 2 and 0x1002.
    form.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Overwrites the first pane, so that "Raport" must come from this round's call and not be
        // left over from the round before.
        form.SetStatusText(0, QStringLiteral("x"));
        generator->ReportState = c.state;
        generator->CurrentTime = when;
        generator->Progress = 42;
        page->ShowReportStatus();
        EXPECT_EQ(form.StatusText(0), QStringLiteral("Raport"));
        EXPECT_EQ(form.StatusText(1), QString::fromUtf8(c.detail));
        EXPECT_EQ(form.ProgressGauge->isVisible(), c.gauge);
        if (c.gauge) {
            EXPECT_EQ(form.ProgressGauge->value(), 42);
        }
    }
    // Any other value leaves the status bar as it is.
    form.SetStatusText(0, QStringLiteral("Urządzenia"));
    form.SetStatusText(1, QStringLiteral("bez zmian"));
    // The values just outside both ranges: 6 follows 5, while 0x1000 and 0x1006 enclose 0x1001 to
    // 0x1005. -1 stands for negative values.
    for (std::int32_t other : {6, 0x1000, 0x1006, -1}) {
        generator->ReportState = other;
        page->ShowReportStatus();
        EXPECT_EQ(form.StatusText(0), QStringLiteral("Urządzenia"));
        EXPECT_EQ(form.StatusText(1), QStringLiteral("bez zmian"));
    }
    // Leaves no made-up state behind for TearDown, which still works with this generator.
    generator->ReportState = 0;
}

TEST_F(ReportPage, groupTreeFollowsTheGroups) {
    // A second device at address 7, so that one group can hold channels of two devices and the
    // address in each caption is seen to come from the member's own device.
    TUnitV4* second = config.Units->AddUnit(types.FindById(1), 7, 2);
    second->InUnits[0]->Name = "X";
    TGroup* a = group("A", {0});
    a->AddMember(second->InUnits[0].get());
    TGroup* b = group("B", {1});
    page->RefreshGroupTree();
    QTreeWidget& tree = *form.RepGrpTree;
    ASSERT_EQ(texts(tree), (QStringList{"A", "B"}));
    EXPECT_EQ(childTexts(*tree.topLevelItem(0)), (QStringList{"K1 (adr:3)", "X (adr:7)"}));

    // Renaming keeps the node (and its expansion); a removed member goes.
    tree.topLevelItem(0)->setExpanded(true);
    // Kept to compare by address after the refresh: the page has to update the existing item,
    // since clearing and refilling the tree would lose the expansion.
    QTreeWidgetItem* nodeA = tree.topLevelItem(0);
    a->Name = "A2";
    a->Members.erase(a->Members.begin());
    // Erasing moves X to index 0 of the vector but does not touch its Position field, so the test
    // brings that into line by hand.
    a->Members[0]->Position = 0;
    page->RefreshGroupTree();
    EXPECT_EQ(tree.topLevelItem(0), nodeA);
    EXPECT_TRUE(nodeA->isExpanded());
    EXPECT_EQ(texts(tree), (QStringList{"A2", "B"}));
    EXPECT_EQ(childTexts(*nodeA), QStringList{"X (adr:7)"});

    // Selecting a member node chooses its group.
    tree.setCurrentItem(tree.topLevelItem(1)->child(0));
    // The selected node is K2 below B, yet the choice is the group itself, and one selection sets
    // it for the table and the chart alike.
    EXPECT_EQ(page->TableGroup, b);
    EXPECT_EQ(page->ChartGroup, b);

    // A removed group loses its node and is no longer the generator's.
    config.Groups->List.pop_back();
    // Until this refresh both choices still point at B, which has just left the list. The refresh
    // has to clear them, and the test no longer uses b.
    page->RefreshGroupTree();
    EXPECT_EQ(texts(tree), QStringList{"A2"});
    EXPECT_EQ(page->TableGroup, nullptr);
    EXPECT_EQ(page->ChartGroup, nullptr);
}

TEST_F(ReportPage, channelListKeepsDeletedChannelsAndFollowsReinstallation) {
    page->RefreshChannelList();
    QTreeWidget& list = *form.RepInUnitList;
    ASSERT_EQ(list.topLevelItemCount(), 8);
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("K1 (adr:3) (aktywne)"));

    // A selection made from code reaches the page just as a click does, and sets the channel for
    // both kinds of report.
    list.setCurrentItem(list.topLevelItem(2));
    EXPECT_EQ(page->TableChannel, &channel(2));
    EXPECT_EQ(page->ChartChannel, &channel(2));

    // The flag is set on the device but shows on its channels: the list keeps all eight rows, and
    // the suffix changes from "(aktywne)" to "(usunięte)".
    device->Deleted = true;
    page->RefreshChannelList();
    ASSERT_EQ(list.topLevelItemCount(), 8);
    EXPECT_EQ(list.topLevelItem(7)->text(0), QStringLiteral("K8 (adr:3) (usunięte)"));

    // A reinstallation replaces every device: the list holds the new
    // channels only, and the generator holds no channel of the old list (the
    // list may have moved its selection to a new item).
    config.Groups = std::make_unique<TGroups>(nullptr, nullptr);
    // The groups were replaced first because they were built on the old unit list. From here until
    // the next line `device` still refers to the old list and must not be used.
    config.Units = std::make_unique<TUnitListV4>(nullptr, &types);
    device = config.Units->AddUnit(types.FindById(7), 5, 1);
    device->InUnits[0]->Name = "Nowy";
    page->RefreshChannelList();
    ASSERT_EQ(list.topLevelItemCount(), static_cast<int>(device->InUnits.size()));
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("Nowy (adr:5) (aktywne)"));
    // Either outcome is accepted, no choice or a channel of the new device. What must not remain
    // is the pointer to the old list's third channel, chosen above.
    for (TInUnitV4* chosen : {page->TableChannel, page->ChartChannel})
        EXPECT_TRUE(chosen == nullptr || chosen->Device == device);
}

// The other way round from the fixture's table() and chart(), which write the span into the page:
// here it starts in the date and time editors and the page has to read it, down to the second.
TEST_F(ReportPage, refreshHandsTheSpanAndModesToTheGenerator) {
    form.RepStartDate->setDate(QDate(2024, 2, 3));
    form.RepStartTime->setTime(QTime(4, 5, 6));
    form.RepEndDate->setDate(QDate(2024, 2, 4));
    form.RepEndTime->setTime(QTime(7, 8, 9));
    page->RefreshTable();
    ASSERT_TRUE(generator->WaitForIdle(kWait));
    EXPECT_EQ(page->TableFrom, at(2024, 2, 3, 4, 5, 6));
    EXPECT_EQ(page->TableTo, at(2024, 2, 4, 7, 8, 9));
    // The chart has a span of its own, filled from the same editors only when a chart is asked
    // for.
    page->RefreshChart();
    ASSERT_TRUE(generator->WaitForIdle(kWait));
    EXPECT_EQ(page->ChartFrom, at(2024, 2, 3, 4, 5, 6));

    // Switching the tab is enough to change the mode, with no refresh: 1 reports a single channel,
    // 0 a group.
    form.RepPageControl->setCurrentWidget(form.RepInUnitsTabSheet);
    EXPECT_EQ(page->TableMode, 1);
    EXPECT_EQ(page->ChartMode, 1);
    form.RepPageControl->setCurrentWidget(form.RepGroupTabSheet);
    EXPECT_EQ(page->TableMode, 0);
}

TEST_F(ReportPage, channelChosenWithTheMouseBuildsItsTable) {
    // Mask 0x8 is bit 3, so the only reading belongs to K4, the channel at index 3. The word 123
    // is in tenths and shows as "12,3" with the Polish decimal comma.
    store({row(at(2024, 1, 1, 0, 1), 0x8, {123})});
    form.RepStartDate->setDate(QDate(2024, 1, 1));
    form.RepStartTime->setTime(QTime(0, 0));
    form.RepEndDate->setDate(QDate(2024, 1, 1));
    form.RepEndTime->setTime(QTime(1, 0));
    page->RefreshChannelList();
    // The clicks below are aimed at tab and item rectangles, which need a window that is laid out
    // and shown.
    form.resize(900, 600);
    form.show();
    QTabBar& tabs = *form.RepPageControl->tabBar();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    ASSERT_EQ(form.RepPageControl->currentWidget(), form.RepInUnitsTabSheet);

    QTreeWidget& list = *form.RepInUnitList;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.topLevelItem(2)).center());
    // The click picks K3, which has no readings. Key Down then moves to K4, so the table below can
    // only be right if the keyboard choice reached the generator.
    EXPECT_EQ(page->TableChannel, &channel(2));
    EXPECT_EQ(page->ChartChannel, &channel(2));
    // The arrow keys move the choice as well.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(page->TableChannel, &channel(3));

    QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
    ASSERT_TRUE(generator->WaitForIdle(kWait));
    const ui::TEmiGridData& grid = form.ShowDataGrid->GridData();
    // The title row and the one reading. Cells are addressed by column, then row, and column 0
    // holds the time.
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(1, 0), QStringLiteral("K4"));
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("12,3 [mA]"));
}

TEST_F(ReportPage, shortcutsPrintAndSaveTheShownReport) {
    form.resize(900, 600);
    form.show();
    form.activateWindow();
    // Qt delivers shortcuts only to the active window, so the key presses would be lost before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    RecordingPrinting printing;
    form.SetPrinting(&printing);

    // Nothing is shown yet: the keys do nothing.
    QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(printing.calls.empty());

    // Tells the window that a table is ready without building one, which is what brings the print
    // and save keys to life.
    form.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
    QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(printing.calls, (std::vector<std::string>{"PrintTable", "SaveTableToFile"}));
    // Alt and the underlined letter reach the page's buttons.
    // (the button shows itself pressed for a moment, then clicks).
    QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return printing.calls.size() == 3; }, 5000));
    QTest::keyClick(&form, Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return printing.calls.size() == 4; }, 5000));
    // The third and fourth entries show which letter does what: Alt+D prints and Alt+L saves.
    EXPECT_EQ(printing.calls, (std::vector<std::string>{"PrintTable", "SaveTableToFile",
                                                        "PrintTable", "SaveTableToFile"}));

    // Another page of the window: the report keys are not for it.
    form.MainPageControl->setCurrentWidget(form.Konfiguracja);
    QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(printing.calls.size(), 4u);
    // `printing` is a local that ends with this test, while the form lives on in the fixture, so
    // the page's handler goes back in first.
    form.SetPrinting(page->Printing());
}

// Checks the text function by itself, with no window or generator. State 5 appends the file names,
// joined by commas, after the finished text.
TEST(ReportStatusLine, damagedMonthsAreNamedAfterFinishedOnly) {
    const QStringList damaged{"2024-02.mdb", "2024-05.mdb"};
    EXPECT_EQ(reports::ReportStatusLine(5, 0, damaged)->Detail,
              QStringLiteral("Tworzenie raportu (wykresu) zakończone. Nie można odczytać: "
                             "2024-02.mdb, 2024-05.mdb"));
    // The same list given with state 3 is left out.
    EXPECT_EQ(reports::ReportStatusLine(3, 0, damaged)->Detail,
              QStringLiteral("Wyświetlanie wykresu"));
}

// At the window's first size long channel names are cut in the lists; a
// pause of the mouse over an item shows the whole name.
TEST_F(ReportPage, cutNamesShowWholeInTheirTooltips) {
    channel(1).Name = "Piec 2 — temperatura spalin za wymiennikiem";
    TGroup* g = group("Kotłownia główna — strona północna, linia druga", {1});
    static_cast<void>(g);
    page->RefreshChannelList();
    page->RefreshGroupTree();
    form.resize(ui::TMainForm::kDesignedSize);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Sends the tooltip event straight to the viewport instead of waiting for the hover delay.
    // sendEvent returns after the view has handled it, so the text can be read at once. The event
    // needs the point both in viewport and in screen coordinates.
    const auto hoverShows = [](QTreeWidget& view, QTreeWidgetItem* item) {
        const QRect rect = view.visualItemRect(item);
        const QPoint at = rect.center();
        QHelpEvent hover(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view.viewport(), &hover);
        return QToolTip::text();
    };
    QTreeWidget& list = *form.RepInUnitList;
    form.RepPageControl->setCurrentWidget(form.RepInUnitsTabSheet);
    QTreeWidgetItem* item = list.topLevelItem(1);
    const QString caption = item->text(0);
    // Makes sure the caption really is cut at this size; if it fitted, the tooltip check would
    // prove little.
    EXPECT_GT(list.fontMetrics().horizontalAdvance(caption), list.viewport()->width());
    EXPECT_EQ(hoverShows(list, item), caption);

    QTreeWidget& tree = *form.RepGrpTree;
    form.RepPageControl->setCurrentWidget(form.RepGroupTabSheet);
    // A child of a collapsed node has no rectangle, so the hover point for the member would be
    // wrong without expanding first.
    tree.expandAll();
    EXPECT_EQ(hoverShows(tree, tree.topLevelItem(0)),
              QStringLiteral("Kotłownia główna — strona północna, linia druga"));
    EXPECT_EQ(hoverShows(tree, tree.topLevelItem(0)->child(0)),
              QStringLiteral("Piec 2 — temperatura spalin za wymiennikiem (adr:3)"));
    // The tooltip is shared by the whole application and would otherwise stay up after this test.
    QToolTip::hideText();
}

// A span without readings shows the table's title row and an empty chart,
// and says so over each; the next report with readings takes the words away.
TEST_F(ReportPage, spanWithoutReadingsSaysSoOverTheTableAndTheChart) {
    // Two readings of K1, a minute apart at noon on 1 January. The February span below misses both
    // and the January one holds both.
    store({row(at(2024, 1, 1, 12, 0), 0x1, {10}), row(at(2024, 1, 1, 12, 1), 0x1, {20})});
    group("Kotłownia", {0});
    page->RefreshGroupTree();
    form.resize(ui::TMainForm::kDesignedSize);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTreeWidget& tree = *form.RepGrpTree;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      tree.visualItemRect(tree.topLevelItem(0)).center());
    ASSERT_NE(page->TableGroup, nullptr);

    // Runs to the last second of the closing day, so that day is covered whole.
    const auto setSpan = [&](QDate from, QDate to) {
        form.RepStartDate->setDate(from);
        form.RepStartTime->setTime(QTime(0, 0));
        form.RepEndDate->setDate(to);
        form.RepEndTime->setTime(QTime(23, 59, 59));
    };
    // A failed ASSERT leaves only this lambda, not the test, so the checks after a refresh still
    // run when the wait times out.
    const auto refresh = [&] {
        QTest::mouseClick(form.RefreshRepBnt, Qt::LeftButton);
        ASSERT_TRUE(generator->WaitForIdle(kWait));
    };
    const QString none = QStringLiteral("Brak pomiarów w wybranym okresie");
    // Reads what the user would see: the label is looked up by the panel's object name plus
    // "Notice", and a missing or hidden one counts as no text.
    const auto noticeOf = [](ui::TCaptionPanel& panel) {
        auto* label = panel.findChild<QLabel*>(panel.objectName() + QStringLiteral("Notice"));
        return label != nullptr && label->isVisible() ? label->text() : QString();
    };
    for (QWidget* sheet : {form.ShowTableSheet, form.ShowGraphSheet}) {
        const bool isTable = sheet == form.ShowTableSheet;
        SCOPED_TRACE(isTable ? "table" : "chart");
        ui::TCaptionPanel& panel = isTable ? *form.TabPanel : *form.ChartPanel;
        QTabBar& tabs = *form.ShowDataPageControl->tabBar();
        // The tab is found through its sheet, so the test does not depend on the order of the
        // tabs.
        QTest::mouseClick(&tabs, Qt::LeftButton, {},
                          tabs.tabRect(form.ShowDataPageControl->indexOf(sheet)).center());
        ASSERT_EQ(form.ShowDataPageControl->currentWidget(), sheet);

        setSpan(QDate(2024, 2, 1), QDate(2024, 2, 29));
        refresh();
        EXPECT_EQ(noticeOf(panel), none);
        // The panel's own record of the notice must agree with the visible label checked above.
        EXPECT_EQ(panel.Notice(), none);
        // The report itself is shown as ever: the title row, the empty chart.
        EXPECT_TRUE(isTable ? form.ShowDataGrid->isVisible() : form.ShowDataChart->isVisible());
        // A report without readings still counts as a shown report and can be printed.
        EXPECT_TRUE(form.PrintRepBtn->isEnabled());

        setSpan(QDate(2024, 1, 1), QDate(2024, 1, 1));
        refresh();
        EXPECT_EQ(noticeOf(panel), QString());
        if (isTable) {
            // The title row plus the two stored readings.
            EXPECT_EQ(form.ShowDataGrid->RowCount(), 3);
        }
    }
}
