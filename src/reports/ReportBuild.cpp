#include "reports/ReportBuild.h"

#include "charting/TimeGaps.h"
#include "reports/ReportCells.h"
#include "reports/ReportTable.h"
#include "storage/DBreadMan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace reports {
namespace {

constexpr int kColumnWidth = 100;

// Walks the reader's readings, calling `each` for every one; false when the
// build was cancelled.
template <class Each>
bool ForEachReading(IReadingSource& reader, const TReportJob& job, const TBuildHooks& hooks,
                    Each&& each) {
    reader.Open(job.ReaderIds(), job.From, job.To);
    if (reader.First() != 0)
        return !(hooks.Cancelled && hooks.Cancelled());
    bool first = true;
    do {
        MeasReading reading;
        if (reader.Read(reading) == 0) {
            if (hooks.Progress)
                hooks.Progress(reading.Time, SpanProgress(reading.Time, job.From, job.To));
            if (first) {
                first = false;
                if (hooks.FirstReading)
                    hooks.FirstReading();
            }
            each(reading);
        }
        if (hooks.Cancelled && hooks.Cancelled())
            return false;
    } while (reader.Next() == 0);
    return true;
}

// The time of a point at a whole position.
TDateTime TimeOf(const std::vector<TDateTime>& times, double key) {
    return times[static_cast<std::size_t>(std::llround(key)) - 1];
}

// Puts `gaps` NaN points into `series`, one before each point i for which
// gapBefore(i) holds; gapBefore is asked once per point, from the last to
// the second. Works in place from the end, so a year of points is not
// copied.
template <class GapBefore>
void InsertBreaks(charting::TPointBuffer& series, qsizetype gaps, GapBefore&& gapBefore) {
    if (gaps == 0)
        return;
    const qsizetype n = series.size();
    series.append(gaps, QCPGraphData());
    qsizetype write = n + gaps;
    for (qsizetype read = n - 1; read >= 0; --read) {
        const QCPGraphData point = series[read];
        const bool broken = read > 0 && gapBefore(read);
        series[--write] = point;
        if (broken)
            series[--write] =
                QCPGraphData(point.key - 0.5, std::numeric_limits<double>::quiet_NaN());
    }
}

// A series' pauses by its own rule, from the times of all its readings
// (those without a value too), and the series broken in each of them.
charting::TSeriesPauses BreakSeries(charting::TPointBuffer& series,
                                    const std::vector<TDateTime>& times,
                                    std::optional<charting::TPauseRule>& rule) {
    std::vector<TDateTime> own;
    own.reserve(static_cast<std::size_t>(series.size()));
    for (qsizetype i = 0; i < series.size(); ++i)
        own.push_back(TimeOf(times, series[i].key));
    rule.emplace(own);
    charting::TSeriesPauses pauses;
    if (series.isEmpty())
        return pauses;
    pauses.First = series[0].key;
    pauses.Last = series.back().key;
    for (std::size_t i = 1; i < own.size(); ++i)
        if (rule->IsPause(own[i - 1], own[i]))
            pauses.Pauses.emplace_back(series[static_cast<qsizetype>(i) - 1].key,
                                       series[static_cast<qsizetype>(i)].key);
    // The pauses from the last, as the breaks are put in.
    auto next = pauses.Pauses.rbegin();
    InsertBreaks(series, static_cast<qsizetype>(pauses.Pauses.size()), [&](qsizetype i) {
        if (next == pauses.Pauses.rend() || series[i].key != next->second ||
            series[i - 1].key != next->first)
            return false;
        ++next;
        return true;
    });
    return pauses;
}

// Breaks an out-of-range line (points at whole positions, ascending) between
// two neighbouring points that lie a pause apart by its series' `rule`.
void BreakAtPauses(charting::TPointBuffer& line, const std::vector<TDateTime>& times,
                   const charting::TPauseRule& rule) {
    const auto gapBefore = [&](qsizetype i) {
        return rule.IsPause(TimeOf(times, line[i - 1].key), TimeOf(times, line[i].key));
    };
    qsizetype gaps = 0;
    for (qsizetype i = 1; i < line.size(); ++i)
        gaps += gapBefore(i) ? 1 : 0;
    InsertBreaks(line, gaps, gapBefore);
}

// The report's usual step, each series' pauses, every series and
// out-of-range line broken in its own series' pauses, and the marks where
// all series pause.
void MarkGaps(charting::TChartData& chart) {
    chart.MedianStep = charting::MedianStep(chart.PositionTimes);
    std::vector<const charting::TSeriesPauses*> all;
    for (std::size_t slot = 0; slot < charting::TChartData::kSeries; ++slot) {
        std::optional<charting::TPauseRule> rule;
        chart.Pauses[slot] = BreakSeries(chart.Series[slot], chart.PositionTimes, rule);
        BreakAtPauses(chart.OutOfRangeLines[slot], chart.PositionTimes, *rule);
        all.push_back(&chart.Pauses[slot]);
    }
    chart.GapKeys = charting::CommonGapKeys(all);
}

} // namespace

void TArchiveSource::Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) {
    reader_.Open(ids, from, to);
}
int TArchiveSource::First() {
    return reader_.First();
}
int TArchiveSource::Read(MeasReading& reading) {
    return reader_.Read(reading);
}
int TArchiveSource::Next() {
    return reader_.Next();
}

int SpanProgress(TDateTime time, TDateTime from, TDateTime to) {
    const double span = to - from;
    if (!(span > 0))
        return 0;
    const double percent = std::floor((time - from) / span * 100.0);
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

ui::TEmiGridData EmptyTable(const TReportJob& job) {
    ui::TEmiGridData grid;
    grid.SetColCount(1 + static_cast<int>(job.Slots.size()));
    grid.SetCell(0, 0, QStringLiteral("Data Pomiaru"));
    for (std::size_t i = 0; i < job.Slots.size(); ++i) {
        const int col = static_cast<int>(i) + 1;
        grid.SetCell(col, 0, QString::fromStdString(job.Slots[i].Own.Name));
        grid.SetColWidth(col, kColumnWidth);
    }
    return grid;
}

std::optional<ui::TEmiGridData> BuildTable(IReadingSource& reader, const TReportJob& job,
                                           const TBuildHooks& hooks, QChar decimalPoint) {
    ui::TEmiGridData grid = EmptyTable(job);
    // Rows below the title row are kept as readings; their texts are made
    // when a cell is shown, printed or exported.
    auto rows = std::make_shared<TReportTable>(job, decimalPoint);
    int row = 0;
    TDateTime lastTime = 0.0;
    const bool complete = ForEachReading(reader, job, hooks, [&](const MeasReading& r) {
        const int slot = job.SlotOf(r.Id);
        const TReportChannel* channel = job.FindChannel(r.Id);
        if (channel == nullptr)
            return;
        std::int32_t status = r.Status;
        if (r.Time != lastTime && status != kStatusNoValue) {
            rows->AddRow(r.Time);
            ++row;
            lastTime = r.Time;
        }
        // A reading without a value never reaches a cell: it opened no row of
        // its own, so a range status would land in another time's row.
        if (status == kStatusNoValue)
            return;
        if (channel->HasRange()) {
            if (r.Value > channel->MaxValue)
                status = kStatusAboveRange;
            if (r.Value < channel->MinValue)
                status = kStatusBelowRange;
        }
        if (slot < 0)
            return;
        if (row > 0) {
            rows->SetReading(slot + 1, status, r.Value);
            return;
        }
        // A reading at the zero time before any row: it lands in the title
        // row, as the grid's cell writes would put it.
        const QString unit = QString::fromStdString(channel->PhUnit);
        const QString errorText = status != 0 ? ErrorText(*channel, status) : QString();
        const TCellContent cell = CellFor(status, r.Value, unit, errorText, decimalPoint);
        grid.SetCell(slot + 1, 0, cell.Text);
        grid.SetTag(slot + 1, 0, cell.Tag);
    });
    if (!complete)
        return std::nullopt;
    rows->Finish();
    grid.AppendComputedRows(std::move(rows));
    if (grid.RowCount() > 1)
        grid.FixedRows = 1;
    return grid;
}

std::optional<charting::TChartData> BuildChart(IReadingSource& reader, const TReportJob& job,
                                               const TBuildHooks& hooks) {
    charting::TChartData chart;
    const double gap = std::numeric_limits<double>::quiet_NaN();
    double position = 0;
    bool anyTime = false;
    TDateTime lastTime = 0.0;
    const bool complete = ForEachReading(reader, job, hooks, [&](const MeasReading& r) {
        const TReportChannel* channel = job.FindChannel(r.Id);
        if (channel == nullptr)
            return;
        const int slot = job.SlotOf(r.Id);
        if (!anyTime || r.Time != lastTime) {
            anyTime = true;
            position += 1;
            lastTime = r.Time;
            chart.PositionTimes.push_back(r.Time);
        }
        if (slot < 0)
            return;
        auto& series = chart.Series[static_cast<std::size_t>(slot)];
        auto& redLine = chart.OutOfRangeLines[static_cast<std::size_t>(slot)];
        const bool plotted =
            r.Status == 0 || r.Status == kStatusBelowRange || r.Status == kStatusAboveRange;
        const bool red = plotted && (r.Status != 0 || channel->OutOfRange(r.Value));
        if (red) {
            redLine.append(QCPGraphData(position, r.Value));
        } else if (!redLine.isEmpty() && !std::isnan(redLine.back().value)) {
            redLine.append(QCPGraphData(position, gap));
        }
        if (!plotted) {
            series.append(QCPGraphData(position, gap));
            return;
        }
        chart.Highest = std::max(chart.Highest, r.Value);
        chart.Lowest = std::min(chart.Lowest, r.Value);
        chart.Plotted = true;
        series.append(QCPGraphData(position, r.Value));
        if (red)
            chart.OutOfRange.append(QCPGraphData(position, r.Value));
    });
    if (!complete)
        return std::nullopt;
    MarkGaps(chart);
    return chart;
}

} // namespace reports
