#pragma once

#include "platform/DateTime.h"

#include <string>
#include <string_view>

namespace sqlite {
class Database;
}

// The monthly archive files: naming, month arithmetic and the table layout
// shared by the writer and the reader.
namespace archive {

// "<basesDir>/yyyy-mm.mdb" for the month of `t`.
std::string FileName(const std::string& basesDir, TDateTime t);

// Day 1, 00:00 of the month of `t`.
TDateTime FirstDayOfMonth(TDateTime t);
// Day 1, 00:00 of the month after the month of `t`.
TDateTime FirstDayOfNextMonth(TDateTime t);

// Builds the table Measure and its indexes in a new, empty archive file,
// with the record check (below).
bool CreateSchema(sqlite::Database& db);

// The record check: a record is its device, time, mask and value words; the
// decimals word (the last two bytes of BinData) is how the recorder was set
// when it was read, so a record read again after its recorder's decimals
// changed is the same record, and the first copy stays. The unique index
// "MeasureRecord" on exactly those fields keeps it; in a file of an earlier
// version that already holds such copies, the index is not unique and the
// trigger "MeasureOnce" skips the insert of a stored record.
bool HasRecordCheck(sqlite::Database& db);
// Adds the record check to a file made before it existed, in one transaction,
// without touching a row; the older, weaker unique index "MeasureRow" goes.
// True when the file has the check afterwards.
bool AddRecordCheck(sqlite::Database& db);

// Appends one row; a record already stored is skipped.
inline constexpr std::string_view kInsertSql =
    "insert or ignore into Measure (IDDev, IDCh, MeasDate, BinData) values (?, ?, ?, ?);";

// The reader's query: devices by parameters 1..5, the span by 6 and 7.
inline constexpr std::string_view kSelectSql =
    "select * from Measure where IDDev in (:id0,:id1,:id2,:id3,:id4) and MeasDate >= "
    ":StartDate and MeasDate <= :EndDate order by MeasDate;";

// True for SQLite result codes that mean the file itself is damaged or not a
// database, as opposed to a passing condition such as a lock.
bool IsDamage(int sqliteCode);
// True when a failed open of an existing file was caused by a lock.
bool IsLockMessage(std::string_view error);

} // namespace archive
