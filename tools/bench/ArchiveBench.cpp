// Throughput of the archive writer and reader, each set against a plain SQLite
// loop doing the same database work in the same run.
//
//   archive-bench [--dir PARENT] [--recorders N] [--help]
//
// Works in a directory of its own, made in PARENT (default: the system's
// temporary directory) and removed at the end.
//
// (a) one month of 1-minute records of RECORDERS (default 4) 8-channel
//     recorders through TDBwriteMan, against one transaction of plain inserts
//     into a table of the same layout;
// (b) a year of 1-minute records of one recorder read back through
//     TDBreadMan with five channels requested, against a plain loop running
//     the same query over the twelve files.
#include "storage/ArchiveFile.h"
#include "storage/DBreadMan.h"
#include "storage/DBwriteMan.h"
#include "storage/Sqlite.h"

#include "BenchDirs.h"
#include "BenchRecords.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::SecondsSince;

std::vector<TDBMeasRec> monthOfRecords(int recorders, int year, int month) {
    std::vector<TDBMeasRec> recs;
    const TDateTime start = EncodeDateTime({year, month, 1, 0, 0, 0});
    const TDateTime end = archive::FirstDayOfNextMonth(start);
    const std::int64_t minutes = (DateTimeToSeconds(end) - DateTimeToSeconds(start)) / 60;
    for (std::int64_t m = 0; m < minutes; ++m)
        for (int d = 1; d <= recorders; ++d)
            recs.push_back(bench::RecorderRecord(static_cast<std::int16_t>(d),
                                                 start + SecondsToDateTime(60 * m),
                                                 static_cast<int>(m)));
    return recs;
}

bool specLayout(sqlite::Database& db) {
    return db.exec("CREATE TABLE Measure (ID INTEGER, IDDev INTEGER NOT NULL, IDCh INTEGER NOT "
                   "NULL, MeasDate TEXT NOT NULL, BinData BLOB);"
                   "CREATE INDEX MeasDate ON Measure (MeasDate);"
                   "CREATE INDEX IDDev ON Measure (IDDev);");
}

// One transaction of plain inserts into a fresh file, WAL journal as the
// writer uses it.
double plainInsert(const std::string& path, const std::vector<TDBMeasRec>& recs,
                   bool (*layout)(sqlite::Database&)) {
    const auto start = Clock::now();
    if (!sqlite::createDatabaseAtomically(path, sqlite::kArchiveDatabaseId, layout))
        std::exit(1);
    sqlite::Database db;
    if (!db.openExisting(path, false) || !db.exec("PRAGMA journal_mode=WAL"))
        std::exit(1);
    {
        sqlite::Transaction tx(db);
        sqlite::Statement insert =
            db.prepare("insert into Measure (IDDev, IDCh, MeasDate, BinData) values (?, ?, ?, ?);");
        for (const TDBMeasRec& rec : recs) {
            insert.reset();
            insert.bind(1, static_cast<int>(rec.DeviceId))
                .bind(2, static_cast<int>(static_cast<std::int16_t>(rec.Mask)))
                .bind(3, FormatDateTime(rec.Time))
                .bindBlob(4, rec.BinData.data(), rec.BinData.size());
            if (!insert.run())
                std::exit(1);
        }
        if (!tx.commit())
            std::exit(1);
    }
    db.exec("PRAGMA journal_mode=DELETE");
    return SecondsSince(start);
}

double writerInsert(const std::string& dir, const std::vector<TDBMeasRec>& recs) {
    const auto start = Clock::now();
    TDBwriteMan writer(dir);
    for (const TDBMeasRec& rec : recs)
        // A refused record is offered again after a short pause, as the bus
        // thread does (with a shorter pause, so the queue never runs dry).
        while (writer.Enqueue(rec) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (writer.Flush(std::chrono::minutes(10)) != FlushResult::Stored)
        std::exit(1);
    writer.Stop();
    return SecondsSince(start);
}

std::string freshDir(const std::string& base, const char* name) {
    const std::string dir = base + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void benchWriter(const std::string& base, int recorders) {
    const std::vector<TDBMeasRec> recs = monthOfRecords(recorders, 2024, 1);
    const double n = static_cast<double>(recs.size());
    // Best of two alternating runs each, to damp the noise of a shared machine.
    double plain = 1e9, plainUnique = 1e9, writer = 1e9;
    for (int round = 0; round < 2; ++round) {
        plain = std::min(plain,
                         plainInsert(freshDir(base, "plain") + "/2024-01.mdb", recs, specLayout));
        plainUnique =
            std::min(plainUnique, plainInsert(freshDir(base, "plain-unique") + "/2024-01.mdb", recs,
                                              archive::CreateSchema));
        writer = std::min(writer, writerInsert(freshDir(base, "writer"), recs));
    }
    std::printf("(a) writer: %zu records (%d recorders x 1 month of 1-minute records)\n",
                recs.size(), recorders);
    std::printf("    plain single-transaction loop      %10.0f records/s\n", n / plain);
    std::printf("    plain loop, with duplicate index   %10.0f records/s\n", n / plainUnique);
    std::printf("    TDBwriteMan (queue, thread, dedup) %10.0f records/s\n", n / writer);
    std::printf("    writer time / baseline time        %10.2f\n", writer / plain);
}

void benchReader(const std::string& base) {
    const std::string dir = freshDir(base, "year");
    std::size_t rows = 0;
    for (int m = 1; m <= 12; ++m) {
        const std::vector<TDBMeasRec> recs = monthOfRecords(1, 2023, m);
        rows += recs.size();
        writerInsert(dir, recs);
    }
    const std::vector<std::int32_t> ids = {65536 + 1, 65536 + 2, 65536 + 4, 65536 + 8, 65536 + 16};
    const TDateTime from = EncodeDateTime({2023, 1, 1, 0, 0, 0});
    const TDateTime to = EncodeDateTime({2023, 12, 31, 23, 59, 59});

    auto start = Clock::now();
    TDBreadMan reader(dir);
    reader.Open(ids, from, to);
    std::size_t readings = 0;
    double sum = 0;
    MeasReading r;
    for (int rc = reader.First(); rc == 0; rc = reader.Next()) {
        reader.Read(r);
        sum += r.Value;
        ++readings;
    }
    const double readerTime = SecondsSince(start);

    // The same query over the same files, rows stepped and columns fetched.
    start = Clock::now();
    std::size_t plainRows = 0;
    for (TDateTime month = from; month <= to; month = archive::FirstDayOfNextMonth(month)) {
        sqlite::Database db;
        if (!db.openExisting(archive::FileName(dir, month), true))
            std::exit(1);
        sqlite::Statement q = db.prepare(archive::kSelectSql);
        q.bind(1, 1).bind(2, 1).bind(3, 1).bind(4, 1).bind(5, 1);
        q.bind(6, FormatDateTime(from)).bind(7, FormatDateTime(to));
        while (q.step() == sqlite::Statement::Step::Row) {
            sum +=
                static_cast<double>(q.int64(1) + q.int64(2) + q.text(3).size() + q.blob(4).size());
            ++plainRows;
        }
    }
    const double plainTime = SecondsSince(start);
    std::printf("(b) reader: %zu rows of one recorder (1 year, 1-minute), 5 channels requested\n",
                rows);
    std::printf("    TDBreadMan                         %10.0f readings/s (%zu readings)\n",
                static_cast<double>(readings) / readerTime, readings);
    std::printf("    plain query loop                   %10.0f rows/s (%zu rows)\n",
                static_cast<double>(plainRows) / plainTime, plainRows);
    std::printf("    reader time / plain query time     %10.2f  (checksum %.0f)\n",
                readerTime / plainTime, sum);
}

constexpr const char* kUsage =
    "usage: archive-bench [--dir PARENT] [--recorders N]\n"
    "  --dir PARENT     where to make the bench's own working directory\n"
    "                   (default: the system's temporary directory); only that\n"
    "                   directory is removed at the end\n"
    "  --recorders N    recorders written in the writer bench, 1..64 (default 4)\n"
    "  --help           this text\n";

} // namespace

int main(int argc, char** argv) {
    std::string parent;
    int recorders = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((arg == "--dir" || arg == "--recorders") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--dir") {
                parent = value;
                continue;
            }
            const auto n = bench::ParseCount(value, 1, 64);
            if (!n) {
                std::fprintf(stderr, "archive-bench: bad --recorders %s\n%s", value.c_str(),
                             kUsage);
                return 2;
            }
            recorders = static_cast<int>(*n);
            continue;
        }
        std::fprintf(stderr, "archive-bench: unknown or incomplete argument %s\n%s", arg.c_str(),
                     kUsage);
        return 2;
    }
    bench::ScratchDir work(parent, "archive-bench");
    if (!work.ok()) {
        std::fprintf(stderr, "archive-bench: cannot make a directory in %s\n",
                     parent.empty() ? "the temporary directory" : parent.c_str());
        return 1;
    }
    benchWriter(work.path(), recorders);
    benchReader(work.path());
    return 0;
}
