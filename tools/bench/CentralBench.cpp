// Sending the archive to the central PostgreSQL server, set against psql's
// \copy of the same rows into the same table, side by side in one run.
//
//   central-bench [WORK_DIR] [RUNS]
//
// A year (2023) of 1-minute records of ten 8-channel recorders with the alarm
// word (5 256 000 rows in 12 month files) is written once into WORK_DIR
// (default /tmp/central-bench; kept for later runs). A throw-away PostgreSQL
// 15 server is started in a temporary directory. Each run, in a fresh
// database each time:
//   baseline: the schema is made by the program, then psql \copy loads a
//             text file of the same rows (made beforehand, not timed) into
//             vintra.measure;
//   program:  one TCentralSync pass from the month files (schema, devices,
//             partitions, reading the files, COPY, commits), timed whole.
// Prints both times and their ratio per run, and the medians.
#include "PgServer.h"
#include "app/MainDBParams.h"
#include "central/CentralSchema.h"
#include "central/CentralSync.h"
#include "central/Pg.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/ArchiveAppender.h"
#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include "BenchRecords.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::SecondsSince;

constexpr int kRecorders = 10;

bool makeInstallation(const std::string& workDir) {
    const std::string bases = workDir + "/bases/";
    if (fs::exists(bases + "2023-12.mdb"))
        return true;
    fs::remove_all(workDir);
    fs::create_directories(bases);
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = bases;
    if (config.DB->Create(config.MainDbPath()) != 0)
        return false;
    for (int d = 1; d <= kRecorders; ++d)
        config.Units->AddUnit(types.FindByCode(8 * 256 + 122), static_cast<std::uint8_t>(d), d);
    config.Units->SaveAll();
    std::printf("writing a year of records of %d recorders...\n", kRecorders);
    std::fflush(stdout);
    ArchiveAppender appender(bases, nullptr);
    TDateTime t = EncodeDateTime({2023, 1, 1, 0, 0, 0});
    const TDateTime end = EncodeDateTime({2024, 1, 1, 0, 0, 0});
    for (int m = 0; t < end; ++m, t = SecondsToDateTime(DateTimeToSeconds(t) + 60)) {
        for (int d = 1; d <= kRecorders; ++d) {
            const TDBMeasRec rec = bench::RecorderRecord(static_cast<std::int16_t>(d), t, m, 17);
            if (!appender.IsOpenMonth(rec.Time))
                appender.Commit();
            if (appender.Append(rec) != ArchiveAppender::Result::Appended)
                return false;
        }
        if (m % 20000 == 19999)
            appender.Commit();
    }
    return appender.Commit();
}

// The rows as psql's \copy reads them: text format, bytea in hex.
bool writeCopyFile(const std::string& bases, const std::string& path, std::int64_t& rows) {
    std::ofstream out(path);
    rows = 0;
    static const char* hex = "0123456789abcdef";
    for (int month = 1; month <= 12; ++month) {
        char name[32];
        std::snprintf(name, sizeof name, "2023-%02d.mdb", month);
        sqlite::Database db;
        if (!db.openExisting(bases + name, true))
            return false;
        sqlite::Statement st =
            db.prepare("SELECT IDDev, IDCh, MeasDate, BinData FROM Measure ORDER BY rowid");
        std::string line;
        while (st.step() == sqlite::Statement::Step::Row) {
            line = "1\t" + std::to_string(st.int64(0)) + "\t" + std::to_string(st.int64(1)) + "\t" +
                   st.text(2) + "\t\\\\x";
            for (std::uint8_t b : st.blob(3)) {
                line += hex[b >> 4];
                line += hex[b & 15];
            }
            line += '\n';
            out << line;
            ++rows;
        }
    }
    return static_cast<bool>(out);
}

bool freshDatabase(pg::Connection& admin, const std::string& name) {
    return admin.exec("DROP DATABASE IF EXISTS " + name).ok() &&
           admin.exec("CREATE DATABASE " + name).ok();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const std::string workDir = argc > 1 ? argv[1] : "/tmp/central-bench";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!PgServer::Available()) {
        std::fprintf(stderr, "PostgreSQL 15 is not installed\n");
        return 1;
    }
    if (!makeInstallation(workDir)) {
        std::fprintf(stderr, "cannot write the archive in %s\n", workDir.c_str());
        return 1;
    }
    const std::string bases = workDir + "/bases/";
    const std::string copyFile = workDir + "/rows.txt";
    std::int64_t rows = 0;
    if (!writeCopyFile(bases, copyFile, rows)) {
        std::fprintf(stderr, "cannot write %s\n", copyFile.c_str());
        return 1;
    }
    PgServer server;
    if (!server.Create()) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    pg::Connection admin;
    if (!admin.open(server.ConnInfo(), std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s\n", admin.error().c_str());
        return 1;
    }
    std::printf("rows: %lld\n", static_cast<long long>(rows));
    std::printf("| run | psql \\copy, s | program, s | program / psql |\n|---|---|---|---|\n");
    std::vector<double> baseTimes, ownTimes, ratios;
    for (int run = 1; run <= runs; ++run) {
        const std::string base = "base" + std::to_string(run);
        const std::string own = "own" + std::to_string(run);
        // Baseline: the table as the program makes it, then psql loads the rows.
        auto baseline = [&]() -> double {
            if (!freshDatabase(admin, base))
                return -1;
            const std::string baseInfo = "host=" + server.Dir() +
                                         " port=" + std::to_string(server.Port()) +
                                         " user=postgres dbname=" + base;
            {
                pg::Connection db;
                std::string error;
                bool newer = false;
                if (!db.open(baseInfo, std::chrono::seconds(30)) ||
                    !central::EnsureSchema(db, error, newer) ||
                    !db.exec("INSERT INTO vintra.installation (uid, name, host) VALUES "
                             "(gen_random_uuid(), 'bench', 'bench')")
                         .ok())
                    return -1;
                for (int month = 1; month <= 12; ++month) {
                    char m[16];
                    std::snprintf(m, sizeof m, "2023-%02d", month);
                    if (!central::EnsureMonthPartition(db, m))
                        return -1;
                }
            }
            const std::string command = "psql -q -v ON_ERROR_STOP=1 \"" + baseInfo +
                                        "\" -c \"\\copy vintra.measure (installation_id, "
                                        "device_id, channel_bits, meas_time, bin_data) from '" +
                                        copyFile + "'\"";
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0)
                return -1;
            return SecondsSince(start);
        };
        // The program: one pass from the month files into an empty database.
        auto program = [&]() -> double {
            if (!freshDatabase(admin, own))
                return -1;
            fs::remove(bases + "central.db");
            TCentralSync sync({"host=" + server.Dir() + " port=" + std::to_string(server.Port()) +
                                   " user=postgres dbname=" + own,
                               "bench"},
                              bases);
            const auto start = Clock::now();
            const TSyncOutcome outcome = sync.Run();
            const double seconds = SecondsSince(start);
            if (outcome.Result != TSyncOutcome::Kind::Done || outcome.RowsSent != rows) {
                std::fprintf(stderr, "pass failed: %s %s (%lld rows)\n", outcome.Reason.c_str(),
                             outcome.Detail.c_str(), static_cast<long long>(outcome.RowsSent));
                return -1;
            }
            return seconds;
        };
        // Alternating which goes first, so that a change of the machine's load
        // during a run does not always favour the same side.
        double baseTime = 0;
        double ownTime = 0;
        if (run % 2 == 1) {
            baseTime = baseline();
            ownTime = program();
        } else {
            ownTime = program();
            baseTime = baseline();
        }
        if (baseTime < 0 || ownTime < 0)
            return 1;
        baseTimes.push_back(baseTime);
        ownTimes.push_back(ownTime);
        ratios.push_back(ownTime / baseTime);
        std::printf("| %d | %.1f | %.1f | %.2f |\n", run, baseTime, ownTime, ownTime / baseTime);
        std::fflush(stdout);
        admin.exec("DROP DATABASE " + base);
        admin.exec("DROP DATABASE " + own);
    }
    std::printf("| median | %.1f | %.1f | %.2f |\n", median(baseTimes), median(ownTimes),
                median(ratios));
    return 0;
}
