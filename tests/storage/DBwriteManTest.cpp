/*
 * Runs TDBwriteMan on a temporary directory and checks the month files it leaves there. A typical
 * test enqueues records built by makeRecord, waits for Flush or Stop, and compares storedRows of a
 * month's path with rowOf of the records expected in it. What the writer stored is read back after
 * Flush or Stop has returned, since Enqueue only puts a record in the queue. Hold and Release
 * stall the writer, so that a full queue, a time-out or a cancelled wait can be seen without
 * racing it. Other tests put damaged, misplaced or locked files at a month's path and check the
 * result, the reported reason and the file itself.
 */
#include "storage/DBwriteMan.h"
#include "ArchiveTestSupport.h"
#include "storage/ArchiveFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kWait = 30s; // bound only; the tests never wait this long when passing

// gtest builds a new fixture object for each test, so every test starts with a directory of its
// own and cannot see month files left by another.
class WriterTest : public testing::Test {
protected:
    // Path at which the writer is expected to keep a month. The name is taken from the first day
    // of the month, so month(2009, 4) ends in 2009-04.mdb.
    std::string month(int y, int m) const {
        return dir.file(FormatYearMonth(at(y, m, 1)) + ".mdb");
    }

    // Outlives the writers, which are locals of the test bodies and so are destroyed before the
    // fixture's members.
    TempDir dir;
};

TEST_F(WriterTest, firstRecordOfAMonthCreatesItsFileAndTheNextGoesBack) {
    TDBwriteMan writer(dir.path());
    // june and july are one minute apart, on either side of midnight at the month's end, so a slip
    // in deriving the month from the time would put one of them in the wrong file.
    const TDBMeasRec june = makeRecord(1, 0x0001, at(2004, 6, 30, 23, 59), {10});
    const TDBMeasRec july = makeRecord(1, 0x0001, at(2004, 7, 1, 0, 0), {11});
    // Queued after july but dated in June, so the writer has to return to a month it has already
    // left.
    const TDBMeasRec juneAgain = makeRecord(1, 0x0001, at(2004, 6, 30, 23, 59, 30), {12});
    for (const auto& rec : {june, july, juneAgain})
        ASSERT_EQ(writer.Enqueue(rec), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);

    EXPECT_EQ(storedRows(month(2004, 6)), (std::vector{rowOf(june), rowOf(juneAgain)}));
    EXPECT_EQ(storedRows(month(2004, 7)), (std::vector{rowOf(july)}));
}

TEST_F(WriterTest, outOfOrderRecordsAcrossMonthsLandInTheirOwnMonths) {
    TDBwriteMan writer(dir.path());
    // The queue order is January 2005, December 2004, March 2005 and December 2004 again, so the
    // target file changes with every record.
    const std::vector<TDBMeasRec> recs = {
        makeRecord(2, 0x0003, at(2005, 1, 1, 0, 0, 5), {1, 2}),
        makeRecord(2, 0x0003, at(2004, 12, 31, 23, 59, 59), {3, 4}),
        makeRecord(2, 0x0003, at(2005, 3, 2), {5, 6}),
        makeRecord(2, 0x0003, at(2004, 12, 1), {7, 8}),
    };
    for (const auto& rec : recs)
        ASSERT_EQ(writer.Enqueue(rec), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    EXPECT_EQ(storedRows(month(2005, 1)), (std::vector{rowOf(recs[0])}));
    // Rows are expected in the order they were queued, not by date: 31 December comes before 1
    // December.
    EXPECT_EQ(storedRows(month(2004, 12)), (std::vector{rowOf(recs[1]), rowOf(recs[3])}));
    EXPECT_EQ(storedRows(month(2005, 3)), (std::vector{rowOf(recs[2])}));
    // February lies between two months that were written but got no record itself, so it must have
    // no file.
    EXPECT_FALSE(fs::exists(month(2005, 2)));
}

TEST_F(WriterTest, newFileHasTheMeasureTableAndIndexes) {
    TDBwriteMan writer(dir.path());
    ASSERT_EQ(writer.Enqueue(makeRecord(1, 1, at(2004, 7, 17), {1})), 0);
    // Stop rather than Flush, because the checks on the side file and the journal mode below are
    // about a file the writer has closed.
    ASSERT_TRUE(writer.Stop());

    sqlite::Database db;
    ASSERT_TRUE(db.openExisting(month(2004, 7), true, sqlite::kArchiveDatabaseId)) << db.error();
    // In a row of table_info, column 1 is the name, 2 the declared type and 3 the NOT NULL flag.
    // IDDev therefore reads as "IDDev INTEGER NN".
    sqlite::Statement cols = db.prepare("PRAGMA table_info(Measure)");
    std::vector<std::string> columns;
    while (cols.step() == sqlite::Statement::Step::Row)
        columns.push_back(cols.text(1) + " " + cols.text(2) + (cols.int64(3) ? " NN" : ""));
    EXPECT_EQ(columns,
              (std::vector<std::string>{"ID INTEGER", "IDDev INTEGER NN", "IDCh INTEGER NN",
                                        "MeasDate TEXT NN", "BinData BLOB"}));
    // ORDER BY makes the comparison independent of the order of creation. It compares bytes, so
    // MeasDate sorts before MeasureRecord because a capital D comes before a small u.
    sqlite::Statement idx = db.prepare(
        "SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name='Measure' ORDER BY name");
    std::vector<std::string> indexes;
    while (idx.step() == sqlite::Statement::Step::Row)
        indexes.push_back(idx.text(0));
    EXPECT_EQ(indexes, (std::vector<std::string>{"IDDev", "MeasDate", "MeasureRecord"}));
    EXPECT_TRUE(archive::HasRecordCheck(db));
    // Closed by the writer, the file needs no side files.
    EXPECT_FALSE(fs::exists(month(2004, 7) + "-wal"));
    // WAL mode is recorded in the database file itself, so a new connection that answers "delete"
    // shows that the file was not left in WAL mode.
    sqlite::Statement mode = db.prepare("PRAGMA journal_mode");
    ASSERT_EQ(mode.step(), sqlite::Statement::Step::Row);
    EXPECT_EQ(mode.text(0), "delete");
}

TEST_F(WriterTest, identicalRowIsStoredOnceAndRowsDifferingInAnyFieldAreKept) {
    TDBwriteMan writer(dir.path());
    // Each record below differs from this one in a single respect: device, mask, time or one
    // value. A uniqueness check that left out any of the four would lose a row here.
    const TDBMeasRec base = makeRecord(4, 0x0003, at(2006, 5, 5, 5, 5), {100, 200}, 0x0001);
    TDBMeasRec otherDevice = base;
    otherDevice.DeviceId = 5;
    TDBMeasRec otherMask = makeRecord(4, 0x0005, base.Time, {100, 200}, 0x0001);
    TDBMeasRec otherTime = base;
    otherTime.Time = at(2006, 5, 5, 5, 6);
    TDBMeasRec otherData = makeRecord(4, 0x0003, base.Time, {100, 201}, 0x0001);

    // base is queued first, third and last. A repeat is accepted with 0 like any other record, so
    // the caller is not told of it, and seven queued records give five rows.
    for (const auto& rec : {base, otherDevice, base, otherMask, otherTime, otherData, base})
        ASSERT_EQ(writer.Enqueue(rec), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    // The same record resent by a later download, in a later transaction.
    ASSERT_EQ(writer.Enqueue(base), 0);
    // A span in which the only record was already in the archive still counts as Stored.
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);

    EXPECT_EQ(storedRows(month(2006, 5)),
              (std::vector{rowOf(base), rowOf(otherDevice), rowOf(otherMask), rowOf(otherTime),
                           rowOf(otherData)}));
}

// A record is its device, time, mask and value words: read again after the
// recorder's decimals changed, it is the same record, and the first copy stays.
TEST_F(WriterTest, recordReadAgainWithOtherDecimalsIsStoredOnceAndTheFirstCopyStays) {
    TDBwriteMan writer(dir.path());
    // The last argument is the decimals word, 0x0003 here and 0x0000 in the next two records.
    const TDBMeasRec first = makeRecord(4, 0x0003, at(2006, 5, 5, 5, 5), {-3643, 200}, 0x0003);
    const TDBMeasRec otherDecimals = makeRecord(4, 0x0003, first.Time, {-3643, 200}, 0x0000);
    // The second value is 201 instead of 200, so this is another record although device, time and
    // mask are the same.
    const TDBMeasRec otherValue = makeRecord(4, 0x0003, first.Time, {-3643, 201}, 0x0000);
    ASSERT_EQ(writer.Enqueue(first), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    // A later download, in a later transaction, and within one transaction.
    for (const auto& rec : {otherDecimals, otherValue, otherDecimals, first})
        ASSERT_EQ(writer.Enqueue(rec), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    ASSERT_TRUE(writer.Stop());
    // Six records were queued in all and two rows remain. The first row must still carry decimals
    // 0x0003, which shows that the later copy neither replaced nor updated it.
    EXPECT_EQ(storedRows(month(2006, 5)), (std::vector{rowOf(first), rowOf(otherValue)}));
    // The tally can still be read after Stop, and it leaves out the four repeats.
    EXPECT_EQ(writer.Stored().Of(4), 2u);
}

// A month file of an earlier version (its unique index covers the decimals
// word, and it may already hold such copies) gets the record check when it is
// opened; its rows stay exactly as they were.
TEST_F(WriterTest, earlierMonthFileGetsTheRecordCheckOnOpenWithItsRowsUntouched) {
    // Both passes share one directory, so they use different years: 2011-07.mdb holds no copies
    // and 2010-07.mdb does.
    for (const bool holdsCopies : {false, true}) {
        SCOPED_TRACE(holdsCopies ? "file holds copies" : "file holds no copies");
        const std::string path = month(holdsCopies ? 2010 : 2011, 7);
        const TDateTime day = at(holdsCopies ? 2010 : 2011, 7, 27);
        // A TDateTime counts in days, so 10.0 / 24 is ten o'clock of that day.
        const TDBMeasRec a = makeRecord(17, 0x0001, day + 10.0 / 24, {-3643}, 0x0003);
        // Equals a except for the decimals word. The old MeasureRow index covers BinData, where
        // that word is kept, so it lets both rows in.
        const TDBMeasRec aAgain = makeRecord(17, 0x0001, a.Time, {-3643}, 0x0000);
        const TDBMeasRec b = makeRecord(17, 0x0001, day + 11.0 / 24, {12}, 0x0003);
        std::vector<TDBMeasRec> old{a, b};
        if (holdsCopies)
            old.push_back(aAgain);
        // Builds the file by hand with the earlier schema, because a file made by the writer would
        // have the record check from the start.
        ASSERT_TRUE(
            sqlite::createDatabaseAtomically(path, sqlite::kArchiveDatabaseId, [&](auto& db) {
                if (!db.exec("CREATE TABLE Measure (ID INTEGER, IDDev INTEGER NOT NULL, IDCh "
                             "INTEGER NOT "
                             "NULL, MeasDate TEXT NOT NULL, BinData BLOB);"
                             "CREATE INDEX MeasDate ON Measure (MeasDate);"
                             "CREATE INDEX IDDev ON Measure (IDDev);"
                             "CREATE UNIQUE INDEX MeasureRow ON Measure (MeasDate, IDDev, IDCh, "
                             "BinData);"))
                    return false;
                sqlite::Statement insert = db.prepare(archive::kInsertSql);
                for (const TDBMeasRec& r : old) {
                    // A statement that has been run must be reset before it can be bound again. On
                    // the first pass this changes nothing.
                    insert.reset();
                    // The parameters are the device, the mask, the time as text and the record's
                    // raw bytes, in the order of the columns after ID.
                    insert.bind(1, int{r.DeviceId})
                        .bind(2, static_cast<int>(r.Mask))
                        .bind(3, FormatDateTime(r.Time))
                        .bindBlob(4, r.BinData.data(), r.BinData.size());
                    if (!insert.run())
                        return false;
                }
                return true;
            }));
        // Taken before the writer touches the file. The comparison at the end uses these rows, so
        // any change to an old row, or its removal, would show.
        const std::vector<StoredRow> before = storedRows(path);
        ASSERT_EQ(before.size(), old.size());

        TDBwriteMan writer(dir.path());
        // Repeats b with decimals 0x0001 instead of 0x0003, so it has to be refused in both
        // passes. Only c, at twelve o'clock, is new.
        const TDBMeasRec bAgain = makeRecord(17, 0x0001, b.Time, {12}, 0x0001);
        const TDBMeasRec c = makeRecord(17, 0x0001, day + 12.0 / 24, {13}, 0x0003);
        for (const auto& rec : {bAgain, aAgain, c, bAgain})
            ASSERT_EQ(writer.Enqueue(rec), 0);
        ASSERT_TRUE(writer.Stop());

        // Four records are queued and one row is added: aAgain repeats a in either pass, and
        // bAgain comes twice.
        std::vector<StoredRow> expected = before;
        expected.push_back(rowOf(c));
        EXPECT_EQ(storedRows(path), expected);
        sqlite::Database db;
        ASSERT_TRUE(db.openExisting(path, true, sqlite::kArchiveDatabaseId));
        EXPECT_TRUE(archive::HasRecordCheck(db));
        // A unique index cannot be created over rows that already repeat, so a file with copies
        // needs another kind of check, found here under the name MeasureOnce. In a file without
        // copies neither name may be left, which means that the old MeasureRow index has gone too.
        sqlite::Statement schema = db.prepare(
            "SELECT name FROM sqlite_schema WHERE name IN ('MeasureRow', 'MeasureOnce')");
        ASSERT_EQ(schema.step(),
                  holdsCopies ? sqlite::Statement::Step::Row : sqlite::Statement::Step::Done);
        if (holdsCopies) {
            EXPECT_EQ(schema.text(0), "MeasureOnce") << "only a file with copies needs it";
        }
    }
}

TEST_F(WriterTest, queueRefusesTheRecordBeyondTheLimitUntilTheWriterTakesOne) {
    WriterOptions options;
    options.QueueLimit = 1000;
    TDBwriteMan writer(dir.path(), options);
    // Held before the first Enqueue, so the writer takes nothing and the queue size equals the
    // number of accepted records.
    writer.Hold();
    const TDBMeasRec rec = makeRecord(1, 1, at(2007, 1, 1), {1});
    for (int i = 0; i < 1000; ++i) {
        TDBMeasRec r = rec;
        // A different second for each record, from 00:00:00 to 00:16:39, so none of the thousand
        // is dropped later as a repeat.
        r.Time = at(2007, 1, 1, 0, 0, 0) + SecondsToDateTime(i);
        ASSERT_EQ(writer.Enqueue(r), 0) << i;
    }
    // Asked twice to show that a refused record leaves the queue as it was: the size below is
    // still exactly 1000.
    EXPECT_EQ(writer.Enqueue(rec), -1);
    EXPECT_EQ(writer.Enqueue(rec), -1);
    EXPECT_EQ(writer.QueueSize(), 1000u);

    writer.Release();
    // The writer takes records in its own time after Release, so the loop waits for the first free
    // place. The deadline keeps a stuck writer from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (writer.QueueSize() >= 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(writer.Enqueue(rec), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    // 1001 records were accepted, and the last has the same time and value as the one made with i
    // = 0.
    EXPECT_EQ(storedRows(month(2007, 1)).size(), 1000u) << "the last record repeats the first";
}

TEST_F(WriterTest, flushTimesOutWhileHeldAndStopStillWritesEverythingQueued) {
    TDBwriteMan writer(dir.path());
    writer.Hold();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(writer.Enqueue(makeRecord(1, 1, at(2008, 2, 1) + SecondsToDateTime(60 * i), {1})),
                  0);
    // Nothing can be written while the writer is held, so this call can end only by its time-out.
    // The records stay queued.
    EXPECT_EQ(writer.Flush(10ms), FlushResult::TimedOut);
    // There is no Release before this: Stop has to get past the hold by itself and write all fifty
    // records.
    EXPECT_TRUE(writer.Stop());
    EXPECT_EQ(storedRows(month(2008, 2)).size(), 50u);
    // A stopped writer answers -1, the same value as a full queue.
    EXPECT_EQ(writer.Enqueue(makeRecord(1, 1, at(2008, 2, 1), {1})), -1);
}

TEST_F(WriterTest, missingBasesDirectoryDropsTheRecordAndFlushSaysFailed) {
    TDBwriteMan writer(dir.file("absent"));
    // Enqueue accepts the record although its directory is missing. The failure shows only when
    // the writer tries to store it, so the caller learns of it from Flush.
    ASSERT_EQ(writer.Enqueue(makeRecord(1, 1, at(2008, 3, 1), {1})), 0);
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Failed);
    // The writer makes month files but must not make the directory for them.
    EXPECT_FALSE(fs::exists(dir.file("absent")));
    // The failure belongs to the span it happened in.
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Stored);
}

// A file at a month's path that is not a sound archive: the writer drops the
// month's records, leaves the file as it is, reports it and goes on.
struct DamageCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Called while nothing exists at the path, and must leave a file there.
    void (*damage)(const std::string& path);
};

// The content lacks the header string with which a SQLite file begins, so it cannot be taken for a
// database.
void writeGarbage(const std::string& path) {
    writeFile(path, std::string(5000, '\x5a'));
}

// Starts from a real month file written by TDBwriteMan, so that its beginning is sound and only
// the rest is missing.
void truncateToFirstPage(const std::string& path) {
    {
        TDBwriteMan writer(fs::path(path).parent_path().string());
        // 2000 rows one minute apart end on 2 April at 09:19, so they all fall in the same month
        // and make the file much longer than the part kept below.
        for (int i = 0; i < 2000; ++i)
            enqueueWaiting(writer, makeRecord(1, 0x00FF, at(2009, 4, 1) + SecondsToDateTime(60 * i),
                                              {1, 2, 3, 4, 5, 6, 7, static_cast<std::int16_t>(i)}));
        ASSERT_TRUE(writer.Stop());
    }
    // The header survives but describes more pages than the file now has. The writer above has to
    // be gone by now, or it could still write to the file.
    fs::resize_file(path, 4096);
}

// Has a table with the right name but another application id, so the name of the table alone must
// not make it pass. The function has to stay void, because ASSERT_TRUE returns from it without a
// value.
void otherProgramsDatabase(const std::string& path) {
    ASSERT_TRUE(sqlite::createDatabaseAtomically(path, sqlite::kMainDatabaseId, [](auto& db) {
        return db.exec("CREATE TABLE Measure (x);");
    }));
}

// The reverse case: the id is that of an archive, but there is no Measure table.
void archiveWithoutTable(const std::string& path) {
    ASSERT_TRUE(sqlite::createDatabaseAtomically(
        path, sqlite::kArchiveDatabaseId, [](auto& db) { return db.exec("CREATE TABLE T (x);"); }));
}

// gtest finds this through the argument's namespace, so it must stay beside DamageCase. Without it
// a failing case would be printed as raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// WriterTest already derives from testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in a second Test base.
class DamagedMonthTest : public WriterTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedMonthTest, writerLeavesTheFileReportsItAndGoesOn) {
    const std::string damaged = month(2009, 4);
    GetParam().damage(damaged);
    // Read after the damage is done and before the writer exists. The file must have the same
    // bytes at the end.
    const std::string before = readFile(damaged);

    std::vector<std::string> reported;
    auto list = std::make_shared<DamagedMonths>();
    // The handler holds a reference to reported, which is declared before list and writer and
    // therefore outlives both.
    list->SetHandler([&](const std::string& p) { reported.push_back(p); });
    TDBwriteMan writer(dir.path(), {}, list);
    ASSERT_EQ(writer.Enqueue(makeRecord(1, 1, at(2009, 4, 20), {1})), 0);
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Failed);
    // A record for a sound month in the same writer: its Flush must say Stored, so one bad file
    // neither stops the writer nor spoils the next span.
    const TDBMeasRec may = makeRecord(1, 1, at(2009, 5, 1), {2});
    ASSERT_EQ(writer.Enqueue(may), 0);
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Stored);
    ASSERT_TRUE(writer.Stop());

    EXPECT_EQ(readFile(damaged), before);
    // The path is listed once and the handler is called once. The month of May must not appear in
    // either.
    EXPECT_EQ(list->Paths(), std::vector<std::string>{damaged});
    EXPECT_EQ(reported, std::vector<std::string>{damaged});
    EXPECT_EQ(storedRows(month(2009, 5)), std::vector{rowOf(may)});
}

INSTANTIATE_TEST_SUITE_P(Archive, DamagedMonthTest,
                         testing::Values(DamageCase{"garbage", writeGarbage},
                                         DamageCase{"truncated", truncateToFirstPage},
                                         DamageCase{"otherProgram", otherProgramsDatabase},
                                         DamageCase{"noMeasureTable", archiveWithoutTable}),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             // gtest appends this to the test's name, as in "garbage".
                             return std::string(info.param.name);
                         });

// A month file the writer cannot use is named with its reason in Polish, and
// left as it is: a file without the table, a link to a file that is not
// there (its target is not made), links in a circle.
TEST_F(WriterTest, unusableMonthFileIsNamedWithItsReasonAndLeftAsItIs) {
    const struct {
        const char* name;
        // A std::function and not a plain pointer, because one of the lambdas captures this to
        // reach dir.
        std::function<void(const std::string&)> make;
        TReason reason;
        const char* text;
    } cases[] = {
        {"no Measure table", archiveWithoutTable, TReason::MissingTable,
         "plik miesiąca 2009-04.mdb: w pliku brak tabeli pomiarów Measure; pozostawiono go bez "
         "zmian"},
        {"dangling link",
         [this](const std::string& path) {
             // The target lies in a directory that does not exist, so creating a file through the
             // link would leave a trace that the last check of the loop looks for.
             fs::create_symlink(dir.file("gone/2009-04.mdb"), path);
         },
         TReason::DanglingLink,
         "plik miesiąca 2009-04.mdb: dowiązanie symboliczne wskazuje plik, którego nie ma; "
         "pozostawiono go bez zmian"},
        {"link loop", [](const std::string& path) { fs::create_symlink(path, path); },
         TReason::SymlinkLoop,
         "plik miesiąca 2009-04.mdb: dowiązania symboliczne tworzą pętlę; pozostawiono go bez "
         "zmian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = month(2009, 4);
        // Clears what the previous case left. For a symbolic link this removes the link itself,
        // and with nothing at the path, as in the first case, it does nothing.
        fs::remove(path);
        c.make(path);
        TDBwriteMan writer(dir.path());
        ASSERT_EQ(writer.Enqueue(makeRecord(1, 1, at(2009, 4, 20), {1})), 0);
        EXPECT_EQ(writer.Flush(kWait), FlushResult::Failed);
        ASSERT_TRUE(writer.Stop());
        // The reason is kept after Stop, so a caller can ask for it once the writer has ended.
        EXPECT_EQ(writer.LastFailure().Reason, c.reason);
        EXPECT_EQ(StorageFailureText(writer.LastFailure()), c.text);
        EXPECT_FALSE(fs::exists(dir.file("gone")));
    }
}

TEST_F(WriterTest, flushedRecordsAreVisibleToAnotherConnectionWhileTheFileIsOpen) {
    WriterOptions options;
    options.CommitInterval = 0ms; // commit after every record taken
    TDBwriteMan writer(dir.path(), options);
    // Held so that all twenty records are waiting when the writer starts, and it has to commit
    // with more still queued.
    writer.Hold();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(writer.Enqueue(makeRecord(1, 1, at(2010, 1, 1) + SecondsToDateTime(i), {1})), 0);
    writer.Release();
    // SQLite shows another connection committed rows only, so a Flush that returned before the
    // commit would make the count below fall short.
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    // Read by another connection while the writer still has the file open.
    EXPECT_EQ(storedRows(month(2010, 1)).size(), 20u);
}

} // namespace

namespace {

// Another program's connection holding a month file in an exclusive
// transaction, until released.
class ForeignLock {
public:
    // BEGIN EXCLUSIVE takes the lock at once, while a plain BEGIN would wait for the first access.
    // The checks are EXPECT because gtest's ASSERT macros cannot be used in a constructor.
    explicit ForeignLock(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        // The message belongs to SQLite's allocator, and freeing null is allowed, so no check is
        // needed.
        sqlite3_free(error);
    }
    ~ForeignLock() { release(); }
    // May be called more than once: the pointer is cleared, so the destructor does nothing after
    // an explicit release.
    void release() {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    // Owned by this object, and null once released.
    sqlite3* m_db = nullptr;
};

// Both the time and the value come from the minute number, so two calls with overlapping ranges
// give identical records for the shared minutes. The value is an int16, so minute numbers must not
// exceed 32767, which also keeps the times within January.
std::vector<TDBMeasRec> minuteRecords(std::int16_t device, int count, int firstMinute = 0) {
    std::vector<TDBMeasRec> records;
    for (int i = 0; i < count; ++i)
        records.push_back(makeRecord(device, 1,
                                     at(2010, 1, 1) + SecondsToDateTime(60 * (firstMinute + i)),
                                     {static_cast<std::int16_t>(firstMinute + i)}));
    return records;
}

// Only rows really added count: committed ones, and not those the archive
// already held.
TEST_F(WriterTest, tallyCountsTheRowsReallyAddedPerDevice) {
    TDBwriteMan writer(dir.path());
    for (const auto& r : minuteRecords(1, 30))
        ASSERT_EQ(writer.Enqueue(r), 0);
    for (const auto& r : minuteRecords(2, 5))
        ASSERT_EQ(writer.Enqueue(r), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    EXPECT_EQ(writer.Stored().Of(1), 30u);
    EXPECT_EQ(writer.Stored().Of(2), 5u);
    // Minutes 20..49: ten already stored, twenty new.
    for (const auto& r : minuteRecords(1, 30, 20))
        ASSERT_EQ(writer.Enqueue(r), 0);
    ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    // The tally runs on over several flushes: 30 from the first and 20 from the second.
    EXPECT_EQ(writer.Stored().Of(1), 50u);
    EXPECT_EQ(storedRows(month(2010, 1)).size(), 55u);
    EXPECT_EQ(writer.Stored().Of(3), 0u);
}

void heldMonthCase(const TempDir& dir, bool openBefore);

// A month file another program holds is waited for once, for the busy
// time-out; the records of that file queued behind are refused at once
// instead of each waiting again, nothing is counted as stored, and once the
// writer is told to try again the freed file is written.
TEST_F(WriterTest, monthFileHeldByAnotherProgramIsRefusedWithoutWaitingPerRecord) {
    for (const bool openBefore : {false, true}) {
        SCOPED_TRACE(openBefore ? "held while the writer has it open" : "held before");
        // A new directory for each pass, so the second does not find the rows written by the
        // first.
        const TempDir sub;
        heldMonthCase(sub, openBefore);
    }
}

// A first writer stores minute 0 and is gone before the lock is taken, so there is an existing
// file to hold. With openBefore the writer under test also opens that file before the lock, so the
// lock meets it at a later point of its work.
void heldMonthCase(const TempDir& dir, bool openBefore) {
    const std::string month = dir.file("2010-01.mdb");
    {
        TDBwriteMan first(dir.path());
        ASSERT_EQ(first.Enqueue(minuteRecords(1, 1)[0]), 0);
        ASSERT_EQ(first.Flush(kWait), FlushResult::Stored);
    }
    WriterOptions options;
    options.BusyTimeout = 300ms;
    TDBwriteMan writer(dir.path(), options);
    if (openBefore) {
        // Repeats the row of minute 0. The file gets opened, but no row is added, so the tally
        // stays at 0 for the check further down.
        ASSERT_EQ(writer.Enqueue(minuteRecords(1, 1)[0]), 0);
        ASSERT_EQ(writer.Flush(kWait), FlushResult::Stored);
    }
    ForeignLock lock(month);
    for (const auto& r : minuteRecords(1, 200, 1))
        ASSERT_EQ(writer.Enqueue(r), 0);
    // With 300 ms for each of the 200 records the writer would need 60 seconds, longer than kWait.
    // The limit of 3 seconds leaves room for one wait and not for many.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "not one wait per record";
    EXPECT_EQ(writer.DroppedRecords(), 200u);
    EXPECT_EQ(writer.LastFailure().Reason, TReason::Locked);
    EXPECT_EQ(writer.Stored().Of(1), 0u);

    lock.release();
    // Refused until told otherwise, as a download does when it begins.
    ASSERT_EQ(writer.Enqueue(minuteRecords(1, 1, 300)[0]), 0);
    // The lock has already been released, yet the file is still refused, because the writer
    // remembers it as held until ForgetHeldFiles is called.
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Failed);
    writer.ForgetHeldFiles();
    for (const auto& r : minuteRecords(1, 200, 1))
        ASSERT_EQ(writer.Enqueue(r), 0);
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Stored);
    EXPECT_EQ(writer.Stored().Of(1), 200u);
    // Minute 0 from the first writer and minutes 1 to 200 sent again. Minute 300 was dropped and
    // never resent.
    EXPECT_EQ(storedRows(month).size(), 201u);
}

// Stopping with a span to give up after: a writer stuck on a held file ends
// within that span (plus the check), what it had not stored is rolled back.
TEST_F(WriterTest, stopGivesUpWhatIsQueuedAfterTheSpan) {
    {
        TDBwriteMan first(dir.path());
        ASSERT_EQ(first.Enqueue(minuteRecords(1, 1)[0]), 0);
        ASSERT_EQ(first.Flush(kWait), FlushResult::Stored);
    }
    WriterOptions options;
    // Far longer than the span given to Stop and the limit of 2 seconds below, so a Stop that sat
    // out the busy wait would fail the test.
    options.BusyTimeout = 20s;
    TDBwriteMan writer(dir.path(), options);
    ForeignLock lock(month(2010, 1));
    for (const auto& r : minuteRecords(1, 50, 1))
        ASSERT_EQ(writer.Enqueue(r), 0);
    const auto start = std::chrono::steady_clock::now();
    // True although the fifty records are given up: the result tells that the writer ended, not
    // that everything was stored.
    EXPECT_TRUE(writer.Stop(300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The row count is read by another connection, which the exclusive lock would keep out.
    lock.release();
    EXPECT_EQ(storedRows(month(2010, 1)).size(), 1u);
}

// A flush that is cancelled returns at once.
TEST_F(WriterTest, cancelledFlushReturnsAtOnce) {
    TDBwriteMan writer(dir.path());
    // Keeps the flush from finishing by itself, so it can end only by the cancel or after the full
    // 30 seconds.
    writer.Hold();
    ASSERT_EQ(writer.Enqueue(minuteRecords(1, 1)[0]), 0);
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The second argument is asked during the wait. A cancelled flush gives the same result as one
    // that ran out of time.
    EXPECT_EQ(writer.Flush(kWait, [&] { return stop.load(); }), FlushResult::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Joined before stop goes out of scope, since the thread writes to it. Destroying a joinable
    // std::thread would also end the program.
    canceller.join();
    writer.Release();
    // Cancelling gave up only the wait: the record was still queued and is stored after Release.
    EXPECT_EQ(writer.Flush(kWait), FlushResult::Stored);
}

} // namespace
