#pragma once

#include "charting/ChartData.h"
#include "platform/DateTime.h"
#include "reports/ReportJob.h"
#include "ui/EmiGridData.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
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
    // Why the readings could not all be read (a server that failed); nothing
    // when every reading asked for was read.
    virtual std::optional<std::string> Failure() const { return std::nullopt; }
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

static_assert(charting::TChartData::kSeries == TReportJob::kMaxSlots,
              "one chart series per report slot");

// What a build gives back to the user-interface thread, in one message: the
// table or the chart's points (neither when the build was cancelled) and the
// month files it could not read, for the status bar.
struct TReportResult {
    TReportKind Kind = TReportKind::Table;
    std::uint64_t Number = 0; // the job's
    std::optional<ui::TEmiGridData> Table;
    std::optional<charting::TChartData> Chart;
    // "yyyy-mm.mdb" names.
    std::vector<std::string> DamagedMonths;
    // Why the readings could not be read (the report is then not shown).
    std::string Failure;

    bool Cancelled() const { return !Table && !Chart; }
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
std::optional<charting::TChartData> BuildChart(IReadingSource& reader, const TReportJob& job,
                                               const TBuildHooks& hooks);

} // namespace reports
