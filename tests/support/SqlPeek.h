#pragma once

#include "storage/Sqlite.h"

#include <string>
#include <vector>

// Reads a database file through a connection of its own, so that tests see
// what is really stored. Each row becomes its columns joined with '|'; NULL
// shows as "<null>".
inline std::vector<std::string> rowsOf(const std::string& path, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite::Database db;
    if (!db.openExisting(path, true))
        return {"<cannot open: " + db.error() + ">"};
    sqlite::Statement st = db.prepare(sql);
    if (!st.valid())
        return {"<cannot prepare: " + db.error() + ">"};
    while (st.step() == sqlite::Statement::Step::Row) {
        std::string row;
        for (int c = 0; c < st.columnCount(); ++c) {
            if (c)
                row += '|';
            row += st.isNull(c) ? std::string("<null>") : st.text(c);
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs statements on a database file through a connection of its own.
inline bool execSql(const std::string& path, const std::string& sql) {
    sqlite::Database db;
    return db.openExisting(path, false) && db.exec(sql);
}
