#include "storage/ArchiveFile.h"

#include "storage/Sqlite.h"

#include <sqlite3.h>

namespace archive {

namespace {

// A record is its time, device, mask and value words; the value words are
// BinData without its last two bytes (the decimals word).
constexpr std::string_view kRecordColumns =
    "ON Measure (MeasDate, IDDev, IDCh, substr(BinData, 1, length(BinData) - 2));";

// For a file that already holds copies of a record: the index cannot be
// unique, so a trigger skips the insert of a record already stored.
constexpr std::string_view kRecordTriggerSql =
    "CREATE TRIGGER MeasureOnce BEFORE INSERT ON Measure WHEN EXISTS "
    "(select 1 from Measure where MeasDate = NEW.MeasDate and IDDev = NEW.IDDev and "
    "IDCh = NEW.IDCh and substr(BinData, 1, length(BinData) - 2) = "
    "substr(NEW.BinData, 1, length(NEW.BinData) - 2)) "
    "BEGIN SELECT RAISE(IGNORE); END;";

bool createUniqueRecordIndex(sqlite::Database& db) {
    return db.exec("CREATE UNIQUE INDEX MeasureRecord " + std::string(kRecordColumns));
}

} // namespace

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

bool CreateSchema(sqlite::Database& db) {
    return db.exec("CREATE TABLE Measure (ID INTEGER, IDDev INTEGER NOT NULL, IDCh INTEGER NOT "
                   "NULL, MeasDate TEXT NOT NULL, BinData BLOB);"
                   "CREATE INDEX MeasDate ON Measure (MeasDate);"
                   "CREATE INDEX IDDev ON Measure (IDDev);") &&
           createUniqueRecordIndex(db);
}

bool HasRecordCheck(sqlite::Database& db) {
    sqlite::Statement q = db.prepare(
        "select count(*) from sqlite_master where type = 'index' and name = 'MeasureRecord';");
    return q.valid() && q.step() == sqlite::Statement::Step::Row && q.int64(0) == 1;
}

bool AddRecordCheck(sqlite::Database& db) {
    if (HasRecordCheck(db))
        return true;
    sqlite::Transaction tx(db);
    if (!tx.active())
        return false;
    // The unique index fails only when the file already holds copies.
    const bool unique = db.exec("SAVEPOINT RecordIndex;") && createUniqueRecordIndex(db) &&
                        db.exec("RELEASE RecordIndex;");
    if (!unique && !(db.exec("ROLLBACK TO RecordIndex; RELEASE RecordIndex;") &&
                     db.exec("CREATE INDEX MeasureRecord " + std::string(kRecordColumns)) &&
                     db.exec(kRecordTriggerSql)))
        return false;
    return db.exec("DROP INDEX IF EXISTS MeasureRow;") && tx.commit();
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
