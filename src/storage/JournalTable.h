#pragma once

#include "storage/Sqlite.h"

#include <chrono>
#include <string>

// Opens `db` on the download journal's file at `path` for one table of its
// own, which `createSql` makes when it is missing (the file too: it is shared
// with the download journal). False, with a warning naming `table` and
// SQLite's own text, when the file or the table cannot be used.
bool OpenJournalTable(sqlite::Database& db, const std::string& path,
                      std::chrono::milliseconds busyTimeout, const char* table,
                      const char* createSql);
