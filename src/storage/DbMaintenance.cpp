/*
 * Runs one maintenance step on a database file and reports through a return code plus an optional
 * error text. DbMaintenance picks the step by number and hands its arguments on; the three
 * functions can also be called directly. Each opens its own connection or passes the path to an
 * sqlite helper, so no state is kept between calls.
 */
#include "storage/DbMaintenance.h"

#include <filesystem>

namespace dbmaint {

namespace {

void setError(std::string* out, std::string text) {
    if (out)
        *out = std::move(text);
}

} // namespace

int CreateDb(const std::string& path, std::uint8_t version, std::int32_t appId,
             const TDbBuild& build, std::string* error) {
    if (version > 3) {
        setError(error, "unknown file format version " + std::to_string(version));
        return 0;
    }
    const TDbBuild noTables = [](sqlite::Database&) { return true; };
    return sqlite::createDatabaseAtomically(path, appId, build ? build : noTables, error) ? 1 : 0;
}

int RepairDb(const std::string& path, std::string* error) {
    sqlite::Database db;
    if (!db.openExisting(path, false)) {
        setError(error, db.error());
        return 0;
    }
    // A sound file answers with the single row "ok"; a damaged one lists its problems, of which
    // the first goes into the error text.
    sqlite::Statement st = db.prepare("PRAGMA integrity_check");
    if (!st.valid() || st.step() != sqlite::Statement::Step::Row) {
        setError(error, db.error());
        return 0;
    }
    const std::string verdict = st.text(0);
    if (verdict != "ok") {
        setError(error, "damaged database " + path + ": " + verdict);
        return 0;
    }
    return 1;
}

int CompactDb(const std::string& path, const std::string* target, std::string* error) {
    // The paths are compared as text, so the same file spelled differently goes on to the check
    // below and is refused as existing.
    if (!target || *target == path)
        return sqlite::compactDatabase(path, error) ? 1 : 0;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the target also counts as
    // existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(*target, ec))) {
        setError(error, "file already exists: " + *target);
        return 0;
    }
    sqlite::Database db;
    if (!db.openExisting(path, true)) {
        setError(error, db.error());
        return 0;
    }
    // The target is a bound value, never part of the SQL text.
    sqlite::Statement st = db.prepare("VACUUM INTO ?");
    if (!st.valid() || !st.bind(1, *target).run()) {
        setError(error, db.error());
        return 0;
    }
    return 1;
}

int DbMaintenance(std::uint8_t operation, std::uint8_t version, const std::string& path,
                  const std::string* target, std::string* error, std::int32_t appId) {
    switch (operation) {
    case kCreate:
        return CreateDb(path, version, appId, {}, error);
    case kRepair:
        return RepairDb(path, error);
    case kCompact:
        return CompactDb(path, target, error);
    default:
        return -1;
    }
}

} // namespace dbmaint
