// The generator thread over real archives and the main window: messages and
// states in order, table and chart as shown, chart before table,
// cancellation on terminate, damaged months.
#include "ReportFixture.h"

#include "charting/ChartView.h"
#include "charting/FormatAxisTicker.h"
#include "charting/PositionTicker.h"
#include "charting/ReportChart.h"
#include "ui/CaptionPanel.h"
#include "ui/EmiStringGrid.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cmath>

using States = std::vector<std::int32_t>;

namespace {

// Gives the time m minutes past midnight on 1 January 2024, so minute(2) appears in the table as
// 2024-01-01 00:02:00. The tests use these times both for stored readings and for report spans.
TDateTime minute(int m) {
    return at(2024, 1, 1, 0, m);
}

} // namespace

// The tests work through the members of the base fixture: page takes the choice and the span,
// generator builds the report, form shows it, and logger keeps the states in the order they were
// shown. A test stores its readings first and then asks for a report over them.
class ReportThr : public ReportTest {
protected:
    // Three channels stored at the same three times; values 1,5 / 2 / 3.
    void storeThreeChannels() {
        // Stored values are tenths of the shown ones, so 15 comes back as 1,5. The mask has one
        // bit for each channel with a value: 0x7 covers three channels, 0x3 two, 0x1 one.
        store({row(minute(0), 0x7, {15, 20, 30}), row(minute(1), 0x7, {15, 20, 30}),
               row(minute(2), 0x7, {15, 20, 30})});
    }
};

// With no request made, this fixes the starting point: state 0, the grid hidden and printing
// disabled until there is a report to print.
TEST_F(ReportThr, startsWithNoReportShown) {
    EXPECT_EQ(generator->ReportState, 0);
    EXPECT_FALSE(form.ShowDataGrid->isVisibleTo(&form));
    EXPECT_TRUE(form.RefreshRepBnt->isEnabled());
    EXPECT_FALSE(form.PrintRepBtn->isEnabled());
}

TEST_F(ReportThr, tableOfAGroupWithThreeChannelsAtTheSameTimes) {
    storeThreeChannels();
    page->TableGroup = group("G", {0, 1, 2});
    table(minute(0), minute(10));

    // The whole list is compared, so a state that is missing, repeated or out of order fails the
    // test.
    EXPECT_EQ(logger.statesShown,
              (States{TReportThr::kTableInit, TReportThr::kTableReading,
                      TReportThr::kTableDisplaying, TReportThr::kTableFinished}));
    const ui::TEmiGridData& grid = form.ShowDataGrid->GridData();
    // One title row plus three times, and one time column plus three channels. These are
    // assertions because the cells read below exist only with these sizes.
    ASSERT_EQ(grid.RowCount(), 4);
    ASSERT_EQ(grid.ColCount(), 4);
    // Cell takes the column first, then the row: (1, 0) is the title of the first channel and (0,
    // 3) the time of the third reading.
    EXPECT_EQ(grid.Cell(1, 0), QStringLiteral("K1"));
    EXPECT_EQ(grid.Cell(0, 3), QStringLiteral("2024-01-01 00:02:00"));
    EXPECT_EQ(grid.Cell(1, 3), QStringLiteral("1,5 [mA]"));
    EXPECT_EQ(grid.Cell(3, 3), QStringLiteral("3 [mA]"));
    EXPECT_EQ(form.ShowDataGrid->FixedRows(), 1);
    EXPECT_TRUE(form.ShowDataGrid->isVisibleTo(form.TabPanel));
    // The panel's caption is where a cancelled report leaves its message, so after a finished one
    // it must be empty.
    EXPECT_EQ(form.TabPanel->Caption(), QString());
    EXPECT_TRUE(form.PrintRepBtn->isEnabled());
    EXPECT_TRUE(form.ToFileBtn->isEnabled());
    EXPECT_EQ(form.StatusText(0), QStringLiteral("Raport"));
    EXPECT_EQ(form.StatusText(1), QStringLiteral("Tworzenie raportu (tabeli) zakończone"));
    // The Shown fields describe the report on the screen, separately from TableGroup, TableFrom
    // and TableTo, which hold the current choice.
    EXPECT_EQ(page->ShownTableName, std::optional<std::string>("G"));
    EXPECT_EQ(page->ShownTableFrom, minute(0));
    EXPECT_EQ(page->ShownTableTo, minute(10));
}

// The job is taken whole when the report is asked for: what the user
// changes afterwards (the choice, the span, a channel's name or the model
// itself) does not reach the report being built.
TEST_F(ReportThr, theRequestCarriesItsJobWhole) {
    storeThreeChannels();
    TGroup* g = group("G", {0, 1});
    page->TableGroup = g;
    page->TableFrom = minute(0);
    page->TableTo = minute(10);
    // Asked for directly, not through table(), because the changes below must fall between the
    // request and the wait for its result.
    page->RequestTable();
    page->TableGroup = nullptr;
    page->TableFrom = page->TableTo = minute(20);
    // The group is renamed through g, since page no longer points to it.
    g->Name = "H";
    channel(0).Name = "X";
    channel(1).PhUnit = "V";
    ASSERT_TRUE(generator->WaitForIdle(kWait));

    const ui::TEmiGridData& grid = form.ShowDataGrid->GridData();
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(1, 0), QStringLiteral("K1"));
    // The channel's unit is V by now; mA shows that the unit was taken with the request. In the
    // same way the title stays K1 and the shown name stays G.
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("2 [mA]"));
    EXPECT_EQ(page->ShownTableName, std::optional<std::string>("G"));
    EXPECT_EQ(page->ShownTableTo, minute(10));
}

TEST_F(ReportThr, alarmsAndRangesFromTheArchive) {
    channel(0).MinValue = 0;
    // Only the first channel gets limits. Its stored 1200 and 500 become 120, which is above 100,
    // and 50, which is inside.
    channel(0).MaxValue = 100;
    // K1 120 in range 0..100; K2 with the first, then the second alarm kind.
    store({row(minute(0), 0x3, {1200, 50}, 0x0002), row(minute(1), 0x3, {500, 50}, 0x0200)});
    page->TableGroup = group("G", {0, 1});
    table(minute(0), minute(10));
    const ui::TEmiGridData& grid = form.ShowDataGrid->GridData();
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("120 [mA]"));
    // A tag of -1 marks a cell that needs attention, either a value outside its range or an alarm
    // text; an ordinary value has 0.
    EXPECT_EQ(grid.Tag(1, 1), -1);
    // Both alarm masks have the bit of the second channel: 0x0002 is bit 1 of the low byte and
    // gives -LO-, 0x0200 is bit 1 of the high byte and gives -HI-. The alarm text replaces the
    // stored value 50, which would otherwise read 5.
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("-LO-"));
    EXPECT_EQ(grid.Cell(2, 2), QStringLiteral("-HI-"));
    EXPECT_EQ(grid.Tag(2, 2), -1);
    EXPECT_EQ(grid.Cell(1, 2), QStringLiteral("50 [mA]"));
    EXPECT_EQ(grid.Tag(1, 2), 0);
}

TEST_F(ReportThr, chartOfThreeChannelsWithPositionsLabelsAndAxis) {
    // Values 0 .. 10 exactly: the axis runs from 0 to 10.3 with step 2.
    store({row(minute(0), 0x7, {0, 50, 100}), row(minute(1), 0x7, {10, 60, 90}),
           row(minute(2), 0x7, {20, 70, 80})});
    page->ChartGroup = group("G", {0, 1, 2});
    chart(minute(0), minute(10));

    EXPECT_EQ(logger.statesShown,
              (States{TReportThr::kChartInit, TReportThr::kChartReading,
                      TReportThr::kChartDisplaying, TReportThr::kChartFinished}));
    charting::TReportChart& c = *form.ShowDataChart;
    EXPECT_TRUE(c.isVisibleTo(form.ChartPanel));
    // The channels of the report start at series 1, so series 0 must stay empty here.
    EXPECT_EQ(c.Series(0)->dataCount(), 0);
    for (int s = 1; s <= 3; ++s) {
        // Points are keyed by their position in the report, 1, 2, 3, and not by time; the ticker
        // turns positions back into times.
        ASSERT_EQ(c.Series(s)->dataCount(), 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(c.Series(s)->data()->at(p)->key, p + 1.0);
        EXPECT_EQ(c.Series(s)->pen().color(), charting::SeriesColour(s));
    }
    EXPECT_EQ(c.Series(1)->name(), QStringLiteral("K1 [mA]"));
    EXPECT_EQ(c.Series(4)->dataCount(), 0);
    // Three entries for three channels: series without data, such as series 4, must add none.
    EXPECT_EQ(c.legend->itemCount(), 3);
    EXPECT_FALSE(c.legend->visible());
    EXPECT_EQ(c.xAxis->label(), QStringLiteral(" "));
    // The cast gives null if the axis has another kind of ticker, so the assertion guards the
    // calls below.
    auto ticker = c.xAxis->ticker().dynamicCast<charting::TPositionTicker>();
    ASSERT_TRUE(ticker);
    // Position 2 is the second reading, taken at 00:01. Between two positions, as at 2.5, there is
    // no reading and so no label.
    EXPECT_EQ(ticker->Label(2), QStringLiteral("2024-01-01\n00:01:00"));
    EXPECT_EQ(ticker->Label(2.5), QString());
    EXPECT_DOUBLE_EQ(c.yAxis->range().lower, 0);
    // The top lies 0.3 above the largest value 10, which is 3 % of the span 0..10, while the
    // bottom stays on 0.
    EXPECT_DOUBLE_EQ(c.yAxis->range().upper, 10.3);
    EXPECT_DOUBLE_EQ(c.LeftTicker().tickStep(), 2);
    EXPECT_EQ(c.LeftTicker().Format(), "###0.###");
    EXPECT_EQ(form.StatusText(1), QStringLiteral("Tworzenie raportu (wykresu) zakończone"));
}

TEST_F(ReportThr, newChartShowsItsWholeSpanAfterTheUserZoomedTheLastOne) {
    std::vector<TDBMeasRec> rows;
    for (int m = 0; m < 20; ++m)
        rows.push_back(row(minute(m), 0x1, {static_cast<std::int16_t>(m * 10)}));
    store(rows);
    page->ChartGroup = group("G", {0});
    // Mouse events need a laid out, visible chart, so the window gets a real size and is shown,
    // and the click on the second tab brings the chart to the front.
    form.resize(900, 600);
    form.show();
    QTabBar& tabs = *form.ShowDataPageControl->tabBar();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    chart(minute(0), minute(5));
    charting::TReportChart& c = *form.ShowDataChart;
    ASSERT_TRUE(c.isVisible());
    // Brings the layout up to date before the plot's rectangle is read for the pixel positions of
    // the drag.
    c.replot();

    // The user drags a rectangle from left to right over the plot.
    const QRect plot = c.axisRect()->rect();
    const QPoint from(plot.left() + plot.width() / 4, plot.top() + plot.height() / 4);
    const QPoint to(plot.left() + plot.width() / 2, plot.top() + plot.height() * 3 / 4);
    QTest::mousePress(&c, Qt::LeftButton, {}, from);
    QTest::mouseMove(&c, to);
    QTest::mouseRelease(&c, Qt::LeftButton, {}, to);
    // Without a zoom in place the checks on the second chart would prove nothing.
    ASSERT_TRUE(c.IsZoomed());

    chart(minute(0), minute(19));
    EXPECT_FALSE(c.IsZoomed());
    // Minutes 0 to 19, both ends included, give 20 positions; the axis adds half a position on
    // each side, hence 0.5 to 20.5.
    EXPECT_DOUBLE_EQ(c.xAxis->range().lower, 0.5);
    EXPECT_DOUBLE_EQ(c.xAxis->range().upper, 20.5);
    // The stored 0 to 190 are values 0 to 19, and the value axis must cover them again instead of
    // keeping the zoomed part.
    EXPECT_LE(c.yAxis->range().lower, 0.0);
    EXPECT_GE(c.yAxis->range().upper, 19.0);
}

TEST_F(ReportThr, outOfRangePointIsRed) {
    channel(0).MinValue = 0;
    channel(0).MaxValue = 100;
    store({row(minute(0), 0x1, {1200}), row(minute(1), 0x1, {500})});
    // Mode 1 plots the single channel in ChartChannel, so no group is chosen.
    page->ChartMode = 1;
    page->ChartChannel = &channel(0);
    chart(minute(0), minute(10));
    QCPGraph& red = charting::OutOfRangeGraph(*form.ShowDataChart);
    // Of the values 120 and 50 only the first lies outside 0..100, so the red graph holds one
    // point, at position 1.
    ASSERT_EQ(red.dataCount(), 1);
    EXPECT_EQ(red.data()->at(0)->key, 1);
    EXPECT_EQ(red.data()->at(0)->value, 120);
    EXPECT_EQ(red.scatterStyle().brush().color(), QColor(255, 0, 0));
    // The red points belong to the channel and must not add a legend entry of their own.
    EXPECT_EQ(form.ShowDataChart->legend->itemCount(), 1);
}

TEST_F(ReportThr, alarmBreaksTheChartLine) {
    store(
        {row(minute(0), 0x1, {10}), row(minute(1), 0x1, {20}, 0x0001), row(minute(2), 0x1, {30})});
    page->ChartMode = 1;
    page->ChartChannel = &channel(0);
    chart(minute(0), minute(10));
    QCPGraph& s1 = *form.ShowDataChart->Series(1);
    // The reading with the alarm keeps its position. Its value is NaN, at which QCustomPlot
    // interrupts the line; if the point were left out, positions 1 and 3 would be joined.
    ASSERT_EQ(s1.dataCount(), 3);
    EXPECT_TRUE(std::isnan(s1.data()->at(1)->value));
    EXPECT_EQ(s1.data()->at(2)->key, 3);
}

TEST_F(ReportThr, chartIsServedBeforeATableAskedAtTheSameTime) {
    storeThreeChannels();
    TGroup* g = group("G", {0, 1, 2});
    page->TableGroup = g;
    page->ChartGroup = g;
    page->TableFrom = page->ChartFrom = minute(0);
    page->TableTo = page->ChartTo = minute(10);
    // Both requests arrive while the thread waits for the window to show the
    // end of a first table, so it finds both flags set when it looks again.
    bool asked = false;
    // The second table ends with kTableFinished too, so without the asked flag the callback would
    // request new reports again and again.
    logger.onStatus = [&](std::int32_t state) {
        if (state == TReportThr::kTableFinished && !asked) {
            asked = true;
            // The table is requested first on purpose: the chart's place in the expected list then
            // cannot come from the order of the calls.
            page->RequestTable();
            page->RequestChart();
        }
    };
    page->RequestTable();
    ASSERT_TRUE(generator->WaitForIdle(kWait));
    // The callback refers to the local variable asked, so it is removed before the test returns.
    logger.onStatus = nullptr;
    const States expected{
        TReportThr::kTableInit,       TReportThr::kTableReading,    TReportThr::kTableDisplaying,
        TReportThr::kTableFinished,   TReportThr::kChartInit,       TReportThr::kChartReading,
        TReportThr::kChartDisplaying, TReportThr::kChartFinished,   TReportThr::kTableInit,
        TReportThr::kTableReading,    TReportThr::kTableDisplaying, TReportThr::kTableFinished};
    EXPECT_EQ(logger.statesShown, expected);
}

// Readings are stored for the span, so the empty list of states can only come from the missing
// choice of a group or channel.
TEST_F(ReportThr, nothingChosenBuildsNothing) {
    storeThreeChannels();
    table(minute(0), minute(10));
    chart(minute(0), minute(10));
    EXPECT_TRUE(logger.statesShown.empty());
    EXPECT_EQ(generator->ReportState, 0);
}

// Nothing is stored, yet both reports are shown as finished ones: the grid keeps its single title
// row and the chart is visible without points.
TEST_F(ReportThr, emptySpanShowsTitleRowAndEmptyChart) {
    page->TableGroup = page->ChartGroup = group("G", {0});
    table(minute(0), minute(10));
    chart(minute(0), minute(10));
    EXPECT_EQ(form.ShowDataGrid->RowCount(), 1);
    EXPECT_TRUE(form.ShowDataGrid->isVisibleTo(form.TabPanel));
    EXPECT_TRUE(form.ShowDataChart->isVisibleTo(form.ChartPanel));
    // Nothing plotted: the value axis shows -1..1.
    EXPECT_DOUBLE_EQ(form.ShowDataChart->yAxis->range().lower, -1);
    EXPECT_DOUBLE_EQ(form.ShowDataChart->yAxis->range().upper, 1);
}

TEST_F(ReportThr, terminateCancelsTableAndChartWithTheirCaptions) {
    struct Case {
        bool chart;
        std::int32_t reading;
        std::int32_t cancelled;
        const char* caption;
    };
    const Case cases[] = {
        {false, TReportThr::kTableReading, TReportThr::kTableCancelled,
         "Generowanie tabeli przerwano"},
        {true, TReportThr::kChartReading, TReportThr::kChartCancelled,
         "Generowanie wykresu przerwano"},
    };
    store({row(minute(0), 0x1, {1}), row(minute(1), 0x1, {2}), row(minute(2), 0x1, {3})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A fresh generator for each case; the previous one has ended.
        logger.generator = nullptr;
        // The logger and the form are detached from the page before it is destroyed, and the page
        // goes before the generator, whose pointer it was given. The rebuilding below runs the
        // other way: generator, page, then the links to them.
        logger.page = nullptr;
        form.SetReportPage(nullptr);
        form.SetPrinting(nullptr);
        form.SetReportModes(nullptr);
        page.reset();
        generator.reset();
        // Hidden by hand, so that a view left visible earlier cannot affect the checks on
        // visibility below.
        form.ShowDataGrid->hide();
        form.ShowDataChart->hide();
        logger.statesShown.clear();
        generator = std::make_unique<TReportThr>(&form);
        page = std::make_unique<TRaportUI>(&config, generator.get(), &form);
        logger.generator = generator.get();
        logger.page = page.get();
        form.SetReportPage(page.get());
        form.SetPrinting(page->Printing());
        form.SetReportModes(page->ReportModes());
        // The application closes while the first reading is shown.
        logger.onStatus = [&](std::int32_t state) {
            if (state == c.reading)
                generator->Terminate();
        };
        TGroup* g = group(c.chart ? "C" : "T", {0});
        // Both choices are set in each case; which report is built depends on the request alone.
        page->TableGroup = page->ChartGroup = g;
        if (c.chart) {
            page->ChartFrom = minute(0);
            page->ChartTo = minute(10);
            page->RequestChart();
        } else {
            page->TableFrom = minute(0);
            page->TableTo = minute(10);
            page->RequestTable();
        }
        // Terminate ends the thread itself, so the test waits for that end and not for an idle
        // generator. This is also why each case needs a new one.
        ASSERT_TRUE(generator->WaitFor(kWait));
        logger.onStatus = nullptr;
        EXPECT_EQ(generator->ReportState, c.cancelled);
        EXPECT_EQ(logger.statesShown.back(), c.cancelled);
        if (c.chart) {
            EXPECT_EQ(form.ChartPanel->Caption(), QString::fromUtf8(c.caption));
            EXPECT_FALSE(form.ShowDataChart->isVisibleTo(form.ChartPanel));
        } else {
            EXPECT_EQ(form.TabPanel->Caption(), QString::fromUtf8(c.caption));
            EXPECT_FALSE(form.ShowDataGrid->isVisibleTo(form.TabPanel));
        }
        EXPECT_FALSE(form.PrintRepBtn->isEnabled());
        EXPECT_EQ(form.StatusText(1).contains(QStringLiteral("przerwano")), true);
    }
}

TEST_F(ReportThr, damagedMonthIsSkippedAndNamedInTheStatusBar) {
    store({row(at(2024, 1, 15), 0x1, {10}), row(at(2024, 3, 15), 0x1, {30})});
    // The file has the name of a month's archive but holds only the letter x. February lies
    // between two good months, so the value from March shows that reading goes on after the
    // damage.
    writeFile(config.BasesDir + "2024-02.mdb", std::string(4096, 'x'));
    page->TableGroup = group("G", {0});
    table(at(2024, 1, 1), at(2024, 3, 31));
    const ui::TEmiGridData& grid = form.ShowDataGrid->GridData();
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("1 [mA]"));
    EXPECT_EQ(grid.Cell(1, 2), QStringLiteral("3 [mA]"));
    // The month is reported by its bare file name, without the directory.
    EXPECT_EQ(generator->DamagedMonthsOfReport(), std::vector<std::string>{"2024-02.mdb"});
    EXPECT_EQ(form.StatusText(1), QStringLiteral("Tworzenie raportu (tabeli) zakończone. Nie "
                                                 "można odczytać: 2024-02.mdb"));

    // A report over good months only names nothing.
    table(at(2024, 3, 1), at(2024, 3, 31));
    // The list of damaged months belongs to one report; the earlier February must not stay in the
    // text.
    EXPECT_EQ(form.StatusText(1), QStringLiteral("Tworzenie raportu (tabeli) zakończone"));
}

TEST_F(ReportThr, pointMarkersOnlyWhileFewerPositionsThanPixels) {
    // At 800 pixels the whole span has more positions than pixels and gets no markers. Narrowed to
    // 100..200, about a hundred positions remain, and discs in the colour of the series appear.
    charting::TReportChart& c = chartOfManyPositions();
    c.resize(800, 400);
    c.replot();
    EXPECT_EQ(c.Series(1)->scatterStyle().shape(), QCPScatterStyle::ssNone);
    c.xAxis->setRange(100, 200);
    c.replot();
    EXPECT_EQ(c.Series(1)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    EXPECT_EQ(c.Series(1)->scatterStyle().brush().color(), charting::SeriesColour(1));
}

// The time axis's labels never overlap, at the window's smallest chart and at
// a wide one, over many positions and zoomed in to a few.
TEST_F(ReportThr, timeAxisLabelsDoNotOverlap) {
    charting::TReportChart& c = chartOfManyPositions();
    const QFontMetrics metrics(c.xAxis->tickLabelFont());
    // A label can have two lines, date over time, so its width is that of its widest line.
    const auto widthOf = [&metrics](const QString& label) {
        int widest = 0;
        for (const QString& line : label.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };

    struct Case {
        int width;
        double lower, upper;
    };
    for (const Case& k : {Case{380, 1, 3000}, Case{380, 1, 40}, Case{1200, 1, 3000},
                          Case{1200, 100, 112}, Case{200, 1, 3000}}) {
        // As when shown: a hidden widget gets its resize event only then.
        const QSize old = c.size();
        c.resize(k.width, 220);
        QResizeEvent resized(c.size(), old);
        QCoreApplication::sendEvent(&c, &resized);
        c.xAxis->setRange(k.lower, k.upper);
        c.replot();
        QVector<double> ticks, subTicks;
        QVector<QString> labels;
        // Asks the ticker for the ticks and labels of the current range directly, which gives the
        // texts to measure.
        c.xAxis->ticker()->generate(c.xAxis->range(), c.locale(), 'g', 6, ticks, &subTicks,
                                    &labels);
        // Holds the ticks inside the range; those outside it are not drawn and cannot overlap.
        // Neighbouring labels 60 and 80 pixels wide, for example, need ticks more than 70 pixels
        // apart.
        std::vector<std::pair<double, int>> shown; // pixel, label width
        for (qsizetype i = 0; i < ticks.size(); ++i)
            if (ticks[i] >= c.xAxis->range().lower && ticks[i] <= c.xAxis->range().upper)
                shown.emplace_back(c.xAxis->coordToPixel(ticks[i]), widthOf(labels[i]));
        // The comparison below starts at the second label and would pass on an empty axis, so at
        // least one label is required.
        EXPECT_GE(shown.size(), 1U) << k.width;

        // Centred labels: half of each must fit between two ticks.
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_GT(shown[i].first - shown[i - 1].first,
                      (shown[i].second + shown[i - 1].second) / 2.0)
                << "width " << k.width << ", range " << k.lower << ".." << k.upper;
    }
}

// Two days of readings on the chart of the main window at its first size and
// at a larger one: at least three calendar labels (midnights, or every few
// hours with the date over the time), and about one label per 120 to 150
// pixels when wide.
TEST_F(ReportThr, timeAxisShowsCalendarLabelsAtTheWindowsSize) {
    charting::TReportChart& c = chartOfManyPositions();
    // The chart's sheet must be the current one, and the window exposed, for the chart to get the
    // size it has in use.
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const QSize size : {ui::TMainForm::kDesignedSize, QSize(1600, 900)}) {
        form.resize(size);
        // Delivers the pending resize and layout events, so that the chart has its new size when
        // it is drawn.
        QCoreApplication::processEvents();
        c.replot();
        c.replot(); // the second layout knows the margins of the first
        QVector<double> ticks, subTicks;
        QVector<QString> labels;
        c.xAxis->ticker()->generate(c.xAxis->range(), c.locale(), 'g', 6, ticks, &subTicks,
                                    &labels);
        // The width of the plot area without the margins, which is the length the labels share.
        const int width = c.axisRect()->width();
        SCOPED_TRACE(
            QStringLiteral("axis %1 px: %2").arg(width).arg(labels.join(" | ")).toStdString());
        EXPECT_GE(labels.size(), 3);
        if (width > 600) {
            // Integer division: an axis of 1200 pixels may have at most 1200 / 110 + 1 = 11 labels
            // and must have at least 1200 / 300 = 4.
            EXPECT_LE(labels.size(), width / 110 + 1);
            EXPECT_GE(labels.size(), width / 300);
        }
        // Two forms are accepted, both within 1 to 3 January: a date over a time at 00, 06, 12 or
        // 18 hours, such as 2024-01-02 over 06:00:00, or a day with the Polish short month over
        // the year, such as 2 sty over 2024.
        for (const QString& label : labels)
            EXPECT_TRUE(
                QRegularExpression(
                    QStringLiteral("^(2024-01-0[1-3]\\n(00|06|12|18):00:00|[1-3] sty\\n2024)$"))
                    .match(label)
                    .hasMatch());
    }
}
