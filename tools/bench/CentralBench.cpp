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
//                partitions, reading the files, COPY, commits), timed whole.
// Prints the times, psql binary's over the former schema's and the
// program's over psql binary's per run, and the medians.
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

// The three sides of one run against the throw-away server; each gives its
// time in seconds, or -1 when it failed.
struct Sides {
    const Options& o;
    PgServer& server;
    pg::Connection& admin;
    std::string bases;
    std::int64_t rows = 0;

    std::string infoOf(const std::string& name) const {
        return "host=" + server.Dir() + " port=" + std::to_string(server.Port()) +
               " user=postgres dbname=" + name;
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
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            return -1;
        const double seconds = SecondsSince(start);
        admin.exec("DROP DATABASE " + name);
        return seconds;
    }

    // The program: one pass from the month files into an empty database.
    double program(const std::string& name) {
        if (!freshDatabase(admin, name))
            return -1;
        fs::remove(bases + "central.db");
        TCentralSync sync({infoOf(name), "bench"}, bases);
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
                "schema, s | with a SHA-256 key, s | program, s | binary / former | program / "
                "psql binary |\n|---|---|---|---|---|---|---|---|\n");
    constexpr int kSides = 5;
    std::vector<std::vector<double>> times(kSides);
    std::vector<double> overFormer, ratios;
    for (int run = 1; run <= sides.o.Runs; ++run) {
        const std::string n = std::to_string(run);
        // The order turns with each run, so that a change of the machine's
        // load during a run does not always favour the same side.
        double t[kSides] = {};
        for (int k = 0; k < kSides; ++k) {
            switch ((k + run) % kSides) {
            case 0:
                t[0] = sides.psqlCopy("text" + n, copyFile, "");
                break;
            case 1:
                t[1] = sides.psqlCopy("binary" + n, binaryFile, " with (format binary)");
                break;
            case 2:
                t[2] = sides.psqlCopy("former" + n, binaryFile, " with (format binary)",
                                      Schema::Former);
                break;
            case 3:
                t[3] =
                    sides.psqlCopy("sha" + n, binaryFile, " with (format binary)", Schema::Sha256);
                break;
            default:
                t[4] = sides.program("own" + n);
                break;
            }
        }
        for (int k = 0; k < kSides; ++k) {
            if (t[k] < 0)
                return 1;
            times[static_cast<std::size_t>(k)].push_back(t[k]);
        }
        overFormer.push_back(t[1] / t[2]);
        ratios.push_back(t[4] / t[1]);
        std::printf("| %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n", run, t[0], t[1],
                    t[2], t[3], t[4], t[1] / t[2], t[4] / t[1]);
        std::fflush(stdout);
    }
    std::printf("| median | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n", median(times[0]),
                median(times[1]), median(times[2]), median(times[3]), median(times[4]),
                median(overFormer), median(ratios));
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
