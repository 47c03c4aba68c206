// central-bench --query: the dashboard queries of docs/central.md on a
// synthetic plant archive made directly on the server, each through the
// aggregates kept at copy time and the same answer through vintra.reading.
#include "CentralQueryBench.h"

#include "PgServer.h"
#include "central/CentralSchema.h"
#include "central/Pg.h"

#include "BenchRecords.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::SecondsSince;

// Takes a copy, so the caller's order survives the sort. An even count gives the upper of the two
// middle values: for 1, 2, 3, 4 the index is 2 and the result 3. The vector must not be empty,
// which holds here because main() accepts no fewer than one run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Prints the failing statement along with the server's message, since fill() builds its SQL from
// pieces; the bool lets statements be chained with || so that the first failure stops the rest.
bool run(pg::Connection& db, const std::string& sql) {
    if (db.exec(sql).ok())
        return true;
    std::fprintf(stderr, "%s\n%s\n", sql.c_str(), db.error().c_str());
    return false;
}

// The plan's "Execution Time: N ms" and its text.
double executionMs(pg::Connection& db, const std::string& query, std::string* plan) {
    // ANALYZE really executes the query but discards its rows, so the time is the server's own,
    // without sending the result to the client. Planning time is reported on a separate line of
    // the plan and is not counted.
    const pg::Result r = db.exec("EXPLAIN (ANALYZE, BUFFERS) " + query);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return -1;
    }
    // Stays -1 if the plan has no such line, which RunQueryBench() treats like a failed query.
    double ms = -1;
    if (plan)
        plan->clear();
    // EXPLAIN returns its text as one row per line, in a single column.
    for (int i = 0; i < r.rows(); ++i) {
        const std::string line = r.text(i, 0);
        if (plan)
            *plan += line + "\n";
        // The prefix is 15 characters long, so "Execution Time: 12.345 ms" leaves " 12.345 ms";
        // stod skips the blank and stops before the unit.
        if (line.rfind("Execution Time:", 0) == 0)
            ms = std::stod(line.substr(15));
    }
    return ms;
}

// Lines × 10 recorders × one 8-channel record every `interval` minutes over
// `days` days from 2024-01-01, inserted day by day, as lines send daily; the
// aggregates follow each statement.
bool fill(pg::Connection& db, int lines, int days, int interval) {
    std::string error;
    bool newer = false;
    if (!central::EnsureSchema(db, error, newer)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // The order matters: devices and channels are selected from the installation rows, and a month
    // must exist before its records are inserted. With 50 lines this makes 500 devices and 4000
    // channels, whose bits run from 1 to 128. The months step from January 1st up to the start
    // plus `days`: 70 days end at 2024-03-11, giving January, February and March.
    if (!run(db, "INSERT INTO vintra.installation (uid, name, host) SELECT gen_random_uuid(), "
                 "'Linia ' || l, 'bench' FROM generate_series(1, " +
                     std::to_string(lines) + ") l") ||
        !run(db, "INSERT INTO vintra.device SELECT i.id, d, d, 2170, 'KLT47', false, NULL, NULL "
                 "FROM vintra.installation i, generate_series(1, 10) d") ||
        !run(db, "INSERT INTO vintra.channel SELECT i.id, d, 1 << k, 'Kanał ' || (k + 1), 'mA', "
                 "4, 20, 1, false FROM vintra.installation i, generate_series(1, 10) d, "
                 "generate_series(0, 7) k") ||
        !run(db, "SELECT vintra.ensure_month(m::date) FROM generate_series('2024-01-01'::date, "
                 "'2024-01-01'::date + " +
                     std::to_string(days) + ", interval '1 month') m"))
        return false;
    const auto start = Clock::now();
    // The last record's number in a day, as generate_series includes both ends: 1439 for 1440
    // records a minute apart. The division rounds down, so an interval of 7 gives 205 records, the
    // last at 23:48, and the next day starts at midnight again.
    const std::string perDay = std::to_string(24 * 60 / interval - 1);
    const std::string step = "interval '" + std::to_string(interval) + " minutes'";
    for (int day = 0; day < days; ++day) {
        const std::string from =
            "'2024-01-01'::timestamp + interval '" + std::to_string(day) + " days'";
        // One statement per day: 50 lines at one minute make 720 000 rows. The mask 511 has nine
        // bits set, the same as the 0x01FF of RecorderRecord(). The varying value is cut to 16
        // bits and padded to four hex digits, because decode() needs an even number of them: 2
        // becomes 0002.
        if (!run(db, "INSERT INTO vintra.measure SELECT i.id, d::smallint, 511::smallint, " + from +
                         " + m * " + step +
                         ", decode(lpad(to_hex((m * 7 + d + i.id) "
                         "& 65535), 4, '0') || '0a000b000c000d000e000f0010001100005555', 'hex') "
                         "FROM vintra.installation i, generate_series(0, " +
                         perDay + ") m, generate_series(1, 10) d ORDER BY i.id, m, d"))
            return false;
        // The carriage return rewrites the same line, and without a newline the text needs the
        // flush to show at once.
        std::printf("\rday %d of %d (%.0f s)", day + 1, days, SecondsSince(start));
        std::fflush(stdout);
    }
    std::printf("\n");
    // As autovacuum would have it by the time anyone queries.
    return run(db, "VACUUM ANALYZE");
}

bool printSizes(pg::Connection& db) {
    // The rows live in the partitions, so sizes are summed over the children of vintra.measure.
    // pg_relation_size leaves out indexes, which lets the unique key be set against the bare
    // table; the aggregates' pg_total_relation_size includes their indexes.
    const pg::Result size =
        db.exec("SELECT count(*), sum(pg_relation_size(c.oid)), "
                "(SELECT sum(pg_relation_size(i.indexrelid)) FROM pg_index i JOIN pg_inherits h "
                " ON h.inhrelid = i.indrelid WHERE h.inhparent = 'vintra.measure'::regclass "
                " AND i.indisunique), "
                "pg_total_relation_size('vintra.device_hour'), "
                "pg_total_relation_size('vintra.channel_latest') "
                "FROM pg_inherits h JOIN pg_class c ON c.oid = h.inhrelid "
                "WHERE h.inhparent = 'vintra.measure'::regclass");
    const pg::Result rows = db.exec("SELECT count(*), (SELECT count(*) FROM vintra.device_hour), "
                                    "(SELECT count(*) FROM vintra.channel_hour) "
                                    "FROM vintra.measure");
    if (!size.ok() || !rows.ok())
        return false;
    const double table = static_cast<double>(size.int64(0, 1));
    std::printf(
        "rows %lld, table %.0f MB, unique row key %.0f MB (%.2f of the table), "
        "hourly aggregates %lld rows (%lld channel hours) %.0f MB, newest values %.1f MB\n",
        static_cast<long long>(rows.int64(0, 0)), table / 1e6,
        static_cast<double>(size.int64(0, 2)) / 1e6, static_cast<double>(size.int64(0, 2)) / table,
        static_cast<long long>(rows.int64(0, 1)), static_cast<long long>(rows.int64(0, 2)),
        static_cast<double>(size.int64(0, 3)) / 1e6,
        static_cast<double>(size.int64(0, 4)) / 1e6);
    return true;
}

// One query of the report. An empty `today` means there is no second form to compare with: it is
// not run, and its column shows a dash.
struct Query {
    const char* name;
    std::string kept;  // through the aggregates (or the row key)
    std::string today; // the same answer through vintra.reading / vintra.measure
};

std::vector<Query> queries(int lines, int days) {
    // The middle line, which exists for any count from 1: 50 lines give 25, one line gives 1.
    const std::string line = "'Linia " + std::to_string((lines + 1) / 2) + "'";
    // A day in the middle of the filled part of January: 70 days are capped to 28 and give the
    // 15th, a single day gives the 1st. The zero keeps the date at two digits.
    const std::string day = "'2024-01-" + std::string(std::min(days, 28) / 2 + 1 < 10 ? "0" : "") +
                            std::to_string(std::min(days, 28) / 2 + 1) + "'::timestamp";
    // Address 5 is among the ten that fill() makes, and bit 4 is its 1 << k for k = 2.
    const std::string channel = "installation = " + line +
                                " AND device_address = 5 AND "
                                "channel_bit = 4";
    return {
        {"one channel, a day",
         "SELECT time, value, status_text FROM vintra.reading WHERE " + channel +
             " AND time >= " + day + " AND time < " + day + " + interval '1 day' ORDER BY time",
         {}},
        {"a year of hourly averages, one channel",
         "SELECT hour, mean_value, min_value, max_value FROM vintra.reading_hourly WHERE " +
             channel + " AND hour >= '2024-01-01' AND hour < '2025-01-01' ORDER BY hour",
         "SELECT date_trunc('hour', time) AS hour, avg(value), min(value), max(value) FROM "
         "vintra.reading WHERE " +
             channel + " AND time >= '2024-01-01' AND time < '2025-01-01' GROUP BY 1 ORDER BY 1"},
        {"newest value of every channel",
         "SELECT installation, installation_uid, device_address, channel, time, value, unit "
         "FROM vintra.latest ORDER BY installation, device_address, channel_bit",
         "SELECT DISTINCT ON (installation_id, device_id, channel_bit) installation, "
         "device_address, channel, time, value, unit FROM vintra.reading "
         "ORDER BY installation_id, device_id, channel_bit, time DESC"},
        {"newest value of every channel, LATERAL over the rows",
         "SELECT i.name, d.address, c.name AS channel, r.time, r.value FROM vintra.installation i "
         "JOIN vintra.device d ON d.installation_id = i.id JOIN vintra.channel c ON "
         "c.installation_id = i.id AND c.device_id = d.device_id CROSS JOIN LATERAL (SELECT time, "
         "value FROM vintra.reading r WHERE r.installation_id = i.id AND r.device_id = "
         "d.device_id AND r.channel_bit = c.channel_bit ORDER BY r.time DESC LIMIT 1) r "
         "ORDER BY 1, 2, 3",
         {}},
        {"how current is each line",
         "SELECT i.name, i.uid, i.last_seen, (SELECT max(l.meas_time) FROM vintra.channel_latest l "
         "WHERE l.installation_id = i.id) AS newest_reading FROM vintra.installation i "
         "ORDER BY i.name",
         "SELECT i.name, i.host, i.last_seen, max(m.meas_time) AS newest_reading FROM "
         "vintra.installation i LEFT JOIN vintra.measure m ON m.installation_id = i.id "
         "GROUP BY i.id ORDER BY i.name"},
        {"one line's day (the guide's first query)",
         "SELECT time, device_address, channel, value, unit, status_text FROM vintra.reading "
         "WHERE installation = " +
             line + " AND time >= " + day + " AND time < " + day +
             " + interval '1 day' ORDER BY time, device_address, channel_bit",
         {}},
    };
}

// Here `ms` is ignored when the query has no second form, so the caller's placeholder 0 never
// appears as a measured time.
std::string milliseconds(const Query& q, double ms) {
    if (q.today.empty())
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

} // namespace

int RunQueryBench(int lines, int days, int interval, int runs) {
    PgServer server;
    if (!server.Create()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    pg::Connection db;
    if (!db.open(server.ConnInfo(), std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
    }
    std::printf("synthetic archive: %d lines x 10 recorders x a record every %d min x %d days\n",
                lines, interval, days);
    // Covers the schema, the inserts and the final VACUUM ANALYZE, unlike the progress line's
    // clock, which starts at the first day.
    const auto filling = Clock::now();
    if (!fill(db, lines, days, interval))
        return 1;
    std::printf("filled in %.0f s\n", SecondsSince(filling));
    if (!printSizes(db))
        return 1;
    std::printf("| query | run | kept, ms | through vintra.reading, ms |\n|---|---|---|---|\n");
    std::string plans;
    for (const Query& q : queries(lines, days)) {
        std::vector<double> kept, today;
        // Both forms run in turn on the same connection, so later runs may find their pages
        // already cached; the BUFFERS figures in the plan show this.
        for (int r = 1; r <= runs; ++r) {
            std::string plan;
            const double k = executionMs(db, q.kept, &plan);
            // Zero rather than -1 marks a form that is not run, as a negative time ends the bench.
            const double t = q.today.empty() ? 0 : executionMs(db, q.today, nullptr);
            if (k < 0 || t < 0)
                return 1;
            kept.push_back(k);
            today.push_back(t);
            // Only the last run's plan of the `kept` form is collected, and it is printed after
            // the loop so that it does not break up the table.
            if (r == runs)
                plans += std::string("-- ") + q.name + "\n" + plan + "\n";
            std::printf("| %s | %d | %.2f | %s |\n", q.name, r, k, milliseconds(q, t).c_str());
            std::fflush(stdout);
        }
        std::printf("| %s | median | **%.2f** | %s |\n", q.name, median(kept),
                    milliseconds(q, median(today)).c_str());
    }
    std::printf("\nplans of the last run:\n%s", plans.c_str());
    return 0;
}
