// central-bench --query: the one-line, one-day query of docs/central.md
// through vintra.reading by installation name, on a synthetic plant archive
// made directly on the server, against the bare index scan of the same rows.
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

// Takes its argument by value, so sorting leaves the caller's run order alone. For an even count
// it picks the upper of the two middle values: {1, 2, 3, 4} gives index 2, so 3. The vector must
// hold at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool run(pg::Connection& db, const std::string& sql) {
    if (db.exec(sql).ok())
        return true;
    std::fprintf(stderr, "%s\n%s\n", sql.c_str(), db.error().c_str());
    return false;
}

// The plan's "Execution Time: N ms" and its text.
double executionMs(pg::Connection& db, const std::string& query, std::string* plan) {
    // ANALYZE really runs the query, but its rows are not sent to the client, so the figure is the
    // server's own time without transfer or client work.
    const pg::Result r = db.exec("EXPLAIN (ANALYZE, BUFFERS) " + query);
    if (!r.ok()) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return -1;
    }
    // Stays at -1 if no line carries the time, so callers treat any negative result as a failure.
    double ms = -1;
    if (plan)
        plan->clear();
    for (int i = 0; i < r.rows(); ++i) {
        const std::string line = r.text(i, 0);
        if (plan)
            *plan += line + "\n";
        // The prefix is 15 characters long; stod skips the blank after it and stops at the unit,
        // so "Execution Time: 12.345 ms" gives 12.345.
        if (line.rfind("Execution Time:", 0) == 0)
            ms = std::stod(line.substr(15));
    }
    return ms;
}

// Lines × 10 recorders × one 8-channel record a minute over `days` days from
// 2024-01-01, inserted day by day and line by line, as lines send daily.
bool fill(pg::Connection& db, int lines, int days) {
    std::string error;
    bool newer = false;
    if (!central::EnsureSchema(db, error, newer)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // The order matters: devices and channels are selected from the installation rows, so those
    // must exist first, and the months are prepared before any record goes in. Each line gets 10
    // devices with 8 channels each, whose bits 1 << k run from 1 to 128. The month series includes
    // its end date, so 31 days also prepares February, while 30 days stops at January.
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
    for (int day = 0; day < days; ++day) {
        const std::string from =
            "'2024-01-01'::timestamp + interval '" + std::to_string(day) + " days'";
        // One statement adds 1440 minutes x 10 recorders, 14400 rows for each line. The first
        // value varies with minute, recorder and line: m = 10, d = 1, id = 1 gives 72, written as
        // '0048'. The mask keeps it to four hex digits, since lpad would cut a longer string. The
        // sort inserts a line's day as one run of rows, which affects how many pages an index scan
        // of that day touches.
        if (!run(db, "INSERT INTO vintra.measure SELECT i.id, d::smallint, 511::smallint, " + from +
                         " + m * interval '1 minute', decode(lpad(to_hex((m * 7 + d + i.id) "
                         "& 65535), 4, '0') || '0a000b000c000d000e000f0010001100005555', 'hex') "
                         "FROM vintra.installation i, generate_series(0, 1439) m, "
                         "generate_series(1, 10) d ORDER BY i.id, m, d"))
            return false;
        // The carriage return rewrites the same console line; without a newline the text could
        // stay in the buffer, hence the flush.
        std::printf("\rday %d of %d (%.0f s)", day + 1, days, SecondsSince(start));
        std::fflush(stdout);
    }
    std::printf("\n");
    // As autovacuum would have it by the time anyone queries.
    return run(db, "VACUUM ANALYZE");
}

} // namespace

int RunQueryBench(int lines, int days, int runs) {
    PgServer server;
    if (!server.Create()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    // Declared after the server, so it is destroyed before it on every return path.
    pg::Connection db;
    if (!db.open(server.ConnInfo(), std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s\n", db.error().c_str());
        return 1;
    }
    std::printf("synthetic archive: %d lines x 10 recorders x 1440 records a day x %d days\n",
                lines, days);
    if (!fill(db, lines, days))
        return 1;
    // Sums over the direct children of vintra.measure, since the rows are stored in its
    // partitions. Column 1 is the table bytes, column 2 the unique indexes and column 3 the
    // others.
    const pg::Result size =
        db.exec("SELECT count(*), sum(pg_relation_size(c.oid)), "
                "(SELECT sum(pg_relation_size(i.indexrelid)) FROM pg_index i JOIN pg_inherits h "
                " ON h.inhrelid = i.indrelid WHERE h.inhparent = 'vintra.measure'::regclass "
                " AND i.indisunique), "
                "(SELECT sum(pg_relation_size(i.indexrelid)) FROM pg_index i JOIN pg_inherits h "
                " ON h.inhrelid = i.indrelid WHERE h.inhparent = 'vintra.measure'::regclass "
                " AND NOT i.indisunique) "
                "FROM pg_inherits h JOIN pg_class c ON c.oid = h.inhrelid "
                "WHERE h.inhparent = 'vintra.measure'::regclass");
    const pg::Result rows = db.exec("SELECT count(*) FROM vintra.measure");
    if (!size.ok() || !rows.ok())
        return 1;
    const double table = static_cast<double>(size.int64(0, 1));
    std::printf(
        "rows %lld, table %.0f MB, unique index %.0f MB (%.2f of the table), "
        "line/time index %.0f MB (%.2f)\n",
        static_cast<long long>(rows.int64(0, 0)), table / 1e6,
        static_cast<double>(size.int64(0, 2)) / 1e6, static_cast<double>(size.int64(0, 2)) / table,
        static_cast<double>(size.int64(0, 3)) / 1e6, static_cast<double>(size.int64(0, 3)) / table);
    // Takes a line from the middle of the range: 5 lines give 3, 4 give 2, 1 gives 1.
    const int line = (lines + 1) / 2;
    // A day near the middle of the filled span, capped so that it stays in January: 10 days give
    // 10 / 2 + 1 = 6, so '2024-01-06', and 28 or more give the 15th. The zero is added only below
    // 10.
    const std::string dayStart = "'2024-01-" +
                                 std::string(std::min(days, 28) / 2 + 1 < 10 ? "0" : "") +
                                 std::to_string(std::min(days, 28) / 2 + 1) + "'::timestamp";
    const std::string view =
        "SELECT time, device_address, channel, value, unit, status_text FROM vintra.reading "
        "WHERE installation = 'Linia " +
        std::to_string(line) + "' AND time >= " + dayStart + " AND time < " + dayStart +
        " + interval '1 day' ORDER BY time, device_address, channel_bit";
    // Covers the same half-open day as the view query, but puts the line number in as the
    // installation id. The two match only while "Linia N" has id N.
    const std::string bare =
        "SELECT count(*) FROM vintra.measure WHERE installation_id = " + std::to_string(line) +
        " AND meas_time >= " + dayStart + " AND meas_time < " + dayStart + " + interval '1 day'";
    std::vector<double> viewMs, bareMs, bigSortMs;
    std::string plan;
    std::string bigSortPlan;
    std::printf("| run | index scan of the rows, ms | view by name, ms | the same with work_mem "
                "32 MB, ms |\n|---|---|---|---|\n");
    // The bare scan goes first in each round, so the pages it reads are probably cached when the
    // view query follows.
    for (int r = 1; r <= runs; ++r) {
        const double b = executionMs(db, bare, nullptr);
        const double v = executionMs(db, view, &plan);
        // The setting lasts for the session, so it is made only after the default measurement.
        if (b < 0 || v < 0 || !run(db, "SET work_mem = '32MB'"))
            return 1;
        const double w = executionMs(db, view, &bigSortPlan);
        // Without the reset, the next round's default figure would also be taken with 32 MB.
        if (w < 0 || !run(db, "RESET work_mem"))
            return 1;
        bareMs.push_back(b);
        viewMs.push_back(v);
        bigSortMs.push_back(w);
        std::printf("| %d | %.1f | %.1f | %.1f |\n", r, b, v, w);
    }
    // Both plan strings are overwritten in every round, so only the last round's text is left to
    // print.
    std::printf("| median | %.1f | %.1f | %.1f |\n\nplan of the last run:\n%s\nwith work_mem 32 "
                "MB:\n%s",
                median(bareMs), median(viewMs), median(bigSortMs), plan.c_str(),
                bigSortPlan.c_str());
    return 0;
}
