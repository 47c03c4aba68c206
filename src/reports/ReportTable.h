#pragma once

#include "charting/GrowBuffer.h"
#include "platform/DateTime.h"
#include "reports/ReportJob.h"
#include "ui/EmiGridData.h"

#include <QChar>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace reports {

// The rows of a report table below its title row, kept as readings: each
// row's time and, per channel column, the value and the status that decides
// the cell's text and colour. The texts ("%g [unit]", error texts, the row's
// time) are made when the grid, the printer or the export asks for a cell, so
// a year of readings costs a few bytes per cell instead of a string.
class TReportTable final : public ui::IGridRows {
public:
    // One column per slot of the job; `decimalPoint` is the separator of the
    // values' texts.
    TReportTable(const TReportJob& job, QChar decimalPoint);

    // Opens a row for `time` with every channel cell empty.
    void AddRow(TDateTime time);
    // Writes the cell of `column` (1 = the job's first slot) in the last row:
    // `status` is the reading's status after the range check.
    void SetReading(int column, std::int32_t status, double value);
    // Gives back the room the arrays reserved for growing and finds the cells
    // that follow a pause of their own channel (longer than kGapSteps of the
    // channel's usual steps), and the rows where every channel paused.
    void Finish();

    int RowCount() const override { return static_cast<int>(times_.size()); }
    QString Cell(int col, int row) const override;
    int Tag(int col, int row) const override;
    bool FollowsGap(int col, int row) const override;
    std::size_t MemoryUsage() const override;

private:
    // Index into statuses_ per cell; 0 marks a cell never written. Statuses
    // beyond the 254 distinct ones the index can name (a recorder gives a
    // handful) are kept per cell in rareStatuses_.
    using StatusIndex = std::uint8_t;
    static constexpr StatusIndex kEmpty = 0;
    static constexpr StatusIndex kRare = 255;

    struct Column {
        QString unit;
        TReportChannel channel; // for the error texts of its type
    };

    StatusIndex indexOf(std::int32_t status);
    std::int32_t statusAt(std::size_t cell) const;
    std::size_t at(int col, int row) const {
        return static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(col - 1);
    }
    bool holdsCell(int col, int row) const;

    std::vector<Column> columns_;
    QChar decimalPoint_;
    charting::TGrowBuffer<TDateTime> times_;
    charting::TGrowBuffer<double> values_;
    charting::TGrowBuffer<StatusIndex> statusOf_;
    // Distinct statuses met so far; index 0 is the empty cell's.
    std::vector<std::int32_t> statuses_ = {0};
    std::unordered_map<std::size_t, std::int32_t> rareStatuses_;
    // Per grid column (0: the time) the rows (from 0) whose cell follows a
    // pause, ascending: a channel's own pause, or on the time every
    // channel's.
    std::vector<std::vector<std::size_t>> afterGaps_;
};

} // namespace reports
