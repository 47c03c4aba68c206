#include "central/CentralSchema.h"

#include "central/CentralSchemaSql.h"
#include "central/Pg.h"
#include "platform/Log.h"

#include <array>
#include <cstdio>
#include <string>

namespace central {

namespace {

// A number of our own for pg_advisory_xact_lock: serializes schema upgrades
// and partition creation between installations.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(5653434501)";

// Version 2:
// - the content of the last row sent of each month file beside its mark: a
//   file put back from an older copy and grown again is told by it;
// - the role that registered each installation: with the setup script, a
//   line's role reaches only its own installations' rows;
// - month partitions made through a function that runs as the schema's owner,
//   so that a line's role needs no right to create tables;
// - a row is kept once by a unique index of each partition over a 64-bit hash
//   of the whole row instead of a key over all its columns (which grew larger
//   than the table); the program compares the full rows whenever the hash
//   refuses one. Queries of one line over a time span use the small index on
//   (installation_id, meas_time);
// - the view decodes without a function call per row and reads with the
//   rights of whoever queries it.
// Version 3:
// - an installation is known by its role and uid together, so that a line's
//   role meets only its own installations (no other role's uid can be taken
//   over or even found out); names are unique across the plant, and the
//   views carry the uid beside the name;
// - the unique key of a row is the row itself, with an MD5 digest of its
//   bytes: two different rows never meet in it;
// - month partitions are made apart and attached, with no lock that stops
//   readers or other lines, and only for months from 2000 to a year ahead;
// - per channel and hour aggregates and the newest reading of each channel,
//   kept from the rows each statement adds, for dashboards.
// Version 4:
// - the channel groups of each installation and their members in order, so
//   that the office reads a line's group reports as the line shows them.
// Version 5:
// - the program sends the aggregates of the rows it adds beside them, and a
//   line may add to its own installations' aggregates; the server counts
//   only the rows that come without them.
// The statements of every version are those of the setup script for a
// database administrator (packaging/central-setup.sql), which adds the rights
// of the roles on top; the build takes them from there.
constexpr std::array<std::string_view, kSchemaVersion> kUpgrades = {
    sql::kVersion1, sql::kVersion2, sql::kVersion3, sql::kVersion4, sql::kVersion5};

bool isMonth(std::string_view month) {
    if (month.size() != 7 || month[4] != '-')
        return false;
    for (std::size_t i = 0; i < month.size(); ++i)
        if (i != 4 && (month[i] < '0' || month[i] > '9'))
            return false;
    return month.substr(5) >= "01" && month.substr(5) <= "12";
}

// The months from this one to a year ahead, so that a line seldom has to
// make one while others send. Another session making one at the same moment
// may make this fail; the months are made when rows need them then.
void makeMonthsAhead(pg::Connection& db) {
    if (!db.exec("SELECT vintra.ensure_month((date_trunc('month', now()) + n * interval '1 month')"
                 "::date) FROM generate_series(0, 12) n")
             .ok())
        vlog::Warning(vlog::TCategory::Central)
            << "the months ahead were not made on the central server: " << db.error();
}

} // namespace

bool EnsureSchema(pg::Connection& db, std::string& error, bool& newer) {
    newer = false;
    // A schema of this version, made by the program or by the setup script,
    // is only checked: a line's role may have no right to create anything.
    const pg::Result exists = db.exec("SELECT to_regclass('vintra.schema_version') IS NOT NULL");
    if (!exists.ok()) {
        error = db.error();
        return false;
    }
    if (exists.text(0, 0) == "t") {
        const pg::Result made =
            db.exec("SELECT coalesce(max(version), 0) FROM vintra.schema_version");
        if (!made.ok()) {
            error = db.error();
            return false;
        }
        if (made.int64(0, 0) == kSchemaVersion) {
            makeMonthsAhead(db);
            return true;
        }
        if (made.int64(0, 0) > kSchemaVersion) {
            newer = true;
            error = "schema version " + made.text(0, 0) + " is newer than " +
                    std::to_string(kSchemaVersion);
            return false;
        }
    }
    pg::Transaction tx(db);
    if (!tx.active() || !db.exec(kSchemaLock).ok() ||
        !db.exec("CREATE SCHEMA IF NOT EXISTS vintra;"
                 "CREATE TABLE IF NOT EXISTS vintra.schema_version (version int NOT NULL);")
             .ok()) {
        error = db.error();
        return false;
    }
    const pg::Result current =
        db.exec("SELECT coalesce(max(version), 0) FROM vintra.schema_version");
    if (!current.ok()) {
        error = db.error();
        return false;
    }
    const auto version = current.int64(0, 0);
    if (version > kSchemaVersion) {
        newer = true;
        error = "schema version " + std::to_string(version) + " is newer than " +
                std::to_string(kSchemaVersion);
        return false;
    }
    for (auto v = version; v < kSchemaVersion; ++v)
        if (!db.exec(kUpgrades[static_cast<std::size_t>(v)]).ok()) {
            error = db.error();
            return false;
        }
    if (version < kSchemaVersion && !db.exec("DELETE FROM vintra.schema_version;"
                                             "INSERT INTO vintra.schema_version VALUES (" +
                                             std::to_string(kSchemaVersion) + ")")
                                         .ok()) {
        error = db.error();
        return false;
    }
    if (!tx.commit()) {
        error = db.error();
        return false;
    }
    makeMonthsAhead(db);
    return true;
}

bool EnsureMonthPartition(pg::Connection& db, std::string_view month) {
    if (!isMonth(month))
        return false;
    const std::string name =
        "vintra.measure_" + std::string(month.substr(0, 4)) + "_" + std::string(month.substr(5, 2));
    const pg::Result exists = db.exec("SELECT to_regclass($1) IS NOT NULL", {name});
    if (exists.ok() && exists.text(0, 0) == "t")
        return true;
    // Made as the schema's owner: a line's role may not create tables.
    return db.exec("SELECT vintra.ensure_month($1::date)", {std::string(month) + "-01"}).ok();
}

} // namespace central
