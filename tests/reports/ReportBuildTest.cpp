// Table and chart contents built from scripted readings: cell texts and tags,
// rows per time, chart positions and breaks, progress and cancellation.
#include "reports/ReportBuild.h"
#include "ReportSlots.h"
#include "reports/ReportCells.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MeasReading.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Hands out a fixed list of readings in order.
class ScriptedSource final : public reports::IReadingSource {
public:
    // Takes the list by value, so a test can pass the same readings to a table build and then to a
    // chart build.
    explicit ScriptedSource(std::vector<MeasReading> readings) : readings_(std::move(readings)) {}
    // Keeps the channel ids so a test can check what the builder asked for. The span is ignored: a
    // scripted reading outside From..To would still be handed out.
    void Open(const std::vector<std::int32_t>& ids, TDateTime, TDateTime) override { ids_ = ids; }
    int First() override {
        pos_ = 0;
        return readings_.empty() ? -1 : 0;
    }
    // Reading does not advance; only Next moves the position. Past the end it returns -1 and
    // leaves r untouched.
    int Read(MeasReading& r) override {
        if (pos_ >= readings_.size())
            return -1;
        r = readings_[pos_];
        return 0;
    }
    // The position moves even when there is nothing more, so after the -1 a Read fails too. With
    // three readings the calls return 0, 0, -1.
    int Next() override { return ++pos_ < readings_.size() ? 0 : -1; }
    std::vector<std::int32_t> ids_;

private:
    std::vector<MeasReading> readings_;
    std::size_t pos_ = 0;
};

MeasReading reading(std::int32_t id, TDateTime time, double value, std::int32_t status = 0) {
    MeasReading r;
    r.Id = id;
    r.Time = time;
    r.Value = value;
    r.Status = status;
    return r;
}

// A span of exactly one day, so an hour is 1/24 of the progress: 12:00 gives 50 percent.
TReportJob job(std::vector<TReportSlot> slotList) {
    TReportJob j;
    j.Slots = std::move(slotList);
    j.From = at(2024, 1, 1);
    j.To = at(2024, 1, 2);
    return j;
}

// Hour h of 2024-01-01 (computed when called: the calendar tables of the
// date functions are not ready during static initialisation).
TDateTime T(int h) {
    return at(2024, 1, 1, h);
}

// Builds with empty hooks and a decimal comma. A build that fails is recorded as a test failure,
// and the caller then gets an empty grid instead of reading an empty optional.
ui::TEmiGridData table(const TReportJob& j, std::vector<MeasReading> readings) {
    ScriptedSource source(std::move(readings));
    auto grid = reports::BuildTable(source, j, {}, QLatin1Char(','));
    EXPECT_TRUE(grid.has_value());
    return grid.value_or(ui::TEmiGridData{});
}

// Opens its own source, so the chart starts at the first reading even when a table was built from
// the same list before.
charting::TChartData chart(const TReportJob& j, std::vector<MeasReading> readings) {
    ScriptedSource source(std::move(readings));
    auto data = reports::BuildChart(source, j, {});
    EXPECT_TRUE(data.has_value());
    return data.value_or(charting::TChartData{});
}

} // namespace

TEST(ReportCells, textAndTagByStatus) {
    TReportChannel ch = slotFor(kA, "A").Own;
    // Three outcomes are covered: statuses -3 and -4 keep the number but tag it -1, other errors
    // replace the number with a text, and -5 writes nothing.
    const struct {
        std::int32_t status;
        double value;
        bool write;
        const char* text;
        int tag;
    } cases[] = {
        {0, 12.5, true, "12,5 [mA]", 0}, {0, 0.1, true, "0,1 [mA]", 0},
        {0, -3, true, "-3 [mA]", 0},     {-3, -1, true, "-1 [mA]", -1},
        {-4, 120, true, "120 [mA]", -1}, {-1, 5, true, "Brak rejestracji", -1},
        {-5, 5, false, "", 0},           {0x40, 5, true, "-LO-", -1},
        {0x80, 5, true, "-HI-", -1},     {0x20, 5, true, "[Nieznany blad]", -1},
        {-2, 5, true, "Inny blad", -1},  {255, 5, true, "Urządzenie nie odpowiada", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Status 0 has no error text to look up, so the cell gets an empty string there.
        const QString error = c.status != 0 ? reports::ErrorText(ch, c.status) : QString();
        const reports::TCellContent cell =
            reports::CellFor(c.status, c.value, QStringLiteral("mA"), error, QLatin1Char(','));
        EXPECT_EQ(cell.Write, c.write);
        // For -5 the text and tag in the list are mere fillers; they are not compared, because the
        // cell is not to be written.
        if (c.write) {
            EXPECT_EQ(cell.Text, QString::fromUtf8(c.text));
            EXPECT_EQ(cell.Tag, c.tag);
        }
    }
}

TEST(ReportCells, errorTextsWithoutTheTypesOwnCode) {
    TReportChannel bare; // a device type without error codes
    // Without codes of its own the type reads -1 as a device that does not answer; for the channel
    // of the previous test that text belongs to 255.
    EXPECT_EQ(reports::ErrorText(bare, -1), QStringLiteral("Urządzenie nie odpowiada"));
    EXPECT_EQ(reports::ErrorText(bare, -3),
              QStringLiteral("Przekroczony zakres (poniżej wartości minimalnej)"));
    EXPECT_EQ(reports::ErrorText(bare, -4),
              QStringLiteral("Przekroczony zakres (powyżej wartości maksymalnej)"));
    // The same 0x40 gives -LO- for channel A above: the code has that meaning only when the device
    // type defines it.
    EXPECT_EQ(reports::ErrorText(bare, 0x40), QStringLiteral("[Nieznany blad]"));
}

TEST(ReportCells, formatGKeepsFifteenDigits) {
    EXPECT_EQ(reports::FormatG(12.34, QLatin1Char('.')), QStringLiteral("12.34"));
    // Fifteen significant digits, not fifteen decimal places, and trailing zeros are dropped:
    // 3276.7 stays short although its binary value is not exact.
    EXPECT_EQ(reports::FormatG(1.0 / 3, QLatin1Char(',')), QStringLiteral("0,333333333333333"));
    EXPECT_EQ(reports::FormatG(3276.7, QLatin1Char(',')), QStringLiteral("3276,7"));
    EXPECT_EQ(reports::FormatG(0, QLatin1Char(',')), QStringLiteral("0"));
}

TEST(ReportBuild, threeChannelsAtTheSameTimesShareRows) {
    // Nine readings, three per time and in time order. A reading whose time equals that of the
    // open row goes into that row, so they make three rows.
    const TReportJob j = job({slotFor(kA, "A"), slotFor(kB, "B"), slotFor(kC, "C")});
    std::vector<MeasReading> rs;
    for (TDateTime t : {T(1), T(2), T(3)})
        for (std::int32_t id : {kA, kB, kC})
            rs.push_back(reading(id, t, id == kA ? 1.5 : id == kB ? 2 : 3));
    const ui::TEmiGridData grid = table(j, rs);
    // The title row and three times; the four columns are the time and three channels. Cell takes
    // the column first, then the row.
    ASSERT_EQ(grid.RowCount(), 4);
    ASSERT_EQ(grid.ColCount(), 4);
    EXPECT_EQ(grid.FixedRows, 1);
    EXPECT_EQ(grid.Cell(0, 0), QStringLiteral("Data Pomiaru"));
    EXPECT_EQ(grid.Cell(1, 0), QStringLiteral("A"));
    EXPECT_EQ(grid.Cell(3, 0), QStringLiteral("C"));
    EXPECT_EQ(grid.ColWidth(1), 100);
    EXPECT_EQ(grid.Cell(0, 2), QStringLiteral("2024-01-01 02:00:00"));
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(grid.Cell(1, row), QStringLiteral("1,5 [mA]"));
        EXPECT_EQ(grid.Cell(2, row), QStringLiteral("2 [mA]"));
        EXPECT_EQ(grid.Cell(3, row), QStringLiteral("3 [mA]"));
    }

    const charting::TChartData data = chart(j, rs);
    for (int s = 0; s < 3; ++s) {
        // Chart positions count distinct times from 1, whatever the hours between them, so point 0
        // has key 1.
        ASSERT_EQ(data.Series[static_cast<std::size_t>(s)].size(), 3);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(data.Series[static_cast<std::size_t>(s)][p].key, p + 1.0);
    }
    // The job fills three slots, so the fourth series has no readings to show.
    EXPECT_TRUE(data.Series[3].isEmpty());
    EXPECT_EQ(data.PositionTimes, (std::vector<TDateTime>{T(1), T(2), T(3)}));
    // The extremes are taken over the series together: 1.5 comes from A and 3 from C.
    EXPECT_EQ(data.Lowest, 1.5);
    EXPECT_EQ(data.Highest, 3);
}

TEST(ReportBuild, valuesOutsideTheRangeAreRedOnlyWithARange) {
    // Limits 0 and 0 mean that the channel has no range, so the same 120 is red for A and plain
    // for B.
    const TReportJob j = job({slotFor(kA, "A", 0, 100), slotFor(kB, "B", 0, 0)});
    const std::vector<MeasReading> rs = {reading(kA, T(1), 120), reading(kB, T(1), 120),
                                         reading(kA, T(2), -2), reading(kA, T(3), 50)};
    const ui::TEmiGridData grid = table(j, rs);
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("120 [mA]"));
    EXPECT_EQ(grid.Tag(1, 1), -1);
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("120 [mA]"));
    EXPECT_EQ(grid.Tag(2, 1), 0);
    EXPECT_EQ(grid.Tag(1, 2), -1);
    EXPECT_EQ(grid.Tag(1, 3), 0);

    const charting::TChartData data = chart(j, rs);
    // A's 120 at position 1 and -2 at position 2 count; A's 50 lies inside the range and B's 120
    // has no range to leave.
    ASSERT_EQ(data.OutOfRange.size(), 2);
    EXPECT_EQ(data.OutOfRange[0].key, 1);
    EXPECT_EQ(data.OutOfRange[0].value, 120);
    EXPECT_EQ(data.OutOfRange[1].key, 2);
    EXPECT_EQ(data.Series[0][0].value, 120); // the line still runs through it
}

TEST(ReportBuild, errorsInTheTableAndBreaksInTheChart) {
    const TReportJob j = job({slotFor(kA, "A", 0, 100), slotFor(kB, "B")});
    const std::vector<MeasReading> rs = {
        reading(kA, T(1), 5, 0x40), reading(kB, T(1), 5, 0x80), reading(kA, T(2), 5, 0x20),
        reading(kB, T(2), 5, -1),   reading(kA, T(3), 7, -5),   reading(kB, T(3), 8, 0),
    };
    const ui::TEmiGridData grid = table(j, rs);
    // The title row and three times: a reading with an error still opens a row, except for status
    // -5.
    ASSERT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("-LO-"));
    EXPECT_EQ(grid.Cell(2, 1), QStringLiteral("-HI-"));
    EXPECT_EQ(grid.Cell(1, 2), QStringLiteral("[Nieznany blad]"));
    EXPECT_EQ(grid.Cell(2, 2), QStringLiteral("Brak rejestracji"));
    for (int c = 1; c <= 2; ++c)
        for (int r = 1; r <= 2; ++r)
            EXPECT_EQ(grid.Tag(c, r), -1) << c << "," << r;
    // The -5 reading opened no row; the next reading of that time did.
    EXPECT_EQ(grid.Cell(0, 3), QStringLiteral("2024-01-01 03:00:00"));
    // A's -5 reading came first at 03:00 and wrote nothing, so its cell stays empty beside B's
    // value.
    EXPECT_EQ(grid.Cell(1, 3), QString());
    EXPECT_EQ(grid.Cell(2, 3), QStringLiteral("8 [mA]"));

    const charting::TChartData data = chart(j, rs);
    // A failed reading keeps its position as a NaN point. Leaving it out would let the line join
    // the values on both sides of the gap.
    ASSERT_EQ(data.Series[0].size(), 3);
    for (const auto& point : data.Series[0])
        EXPECT_TRUE(std::isnan(point.value));
    EXPECT_TRUE(std::isnan(data.Series[1][0].value));
    EXPECT_EQ(data.Series[1][2].value, 8);
    EXPECT_EQ(data.Series[1][2].key, 3);
}

TEST(ReportBuild, statusMinusFiveAtANewTimeOpensNoRowButAPosition) {
    const TReportJob j = job({slotFor(kA, "A")});
    const std::vector<MeasReading> rs = {reading(kA, T(1), 1), reading(kA, T(2), 120, -5),
                                         reading(kA, T(3), 3)};
    const ui::TEmiGridData grid = table(j, rs);
    // Title, 01:00 and 03:00. No other channel has a reading at 02:00, so that time is missing
    // from the table.
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(1, 1), QStringLiteral("1 [mA]"));
    EXPECT_EQ(grid.Cell(0, 2), QStringLiteral("2024-01-01 03:00:00"));

    const charting::TChartData data = chart(j, rs);
    ASSERT_EQ(data.Series[0].size(), 3);
    // The chart does count 02:00, which puts the 03:00 reading at key 3 rather than 2.
    EXPECT_EQ(data.Series[0][1].key, 2);
    EXPECT_TRUE(std::isnan(data.Series[0][1].value));
    EXPECT_EQ(data.Series[0][2].key, 3);
}

TEST(ReportBuild, readingsOfUnknownChannelsAreSkipped) {
    TReportSlot gone = slotFor(kB, "B");
    gone.Found.reset(); // the device list no longer knows it
    const TReportJob j = job({slotFor(kA, "A"), gone});
    const std::vector<MeasReading> rs = {reading(kB, T(1), 1), reading(kA, T(2), 2)};
    const ui::TEmiGridData grid = table(j, rs);
    // B's reading at 01:00 opens neither a row nor a chart position, so the first data row is A's
    // at 02:00.
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(0, 1), QStringLiteral("2024-01-01 02:00:00"));
    const charting::TChartData data = chart(j, rs);
    EXPECT_EQ(data.PositionTimes.size(), 1u);
}

TEST(ReportBuild, emptySpanGivesTitleRowAndEmptyChart) {
    const TReportJob j = job({slotFor(kA, "A")});
    const ui::TEmiGridData grid = table(j, {});
    EXPECT_EQ(grid.RowCount(), 1);
    // With no data below it the title row is not fixed, unlike in a filled table, where FixedRows
    // is 1.
    EXPECT_EQ(grid.FixedRows, 0);
    const charting::TChartData data = chart(j, {});
    EXPECT_FALSE(data.Plotted);
    EXPECT_TRUE(data.PositionTimes.empty());
}

TEST(ReportBuild, progressClimbsOverTheSpanAndCancelStops) {
    const TReportJob j = job({slotFor(kA, "A")});
    std::vector<MeasReading> rs;
    for (int h = 0; h < 24; ++h)
        rs.push_back(reading(kA, at(2024, 1, 1, h), h));
    std::vector<int> progress;
    int firsts = 0;
    reports::TBuildHooks hooks;
    hooks.FirstReading = [&] { ++firsts; };
    hooks.Progress = [&](TDateTime, int p) { progress.push_back(p); };
    ScriptedSource source(rs);
    ASSERT_TRUE(reports::BuildTable(source, j, hooks, QLatin1Char(',')));
    EXPECT_EQ(firsts, 1);
    // One call for each of the 24 readings, all at different times.
    ASSERT_EQ(progress.size(), 24u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress[12], 50);
    // The last reading is at 23:00: 23/24 is 95.8 percent, cut down to 95 rather than rounded up.
    EXPECT_EQ(progress.back(), 95);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The source is opened with five ids; slots without a channel are passed as -1.
    EXPECT_EQ(source.ids_, (std::vector<std::int32_t>{kA, -1, -1, -1, -1}));

    int seen = 0;
    // Answers yes at the third question and no to later ones, so the count staying at 3 shows that
    // the build stopped asking and gave no chart.
    hooks.Cancelled = [&] { return ++seen == 3; };
    ScriptedSource again(rs);
    EXPECT_FALSE(reports::BuildChart(again, j, hooks).has_value());
    EXPECT_EQ(seen, 3);
}

TEST(ReportBuild, spanProgressGuardsEmptySpans) {
    // A span of no length or one that ends before it starts gives 0; the first would otherwise
    // divide by zero.
    EXPECT_EQ(reports::SpanProgress(5, 5, 5), 0);
    EXPECT_EQ(reports::SpanProgress(5, 6, 4), 0);
    // 99.9 percent is cut to 99, so 100 is not reported before the end of the span.
    EXPECT_EQ(reports::SpanProgress(1.999, 1, 2), 99);
}
