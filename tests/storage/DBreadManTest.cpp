/*
 * Stores records through TDBwriteMan in a temporary directory and reads them back through
 * TDBreadMan as single-channel readings, comparing values, order and status. A read starts with
 * Open, which sets channels and span; First and Next then move to a reading and Read fetches it,
 * with 0 for success and -1 when there is none. Between storing and reading, some tests remove,
 * overwrite or cut a month file, or kill a process that is writing to it, and then look at
 * Damaged() and at the files. The last test asks NewestRecordTimes about the same kind of
 * directory, without a reader.
 */
#include "storage/DBreadMan.h"
#include "ArchiveTestSupport.h"
#include "storage/ArchiveFile.h"
#include "storage/DBwriteMan.h"
#include "storage/NewestRecords.h"
#include "storage/Sqlite.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Device in the upper half, a single mask bit in the lower: device 2, bit 2 gives 0x20004.
constexpr std::int32_t channelId(int device, int bit) {
    return device * 65536 + (1 << bit);
}

// A reading in comparable form: the time is kept as text to the second, so rounding in the
// floating-point TDateTime cannot make equal times differ.
struct Got {
    std::int32_t Id;
    std::string Time;
    double Value;
    std::int32_t Status;
    bool operator==(const Got&) const = default;
};

// googletest uses this to print a mismatch. The id is in hex to show its device and bit halves;
// std::dec must follow, or the status would come out in hex as well.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{" << std::hex << g.Id << std::dec << " " << g.Time << " " << g.Value << " "
              << g.Status << "}";
}

class ReaderTest : public testing::Test {
protected:
    // The writer lives only inside this call, so the tests that use it read after the writer is
    // gone.
    void store(const std::vector<TDBMeasRec>& recs) {
        TDBwriteMan writer(dir.path());
        for (const auto& rec : recs)
            enqueueWaiting(writer, rec);
        ASSERT_EQ(writer.Flush(30s), FlushResult::Stored);
    }

    // Takes the reader from the caller, so that a test can ask it for Damaged() afterwards or open
    // it a second time.
    std::vector<Got> readAll(TDBreadMan& reader, const std::vector<std::int32_t>& ids,
                             TDateTime from, TDateTime to) {
        std::vector<Got> out;
        reader.Open(ids, from, to);
        // Read does not move on, only Next does. The loop ends at the first non-zero result, so an
        // empty span gives an empty vector.
        for (int rc = reader.First(); rc == 0; rc = reader.Next()) {
            MeasReading r;
            EXPECT_EQ(reader.Read(r), 0);
            EXPECT_EQ(r.Missing, 0);
            out.push_back({r.Id, FormatDateTime(r.Time), r.Value, r.Status});
        }
        return out;
    }

    std::vector<Got> readAll(const std::vector<std::int32_t>& ids, TDateTime from, TDateTime to) {
        TDBreadMan reader(dir.path());
        return readAll(reader, ids, from, to);
    }

    // Path of the month file that the writer makes for this month, for tests that damage or remove
    // it.
    std::string month(int y, int m) const {
        return dir.file(FormatYearMonth(at(y, m, 1)) + ".mdb");
    }

    // googletest builds a new fixture for each test, so no month file carries over from one test
    // to the next.
    TempDir dir;
};

TEST_F(ReaderTest, walksTheMonthsOfTheSpanInCalendarOrderAndRowsByTime) {
    // Written out of order; the reader still hands them out by month and time.
    store({
        makeRecord(1, 0x0001, at(2003, 3, 1, 12), {31}),
        makeRecord(1, 0x0001, at(2003, 2, 15), {22}),
        makeRecord(1, 0x0001, at(2003, 1, 31, 8), {12}),
        makeRecord(1, 0x0001, at(2003, 1, 30, 23, 59, 59), {11}),
        makeRecord(1, 0x0001, at(2003, 2, 1), {21}),
        makeRecord(1, 0x0001, at(2003, 1, 31, 0, 0), {10}),
        makeRecord(1, 0x0001, at(2003, 3, 1, 0, 0, 1), {30}),
    });
    // Both ends belong to the span: the rows at exactly 31 January 00:00:00 and 1 March 00:00:01
    // are expected, while 11, one second before the start, and 31, at noon on 1 March, are left
    // out.
    const auto got =
        readAll({channelId(1, 0), -1, -1, -1, -1}, at(2003, 1, 31), at(2003, 3, 1, 0, 0, 1));
    const std::int32_t id = channelId(1, 0);
    EXPECT_EQ(got, (std::vector<Got>{{id, "2003-01-31 00:00:00", 10, 0},
                                     {id, "2003-01-31 08:00:00", 12, 0},
                                     {id, "2003-02-01 00:00:00", 21, 0},
                                     {id, "2003-02-15 00:00:00", 22, 0},
                                     {id, "2003-03-01 00:00:01", 30, 0}}));
}

TEST_F(ReaderTest, monthLeftInWriteAheadModeByAKilledWriterIsReadWhole) {
    store({makeRecord(1, 1, at(2003, 1, 10), {1})});
    // A child process appends in write-ahead mode and is killed while it has
    // the file open, as a killed writer would leave it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to end by _exit or a signal. Returning from here would run the rest of the
    // test twice and remove the directory the parent still needs.
    if (child == 0) {
        sqlite::Database db;
        // With automatic checkpoints off, the row added next stays in the -wal file and is not
        // moved into the month file.
        if (!db.openExisting(month(2003, 1), false) ||
            !db.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"))
            ::_exit(1);
        const TDBMeasRec rec = makeRecord(1, 1, at(2003, 1, 11), {2});
        // Runs outside a transaction, so it is committed at once and has to survive the kill.
        const bool ok = db.prepare(archive::kInsertSql)
                            .bind(1, rec.DeviceId)
                            .bind(2, rec.Mask)
                            .bind(3, FormatDateTime(rec.Time))
                            .bindBlob(4, rec.BinData.data(), rec.BinData.size())
                            .run();
        // An unfinished transaction large enough to reach the log is cut short.
        db.exec("PRAGMA cache_size=1; BEGIN;");
        // One row per minute. The cache of a single page makes SQLite write changed pages to the
        // log before any commit.
        for (int i = 0; ok && i < 2000; ++i) {
            const TDBMeasRec more =
                makeRecord(2, 1, at(2003, 1, 12) + i / 1440.0, {static_cast<std::int16_t>(i)});
            db.prepare(archive::kInsertSql)
                .bind(1, more.DeviceId)
                .bind(2, more.Mask)
                .bind(3, FormatDateTime(more.Time))
                .bindBlob(4, more.BinData.data(), more.BinData.size())
                .run();
        }
        ::kill(::getpid(), ok ? SIGKILL : SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGKILL tells that the committed insert worked; SIGTERM or exit code 1 means the child
    // failed to set up the case.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // A clean close would normally fold the log into the month file and delete it, and then
    // nothing would be tested.
    ASSERT_TRUE(fs::exists(month(2003, 1) + "-wal"));
    TDBreadMan reader(dir.path());
    const auto got =
        readAll(reader, {channelId(1, 0), -1, -1, -1, -1}, at(2003, 1, 1), at(2003, 1, 31));
    // The first reading comes from the month file, the second only from the log.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Value, 2);
    EXPECT_TRUE(reader.Damaged().Paths().empty());
}

TEST_F(ReaderTest, missingMiddleMonthLeavesNoGap) {
    store({makeRecord(1, 1, at(2003, 1, 10), {1}), makeRecord(1, 1, at(2003, 2, 10), {2}),
           makeRecord(1, 1, at(2003, 3, 10), {3})});
    fs::remove(month(2003, 2));
    const auto got = readAll({channelId(1, 0), -1, -1, -1, -1}, at(2003, 1, 1), at(2003, 3, 31));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Value, 1);
    EXPECT_EQ(got[1].Value, 3);
    EXPECT_FALSE(fs::exists(month(2003, 2))) << "the reader never creates a file";
}

TEST_F(ReaderTest, spanEndingBeforeItStartsHasNoReadings) {
    store({makeRecord(1, 1, at(2003, 5, 10), {1})});
    TDBreadMan reader(dir.path());
    // The stored row of 10 May lies between the two dates, so a reader that swapped reversed ends
    // would find it.
    reader.Open({channelId(1, 0), -1, -1, -1, -1}, at(2003, 5, 20), at(2003, 5, 1));
    EXPECT_EQ(reader.First(), -1);
    MeasReading r;
    // A marker value: a Read without a current reading must leave the caller's struct untouched.
    r.Value = 77;
    EXPECT_EQ(reader.Read(r), -1);
    EXPECT_EQ(r.Value, 77);
    EXPECT_EQ(reader.Next(), -1);
}

TEST_F(ReaderTest, wantedChannelsOfARowComeInRequestOrderAndAbsentOnesAreSkipped) {
    // Words follow ascending bits, so 15 belongs to bit 0 and 35 to bit 2, expected as 1.5 and 3.5
    // with the decimals word.
    store({makeRecord(1, 0x0005, at(2003, 6, 1, 10), {15, 35}, 0x0011),
           makeRecord(1, 0x0001, at(2003, 6, 1, 11), {16}, 0x0001),
           makeRecord(2, 0x0004, at(2003, 6, 1, 10, 30), {99}),
           makeRecord(3, 0x0004, at(2003, 6, 1, 10, 30), {50})});
    const std::int32_t c2 = channelId(1, 2), c0 = channelId(1, 0), other = channelId(2, 2);
    // Bit 2 is asked for first and so comes first within the 10:00 row. The 11:00 row lacks it and
    // gives one reading; device 3 has the same mask and time as device 2 but was not requested.
    const auto got = readAll({c2, -1, c0, other, -1}, at(2003, 6, 1), at(2003, 6, 30));
    EXPECT_EQ(got, (std::vector<Got>{{c2, "2003-06-01 10:00:00", 3.5, 0},
                                     {c0, "2003-06-01 10:00:00", 1.5, 0},
                                     {other, "2003-06-01 10:30:00", 99, 0},
                                     {c0, "2003-06-01 11:00:00", 1.6, 0}}));
}

TEST_F(ReaderTest, allEmptySlotsWantNothing) {
    // Device -1 with all 16 bits set is what -1 would mean if read as an id: -65536 + 65535. Such
    // a row must still not match an empty slot.
    store({makeRecord(-1, 0xFFFF, at(2003, 6, 1),
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
           makeRecord(1, 1, at(2003, 6, 2), {1})});
    EXPECT_TRUE(readAll({-1, -1, -1, -1, -1}, at(2003, 1, 1), at(2003, 12, 31)).empty());
}

TEST_F(ReaderTest, alarmStatusReachesTheReading) {
    // Bits 0 and 8 are set, with words 5 and 0x0100. Only bit 0 is requested, yet its reading must
    // carry status 0x80.
    store({makeRecord(1, 0x0101, at(2003, 7, 1), {5, 0x0100})});
    const auto got = readAll({channelId(1, 0), -1, -1, -1, -1}, at(2003, 7, 1), at(2003, 7, 1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Status, 0x80);
}

TEST_F(ReaderTest, newOpenStartsOver) {
    store({makeRecord(1, 1, at(2003, 8, 1), {1}), makeRecord(1, 1, at(2003, 8, 2), {2})});
    TDBreadMan reader(dir.path());
    EXPECT_EQ(readAll(reader, {channelId(1, 0)}, at(2003, 8, 1), at(2003, 8, 1)).size(), 1u);
    // The first pass left the reader at its end; without a reset in Open this one would not return
    // both rows.
    EXPECT_EQ(readAll(reader, {channelId(1, 0)}, at(2003, 8, 1), at(2003, 8, 31)).size(), 2u);
}

TEST_F(ReaderTest, unreadableMonthIsSkippedAndReportedAndLeftAsItIs) {
    store({makeRecord(1, 1, at(2003, 1, 10), {1}), makeRecord(1, 1, at(2003, 3, 10), {3})});
    // A SQLite file begins with a fixed text header, so 8192 bytes of 0x01 cannot pass as one.
    writeFile(month(2003, 2), std::string(8192, '\x01'));
    const std::string before = readFile(month(2003, 2));
    TDBreadMan reader(dir.path());
    const auto got = readAll(reader, {channelId(1, 0)}, at(2003, 1, 1), at(2003, 3, 31));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(reader.Damaged().Paths(), std::vector<std::string>{month(2003, 2)});
    EXPECT_EQ(readFile(month(2003, 2)), before);
}

TEST_F(ReaderTest, truncatedMonthReadsAsAMonthWithoutRows) {
    std::vector<TDBMeasRec> recs;
    for (int i = 0; i < 3000; ++i)
        recs.push_back(makeRecord(1, 1, at(2003, 4, 1) + SecondsToDateTime(60 * i), {1}));
    recs.push_back(makeRecord(1, 1, at(2003, 5, 1), {5}));
    store(recs);
    // The cut keeps the file's header, but the date texts of 3000 rows alone take 57,000 bytes, so
    // most rows are lost. The month must then give no readings at all and be listed as damaged.
    fs::resize_file(month(2003, 4), 4096);
    TDBreadMan reader(dir.path());
    const auto got = readAll(reader, {channelId(1, 0)}, at(2003, 4, 1), at(2003, 5, 31));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Value, 5);
    EXPECT_EQ(reader.Damaged().Paths(), std::vector<std::string>{month(2003, 4)});
}

TEST_F(ReaderTest, readingChangesNoFileAndCreatesNone) {
    store({makeRecord(1, 1, at(2003, 9, 1), {1})});
    // Maps each path to its content, so an added, removed or altered file, including a log left
    // beside a month, makes the maps differ.
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(dir.path()))
            files[e.path().string()] = readFile(e.path().string());
        return files;
    };
    const auto before = snapshot();
    // The span covers five months and only September has a file; the other four must not appear on
    // disk.
    EXPECT_EQ(readAll({channelId(1, 0)}, at(2003, 7, 1), at(2003, 11, 30)).size(), 1u);
    EXPECT_EQ(snapshot(), before);
    TDBreadMan elsewhere(dir.file("no-such-dir"));
    elsewhere.Open({channelId(1, 0)}, at(2003, 9, 1), at(2003, 9, 30));
    EXPECT_EQ(elsewhere.First(), -1);
    EXPECT_FALSE(fs::exists(dir.file("no-such-dir")));
}

TEST_F(ReaderTest, readsWhileTheWriterStillHasTheMonthOpen) {
    // Declared here and not through store(), so that it stays alive during both reads. Each Flush
    // comes before the read, as a queued record may not be in the file yet.
    TDBwriteMan writer(dir.path());
    enqueueWaiting(writer, makeRecord(1, 1, at(2003, 10, 1), {1}));
    ASSERT_EQ(writer.Flush(30s), FlushResult::Stored);
    EXPECT_EQ(readAll({channelId(1, 0)}, at(2003, 10, 1), at(2003, 10, 31)).size(), 1u);
    enqueueWaiting(writer, makeRecord(1, 1, at(2003, 10, 2), {2}));
    ASSERT_EQ(writer.Flush(30s), FlushResult::Stored);
    EXPECT_EQ(readAll({channelId(1, 0)}, at(2003, 10, 1), at(2003, 10, 31)).size(), 2u);
}

// The newest record of each device comes from the newest month that holds
// one of its rows, whatever order the rows were appended in; a device without
// rows is not reported, and a file that is not an archive is passed over.
TEST_F(ReaderTest, newestRecordTimesComeFromTheNewestMonthWithARowOfTheDevice) {
    // Device 1 gets its 3 February row before that of 1 February, so taking the last appended row
    // would give the wrong time. Device 3 has rows only in January, so the search must go further
    // back for it.
    store({makeRecord(1, 1, at(2026, 1, 31, 23, 45), {1}), makeRecord(2, 1, at(2026, 1, 20), {2}),
           makeRecord(3, 1, at(2026, 1, 5), {3}),
           // February: device 1 only, its rows not in time order.
           makeRecord(1, 1, at(2026, 2, 3, 8, 15), {4}), makeRecord(1, 1, at(2026, 2, 1), {5}),
           makeRecord(2, 1, at(2026, 2, 2), {6})});
    // March: a month file that is not one of ours.
    { std::ofstream(month(2026, 3)) << "not an archive"; }
    const auto newest = archive::NewestRecordTimes(dir.path(), {1, 2, 3, 4});
    EXPECT_EQ(newest, (std::map<std::int64_t, std::string>{
                          {1, "2026-02-03 08:15:00"},
                          {2, "2026-02-02 00:00:00"},
                          {3, "2026-01-05 00:00:00"},
                      }));
    // No devices, or no directory, gives an empty map.
    EXPECT_TRUE(archive::NewestRecordTimes(dir.path(), {}).empty());
    EXPECT_TRUE(archive::NewestRecordTimes(dir.file("missing"), {1}).empty());
}

} // namespace
