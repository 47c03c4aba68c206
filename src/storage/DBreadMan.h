#pragma once

#include "storage/DBMeasRecAnalize.h"
#include "storage/DamagedMonths.h"
#include "storage/MeasReading.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reads stored measurements back for the reports: for up to five channels and
// a span, one reading per wanted channel per stored row, months in calendar
// order, rows by MeasDate, the channels of a row in request order.
//
// Files are opened read-only and never created or changed. A month is read in
// one go and its file closed again, so the reader never holds a lock on a file
// the writer appends to. A month without a file, or whose file cannot be read,
// is a month without rows; unreadable files are reported in Damaged().
class TDBreadMan {
public:
    // Where a month's rows come from in place of its file: the rows of the
    // month beginning `month`, of these devices, from `from` to `to` (stored
    // time texts, both included), by time. False when the month could not be
    // read; it then holds no rows.
    using TMonthLoader = std::function<bool(
        TDateTime month, const std::string& from, const std::string& to,
        const std::vector<std::int16_t>& devices, std::vector<TDBMeasRec>& rows)>;

    explicit TDBreadMan(std::string basesDir, std::shared_ptr<DamagedMonths> damaged = nullptr);
    // Reads the rows `loader` gives, month by month, exactly as it reads files.
    explicit TDBreadMan(TMonthLoader loader);

    // Channel identifiers: device in the upper 16 bits, channel bit in the
    // lower 16; -1 marks an empty slot. The span includes both ends.
    void Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to);
    // 0 when positioned on the first reading, -1 when the span holds none.
    int First();
    // Fills `reading` for the current position: 0; -1 (untouched) without one.
    int Read(MeasReading& reading);
    // 0 when positioned on the next reading, -1 at the end of the span.
    int Next();

    DamagedMonths& Damaged() const { return *m_damaged; }

private:
    struct Request {
        std::int16_t Device = 0;
        std::uint16_t ChannelMask = 0;
        bool Empty = false;
    };

    bool LoadMonth();
    bool LoadMonthFrom(const TMonthLoader& loader);
    bool IsWanted(const TDBMeasRec& row) const;
    int NextEntry() const;
    // From the row at m_rowIndex on, the first row with a readable wanted
    // channel, walking into later months as needed; false at the span's end.
    bool SeekRow();

    std::string m_basesDir;
    std::shared_ptr<DamagedMonths> m_damaged;
    TMonthLoader m_loader;
    TDateTime From = 0.0;
    TDateTime To = 0.0;
    TDateTime Month = 0.0;
    std::vector<Request> Requests;
    int Current = -1;
    TDBMeasRecAnalize Decoder;
    // The wanted rows of the month being read, in query order.
    std::vector<TDBMeasRec> m_rows;
    std::size_t m_rowIndex = 0;
    bool m_atEnd = true;
};
