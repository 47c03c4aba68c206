/*
 * Makes sure a table exists in a shared SQLite file through a short-lived raw connection, then
 * opens the caller's `db` on that file.
 */
#include "storage/JournalTable.h"

#include "platform/Log.h"

#include <sqlite3.h>

bool OpenJournalTable(sqlite::Database& db, const std::string& path,
                      std::chrono::milliseconds busyTimeout, const char* table,
                      const char* createSql) {
    // Created with the table before it is opened as an existing database.
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(raw, static_cast<int>(busyTimeout.count()));
        rc = sqlite3_exec(raw, createSql, nullptr, nullptr, nullptr);
    }
    // Copied before the close, because SQLite's message text belongs to the connection.
    const std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close(raw);
    // With `rc` still SQLITE_OK here, the failure came from `openExisting`, so the warning takes
    // its text from `db`.
    if (rc != SQLITE_OK || !db.openExisting(path, false)) {
        vlog::Warning(vlog::TCategory::Download)
            << path << ": cannot use table " << table << ": "
            << (rc != SQLITE_OK ? std::to_string(rc) + " " + message : db.error());
        return false;
    }
    db.setBusyTimeout(busyTimeout);
    return true;
}
