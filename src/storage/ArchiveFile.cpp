#include "storage/ArchiveFile.h"

#include "storage/Sqlite.h"

#include <sqlite3.h>

namespace archive {

namespace {

// The value words of a row are BinData without its last two bytes (the
// decimals word): substr(BinData, 1, length(BinData) - 2).
constexpr std::string_view kRecordCheckSql =
    "CREATE INDEX IF NOT EXISTS MeasureRecord ON Measure "
    "(MeasDate, IDDev, IDCh, substr(BinData, 1, length(BinData) - 2));"
    "CREATE TRIGGER IF NOT EXISTS MeasureOnce BEFORE INSERT ON Measure WHEN EXISTS "
    "(select 1 from Measure where MeasDate = NEW.MeasDate and IDDev = NEW.IDDev and "
    "IDCh = NEW.IDCh and substr(BinData, 1, length(BinData) - 2) = "
    "substr(NEW.BinData, 1, length(NEW.BinData) - 2)) "
    "BEGIN SELECT RAISE(IGNORE); END;";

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
    return c.month == 12 ? EncodeDateTime({c.year + 1, 1, 1, 0, 0, 0})
                         : EncodeDateTime({c.year, c.month + 1, 1, 0, 0, 0});
}

bool CreateSchema(sqlite::Database& db) {
    return db.exec("CREATE TABLE Measure (ID INTEGER, IDDev INTEGER NOT NULL, IDCh INTEGER NOT "
                   "NULL, MeasDate TEXT NOT NULL, BinData BLOB);"
                   "CREATE INDEX MeasDate ON Measure (MeasDate);"
                   "CREATE INDEX IDDev ON Measure (IDDev);") &&
           db.exec(kRecordCheckSql);
}

bool HasRecordCheck(sqlite::Database& db) {
    sqlite::Statement q = db.prepare("select count(*) from sqlite_master where (type = 'trigger' "
                                     "and name = 'MeasureOnce') or (type = 'index' and name = "
                                     "'MeasureRecord');");
    return q.valid() && q.step() == sqlite::Statement::Step::Row && q.int64(0) == 2;
}

bool AddRecordCheck(sqlite::Database& db) {
    if (HasRecordCheck(db))
        return true;
    sqlite::Transaction tx(db);
    return tx.active() && db.exec(kRecordCheckSql) && db.exec("DROP INDEX IF EXISTS MeasureRow;") &&
           tx.commit();
}

bool IsDamage(int sqliteCode) {
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

bool IsLockMessage(std::string_view error) {
    return error.find("locked") != std::string_view::npos ||
           error.find("busy") != std::string_view::npos;
}

} // namespace archive
