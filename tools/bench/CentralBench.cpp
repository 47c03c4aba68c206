// Sending the archive to the central PostgreSQL server, set against psql's
// \copy of the same rows into the same table, side by side in one run.
//
//   central-bench [--dir PARENT] [--runs N] [--months N] [--recorders N]
//                 [--keep | --reuse DIR] [--help]
//
// 1-minute records of RECORDERS 8-channel recorders with the alarm word over
// MONTHS months of 2023 (default ten recorders and a year: 5 256 000 rows in
// 12 month files) are written into a directory the bench makes in PARENT
// (default: the system's temporary directory) and removes at the end; --keep
// leaves it for a later --reuse. A throw-away PostgreSQL 15 server is started
// in a temporary directory. Each run, in a fresh database each time:
//   psql text:   the schema made by the program, then psql \copy loads a
//                text file of the same rows (made beforehand, not timed);
//   psql binary: the same from a file in PostgreSQL's binary COPY format,
//                the format the program sends;
//   former:      the same into the former schema (version 2: a 64-bit hash
//                of the row as its key, no aggregates), made by its setup
//                script;
//   SHA-256:     psql binary with a SHA-256 digest of the bytes in the
//                row's key instead of MD5;
//   program:     one TCentralSync pass from the month files (schema, devices,
//                partitions, reading the files, COPY, commits), timed whole;
//                it sends the aggregates of its rows beside them, where psql's
//                rows are counted by the server;
//   former line: as a line's role (row-level security: no COPY into the
//                table) into the former schema set up by its script, the way
//                the program sent then: psql loads the binary file into a
//                staging table and moves it with INSERT ... ON CONFLICT DO
//                NOTHING, one transaction;
//   program line: the program's pass as a line's role, into the schema set
//                up by today's script.
// Prints the times and per run: psql binary's over the former schema's, the
// program's over the former schema's psql binary (the former program sent at
// psql's speed), and the program's line pass over the former line's; then the
// medians.
#include "PgServer.h"
#include "central/CentralSchema.h"
#include "central/CentralSync.h"
#include "central/CopyFormat.h"
#include "central/Pg.h"
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/ArchiveAppender.h"
#include "storage/ArchiveFile.h"
#include "storage/Sqlite.h"

#include "BenchDirs.h"
#include "BenchRecords.h"
#include "CentralQueryBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::SecondsSince;

struct Options {
    std::string Parent;
    std::string Reuse;
    bool Keep = false;
    bool Query = false;
    int Lines = 50;
    int Days = 70;
    int Interval = 1;
    int Runs = 3;
    int Months = 12;
    int Recorders = 10;
};

// Marks a directory as a complete archive of this bench, with its size.
constexpr const char* kStamp = "central-bench.stamp";

std::string stampText(const Options& o) {
    return std::to_string(o.Months) + " months, " + std::to_string(o.Recorders) + " recorders\n";
}

bool makeInstallation(const std::string& workDir, const Options& o) {
    const std::string bases = workDir + "/bases/";
    fs::create_directories(bases);
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = bases;
    if (config.DB->Create(config.MainDbPath()) != 0)
        return false;
    for (int d = 1; d <= o.Recorders; ++d)
        config.Units->AddUnit(types.FindByCode(8 * 256 + 122), static_cast<std::uint8_t>(d), d);
    config.Units->SaveAll();
    std::printf("writing %d months of records of %d recorders...\n", o.Months, o.Recorders);
    std::fflush(stdout);
    ArchiveAppender appender(bases, nullptr);
    TDateTime t = EncodeDateTime({2023, 1, 1, 0, 0, 0});
    const TDateTime end = o.Months == 12 ? EncodeDateTime({2024, 1, 1, 0, 0, 0})
                                         : EncodeDateTime({2023, o.Months + 1, 1, 0, 0, 0});
    for (int m = 0; t < end; ++m, t = SecondsToDateTime(DateTimeToSeconds(t) + 60)) {
        for (int d = 1; d <= o.Recorders; ++d) {
            const TDBMeasRec rec = bench::RecorderRecord(static_cast<std::int16_t>(d), t, m, 17);
            if (!appender.IsOpenMonth(rec.Time))
                appender.Commit();
            if (appender.Append(rec) != ArchiveAppender::Result::Appended)
                return false;
        }
        if (m % 20000 == 19999)
            appender.Commit();
    }
    if (!appender.Commit())
        return false;
    std::ofstream(workDir + "/" + kStamp) << stampText(o);
    return true;
}

// Calls `row` with every archive row of the bench's months, in rowid order
// (IDDev, IDCh, MeasDate, BinData); false when a month cannot be read or
// `row` refuses one.
bool forEachArchiveRow(const std::string& bases, int months,
                       const std::function<bool(sqlite::Statement&)>& row) {
    for (int month = 1; month <= months; ++month) {
        char name[32];
        std::snprintf(name, sizeof name, "2023-%02d.mdb", month);
        sqlite::Database db;
        if (!db.openExisting(bases + name, true))
            return false;
        sqlite::Statement st =
            db.prepare("SELECT IDDev, IDCh, MeasDate, BinData FROM Measure ORDER BY rowid");
        while (st.step() == sqlite::Statement::Step::Row)
            if (!row(st))
                return false;
    }
    return true;
}

// The rows in PostgreSQL's binary COPY format, as the program sends them.
bool writeBinaryCopyFile(const std::string& bases, int months, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string buffer = central::CopyHeader();
    const bool read = forEachArchiveRow(bases, months, [&](sqlite::Statement& st) {
        const auto micros = central::PostgresMicros(st.textView(2));
        if (!micros)
            return false;
        central::PutCopyRow(buffer, 1, st.int64(0), st.int64(1), *micros, st.blobView(3));
        if (buffer.size() > (1 << 20)) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
        return true;
    });
    central::PutCopyTrailer(buffer);
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return read && static_cast<bool>(out);
}

// The rows as psql's \copy reads them: text format, bytea in hex.
bool writeCopyFile(const std::string& bases, int months, const std::string& path,
                   std::int64_t& rows) {
    std::ofstream out(path);
    rows = 0;
    static const char* hex = "0123456789abcdef";
    std::string line;
    const bool read = forEachArchiveRow(bases, months, [&](sqlite::Statement& st) {
        line = "1\t" + std::to_string(st.int64(0)) + "\t" + std::to_string(st.int64(1)) + "\t" +
               st.text(2) + "\t\\\\x";
        for (std::uint8_t b : st.blob(3)) {
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        line += '\n';
        out << line;
        ++rows;
        return true;
    });
    return read && static_cast<bool>(out);
}

bool freshDatabase(pg::Connection& admin, const std::string& name) {
    return admin.exec("DROP DATABASE IF EXISTS " + name).ok() &&
           admin.exec("CREATE DATABASE " + name).ok();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr const char* kUsage =
    "usage: central-bench [--dir PARENT] [--runs N] [--months N] [--recorders N]\n"
    "                     [--keep | --reuse DIR]\n"
    "       central-bench --query [--lines N] [--days N] [--interval MIN] [--runs N]\n"
    "  --dir PARENT     where to make the bench's own directory (default: the\n"
    "                   system's temporary directory); only that directory is\n"
    "                   removed at the end\n"
    "  --runs N         runs of each side, 1..9 (default 3)\n"
    "  --months N       months of 2023 in the archive, 1..12 (default 12)\n"
    "  --recorders N    8-channel recorders, 1..100 (default 10)\n"
    "  --keep           keep the directory with the archive and print its path\n"
    "  --reuse DIR      use the archive a former run kept in DIR (never removed)\n"
    "  --query          instead: the dashboard queries, through the aggregates and\n"
    "                   through vintra.reading, on a synthetic archive made on the\n"
    "                   server (in the server's own temporary directory)\n"
    "  --lines N        lines of the synthetic archive, 1..200 (default 50)\n"
    "  --days N         days of the synthetic archive, 1..800 (default 70: 50 400 000\n"
    "                   rows with 50 lines)\n"
    "  --interval MIN   minutes between a recorder's records there, 1..60 (default 1)\n"
    "  --help           this text\n";

std::optional<Options> parseOptions(int argc, char** argv, int& exitCode) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "--keep" || arg == "--query") {
            (arg == "--keep" ? o.Keep : o.Query) = true;
            continue;
        }
        if (i + 1 < argc && (arg == "--dir" || arg == "--reuse")) {
            (arg == "--dir" ? o.Parent : o.Reuse) = argv[++i];
            continue;
        }
        if (i + 1 < argc && (arg == "--lines" || arg == "--days" || arg == "--interval")) {
            const auto n = bench::ParseCount(argv[++i], 1,
                                             arg == "--lines"  ? 200
                                             : arg == "--days" ? 800
                                                               : 60);
            if (!n) {
                std::fprintf(stderr, "central-bench: bad %s %s\n%s", arg.c_str(), argv[i], kUsage);
                exitCode = 2;
                return std::nullopt;
            }
            (arg == "--lines"  ? o.Lines
             : arg == "--days" ? o.Days
                               : o.Interval) = static_cast<int>(*n);
            continue;
        }
        if (i + 1 < argc && (arg == "--runs" || arg == "--months" || arg == "--recorders")) {
            const long high = arg == "--runs" ? 9 : arg == "--months" ? 12 : 100;
            const auto n = bench::ParseCount(argv[++i], 1, high);
            if (!n) {
                std::fprintf(stderr, "central-bench: bad %s %s\n%s", arg.c_str(), argv[i], kUsage);
                exitCode = 2;
                return std::nullopt;
            }
            (arg == "--runs"     ? o.Runs
             : arg == "--months" ? o.Months
                                 : o.Recorders) = static_cast<int>(*n);
            continue;
        }
        std::fprintf(stderr, "central-bench: unknown or incomplete argument %s\n%s", arg.c_str(),
                     kUsage);
        exitCode = 2;
        return std::nullopt;
    }
    if (o.Keep && !o.Reuse.empty()) {
        std::fprintf(stderr, "central-bench: --keep and --reuse exclude each other\n");
        exitCode = 2;
        return std::nullopt;
    }
    return o;
}

// The archive to send: made in a directory of the bench's own (kept with
// --keep) or taken from --reuse. Its path, or nullopt once the reason is
// printed.
std::optional<std::string> prepareArchive(const Options& o,
                                          std::optional<bench::ScratchDir>& scratch) {
    std::string workDir = o.Reuse;
    if (workDir.empty()) {
        scratch.emplace(o.Parent, "central-bench");
        if (!scratch->ok()) {
            std::fprintf(stderr, "cannot make a directory in %s\n", o.Parent.c_str());
            return std::nullopt;
        }
        workDir = scratch->path();
        if (o.Keep)
            scratch->Keep();
        if (!makeInstallation(workDir, o)) {
            std::fprintf(stderr, "cannot write the archive in %s\n", workDir.c_str());
            return std::nullopt;
        }
    } else {
        std::ifstream stamp(workDir + "/" + kStamp);
        std::string text((std::istreambuf_iterator<char>(stamp)), std::istreambuf_iterator<char>());
        if (text != stampText(o)) {
            std::fprintf(stderr,
                         "%s holds no archive of this bench with %d months and %d recorders\n",
                         workDir.c_str(), o.Months, o.Recorders);
            return std::nullopt;
        }
    }
    if (o.Keep)
        std::printf("archive kept in %s (use --reuse %s)\n", workDir.c_str(), workDir.c_str());
    return workDir;
}

// The sides of one run against the throw-away server; each gives its
// time in seconds, or -1 when it failed.
struct Sides {
    const Options& o;
    PgServer& server;
    pg::Connection& admin;
    std::string bases;
    std::int64_t rows = 0;

    std::string infoOf(const std::string& name, const char* user = "postgres") const {
        return "host=" + server.Dir() + " port=" + std::to_string(server.Port()) + " user=" + user +
               " dbname=" + name;
    }

    // Runs `command` and drops the database `name` after it; its seconds.
    double timedCommand(const std::string& command, const std::string& name) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            return -1;
        const double seconds = SecondsSince(start);
        admin.exec("DROP DATABASE " + name);
        return seconds;
    }

    // A line's login role, member of vintra_line (made by the setup scripts).
    static constexpr const char* kLine = "benchline";

    // A fresh database set up by `script` as the administrator does it, with
    // the line's role.
    bool setUpForLine(const std::string& name, const char* script) {
        const std::string run =
            "psql -q -X -v ON_ERROR_STOP=1 \"" + infoOf(name) + "\" -f " + script + " > /dev/null";
        return freshDatabase(admin, name) && std::system(run.c_str()) == 0 &&
               admin
                   .exec(std::string("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE "
                                     "rolname = '") +
                         kLine + "') THEN CREATE ROLE " + kLine +
                         " LOGIN IN ROLE vintra_line; END IF; END $$")
                   .ok();
    }

    // The former program's way as a line: staging table, then ON CONFLICT.
    double formerLine(const std::string& name, const std::string& file) {
        if (!setUpForLine(name, CENTRAL_SETUP_V2_SQL))
            return -1;
        const std::string psql = "psql -q -X -v ON_ERROR_STOP=1 \"" + infoOf(name, kLine) + "\"";
        std::string months;
        for (int month = 1; month <= o.Months; ++month)
            months += (months.empty() ? "" : ", ") + std::string("vintra.ensure_month('2023-") +
                      (month < 10 ? "0" : "") + std::to_string(month) + "-01')";
        const std::string prepare = psql +
                                    " -c \"INSERT INTO vintra.installation (uid, name, host) "
                                    "VALUES (gen_random_uuid(), 'bench', 'bench')\" -c \"SELECT " +
                                    months + "\" > /dev/null";
        if (std::system(prepare.c_str()) != 0)
            return -1;
        const std::string command =
            psql +
            " -c BEGIN -c \"CREATE TEMP TABLE measure_staging (LIKE vintra.measure) ON COMMIT "
            "DELETE ROWS\" -c \"\\copy measure_staging (installation_id, device_id, channel_bits, "
            "meas_time, bin_data) from '" +
            file +
            "' with (format binary)\" -c \"INSERT INTO vintra.measure SELECT * FROM "
            "measure_staging ON CONFLICT DO NOTHING\" -c COMMIT";
        return timedCommand(command, name);
    }

    // The schema a psql side loads into: the program's own; the former one
    // (version 2, a 64-bit hash of the row as its key), made by its setup
    // script; the program's with a SHA-256 digest instead of MD5 in the key.
    enum class Schema { Now, Former, Sha256 };

    bool makeSchema(const std::string& name, Schema schema) {
        if (schema == Schema::Former) {
            const std::string script = "psql -q -X -v ON_ERROR_STOP=1 \"" + infoOf(name) +
                                       "\" -f " CENTRAL_SETUP_V2_SQL " > /dev/null";
            if (std::system(script.c_str()) != 0)
                return false;
        }
        pg::Connection db;
        std::string error;
        bool newer = false;
        if (!db.open(infoOf(name), std::chrono::seconds(30)) ||
            (schema != Schema::Former && !central::EnsureSchema(db, error, newer)) ||
            !db.exec("INSERT INTO vintra.installation (uid, name, host) VALUES "
                     "(gen_random_uuid(), 'bench', 'bench')")
                 .ok())
            return false;
        for (int month = 1; month <= o.Months; ++month) {
            char m[16];
            std::snprintf(m, sizeof m, "2023-%02d", month);
            if (!db.exec("SELECT vintra.ensure_month($1::date)", {std::string(m) + "-01"}).ok())
                return false;
        }
        return schema != Schema::Sha256 ||
               db.exec("DO $$ DECLARE part text; BEGIN FOR part IN SELECT c.relname FROM "
                       "pg_inherits h JOIN pg_class c ON c.oid = h.inhrelid WHERE h.inhparent = "
                       "'vintra.measure'::regclass LOOP EXECUTE format('DROP INDEX vintra.%I', "
                       "part || '_row'); EXECUTE format('CREATE UNIQUE INDEX %I ON vintra.%I "
                       "(installation_id, meas_time, device_id, channel_bits, sha256(bin_data))', "
                       "part || '_row', part); END LOOP; END $$")
                   .ok();
    }

    // psql loads a file into the table of `schema`.
    double psqlCopy(const std::string& name, const std::string& file, const char* with,
                    Schema schema = Schema::Now) {
        if (!freshDatabase(admin, name) || !makeSchema(name, schema))
            return -1;
        const std::string command = "psql -q -v ON_ERROR_STOP=1 \"" + infoOf(name) +
                                    "\" -c \"\\copy vintra.measure (installation_id, "
                                    "device_id, channel_bits, meas_time, bin_data) from '" +
                                    file + "'" + with + "\"";
        return timedCommand(command, name);
    }

    // The program: one pass from the month files into an empty database,
    // as the owner (the schema made by the program) or as a line's role.
    double program(const std::string& name, bool asLine = false) {
        if (!(asLine ? setUpForLine(name, CENTRAL_SETUP_SQL) : freshDatabase(admin, name)))
            return -1;
        fs::remove(bases + "central.db");
        TCentralSync sync({infoOf(name, asLine ? kLine : "postgres"), "bench"}, bases);
        const auto start = Clock::now();
        const TSyncOutcome outcome = sync.Run();
        const double seconds = SecondsSince(start);
        if (outcome.Result != TSyncOutcome::Kind::Done || outcome.RowsSent != rows) {
            std::fprintf(stderr, "pass failed: %s %s (%lld rows)\n", outcome.Reason.c_str(),
                         outcome.Detail.c_str(), static_cast<long long>(outcome.RowsSent));
            return -1;
        }
        admin.exec("DROP DATABASE " + name);
        return seconds;
    }
};

// Runs every side o.Runs times and prints a table row per run and the
// medians; the exit code.
int runAndReport(Sides& sides, const std::string& copyFile, const std::string& binaryFile) {
    using Schema = Sides::Schema;
    std::printf("rows: %lld\n", static_cast<long long>(sides.rows));
    std::printf("| run | psql \\copy text, s | psql \\copy binary, s | the same into the former "
                "schema, s | with a SHA-256 key, s | program, s | former line, s | program "
                "line, s | binary / former | program / former | program line / former line "
                "|\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    constexpr int kSides = 7;
    constexpr int kRatios = 3;
    std::vector<std::vector<double>> times(kSides + kRatios);
    const char* binary = " with (format binary)";
    for (int run = 1; run <= sides.o.Runs; ++run) {
        const std::string n = std::to_string(run);
        // The order turns with each run, so that a change of the machine's
        // load during a run does not always favour the same side.
        double t[kSides + kRatios] = {};
        for (int k = 0; k < kSides; ++k) {
            const int side = (k + run) % kSides;
            t[side] = side == 0   ? sides.psqlCopy("text" + n, copyFile, "")
                      : side == 1 ? sides.psqlCopy("binary" + n, binaryFile, binary)
                      : side == 2 ? sides.psqlCopy("former" + n, binaryFile, binary, Schema::Former)
                      : side == 3 ? sides.psqlCopy("sha" + n, binaryFile, binary, Schema::Sha256)
                      : side == 4 ? sides.program("own" + n)
                      : side == 5 ? sides.formerLine("formerline" + n, binaryFile)
                                  : sides.program("line" + n, true);
            if (t[side] < 0)
                return 1;
        }
        t[kSides] = t[1] / t[2];
        t[kSides + 1] = t[4] / t[2];
        t[kSides + 2] = t[6] / t[5];
        std::printf("| %d |", run);
        for (int k = 0; k < kSides + kRatios; ++k) {
            times[static_cast<std::size_t>(k)].push_back(t[k]);
            std::printf(k < kSides ? " %.1f |" : " %.2f |", t[k]);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("| median |");
    for (int k = 0; k < kSides + kRatios; ++k)
        std::printf(k < kSides ? " %.1f |" : " %.2f |", median(times[static_cast<std::size_t>(k)]));
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const auto parsed = parseOptions(argc, argv, exitCode);
    if (!parsed)
        return exitCode;
    const Options& o = *parsed;
    if (!PgServer::Available()) {
        std::fprintf(stderr, "PostgreSQL 15 is not installed\n");
        return 1;
    }
    if (o.Query)
        return RunQueryBench(o.Lines, o.Days, o.Interval, o.Runs);
    std::optional<bench::ScratchDir> scratch;
    const std::optional<std::string> workDir = prepareArchive(o, scratch);
    if (!workDir)
        return 1;
    const std::string bases = *workDir + "/bases/";
    const std::string copyFile = *workDir + "/rows.txt";
    const std::string binaryFile = *workDir + "/rows.bin";
    std::int64_t rows = 0;
    if (!writeCopyFile(bases, o.Months, copyFile, rows) ||
        !writeBinaryCopyFile(bases, o.Months, binaryFile)) {
        std::fprintf(stderr, "cannot write the copy files in %s\n", workDir->c_str());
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
    Sides sides{o, server, admin, bases, rows};
    return runAndReport(sides, copyFile, binaryFile);
}
