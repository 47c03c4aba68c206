/*
 * Stores table rows in flat arrays and turns a cell into text only when it is asked for. AddRow
 * opens a row, SetReading writes into the last one, and Finish, called after the last reading,
 * works out the pauses that FollowsGap looks up. Cells lie row after row, so with three columns
 * the second column of row 2 is cell 2 * 3 + 1 = 7; that number addresses the value, the status
 * index and any rare status alike.
 */
#include "reports/ReportTable.h"

#include "charting/TimeGaps.h"
#include "reports/ReportCells.h"

#include <algorithm>

namespace reports {

TReportTable::TReportTable(const TReportJob& job, QChar decimalPoint)
    : decimalPoint_(decimalPoint) {
    for (const TReportSlot& slot : job.Slots) {
        Column column;
        // A slot whose channel is not found still gets a column, with an empty unit, so that
        // column numbers keep matching slot numbers.
        if (const TReportChannel* channel =
                job.FindChannel(static_cast<std::int32_t>(slot.RegID))) {
            column.channel = *channel;
            column.unit = QString::fromStdString(channel->PhUnit);
        }
        columns_.push_back(std::move(column));
    }
}

void TReportTable::AddRow(TDateTime time) {
    const auto cells = static_cast<qsizetype>(columns_.size());
    times_.append(time);
    values_.append(cells, 0.0);
    statusOf_.append(cells, kEmpty);
}

TReportTable::StatusIndex TReportTable::indexOf(std::int32_t status) {
    // The search skips entry 0, which also holds status 0: a valid reading must get an index of
    // its own or its cell would look empty. Statuses 0 and then -4 give the list 0, 0, -4 and the
    // indexes 1 and 2.
    const auto known = std::find(statuses_.begin() + 1, statuses_.end(), status);
    if (known != statuses_.end())
        return static_cast<StatusIndex>(known - statuses_.begin());
    // At 255 entries the indexes 1 to 254 are taken, and 255 itself is the mark for a rare status.
    if (statuses_.size() >= kRare)
        return kRare;
    statuses_.push_back(status);
    return static_cast<StatusIndex>(statuses_.size() - 1);
}

void TReportTable::SetReading(int column, std::int32_t status, double value) {
    if (times_.isEmpty() || column < 1 || column > static_cast<int>(columns_.size()))
        return;
    const std::size_t cell = at(column, RowCount() - 1);
    values_[cell] = value;
    statusOf_[cell] = indexOf(status);
    // A second reading in the same row overwrites the cell, so a rare status left by the first is
    // dropped.
    if (statusOf_[cell] == kRare)
        rareStatuses_[cell] = status;
    else if (!rareStatuses_.empty())
        rareStatuses_.erase(cell);
}

void TReportTable::Finish() {
    times_.shrinkToFit();
    values_.shrinkToFit();
    statusOf_.shrinkToFit();
    afterGaps_.assign(columns_.size() + 1, {});
    // Sized before the loop, because `all` keeps pointers to the elements.
    std::vector<charting::TSeriesPauses> pauses(columns_.size());
    std::vector<const charting::TSeriesPauses*> all;
    // The rows and times of one column's cells, kept for the next column.
    std::vector<std::size_t> rows;
    std::vector<TDateTime> times;
    // Pauses are sought among a column's own cells, since other channels open rows too. With cells
    // in rows 0, 1 and 4, an index 2 after a gap marks row 4 and records the pause from 1 to 4.
    for (int col = 1; col <= static_cast<int>(columns_.size()); ++col) {
        rows.clear();
        times.clear();
        for (int row = 0; row < RowCount(); ++row)
            if (holdsCell(col, row)) {
                rows.push_back(static_cast<std::size_t>(row));
                times.push_back(times_[static_cast<std::size_t>(row)]);
            }
        charting::TSeriesPauses& own = pauses[static_cast<std::size_t>(col - 1)];
        if (!rows.empty()) {
            own.First = static_cast<double>(rows.front());
            own.Last = static_cast<double>(rows.back());
        }
        for (const std::size_t i : charting::IndicesAfterGaps(times)) {
            afterGaps_[static_cast<std::size_t>(col)].push_back(rows[i]);
            own.Pauses.emplace_back(static_cast<double>(rows[i - 1]), static_cast<double>(rows[i]));
        }
        all.push_back(&own);
    }
    // Adding 0.5 before the cut turns a key of 3.5 as well as 4.0 into row 4.
    for (const double key : charting::CommonGapKeys(all))
        afterGaps_[0].push_back(static_cast<std::size_t>(key + 0.5));
}

bool TReportTable::FollowsGap(int col, int row) const {
    // Until Finish has run afterGaps_ is empty, and the answer is false for any cell.
    if (row < 0 || col < 0 || static_cast<std::size_t>(col) >= afterGaps_.size())
        return false;
    const std::vector<std::size_t>& rows = afterGaps_[static_cast<std::size_t>(col)];
    return std::binary_search(rows.begin(), rows.end(), static_cast<std::size_t>(row));
}

std::int32_t TReportTable::statusAt(std::size_t cell) const {
    const StatusIndex index = statusOf_[cell];
    return index == kRare ? rareStatuses_.at(cell) : statuses_[index];
}

bool TReportTable::holdsCell(int col, int row) const {
    // The bounds are tested first, so at() is not used with a column or row outside the table.
    return row >= 0 && row < RowCount() && col >= 1 && col <= static_cast<int>(columns_.size()) &&
           statusOf_[at(col, row)] != kEmpty;
}

QString TReportTable::Cell(int col, int row) const {
    if (col == 0 && row >= 0 && row < RowCount())
        return QString::fromStdString(FormatDateTime(times_[static_cast<std::size_t>(row)]));
    if (!holdsCell(col, row))
        return {};
    const std::size_t cell = at(col, row);
    const std::int32_t status = statusAt(cell);
    const Column& column = columns_[static_cast<std::size_t>(col - 1)];
    // The error text only matters for statuses shown by their text.
    const QString errorText = status != 0 ? ErrorText(column.channel, status) : QString();
    return CellFor(status, values_[cell], column.unit, errorText, decimalPoint_).Text;
}

int TReportTable::Tag(int col, int row) const {
    if (!holdsCell(col, row))
        return 0;
    return CellTag(statusAt(at(col, row)));
}

std::size_t TReportTable::MemoryUsage() const {
    auto bytes = [](const auto& buffer) {
        return static_cast<std::size_t>(buffer.capacity()) * sizeof(buffer[0]);
    };
    // An estimate: a map entry is counted as its key, its status and two pointers.
    return bytes(times_) + bytes(values_) + bytes(statusOf_) +
           statuses_.capacity() * sizeof(std::int32_t) +
           rareStatuses_.size() * (sizeof(std::size_t) + sizeof(std::int32_t) + 2 * sizeof(void*));
}

} // namespace reports
