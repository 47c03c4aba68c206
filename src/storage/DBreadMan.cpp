/*
 * Walks the readings of the requested channels over a time span, one month in memory at a time.
 * Open only stores the request; First loads the starting month, Next moves on, and Read decodes
 * the reading at the current position. That position is a month, a row in it and an index into
 * Requests, so one row is visited once for each request it answers. SeekRow crosses rows and
 * months, and LoadMonth fills the rows from a month file or from the injected loader.
 */
#include "storage/DBreadMan.h"

#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>

namespace {

constexpr int kQueriedDevices = 5;

// The span's ends as stored text, rounded inwards to whole seconds so that a
// bound with a fraction never lets in a row outside the span.
std::string boundText(TDateTime t, bool roundUp) {
    // Times count in days, hence 86400. The 1e-3 absorbs floating-point noise: 10.4 s rounds up to
    // 11 and down to 10, but 11.0000004 s still rounds up to 11, not 12.
    const double seconds = t * 86400.0;
    const double whole = roundUp ? std::ceil(seconds - 1e-3) : std::floor(seconds + 1e-3);
    return FormatDateTime(SecondsToDateTime(static_cast<std::int64_t>(whole)));
}

} // namespace

// A null list is replaced by a private one, so LoadMonth can add to m_damaged without a check.
TDBreadMan::TDBreadMan(std::string basesDir, std::shared_ptr<DamagedMonths> damaged)
    : m_basesDir(std::move(basesDir)),
      m_damaged(damaged ? std::move(damaged) : std::make_shared<DamagedMonths>()) {}

TDBreadMan::TDBreadMan(TMonthLoader loader)
    : m_damaged(std::make_shared<DamagedMonths>()), m_loader(std::move(loader)) {}

void TDBreadMan::Open(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) {
    From = from;
    To = to;
    Requests.clear();
    // An id of -1 is kept as an Empty entry instead of being left out, so that Current is also the
    // index into the caller's `ids`.
    for (const std::int32_t id : ids) {
        const auto bits = static_cast<std::uint32_t>(id);
        Requests.push_back({static_cast<std::int16_t>(bits >> 16),
                            static_cast<std::uint16_t>(bits & 0xFFFF), id == -1});
    }
    Current = -1;
    m_rows.clear();
    m_rowIndex = 0;
    // Until First is called, Next and Read return -1.
    m_atEnd = true;
}

int TDBreadMan::First() {
    Current = -1;
    m_rows.clear();
    m_rowIndex = 0;
    m_atEnd = false;
    if (To < From) {
        m_atEnd = true;
        return -1;
    }
    Month = archive::FirstDayOfMonth(From);
    LoadMonth();
    return SeekRow() ? 0 : -1;
}

// Tries the remaining requests on the current row before leaving it. With requests for masks 1 and
// 2 of one device and a row of mask 3, First stops at entry 0, Next at entry 1, and the Next after
// that goes to another row.
int TDBreadMan::Next() {
    if (m_atEnd)
        return -1;
    Current = NextEntry();
    if (Current != -1)
        return 0;
    ++m_rowIndex;
    return SeekRow() ? 0 : -1;
}

int TDBreadMan::Read(MeasReading& reading) {
    if (m_atEnd || Current < 0)
        return -1;
    return Decoder.GetReading(Requests[static_cast<std::size_t>(Current)].ChannelMask, reading);
}

bool TDBreadMan::SeekRow() {
    for (;;) {
        while (m_rowIndex < m_rows.size()) {
            // The row is moved out of m_rows, so the walk cannot step back; First loads the month
            // again.
            Decoder.Row = std::move(m_rows[m_rowIndex]);
            Decoder.Analyze();
            // NextEntry starts at Current + 1, so -1 makes a new row begin with request 0.
            Current = -1;
            Current = NextEntry();
            if (Current != -1)
                return true;
            ++m_rowIndex;
        }
        Month = archive::FirstDayOfNextMonth(Month);
        // A span ending exactly at 00:00 on day 1 still includes that month.
        if (Month > To) {
            m_rows.clear();
            Current = -1;
            m_atEnd = true;
            return false;
        }
        // The result is not needed: a month that fails to load has no rows, and the loop goes on
        // to the following one.
        LoadMonth();
    }
}

int TDBreadMan::NextEntry() const {
    const TDBMeasRec& row = Decoder.Row;
    for (std::size_t i = static_cast<std::size_t>(Current + 1); i < Requests.size(); ++i) {
        const Request& r = Requests[i];
        if (r.Empty || r.Device != row.DeviceId || (row.Mask & r.ChannelMask) != r.ChannelMask)
            continue;
        // A channel whose value word is missing from a short blob is skipped.
        MeasReading probe;
        if (Decoder.GetReading(r.ChannelMask, probe) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool TDBreadMan::IsWanted(const TDBMeasRec& row) const {
    for (const Request& r : Requests)
        if (!r.Empty && r.Device == row.DeviceId && (row.Mask & r.ChannelMask) == r.ChannelMask)
            return true;
    return false;
}

bool TDBreadMan::LoadMonthFrom(const TMonthLoader& loader) {
    std::vector<std::int16_t> devices;
    for (const Request& r : Requests)
        if (!r.Empty)
            devices.push_back(r.Device);
    std::vector<TDBMeasRec> rows;
    // The loader gets the devices of all non-empty requests, repeats included. Rows it delivered
    // are kept even when it returns false.
    const bool read = loader(Month, boundText(From, true), boundText(To, false), devices, rows);
    for (TDBMeasRec& row : rows)
        if (IsWanted(row))
            m_rows.push_back(std::move(row));
    return read;
}

bool TDBreadMan::LoadMonth() {
    m_rows.clear();
    m_rowIndex = 0;
    if (m_loader)
        return LoadMonthFrom(m_loader);
    const std::string path = archive::FileName(m_basesDir, Month);
    std::error_code ec;
    // A month without a file is an ordinary gap and is not reported as damaged.
    if (!std::filesystem::exists(path, ec))
        return false;

    sqlite::Database db;
    if (!db.openExisting(path, true, sqlite::kArchiveDatabaseId)) {
        if (!archive::IsLockMessage(db.error()))
            m_damaged->Add(path);
        return false;
    }
    sqlite::Statement query = db.prepare(archive::kSelectSql);
    if (!query.valid()) {
        // A lock passes, so it only costs this month its rows; other failures put the file on the
        // damaged list.
        if (!archive::IsLockMessage(db.error()))
            m_damaged->Add(path);
        return false;
    }
    for (int i = 0; i < kQueriedDevices; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        query.bind(i + 1, k < Requests.size() ? static_cast<int>(Requests[k].Device) : -1);
    }
    // MeasDate is a text column, so the bounds must be written by the same FormatDateTime that the
    // writer uses for the rows.
    query.bind(6, boundText(From, true)).bind(7, boundText(To, false));

    for (;;) {
        const sqlite::Statement::Step step = query.step();
        if (step == sqlite::Statement::Step::Done)
            return true;
        if (step == sqlite::Statement::Step::Error) {
            // A failure inside the file makes the whole month a month without rows.
            if (archive::IsDamage(sqlite3_extended_errcode(db.handle())))
                m_damaged->Add(path);
            // Rows already collected are dropped whatever the error was, so a month is never
            // delivered in part.
            m_rows.clear();
            return false;
        }
        TDBMeasRec row;
        // Columns follow the order of CREATE TABLE, with ID at 0, because the query selects *.
        row.DeviceId = static_cast<std::int16_t>(query.int64(1));
        row.Mask = static_cast<std::uint16_t>(query.int64(2));
        const auto time = ParseDateTime(query.text(3));
        if (!time)
            continue;
        row.Time = *time;
        // The query filters by device only; the channel bits are tested here, before the blob is
        // fetched.
        if (!IsWanted(row))
            continue;
        row.BinData = query.blob(4);
        m_rows.push_back(std::move(row));
    }
}
