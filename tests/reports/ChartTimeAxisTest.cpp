// Gaps in the readings on the chart: the line breaks where time is missing
// and the axis marks it; the real-time axis places the points at their times,
// chosen from the chart's context menu, with zoom and undo as on the default
// axis.
#include "charting/ChartTimeAxis.h"
#include "ReportSlots.h"
#include "charting/ChartView.h"
#include "charting/PositionTicker.h"
#include "charting/ReportChart.h"
#include "charting/TimeGaps.h"
#include "reports/ReportBuild.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MeasReading.h"
#include "ui/MainForm.h"
#include "ui/MainFormMessages.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Readings of one channel every 15 minutes from 1 March, with the times in
// [gapFrom, gapTo) missing.
class QuarterHours final : public reports::IReadingSource {
public:
    QuarterHours(int count, TDateTime gapFrom, TDateTime gapTo) {
        const TDateTime start = at(2024, 3, 1);
        for (int i = 0; i < count; ++i) {
            const TDateTime t = start + i / 96.0;
            if (t >= gapFrom - 1e-9 && t < gapTo - 1e-9)
                continue;
            times_.push_back(t);
        }
    }
    void Open(const std::vector<std::int32_t>&, TDateTime, TDateTime) override {}
    int First() override {
        pos_ = 0;
        return times_.empty() ? -1 : 0;
    }
    int Read(MeasReading& r) override {
        r.Id = kA;
        r.Time = times_[pos_];
        r.Value = 50 + 10 * std::sin(static_cast<double>(pos_) / 20);
        r.Status = 0;
        return 0;
    }
    int Next() override { return ++pos_ < times_.size() ? 0 : -1; }

private:
    std::vector<TDateTime> times_;
    std::size_t pos_ = 0;
};

TReportJob job() {
    TReportJob j;
    j.Slots = {slotFor(kA, "A", 0, 100)};
    j.From = at(2024, 3, 1);
    j.To = at(2024, 3, 11);
    return j;
}

// Ten days of quarter hours without 4 and 5 March: 768 readings.
charting::TChartData tenDaysWithAGap() {
    QuarterHours source(960, at(2024, 3, 4), at(2024, 3, 6));
    auto data = reports::BuildChart(source, job(), {});
    EXPECT_TRUE(data.has_value());
    return data.value_or(charting::TChartData{});
}

int NaNs(const charting::TPointBuffer& points) {
    int n = 0;
    for (qsizetype i = 0; i < points.size(); ++i)
        n += std::isnan(points[i].value) ? 1 : 0;
    return n;
}

class ChartAxes : public testing::Test {
protected:
    ChartAxes() {
        chart.resize(900, 400);
        chart.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&chart));
        charting::PrepareChart(chart, {QStringLiteral("A [mA]")});
        charting::ShowChartData(chart, tenDaysWithAGap());
        chart.replot();
    }

    // Right button on the chart, then a click on the menu's item.
    void chooseRealTimeAxis() {
        // Through the window, as the desktop delivers it: the right button
        // then also asks for the context menu.
        QTest::mouseClick(chart.windowHandle(), Qt::RightButton, {}, QPoint(300, 200));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* item = chart.RealTimeAxisAction();
        ASSERT_TRUE(menu->actions().contains(item));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    charting::TPositionTicker& ticker() {
        return *chart.xAxis->ticker().dynamicCast<charting::TPositionTicker>();
    }
    QCPGraph* gapMarks() {
        for (int i = 0; i < chart.graphCount(); ++i)
            if (chart.graph(i)->objectName() == QStringLiteral("GapMarks"))
                return chart.graph(i);
        return nullptr;
    }

    charting::TReportChart chart;
};

} // namespace

TEST(ChartGaps, aLineBreaksWhereTimeIsMissingAndNowhereElse) {
    const charting::TChartData data = tenDaysWithAGap();
    ASSERT_EQ(data.PositionTimes.size(), 768u);
    EXPECT_NEAR(data.MedianStep, 1.0 / 96, 1e-9);
    // The two days are missing after 3 March 23:45, the 288th reading.
    ASSERT_EQ(data.GapKeys, std::vector<double>{288.5});
    ASSERT_EQ(data.Series[0].size(), 769);
    EXPECT_EQ(NaNs(data.Series[0]), 1);
    EXPECT_EQ(data.Series[0][288].key, 288.5);
    EXPECT_TRUE(std::isnan(data.Series[0][288].value));
}

TEST(ChartGaps, aMissingReadingOrAClockChangeIsNoGap) {
    // Hourly readings with one missing and one hour twice as long.
    std::vector<TDateTime> times;
    for (int h = 0; h < 48; ++h)
        if (h != 10)
            times.push_back(at(2024, 3, 30) + h / 24.0 + (h > 30 ? 1 / 24.0 : 0));
    EXPECT_TRUE(charting::IndicesAfterGaps(times).empty());
    times.push_back(times.back() + 4 / 24.0);
    EXPECT_EQ(charting::IndicesAfterGaps(times), std::vector<std::size_t>{times.size() - 1});
}

TEST_F(ChartAxes, theGapIsMarkedOnTheAxisOfPositions) {
    QCPGraph* marks = gapMarks();
    ASSERT_NE(marks, nullptr);
    ASSERT_EQ(marks->dataCount(), 3); // one vertical line
    EXPECT_EQ(marks->data()->at(0)->key, 288.5);
    EXPECT_EQ(marks->data()->at(0)->value, chart.yAxis->range().lower);
    EXPECT_EQ(marks->data()->at(1)->value, chart.yAxis->range().upper);
    EXPECT_FALSE(chart.RealTimeAxisAction()->isChecked());
}

TEST_F(ChartAxes, theRealTimeAxisPlacesPointsAtTheirTimes) {
    const QCPRange positions = chart.xAxis->range();
    chooseRealTimeAxis();
    ASSERT_TRUE(chart.RealTimeAxisAction()->isChecked());
    ASSERT_TRUE(ticker().RealTime());
    // The whole report still, now ten days of quarter hours wide.
    EXPECT_NEAR(chart.xAxis->range().lower, 0.5, 1e-6);
    EXPECT_NEAR(chart.xAxis->range().upper, 960 + 0.5, 1e-6);
    // The points on both sides of the gap lie two days (192 steps) apart more.
    QCPGraph* line = chart.Series(1);
    double before = 0;
    double after = 0;
    for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it) {
        if (std::isnan(it->value))
            continue;
        if (std::fabs(ticker().TimeOfKey(it->key) - at(2024, 3, 3, 23, 45)) < 1e-6)
            before = it->key;
        if (std::fabs(ticker().TimeOfKey(it->key) - at(2024, 3, 6)) < 1e-6)
            after = it->key;
    }
    EXPECT_NEAR(after - before, 193, 1e-6);
    // Gaps are empty space here: no marks.
    EXPECT_EQ(gapMarks()->dataCount(), 0);
    // Calendar ticks, days here.
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    EXPECT_GE(labels.size(), 3);

    // Zoom and undo as on the default axis.
    const QCPRange whole = chart.xAxis->range();
    chart.ZoomToRect(QRect(300, 50, 200, 200));
    EXPECT_LT(chart.xAxis->range().size(), whole.size());
    chart.UndoZoom();
    EXPECT_NEAR(chart.xAxis->range().lower, whole.lower, 1e-6);
    EXPECT_NEAR(chart.xAxis->range().upper, whole.upper, 1e-6);

    // Zoomed, back to the default axis: the same times in view, and the undo
    // returns to the whole report of positions.
    chart.ZoomToRect(QRect(300, 50, 200, 200));
    const TDateTime viewStart = ticker().TimeOfKey(chart.xAxis->range().lower);
    chooseRealTimeAxis();
    EXPECT_FALSE(ticker().RealTime());
    const charting::TTimeAxisMap map(ticker().Times(), 1.0 / 96);
    EXPECT_NEAR(map.RealKey(chart.xAxis->range().lower), 1 + (viewStart - at(2024, 3, 1)) * 96,
                1e-6);
    chart.UndoZoom();
    EXPECT_NEAR(chart.xAxis->range().lower, positions.lower, 1e-6);
    EXPECT_NEAR(chart.xAxis->range().upper, positions.upper, 1e-6);
}

TEST_F(ChartAxes, aNewReportKeepsTheChosenAxis) {
    chooseRealTimeAxis();
    charting::PrepareChart(chart, {QStringLiteral("A [mA]")});
    charting::ShowChartData(chart, tenDaysWithAGap());
    chart.replot();
    EXPECT_TRUE(ticker().RealTime());
    EXPECT_NEAR(chart.xAxis->range().upper, 960 + 0.5, 1e-6);
}

TEST(ChartTimeAxisMap, positionsAndRealKeysMapBothWays) {
    auto times = std::make_shared<std::vector<TDateTime>>(
        std::vector<TDateTime>{at(2024, 1, 1), at(2024, 1, 1, 1), at(2024, 1, 1, 5)});
    const charting::TTimeAxisMap map(times, 1.0 / 24);
    struct Case {
        double position;
        double key;
    };
    const Case cases[] = {{0.5, 0.5}, {1, 1}, {1.5, 1.5}, {2, 2}, {2.25, 3}, {3, 6}, {3.5, 6.5}};
    for (const Case& c : cases) {
        EXPECT_NEAR(map.RealKey(c.position), c.key, 1e-9) << c.position;
        EXPECT_NEAR(map.Position(c.key), c.position, 1e-9) << c.key;
    }
}

namespace {

// Readings of one channel every `step` seconds over `span` seconds from
// 2024-06-15, swinging between 40 and 60.
class Even final : public reports::IReadingSource {
public:
    Even(std::int64_t span, int step)
        : count_(static_cast<std::size_t>(span / step) + 1), step_(step) {}
    void Open(const std::vector<std::int32_t>&, TDateTime, TDateTime) override {}
    int First() override {
        pos_ = 0;
        return 0;
    }
    int Read(MeasReading& r) override {
        r.Id = kA;
        r.Time = at(2024, 6, 15) + static_cast<double>(pos_) * step_ / 86400.0;
        r.Value = 50 + 10 * std::sin(static_cast<double>(pos_) / 50);
        r.Status = 0;
        return 0;
    }
    int Next() override { return ++pos_ < count_ ? 0 : -1; }

private:
    std::size_t count_;
    int step_;
    std::size_t pos_ = 0;
};

// Whether the axis's labels lie apart along it, each centred on its tick.
::testing::AssertionResult LabelsApart(const QCPAxis& axis) {
    const QFontMetrics metrics(axis.tickLabelFont());
    const QVector<double> ticks = axis.tickVector();
    const QVector<QString> labels = axis.tickVectorLabels();
    const bool horizontal = axis.orientation() == Qt::Horizontal;
    double lastEnd = -1e9;
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        const QStringList lines = labels[i].split(QLatin1Char('\n'));
        double extent = 0;
        for (const QString& line : lines)
            extent = std::max<double>(extent, horizontal ? metrics.horizontalAdvance(line)
                                                         : metrics.height() * lines.size());
        double at = axis.coordToPixel(ticks[i]);
        if (!horizontal)
            at = -at; // upwards
        if (at - extent / 2 < lastEnd)
            return ::testing::AssertionFailure() << labels[i].toStdString() << " overlaps";
        lastEnd = at + extent / 2;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// In the main window at its first size, and maximised at 1280 pixels, a chart
// of any span from an hour to ten years has at least three labels (five
// maximised) on its time axis and three on its value axis, none overlapping.
TEST(ChartLabels, everySpanHasEnoughLabelsOnBothAxes) {
    struct Span {
        const char* name;
        std::int64_t seconds;
        int step;
    };
    const Span spans[] = {{"an hour", 3600, 60},
                          {"six hours", 6 * 3600, 60},
                          {"a day", 86400, 900},
                          {"a week", 7 * 86400, 900},
                          {"a month", 30 * 86400, 900},
                          {"a year", 365 * 86400LL, 3600},
                          {"ten years", 3652 * 86400LL, 3600 * 6}};
    ui::TMainForm form(nullptr, QSize(1920, 1080));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ShowDataPageControl->setCurrentWidget(form.ShowGraphSheet);
    charting::TReportChart& chart = *form.ShowDataChart;
    for (const auto& [width, fewest] : {std::pair{0, 3}, std::pair{1280, 5}}) {
        if (width > 0)
            form.resize(width, 900);
        for (const Span& s : spans) {
            Even source(s.seconds, s.step);
            auto data = reports::BuildChart(source, job(), {});
            ASSERT_TRUE(data.has_value());
            charting::PrepareChart(chart, {QStringLiteral("A [mA]")});
            charting::ShowChartData(chart, std::move(*data));
            form.SendMessage(ui::kMsgReportState, ui::kReportChartReady);
            QCoreApplication::processEvents();
            chart.replot(QCustomPlot::rpImmediateRefresh);
            const std::string where =
                std::string(s.name) + (width > 0 ? " maximised" : " first size");
            EXPECT_GE(chart.xAxis->tickVector().size(), fewest) << where;
            EXPECT_GE(chart.yAxis->tickVector().size(), 3) << where;
            EXPECT_TRUE(LabelsApart(*chart.xAxis)) << where;
            EXPECT_TRUE(LabelsApart(*chart.yAxis)) << where;
        }
    }
}

// A chart point's real key gives back its position exactly, by a search or
// by walking on from the last one found, also when a key goes back.
TEST(ChartTimeAxisMap, pointPositionsComeBackExactlyWalkingOrSearching) {
    auto times = std::make_shared<std::vector<TDateTime>>();
    for (const double minutes : {0.0, 1.0, 2.0, 2.5, 9.0, 10.0, 11.0, 600.0, 601.0})
        times->push_back(at(2024, 1, 1) + minutes / 1440);
    const charting::TTimeAxisMap map(times, 1.0 / 1440);
    const double positions[] = {1, 1.5, 2, 3, 3.5, 4,   4.5, 5, 7, 7.5, 8, 9, // ascending
                                2, 2.5, 9, 1, 8.5, 8.5, 9};                   // and back
    std::size_t next = 0;
    for (const double p : positions) {
        const double key = map.RealKey(p);
        EXPECT_EQ(map.PointPosition(key), p) << p;
        EXPECT_EQ(map.PointPosition(key, next), p) << p;
    }
}

namespace {

// The keys and values of `points`, NaN values compared as equal.
::testing::AssertionResult SamePoints(charting::TPoints a, charting::TPoints b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " points against " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool sameValue =
            a[i].value == b[i].value || (std::isnan(a[i].value) && std::isnan(b[i].value));
        if (a[i].key != b[i].key || !sameValue)
            return ::testing::AssertionFailure()
                   << "point " << i << ": (" << a[i].key << ", " << a[i].value << ") against ("
                   << b[i].key << ", " << b[i].value << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// The real-time axis moves the keys of the chart's own points instead of
// keeping a moved copy: what it draws must be what a copy would draw, and
// the way back must give the very keys of the positions.
TEST(ChartRealTimeKeys, movedInPlaceAsACopyAndBackExactly) {
    // Seven months of quarter hours without two days, out of range above 55:
    // lines with breaks and enough points for the coarser copies.
    QuarterHours source(20000, at(2024, 3, 4), at(2024, 3, 6));
    TReportJob j = job();
    j.Slots = {slotFor(kA, "A", 0, 55)};
    auto data = reports::BuildChart(source, j, {});
    ASSERT_TRUE(data.has_value());
    const auto times = std::make_shared<const std::vector<TDateTime>>(data->PositionTimes);
    const charting::TTimeAxisMap map(times, data->MedianStep);
    using TBreaks = charting::TSampledSeries::TBreaks;
    const struct {
        const charting::TPointBuffer& points;
        TBreaks breaks;
    } lines[] = {{data->Series[0], TBreaks::WholeBuckets},
                 {data->OutOfRangeLines[0], TBreaks::Kept}};
    const auto realKey = [&map](double position) { return map.RealKey(position); };
    const auto lower = map.RealKey(0.5);
    const auto upper = map.RealKey(static_cast<double>(times->size()) + 0.5);
    const charting::TViewColumns views[] = {{lower, upper, 800},
                                            {lower, upper, 30},
                                            {lower + 250, lower + 400, 800},
                                            {lower, lower + 2000, 100}};
    for (const auto& line : lines) {
        ASSERT_GT(line.points.size(), 1000);
        const charting::TSampledSeries copy(map.ToRealKeys(line.points.view()), line.breaks);
        charting::TSampledSeries moved(line.points, line.breaks);
        moved.RemapKeys(realKey);
        EXPECT_TRUE(SamePoints(moved.Full(), copy.Full()));
        EXPECT_EQ(moved.MemoryUsage(), copy.MemoryUsage());
        for (const charting::TViewColumns& view : views) {
            QVector<QCPGraphData> fromCopy;
            QVector<QCPGraphData> fromMoved;
            if (line.breaks == TBreaks::Kept) {
                copy.SampleStretches(view, fromCopy);
                moved.SampleStretches(view, fromMoved);
            } else {
                copy.Sample(view, fromCopy);
                moved.Sample(view, fromMoved);
            }
            EXPECT_TRUE(SamePoints(charting::PointsOf(fromMoved), charting::PointsOf(fromCopy)))
                << view.Lower << ".." << view.Upper << " over " << view.Columns;
        }
        moved.RemapKeys([&map](double key) { return map.PointPosition(key); });
        EXPECT_TRUE(SamePoints(moved.Full(), line.points.view()));
        EXPECT_EQ(moved.MemoryUsage(),
                  charting::TSampledSeries(line.points, line.breaks).MemoryUsage());
    }
}

// The readout on the real-time axis names the same reading as on the axis of
// positions at the same time, also after the axis was switched back and
// forth.
TEST_F(ChartAxes, theReadoutOnTheRealTimeAxisNamesTheSameReadings) {
    const charting::TTimeAxisMap map(ticker().Times(), 1.0 / 96);
    const double positions[] = {1, 17.4, 288, 288.5, 289, 500.2, 768};
    std::vector<QString> onPositions;
    for (const double p : positions)
        onPositions.push_back(charting::ReadoutAt(chart, p));
    const QImage before = chart.toPixmap(900, 400).toImage();
    for (int turn = 0; turn < 2; ++turn) {
        chooseRealTimeAxis();
        ASSERT_TRUE(ticker().RealTime());
        for (std::size_t i = 0; i < std::size(positions); ++i)
            EXPECT_EQ(charting::ReadoutAt(chart, map.RealKey(positions[i])), onPositions[i])
                << positions[i];
        chooseRealTimeAxis();
        ASSERT_FALSE(ticker().RealTime());
        for (std::size_t i = 0; i < std::size(positions); ++i)
            EXPECT_EQ(charting::ReadoutAt(chart, positions[i]), onPositions[i]) << positions[i];
    }
    EXPECT_EQ(chart.toPixmap(900, 400).toImage(), before);
}
