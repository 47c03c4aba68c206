// Each series pauses on its own: a line breaks, and a table cell is tinted,
// only where that channel's own readings stop for more than a few of its own
// steps; the axis and the time column mark only where every series pauses.
#include "ReportSlots.h"
#include "charting/ChartView.h"
#include "charting/ReportChart.h"
#include "charting/TimeGaps.h"
#include "reports/ReportBuild.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MeasReading.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr double kMinute = 1.0 / 1440;

// Reading times of one recorder: every `step` minutes from `from` (plus
// `offset` minutes) up to `to`, without those in [skipFrom, skipTo).
struct Recorder {
    std::int32_t id = kA;
    int step = 30;
    int offset = 0;
    TDateTime from = 0;
    TDateTime to = 0;
    TDateTime skipFrom = 0;
    TDateTime skipTo = 0;

    std::vector<TDateTime> Times() const {
        std::vector<TDateTime> times;
        for (int m = offset;; m += step) {
            const TDateTime t = SecondsToDateTime(DateTimeToSeconds(from) + m * 60);
            if (t > to + 1e-9)
                break;
            if (!(t >= skipFrom - 1e-9 && t < skipTo - 1e-9))
                times.push_back(t);
        }
        return times;
    }
};

// The readings of several recorders in the reader's order: by time, then by
// channel.
class Readings final : public reports::IReadingSource {
public:
    explicit Readings(const std::vector<std::pair<std::int32_t, std::vector<TDateTime>>>& series) {
        for (const auto& [id, times] : series)
            for (std::size_t i = 0; i < times.size(); ++i) {
                // Each recorder at its own level, so that lines never cross.
                const double level = id == kA ? 10 : id == kB ? 30 : 50;
                readings_.push_back({id, times[i], level + static_cast<double>(i % 5)});
            }
        std::stable_sort(readings_.begin(), readings_.end(),
                         [](const Reading& a, const Reading& b) { return a.time < b.time; });
    }
    void Open(const std::vector<std::int32_t>&, TDateTime, TDateTime) override {}
    int First() override {
        pos_ = 0;
        return readings_.empty() ? -1 : 0;
    }
    int Read(MeasReading& r) override {
        r.Id = readings_[pos_].id;
        r.Time = readings_[pos_].time;
        r.Value = readings_[pos_].value;
        r.Status = 0;
        return 0;
    }
    int Next() override { return ++pos_ < readings_.size() ? 0 : -1; }

private:
    struct Reading {
        std::int32_t id;
        TDateTime time;
        double value;
    };
    std::vector<Reading> readings_;
    std::size_t pos_ = 0;
};

TReportJob jobOf(std::size_t channels, TDateTime from, TDateTime to) {
    TReportJob j;
    const std::int32_t ids[] = {kA, kB, kC};
    const char* names[] = {"A", "B", "C"};
    for (std::size_t i = 0; i < channels; ++i)
        j.Slots.push_back(slotFor(ids[i], names[i]));
    j.From = from;
    j.To = to;
    return j;
}

std::string hhmm(TDateTime t) {
    return FormatDateTime(t).substr(5, 11); // "mm-dd hh:mm"
}

// The time system of the test, restored afterwards; the pause rule asks the
// C library about clock changes.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

// Zones as POSIX rules, which need no time-zone database: Polish time
// (summer time from the last Sunday of March, 02:00, to the last Sunday of
// October, 03:00) and UTC.
constexpr const char* kPolish = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUtc = "UTC0";

struct PauseCase {
    const char* name;
    const char* zone;
    std::vector<Recorder> recorders;
    // Per channel the times ("mm-dd hh:mm") of the first reading after each
    // of its pauses.
    std::vector<std::vector<std::string>> breaks;
    // Times after the pauses of every recorder at once.
    std::vector<std::string> marks;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

// Functions, not constants: the date arithmetic has its own constants to
// set up first.
TDateTime june() {
    return at(2024, 6, 1);
}
// Two whole days: each recorder reads as often as the other, as on a real
// line (one reading more for the first recorder hid the fault once).
TDateTime juneEnd() {
    return at(2024, 6, 2, 23, 59);
}

std::vector<PauseCase> Cases() {
    const auto pair = [](int offsetB, int stepB = 30) {
        return std::vector<Recorder>{{kA, 30, 0, june(), juneEnd()},
                                     {kB, stepB, offsetB, june(), juneEnd()}};
    };
    std::vector<PauseCase> cases = {
        {"clocksAgree", kUtc, pair(0), {{}, {}}, {}},
        {"oneMinuteApart", kUtc, pair(1), {{}, {}}, {}},
        {"threeMinutesApart", kUtc, pair(3), {{}, {}}, {}},
        {"fiveMinutesApart", kUtc, pair(5), {{}, {}}, {}},
        {"sevenMinutesApart", kUtc, pair(7), {{}, {}}, {}},
        {"tenMinutesBesideThirty", kUtc, pair(0, 10), {{}, {}}, {}},
        {"tenMinutesBesideThirtyFourMinutesApart", kUtc, pair(4, 10), {{}, {}}, {}},
    };
    // One recorder pauses for six hours while the others go on.
    PauseCase six{"onePausesSixHours", kUtc, pair(7), {{"06-02 12:00"}, {}}, {}};
    six.recorders[0].skipFrom = at(2024, 6, 2, 6, 0, 1);
    six.recorders[0].skipTo = at(2024, 6, 2, 12);
    six.recorders.push_back({kC, 10, 3, june(), juneEnd()});
    six.breaks.push_back({});
    cases.push_back(six);
    // Both pause for the same six hours, 7 minutes apart: one mark.
    PauseCase both{"bothPauseSixHours", kUtc, pair(7), {{"06-02 12:00"}, {"06-02 12:07"}}, {}};
    for (Recorder& r : both.recorders) {
        r.skipFrom = at(2024, 6, 2, 6, 10);
        r.skipTo = at(2024, 6, 2, 12);
    }
    both.marks = {"06-02 12:00"};
    cases.push_back(both);

    // 31 March 2024: Polish clocks go from 02:00 to 03:00. A 15-minute
    // recorder whose clock follows reads at 01:45 and then at 03:00 (a
    // quarter of an hour later), one that keeps winter time goes on evenly.
    const TDateTime spring = at(2024, 3, 30, 12);
    const TDateTime springEnd = at(2024, 3, 31, 12);
    Recorder follows{kA, 15, 0, spring, springEnd, at(2024, 3, 31, 2), at(2024, 3, 31, 3)};
    Recorder winter{kB, 15, 7, spring, springEnd};
    cases.push_back({"springForwardWarsaw", kPolish, {follows, winter}, {{}, {}}, {}});
    // Without a clock change in the zone the same hour is a pause.
    cases.push_back(
        {"springForwardInUtcIsAPause", kUtc, {follows, winter}, {{"03-31 03:00"}, {}}, {}});
    // A real pause across the change: from 01:00 to 05:00 (3 real hours).
    Recorder paused{kA, 15, 0, spring, springEnd, at(2024, 3, 31, 1, 0, 1), at(2024, 3, 31, 5)};
    cases.push_back(
        {"pauseAcrossSpringForward", kPolish, {paused, winter}, {{"03-31 05:00"}, {}}, {}});

    // 27 October 2024: clocks go back from 03:00 to 02:00, and a recorder
    // that follows reads 02:00 to 02:45 twice; its readings interleave.
    const TDateTime autumn = at(2024, 10, 26, 12);
    const TDateTime autumnEnd = at(2024, 10, 27, 12);
    Recorder back{kA, 15, 0, autumn, autumnEnd};
    Recorder again{kA, 15, 0, at(2024, 10, 27, 2), at(2024, 10, 27, 2, 45)};
    cases.push_back({"fallBackWarsaw", kPolish, {back, again}, {{}}, {}});
    return cases;
}

// The times after the breaks (NaN points between two positions) of a series.
std::vector<std::string> BreakTimes(const charting::TChartData& chart, std::size_t slot) {
    std::vector<std::string> times;
    const charting::TPointBuffer& s = chart.Series[slot];
    for (qsizetype i = 0; i < s.size(); ++i)
        if (std::isnan(s[i].value) && s[i].key != std::floor(s[i].key))
            times.push_back(
                hhmm(chart.PositionTimes[static_cast<std::size_t>(s[i].key + 0.5) - 1]));
    return times;
}

} // namespace

class SeriesPauses : public testing::TestWithParam<PauseCase> {};

TEST_P(SeriesPauses, breakOnlyWhereTheirOwnReadingsPause) {
    const PauseCase& c = GetParam();
    const ZoneGuard zone(c.zone);
    std::vector<std::pair<std::int32_t, std::vector<TDateTime>>> series;
    TDateTime from = 1e9;
    TDateTime to = 0;
    for (const Recorder& r : c.recorders) {
        series.emplace_back(r.id, r.Times());
        from = std::min(from, r.from);
        to = std::max(to, r.to);
    }
    // Recorders of one id are one series (a clock that was put back).
    const TReportJob job = jobOf(c.breaks.size(), from, to);

    Readings chartSource(series);
    const auto chart = reports::BuildChart(chartSource, job, {});
    ASSERT_TRUE(chart.has_value());
    std::vector<std::string> marks;
    for (const double key : chart->GapKeys)
        marks.push_back(hhmm(chart->PositionTimes[static_cast<std::size_t>(key + 0.5) - 1]));
    EXPECT_EQ(marks, c.marks);

    Readings tableSource(series);
    const auto table = reports::BuildTable(tableSource, job, {}, QLatin1Char(','));
    ASSERT_TRUE(table.has_value());
    std::vector<std::string> timeMarks;
    for (int row = 1; row < table->RowCount(); ++row)
        if (table->FollowsGap(0, row))
            timeMarks.push_back(table->Cell(0, row).mid(5, 11).toStdString());
    EXPECT_EQ(timeMarks, c.marks) << "time column";

    for (std::size_t slot = 0; slot < c.breaks.size(); ++slot) {
        EXPECT_EQ(BreakTimes(*chart, slot), c.breaks[slot]) << "series " << slot + 1;
        std::vector<std::string> tinted;
        for (int row = 1; row < table->RowCount(); ++row)
            if (table->FollowsGap(static_cast<int>(slot) + 1, row))
                tinted.push_back(table->Cell(0, row).mid(5, 11).toStdString());
        EXPECT_EQ(tinted, c.breaks[slot]) << "table column " << slot + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesPauses, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// Share of the pixel columns between a series' first and last point in
// which the grabbed chart shows the series' colour.
double ColumnsShown(const QImage& image, const QRect& plot, int firstX, int lastX,
                    const std::function<bool(QColor)>& isSeries) {
    int shown = 0;
    int columns = 0;
    for (int x = std::max(firstX, plot.left()); x <= std::min(lastX, plot.right()); ++x) {
        ++columns;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            if (isSeries(image.pixelColor(x, y))) {
                ++shown;
                break;
            }
    }
    return columns > 0 ? static_cast<double>(shown) / columns : 0;
}

bool Green(QColor c) { // series 1
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}
bool Yellow(QColor c) { // series 2
    return c.red() > 180 && c.green() > 180 && c.blue() < 140;
}

} // namespace

TEST(SeriesPausesOnScreen, twoRecordersSevenMinutesApartShowBothLinesAsWhenClocksAgree) {
    for (const int offset : {0, 7}) {
        const Recorder a{kA, 30, 0, june(), at(2024, 6, 7, 23, 59)};
        const Recorder b{kB, 30, offset, june(), at(2024, 6, 7, 23, 59)};
        Readings source({{kA, a.Times()}, {kB, b.Times()}});
        const auto data = reports::BuildChart(source, jobOf(2, june(), at(2024, 6, 7, 23, 59)), {});
        ASSERT_TRUE(data.has_value());

        charting::TReportChart chart;
        chart.resize(900, 400);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        charting::PrepareChart(chart, {QStringLiteral("A [mA]"), QStringLiteral("B [mA]")});
        charting::ShowChartData(chart, *data);
        chart.replot();
        const QImage image = chart.grab().toImage();
        const double scale = image.width() / static_cast<double>(chart.width());
        const QRect plot(chart.axisRect()->rect().topLeft() * scale,
                         chart.axisRect()->rect().size() * scale);
        const auto xOf = [&](double key) {
            return static_cast<int>(chart.xAxis->coordToPixel(key) * scale);
        };
        const auto& sa = data->Series[0];
        const auto& sb = data->Series[1];
        EXPECT_GE(ColumnsShown(image, plot, xOf(sa[0].key), xOf(sa.back().key), Green), 0.8)
            << "A, offset " << offset;
        EXPECT_GE(ColumnsShown(image, plot, xOf(sb[0].key), xOf(sb.back().key), Yellow), 0.8)
            << "B, offset " << offset;
    }
}

// Where all series pause at once, on positions: a series counts only
// between its first and its last reading.
TEST(CommonGapKeys, markWhereEverySeriesWithReadingsOnBothSidesPauses) {
    using P = charting::TSeriesPauses;
    struct Case {
        const char* name;
        std::vector<P> series;
        std::vector<double> keys;
    };
    const std::vector<Case> cases = {
        {"oneGoesOn", {P{1, 10, {{4, 5}}}, P{1, 10, {}}}, {}},
        {"bothPause", {P{1, 10, {{4, 5}}}, P{1, 10, {{4, 6}}}}, {4.5}},
        {"twoPausesOfBoth",
         {P{1, 20, {{4, 6}, {12, 14}}}, P{1, 20, {{5, 7}, {13, 15}}}},
         {5.5, 13.5}},
        {"oneAfterTheOther", {P{1, 4, {}}, P{6, 10, {}}}, {}},
        {"theOtherHasEnded", {P{1, 10, {{2, 8}}}, P{1, 3, {}}}, {3.5}},
        {"noReadings", {P{}, P{}}, {}},
        {"noSeries", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<const P*> series;
        for (const P& s : c.series)
            series.push_back(&s);
        EXPECT_EQ(charting::CommonGapKeys(series), c.keys) << c.name;
    }
}

// The usual step is the median of the steps, however many kinds of step.
TEST(MedianStep, isTheMiddleStepWithFewOrManyKindsOfStep) {
    const auto timesOf = [](const std::vector<int>& steps) {
        std::vector<TDateTime> times{at(2024, 6, 1)};
        for (const int s : steps)
            times.push_back(SecondsToDateTime(DateTimeToSeconds(times.back()) + s));
        return times;
    };
    // Two recorders 7 minutes apart: 48 steps of 7 minutes, 47 of 23.
    std::vector<int> alternating;
    for (int i = 0; i < 95; ++i)
        alternating.push_back(i % 2 == 0 ? 420 : 1380);
    EXPECT_NEAR(charting::MedianStep(timesOf(alternating)), 420.0 / 86400, 1e-12);
    alternating.push_back(1380);
    EXPECT_NEAR(charting::MedianStep(timesOf(alternating)), 1380.0 / 86400, 1e-12);
    // Steps of 1 to 200 seconds in a shuffled order: the middle one is 101.
    std::vector<int> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(1 + (i * 67) % 200);
    EXPECT_NEAR(charting::MedianStep(timesOf(many)), 101.0 / 86400, 1e-9);
    EXPECT_EQ(charting::MedianStep(timesOf({})), 0);
}

// A channel out of range all the time, beside a recorder 7 minutes apart: its
// red line is as whole as its own line, and breaks only in its own pause.
TEST(SeriesPauses, theOutOfRangeLineBreaksOnlyInItsOwnSeriesPause) {
    for (const bool paused : {false, true}) {
        Recorder a{kA, 30, 0, june(), juneEnd()};
        if (paused) {
            a.skipFrom = at(2024, 6, 2, 6, 0, 1);
            a.skipTo = at(2024, 6, 2, 12);
        }
        const Recorder b{kB, 30, 7, june(), juneEnd()};
        Readings source({{kA, a.Times()}, {kB, b.Times()}});
        TReportJob job = jobOf(2, june(), juneEnd());
        job.Slots[0] = slotFor(kA, "A", 0, 5); // every value of A (10 to 14) is above
        const auto chart = reports::BuildChart(source, job, {});
        ASSERT_TRUE(chart.has_value());
        const charting::TPointBuffer& red = chart->OutOfRangeLines[0];
        std::vector<std::string> breaks;
        for (qsizetype i = 0; i < red.size(); ++i)
            if (std::isnan(red[i].value))
                breaks.push_back(
                    hhmm(chart->PositionTimes[static_cast<std::size_t>(red[i].key + 0.5) - 1]));
        EXPECT_EQ(red.size(), static_cast<qsizetype>(a.Times().size() + breaks.size()));
        EXPECT_EQ(breaks,
                  paused ? std::vector<std::string>{"06-02 12:00"} : std::vector<std::string>{})
            << (paused ? "paused" : "whole");
    }
}
