#pragma once

#include "platform/DateTime.h"
#include "reports/ChartSampling.h"
#include "reports/ReportJob.h"
#include "ui/EmiGridData.h"

#include <qcustomplot.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class TDBreadMan;
struct MeasReading;

namespace reports {

// Where a build takes its readings from, in the reader's calling order: Open,
// First, then Read and Next until First or Next returns -1.
class IReadingSource {
public:
    virtual ~IReadingSource() = default;
    virtual void Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) = 0;
    virtual int First() = 0;
    virtual int Read(MeasReading& reading) = 0;
    virtual int Next() = 0;
};

// The archives, through the measurement reader.
class TArchiveSource final : public IReadingSource {
public:
    explicit TArchiveSource(TDBreadMan& reader) : reader_(reader) {}
    void Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) override;
    int First() override;
    int Read(MeasReading& reading) override;
    int Next() override;

private:
    TDBreadMan& reader_;
};

// What a build tells its thread while it reads: the first reading (the state
// moves to "reading"), the time and per cent of each reading, and whether the
// build must stop.
struct TBuildHooks {
    std::function<void()> FirstReading;
    std::function<void(TDateTime time, int progress)> Progress;
    std::function<bool()> Cancelled;
};

// The points of a chart as plain data, built by the worker and handed to the
// chart on the user-interface thread in one go. Every distinct reading time
// takes the next whole-number position on the horizontal axis.
struct TChartData {
    static constexpr int kSeries = TReportJob::kMaxSlots;
    // Series 1 to 5 (index 0 is series 1). A NaN value breaks the line.
    std::array<TPointBuffer, kSeries> Series;
    // Points outside their channel's range, drawn again in red on top.
    QVector<QCPGraphData> OutOfRange;
    // The same per series as a line of the out-of-range stretches: the
    // out-of-range points, and a NaN at the first point after each stretch.
    std::array<TPointBuffer, kSeries> OutOfRangeLines;
    // Time of position p at index p - 1.
    std::vector<TDateTime> PositionTimes;
    // Where time is missing from the report: between positions p and p + 1
    // lie more than kGapSteps usual steps (key p + 0.5), ascending. Each series
    // and out-of-range line is broken (a NaN point) wherever two of its
    // neighbouring points lie so far apart.
    std::vector<double> GapKeys;
    // The usual step between two positions' times (their median), in days.
    double MedianStep = 0;
    // Bounds of the plotted values; unchanged when nothing was plotted.
    double Lowest = 2147483647.0;
    double Highest = -2147483648.0;
    bool Plotted = false;
};

// Integer per cent of `time` into from..to (0 for an empty span).
int SpanProgress(TDateTime time, TDateTime from, TDateTime to);

// The title row of a table: "Data Pomiaru" and one column of 100 pixels per
// slot titled with the channel's name.
ui::TEmiGridData EmptyTable(const TReportJob& job);

// Reads the job's span and builds the table; nothing when cancelled.
std::optional<ui::TEmiGridData> BuildTable(IReadingSource& reader, const TReportJob& job,
                                           const TBuildHooks& hooks, QChar decimalPoint);
// Reads the job's span and builds the chart's points; nothing when cancelled.
std::optional<TChartData> BuildChart(IReadingSource& reader, const TReportJob& job,
                                     const TBuildHooks& hooks);

} // namespace reports
