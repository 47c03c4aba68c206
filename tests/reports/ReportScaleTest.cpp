// Reports at the scale of a year: the table's memory per cell, the chart's
// points per pixel column in a wide view and every point in a zoomed one, and
// out-of-range readings that stay red without hiding the line.
#include "ReportSlots.h"
#include "charting/ChartSampling.h"
#include "charting/ChartView.h"
#include "charting/ReportChart.h"
#include "reports/ReportBuild.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MeasReading.h"

#include <QCoreApplication>
#include <QImage>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Hands out readings made by a function of their index, so that a year of
// them needs no list.
class GeneratedSource final : public reports::IReadingSource {
public:
    GeneratedSource(std::size_t count, std::function<MeasReading(std::size_t)> make)
        : count_(count), make_(std::move(make)) {}
    void Open(const std::vector<std::int32_t>&, TDateTime, TDateTime) override {}
    int First() override {
        pos_ = 0;
        return count_ == 0 ? -1 : 0;
    }
    int Read(MeasReading& r) override {
        if (pos_ >= count_)
            return -1;
        r = make_(pos_);
        return 0;
    }
    int Next() override { return ++pos_ < count_ ? 0 : -1; }

private:
    std::size_t count_;
    std::function<MeasReading(std::size_t)> make_;
    std::size_t pos_ = 0;
};

TReportJob jobOf(std::vector<TReportSlot> slotList) {
    TReportJob j;
    j.Slots = std::move(slotList);
    j.From = at(2023, 1, 1);
    j.To = at(2024, 1, 1);
    return j;
}

constexpr int kYear = 525600; // minutes

// A year of minutes of one channel: value(i) at minute i.
charting::TChartData yearChart(const TReportJob& job, std::function<double(int)> value) {
    const TDateTime start = at(2023, 1, 1);
    GeneratedSource source(kYear, [&](std::size_t i) {
        MeasReading r;
        r.Id = kA;
        r.Time = start + static_cast<double>(i) / 1440.0;
        r.Value = value(static_cast<int>(i));
        r.Status = std::isnan(r.Value) ? 0x40 : 0;
        return r;
    });
    auto data = reports::BuildChart(source, job, {});
    EXPECT_TRUE(data.has_value());
    return data.value_or(charting::TChartData{});
}

// The chart as the main window shows it, at a fixed size, with the data.
struct ShownChart {
    charting::TReportChart chart;
    explicit ShownChart(charting::TChartData data, int width = 1100, int height = 500) {
        // As when shown: a hidden widget gets its resize event only then.
        const QSize old = chart.size();
        chart.resize(width, height);
        QResizeEvent resized(chart.size(), old);
        QCoreApplication::sendEvent(&chart, &resized);
        charting::PrepareChart(chart, {QStringLiteral("A [mA]")});
        charting::ShowChartData(chart, std::move(data));
        chart.replot();
        chart.replot(); // the second one samples for the laid-out plot width
    }
    int PlotWidth() const { return chart.axisRect()->width(); }
    void View(double lower, double upper) {
        chart.xAxis->setRange(lower, upper);
        chart.replot();
    }
    int PointsInView(int series) const {
        int n = 0;
        const QCPRange r = chart.xAxis->range();
        for (auto it = chart.Series(series)->data()->constBegin();
             it != chart.Series(series)->data()->constEnd(); ++it)
            if (r.contains(it->key))
                ++n;
        return n;
    }
    QImage Image() { return chart.toPixmap(chart.width(), chart.height()).toImage(); }
};

bool IsRed(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
}
bool IsSeriesGreen(QRgb p) { // series 1 is drawn in (0, 128, 0)
    return qRed(p) < 80 && qGreen(p) > 90 && qGreen(p) < 170 && qBlue(p) < 80;
}

} // namespace

TEST(ReportScale, tableOfManyRowsKeepsAFewBytesPerCell) {
    // Two channels, a reading each per minute for 70 days: 100 800 rows.
    constexpr std::size_t kRows = 100800;
    const TReportJob job = jobOf({slotFor(kA, "A", 0, 100), slotFor(kB, "B")});
    const TDateTime start = at(2023, 1, 1);
    GeneratedSource source(2 * kRows, [&](std::size_t i) {
        MeasReading r;
        r.Id = i % 2 == 0 ? kA : kB;
        r.Time = start + static_cast<double>(i / 2) / 1440.0;
        r.Value = static_cast<double>(i % 1000) / 10.0 + 50.0;
        r.Status = i % 997 == 0 ? 0x40 : 0;
        return r;
    });
    auto grid = reports::BuildTable(source, job, {}, QLatin1Char(','));
    ASSERT_TRUE(grid.has_value());
    ASSERT_EQ(grid->RowCount(), static_cast<int>(kRows) + 1);

    const double bytesPerCell =
        static_cast<double>(grid->MemoryUsage()) / (static_cast<double>(kRows) * 3.0);
    RecordProperty("bytes_per_cell", std::to_string(bytesPerCell));
    // A time and two readings per row; a text per cell would take 30 and more.
    EXPECT_LT(bytesPerCell, 12.0);

    // The texts are made when asked for, as they were written before.
    EXPECT_EQ(grid->Cell(0, 1), QStringLiteral("2023-01-01 00:00:00"));
    EXPECT_EQ(grid->Cell(1, 1), QStringLiteral("-LO-")); // reading 0 carries the alarm
    EXPECT_EQ(grid->Tag(1, 1), -1);
    EXPECT_EQ(grid->Cell(2, 1), QStringLiteral("50,1 [mA]"));
    EXPECT_EQ(grid->Tag(2, 1), 0);
    EXPECT_EQ(grid->Cell(1, 452), QStringLiteral("140,2 [mA]")); // above 100: red
    EXPECT_EQ(grid->Tag(1, 452), -1);
    EXPECT_EQ(grid->Cell(0, static_cast<int>(kRows)), QStringLiteral("2023-03-11 23:59:00"));
    EXPECT_EQ(grid->Cell(3, 5), QString());

    // A copy shares the rows; writing a cell keeps every other text.
    ui::TEmiGridData copy = *grid;
    copy.SetCell(2, 3, QStringLiteral("x"));
    EXPECT_EQ(copy.Cell(2, 3), QStringLiteral("x"));
    EXPECT_EQ(copy.Cell(1, 3), grid->Cell(1, 3));
    EXPECT_EQ(copy.Cell(0, 4), grid->Cell(0, 4));
    EXPECT_EQ(grid->Cell(2, 3), QStringLiteral("50,5 [mA]"));
}

TEST(ReportScale, samplingKeepsEachColumnsExtremesAndItsBreaks) {
    // 100 columns of 10 positions; column 3 has no value at all, column 5 a
    // single break among values, column 7 a peak.
    QVector<QCPGraphData> data;
    for (int k = 1; k <= 1000; ++k) {
        double v = k % 10;
        if (k > 30 && k <= 40)
            v = kNaN;
        if (k == 55)
            v = kNaN;
        if (k == 73)
            v = 500;
        data.append(QCPGraphData(k, v));
    }
    const charting::TViewColumns view{0.5, 1000.5, 100};
    ASSERT_TRUE(view.Dense());
    QVector<QCPGraphData> out;
    charting::SampleView(data, view, out);
    EXPECT_LE(out.size(), 2 * 100);
    int breaks = 0;
    for (const auto& p : out)
        if (std::isnan(p.value)) {
            ++breaks;
            EXPECT_GT(p.key, 30);
            EXPECT_LE(p.key, 40);
        }
    EXPECT_EQ(breaks, 1);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                            [](const QCPGraphData& p) { // In its column (keys 71 to 80), at one of
                                                        // the column's two keys.
                                return p.value == 500 && p.key > 70.5 && p.key < 80.5;
                            }));

    // Fewer positions than columns: every point, breaks included, and one
    // beyond each end.
    charting::SampleView(data, {50.5, 60.5, 100}, out);
    ASSERT_EQ(out.size(), 12);
    EXPECT_EQ(out.front().key, 50);
    EXPECT_TRUE(std::isnan(out[5].value));
    EXPECT_EQ(out.back().key, 61);
}

TEST(ReportScale, coarseCopiesGiveTheSameColumnExtremesAsTheFullData) {
    QVector<QCPGraphData> data;
    for (int k = 1; k <= kYear; ++k)
        data.append(
            QCPGraphData(k, std::sin(k * 0.0007) * 100 + (static_cast<long long>(k) * 7919 % 101)));
    const charting::TSampledSeries series(data);
    const charting::TViewColumns view{0.5, kYear + 0.5, 1000};
    QVector<QCPGraphData> full;
    QVector<QCPGraphData> coarse;
    charting::SampleView(data, view, full);
    series.Sample(view, coarse);
    EXPECT_LE(coarse.size(), 2 * 1000 + 2);
    auto extremes = [](const QVector<QCPGraphData>& points) {
        double low = 1e300, high = -1e300;
        for (const auto& p : points) {
            low = std::min(low, p.value);
            high = std::max(high, p.value);
        }
        return std::make_pair(low, high);
    };
    EXPECT_EQ(extremes(coarse), extremes(full));
    EXPECT_LT(series.MemoryUsage(), static_cast<std::size_t>(data.size()) * 16 * 115 / 100);
}

// The worker grows each series one reading at a time; the chart keeps it
// trimmed to its points, each where the build put it.
TEST(ReportScale, aBuiltYearSeriesIsKeptWithoutItsGrowthRoom) {
    const TReportJob job = jobOf({slotFor(kA, "A")});
    charting::TChartData data = yearChart(job, [](int i) { return i % 1000; });
    ASSERT_EQ(data.Series[0].size(), kYear);
    const charting::TPointBuffer copy = data.Series[0];
    const charting::TSampledSeries series(std::move(data.Series[0]));
    EXPECT_TRUE(data.Series[0].isEmpty());
    ASSERT_EQ(series.Full().size(), static_cast<std::size_t>(kYear));
    for (const int k : {0, 1, 999, 1000, kYear - 1}) {
        EXPECT_EQ(series.Full()[static_cast<std::size_t>(k)].key, k + 1);
        EXPECT_EQ(series.Full()[static_cast<std::size_t>(k)].value, k % 1000);
        EXPECT_EQ(copy[k].value, k % 1000);
    }
    EXPECT_LT(series.MemoryUsage(), static_cast<std::size_t>(kYear) * 16 * 115 / 100);
}

TEST(ReportScale, aYearDrawsAFewPointsPerColumnAndADayEveryPoint) {
    const TReportJob job = jobOf({slotFor(kA, "A")});
    ShownChart shown(yearChart(job, [](int i) { return std::sin(i * 0.001) * 10 + i % 7; }));
    const int width = shown.PlotWidth();
    ASSERT_GT(width, 500);
    EXPECT_LE(shown.PointsInView(1), 3 * width);
    EXPECT_EQ(shown.chart.Series(1)->scatterStyle().shape(), QCPScatterStyle::ssNone);

    // A day: 1 440 positions, more than the plot is wide, all of them drawn.
    shown.View(100000.5, 101440.5);
    EXPECT_EQ(shown.PointsInView(1), 1440);
    // A zoom to fewer positions than pixels marks every point again.
    shown.View(100000.5, 100300.5);
    EXPECT_EQ(shown.PointsInView(1), 300);
    EXPECT_EQ(shown.chart.Series(1)->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    // Back to the whole year.
    shown.chart.UndoZoom();
    shown.View(0.5, kYear + 0.5);
    EXPECT_LE(shown.PointsInView(1), 3 * width);
}

TEST(ReportScale, anOutOfRangePointInADenseViewIsStillRed) {
    // Range 0..100, every value 50 but one of 90 ... and one of 150 at
    // minute 200 000.
    constexpr int kRed = 200000;
    const TReportJob job = jobOf({slotFor(kA, "A", 0, 100)});
    ShownChart shown(yearChart(job, [](int i) { return i == kRed ? 150.0 : 50.0; }));
    QCPGraph& discs = charting::OutOfRangeGraph(shown.chart);
    ASSERT_EQ(discs.dataCount(), 1);
    EXPECT_EQ(discs.data()->at(0)->key, kRed + 1);

    const QImage image = shown.Image();
    const int x = qRound(shown.chart.xAxis->coordToPixel(kRed + 1));
    const int y = qRound(shown.chart.yAxis->coordToPixel(150));
    int red = 0;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            if (IsRed(image.pixel(x + dx, y + dy)))
                ++red;
    EXPECT_GE(red, 3);

    // Zoomed in, every out-of-range point has its own disc of full size.
    shown.View(kRed - 100.5, kRed + 100.5);
    ASSERT_EQ(discs.dataCount(), 1);
    EXPECT_EQ(discs.scatterStyle().size(), 4);
}

TEST(ReportScale, outOfRangeStretchesInADenseViewLeaveTheLineVisible) {
    // Range 0..100; three days in four are above it, as a line that swings
    // between 80 and 130 every hour.
    const TReportJob job = jobOf({slotFor(kA, "A", 0, 100)});
    ShownChart shown(yearChart(job, [](int i) {
        const double base = (i / 1440) % 4 == 0 ? 50.0 : 115.0;
        return base + 15.0 * std::sin(i * 2 * M_PI / 60);
    }));
    const QImage image = shown.Image();
    const QRect plot = shown.chart.axisRect()->rect();
    int green = 0;
    int columnsWithGreen = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        bool any = false;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            if (IsSeriesGreen(image.pixel(x, y))) {
                ++green;
                any = true;
            }
        columnsWithGreen += any ? 1 : 0;
    }
    RecordProperty("series_pixels", green);
    // The in-range quarter of the line shows in its own colour, and the red
    // stretches do not cover all of it.
    EXPECT_GT(columnsWithGreen, plot.width() / 8);
    int red = 0;
    for (int x = plot.left(); x <= plot.right(); ++x)
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            red += IsRed(image.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(red, plot.width() / 2);
}

namespace {

// Out-of-range runs of a series of `readings` minutes in range 0..100 with
// the value 50 elsewhere: (first reading, last reading, value).
struct RedRun {
    int First;
    int Last;
    double Value;
};

struct StretchCase {
    const char* name;
    int readings;
    int columns;
    std::vector<RedRun> runs;
};

charting::TChartData chartWithRuns(const StretchCase& c) {
    const TReportJob job = jobOf({slotFor(kA, "A", 0, 100)});
    const TDateTime start = at(2023, 1, 1);
    GeneratedSource source(static_cast<std::size_t>(c.readings), [&](std::size_t i) {
        MeasReading r;
        r.Id = kA;
        r.Time = start + static_cast<double>(i) / 1440.0;
        r.Value = 50.0;
        for (const RedRun& run : c.runs)
            if (static_cast<int>(i) >= run.First && static_cast<int>(i) <= run.Last)
                r.Value = run.Value;
        return r;
    });
    auto data = reports::BuildChart(source, job, {});
    EXPECT_TRUE(data.has_value());
    return data.value_or(charting::TChartData{});
}

// The out-of-range reading at position p, if any.
std::optional<double> RedAt(const StretchCase& c, long long position) {
    std::optional<double> value;
    for (const RedRun& run : c.runs)
        if (position - 1 >= run.First && position - 1 <= run.Last)
            value = run.Value;
    return value;
}

} // namespace

// A dense view marks each out-of-range reading in its own pixel column at its
// value and joins two of them only when they are neighbouring readings.
TEST(ReportScale, outOfRangeStretchesJoinOnlyNeighbouringReadings) {
    // clang-format off
    const std::vector<StretchCase> cases = {
        {"one spike", 1000, 100, {{499, 499, 150}}},
        {"two spikes far apart", 1000, 100, {{199, 199, 150}, {799, 799, 160}}},
        {"a run inside one column", 1000, 100, {{300, 308, 120}}},
        {"a run crossing pixel columns", 1000, 100, {{394, 424, 130}}},
        {"below then above, and below alone", 1000, 100,
         {{599, 601, -20}, {602, 604, 140}, {899, 899, -10}}},
        {"spikes in neighbouring columns", 1000, 100, {{500, 500, 150}, {511, 511, 150}}},
        {"runs of five every 1000 readings of a year", kYear, 1000, {}},
    };
    // clang-format on
    for (StretchCase c : cases) {
        if (c.runs.empty())
            for (int first = 500; first + 5 < c.readings; first += 1000)
                c.runs.push_back({first, first + 4, first % 3000 == 500 ? 140.0 : -30.0});
        charting::TChartData data = chartWithRuns(c);
        const charting::TViewColumns view{0.5, c.readings + 0.5, c.columns};
        ASSERT_TRUE(view.Dense()) << c.name;
        const double scale = view.Columns / (view.Upper - view.Lower);
        const auto columnOf = [&](double key) {
            return static_cast<long long>((key - view.Lower) * scale);
        };
        using Extremes = std::map<long long, std::pair<double, double>>;
        const auto add = [](Extremes& e, long long column, double v) {
            auto [it, added] = e.try_emplace(column, v, v);
            it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
        };
        // Per column the lowest and highest out-of-range value of the data.
        Extremes expected;
        for (long long p = 1; p <= c.readings; ++p)
            if (const auto v = RedAt(c, p))
                add(expected, columnOf(static_cast<double>(p)), *v);
        const auto shownIn = [&](const QVector<QCPGraphData>& out) {
            Extremes shown;
            for (const auto& p : out)
                if (!std::isnan(p.value))
                    add(shown, columnOf(p.key), p.value);
            return shown;
        };
        // Every segment joins two points of one column or two points between
        // which every reading is out of range.
        const auto segmentsJoinNeighbours = [&](const QVector<QCPGraphData>& out) {
            for (qsizetype i = 1; i < out.size(); ++i) {
                if (std::isnan(out[i - 1].value) || std::isnan(out[i].value) ||
                    columnOf(out[i - 1].key) == columnOf(out[i].key))
                    continue;
                for (auto p = static_cast<long long>(out[i - 1].key);
                     p <= static_cast<long long>(out[i].key); ++p)
                    if (!RedAt(c, p))
                        return ::testing::AssertionFailure()
                               << "segment " << out[i - 1].key << " to " << out[i].key
                               << " crosses reading " << p;
            }
            return ::testing::AssertionSuccess();
        };

        // From the full data: exactly the red readings' columns and values.
        charting::TPointBuffer redLine = data.OutOfRangeLines[0];
        QVector<QCPGraphData> out;
        charting::SampleStretches(redLine.view(), view, out);
        EXPECT_EQ(shownIn(out), expected) << c.name;
        EXPECT_TRUE(segmentsJoinNeighbours(out)) << c.name;

        // From the coarser copies a wide view uses: the same, but a point may
        // stand in the neighbouring column (a copy keeps one of equal values
        // per bucket, and a bucket is at most a quarter of a column).
        const charting::TSampledSeries red(std::move(data.OutOfRangeLines[0]),
                                           charting::TSampledSeries::TBreaks::Kept);
        red.SampleStretches(view, out);
        const Extremes coarse = shownIn(out);
        const auto near = [](const Extremes& in, long long column, std::pair<double, double> e) {
            for (long long k = column - 1; k <= column + 1; ++k)
                if (in.count(k) != 0 && in.at(k).first <= e.second && in.at(k).second >= e.first)
                    return true;
            return false;
        };
        for (const auto& [column, e] : expected)
            EXPECT_TRUE(near(coarse, column, e)) << c.name << ": nothing red near " << column;
        for (const auto& [column, e] : coarse)
            EXPECT_TRUE(near(expected, column, e)) << c.name << ": red at " << column;
        EXPECT_TRUE(segmentsJoinNeighbours(out)) << c.name;
    }
}

// What the user sees: in a year's chart with one spike, or two far apart,
// red only in the spikes' pixel columns.
TEST(ReportScale, aDenseViewShowsRedOnlyInTheSpikesColumns) {
    const std::vector<std::vector<int>> spikeSets = {{200000}, {100000, 400000}};
    for (const auto& spikes : spikeSets) {
        const TReportJob job = jobOf({slotFor(kA, "A", 0, 100)});
        ShownChart shown(yearChart(job, [&](int i) {
            return std::find(spikes.begin(), spikes.end(), i) != spikes.end() ? 150.0 : 50.0;
        }));
        const QImage image = shown.Image();
        std::vector<int> spikeColumns;
        for (const int s : spikes)
            spikeColumns.push_back(qRound(shown.chart.xAxis->coordToPixel(s + 1)));
        int red = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                if (!IsRed(image.pixel(x, y)))
                    continue;
                ++red;
                const bool nearSpike =
                    std::any_of(spikeColumns.begin(), spikeColumns.end(),
                                [x](int column) { return std::abs(x - column) <= 1; });
                EXPECT_TRUE(nearSpike) << spikes.size() << " spikes: red at " << x << "," << y;
                if (!nearSpike)
                    return;
            }
        // Each spike is visible: a stroke of several pixels at its value.
        EXPECT_GE(red, 4 * static_cast<int>(spikes.size()));
    }
}
