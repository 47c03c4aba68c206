/*
 * Derives file paths and month limits from a record's time, lays out the table of a new archive,
 * and sorts SQLite failures into damage and locks. The functions keep no state of their own, so
 * writer and reader can share them.
 */
#include "storage/ArchiveFile.h"

#include "storage/Sqlite.h"

#include <sqlite3.h>

namespace archive {

std::string FileName(const std::string& basesDir, TDateTime t) {
    std::string name = basesDir;
    if (!name.empty() && name.back() != '/')
        name += '/';
    return name + FormatYearMonth(t) + ".mdb";
}

TDateTime FirstDayOfMonth(TDateTime t) {
    const CivilDateTime c = DecodeDateTime(t);
    return EncodeDateTime({c.year, c.month, 1, 0, 0, 0});
}

TDateTime FirstDayOfNextMonth(TDateTime t) {
    const CivilDateTime c = DecodeDateTime(t);
    // December rolls into January of the next year: 2023-12-15 gives 2024-01-01.
    return c.month == 12 ? EncodeDateTime({c.year + 1, 1, 1, 0, 0, 0})
                         : EncodeDateTime({c.year, c.month + 1, 1, 0, 0, 0});
}

// The column order matters: the reader selects * and fetches IDDev, IDCh, MeasDate and BinData by
// positions 1 to 4.
bool CreateSchema(sqlite::Database& db) {
    return db.exec("CREATE TABLE Measure (ID INTEGER, IDDev INTEGER NOT NULL, IDCh INTEGER NOT "
                   "NULL, MeasDate TEXT NOT NULL, BinData BLOB);"
                   "CREATE INDEX MeasDate ON Measure (MeasDate);"
                   "CREATE INDEX IDDev ON Measure (IDDev);"
                   "CREATE UNIQUE INDEX MeasureRow ON Measure (MeasDate, IDDev, IDCh, BinData);");
}

bool IsDamage(int sqliteCode) {
    // The low byte of an extended code is its primary code, so SQLITE_CORRUPT_INDEX (779 = 3 * 256
    // + 11) counts as SQLITE_CORRUPT (11).
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

bool IsLockMessage(std::string_view error) {
    return error.find("locked") != std::string_view::npos ||
           error.find("busy") != std::string_view::npos;
}

} // namespace archive
