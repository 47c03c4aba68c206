// The copy of installations' archives into a real PostgreSQL server that the
// test starts itself.
#include "central/CentralSync.h"
#include "CentralFixture.h"
#include "central/CentralLocal.h"
#include "central/CentralSchema.h"
#include "platform/Log.h"
#include "storage/DBMeasRecAnalize.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Each test gets its own fixture object, so a server that one test stops, locks or fills leaves
// the others untouched. The passes under test open their own connections from the conninfo; db is
// a second, independent view of the server, used to check what arrived and to alter the schema or
// the marks between passes.
class CentralSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_POSTGRES();
        // A fatal failure here keeps the test body from running, so the tests may take a running
        // server and an open db for granted.
        ASSERT_TRUE(server.Create()) << server.error();
        ASSERT_TRUE(db.open(server.ConnInfo(), std::chrono::seconds(30))) << db.error();
    }

    // One pass with a fresh TCentralSync, so nothing is carried in memory from pass to pass: a
    // later call knows what was sent only from the marks on disk and on the server. An empty
    // conninfo means the fixture's own server; a test that needs other settings or callbacks
    // builds the TCentralSync itself.
    TSyncOutcome sync(const TestInstallation& installation, const std::string& name,
                      std::int64_t chunkRows = 200000, std::string conninfo = {}) {
        TCentralSync s({conninfo.empty() ? server.ConnInfo() : conninfo, name},
                       installation.bases());
        s.ChunkRows = chunkRows;
        return s.Run();
    }

    // Declared before db, so it is destroyed after it: the connection closes while its server
    // still exists.
    PgServer server;
    pg::Connection db;
};

// Compares the server with the archives at two levels: the stored records as whole rows, then the
// readings that the view unpacks from them, each checked against the program's own decoder.
TEST_F(CentralSyncTest, twoInstallationsReplicateIntoOneServerAndTheViewShowsBoth) {
    TestInstallation line1({{3, 4, 1}, {17, 8, 2}});
    TestInstallation line2({{5, 2, 1}});
    // Across a month boundary, so that two month files and partitions take part.
    line1.AddRecords(300, at(2026, 1, 31, 22, 0), 1);
    line2.AddRecords(200, at(2026, 2, 1, 0, 0), 2);

    const TSyncOutcome first = sync(line1, "Linia 1");
    ASSERT_EQ(first.Result, TSyncOutcome::Kind::Done) << first.Reason << " / " << first.Detail;
    // One record per device and minute: 300 minutes × 2 devices = 600 rows.
    EXPECT_EQ(first.RowsSent, 600);
    const TSyncOutcome second = sync(line2, "Linia 2");
    ASSERT_EQ(second.Result, TSyncOutcome::Kind::Done) << second.Reason << " / " << second.Detail;
    // The 300th minute counted from 22:00 on 31 January is 02:59 on 1 February, so the newest time
    // comes from the second month file.
    EXPECT_EQ(first.NewestSent, "2026-02-01 02:59:00");

    EXPECT_EQ(serverRows(db, "Linia 1"), line1.Rows());
    EXPECT_EQ(serverRows(db, "Linia 2"), line2.Rows());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.installation"), 2);
    // The partitions of both months, beside those made a year ahead.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pg_inherits WHERE inhparent = "
                         "'vintra.measure'::regclass AND inhrelid::regclass::text IN "
                         "('vintra.measure_2026_01', 'vintra.measure_2026_02')"),
              2);

    // Every reading of the view is the one the program's own decoder gives.
    const pg::Result view = db.exec(
        "SELECT installation, device_address, channel, unit, "
        "to_char(time, 'YYYY-MM-DD HH24:MI:SS'), value::float8, status, status_text, device_id, "
        "channel_bit, channel_bits, encode(m.bin_data, 'hex') FROM vintra.reading r "
        "JOIN vintra.measure m USING (installation_id, device_id) WHERE m.meas_time = r.time "
        "ORDER BY 1, 5, 9, 10");
    // The query pairs a reading with its record by installation, device and time. That is exact
    // only because a device has one record per minute here; two records of the same minute would
    // return each of their readings twice and break the row count below.
    ASSERT_TRUE(view.ok()) << db.error();
    // Line 1: 300 × (4 + 8) readings; line 2: 200 × 2.
    ASSERT_EQ(view.rows(), 300 * 12 + 200 * 2);
    std::map<std::string, int> perInstallation;
    for (int i = 0; i < view.rows(); ++i) {
        ++perInstallation[view.text(i, 0)];
        // The decoder is given just what the server stored: the device, the mask of channels in
        // the record and the raw bytes. Agreement therefore shows that the SQL view and the C++
        // decoder read the same bytes alike.
        TDBMeasRecAnalize decoder;
        decoder.Row.DeviceId = static_cast<std::int16_t>(view.int64(i, 8));
        decoder.Row.Mask = static_cast<std::uint16_t>(view.int64(i, 10));
        const std::string hex = view.text(i, 11);
        // Two hex digits make one byte, so "0a40" gives 0x0A and 0x40. The k + 1 bound keeps
        // substr from taking half a pair.
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
            decoder.Row.BinData.push_back(
                static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        decoder.Analyze();
        MeasReading reading;
        ASSERT_EQ(decoder.GetReading(static_cast<std::uint16_t>(view.int64(i, 9)), reading), 0);
        // The value has passed through a float8 and its text form, so it is compared with a
        // tolerance; status is an integer and must match exactly.
        EXPECT_NEAR(std::stod(view.text(i, 5)), reading.Value, 1e-9) << "row " << i;
        EXPECT_EQ(view.int64(i, 6), reading.Status) << "row " << i;
        const std::string expectedText = reading.Status == 0      ? "poprawny"
                                         : reading.Status == 0x40 ? "-LO-"
                                                                  : "-HI-";
        EXPECT_EQ(view.text(i, 7), expectedText);
        EXPECT_EQ(view.text(i, 3), "mA");
    }
    EXPECT_EQ(perInstallation["Linia 1"], 300 * 12);
    EXPECT_EQ(perInstallation["Linia 2"], 200 * 2);
    const pg::Result names =
        db.exec("SELECT DISTINCT installation, device_address, channel FROM vintra.reading "
                "WHERE channel_bit = 4 ORDER BY 1, 2");
    ASSERT_EQ(names.rows(), 2);
    EXPECT_EQ(names.text(0, 0) + "/" + names.text(0, 1) + "/" + names.text(0, 2),
              "Linia 1/3/Kanał 3");
    EXPECT_EQ(names.text(1, 0) + "/" + names.text(1, 1) + "/" + names.text(1, 2),
              "Linia 1/17/Kanał 3");

    // A pass with nothing new sends nothing and changes nothing.
    const TSyncOutcome again = sync(line1, "Linia 1");
    EXPECT_EQ(again.Result, TSyncOutcome::Kind::Done);
    EXPECT_EQ(again.RowsSent, 0);
    EXPECT_EQ(serverRows(db, "Linia 1"), line1.Rows());
}

TEST_F(CentralSyncTest, newRecordsFollowAndARenamedChannelAppearsUnderItsNewName) {
    TestInstallation line({{3, 4, 1}});
    line.AddRecords(100, at(2026, 3, 1), 3);
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);

    // The channel argument counts from 0, so 1 is the channel called "Kanał 2" until now.
    line.RenameChannel(1, 1, "Temperatura pieca");
    line.AddRecords(50, at(2026, 3, 2), 4);
    const TSyncOutcome outcome = sync(line, "Linia");
    ASSERT_EQ(outcome.Result, TSyncOutcome::Kind::Done) << outcome.Detail;
    // Only the new records travel; the rename itself adds nothing to the rows sent.
    EXPECT_EQ(outcome.RowsSent, 50);
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
    // The 100 readings sent under the old name count too: 100 + 50 = 150. The view takes the name
    // from the channel as it is now, so a rename reaches back over the whole history.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.reading WHERE channel = 'Temperatura pieca'"),
              150);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.reading WHERE channel = 'Kanał 2'"), 0);
    // Still the device's four channels: the rename changed the existing row and did not add a
    // fifth.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.channel"), 4);
}

// The groups the server holds as the installation's own now: "id name:
// device/bit, ..." per group, in the order of their numbers.
std::string serverGroups(pg::Connection& db) {
    const pg::Result r = db.exec(
        "SELECT string_agg(g.group_id || ' ' || g.name || ':' || coalesce((SELECT string_agg(' ' "
        "|| m.device_id || '/' || m.channel_bit, ',' ORDER BY m.position) FROM vintra.group_member "
        "m WHERE (m.installation_id, m.group_id) = (g.installation_id, g.group_id) AND NOT "
        "m.deleted), ''), '; ' ORDER BY g.group_id) FROM vintra.channel_group g WHERE NOT "
        "g.deleted");
    EXPECT_TRUE(r.ok()) << db.error();
    // With no group left string_agg gives NULL, not an empty string; the last check of the groups
    // test relies on text() turning that into "". A group without members still shows, as its
    // number and name with nothing after the colon, thanks to the coalesce.
    return r.text(0, 0);
}

TEST_F(CentralSyncTest, theGroupsFollowTheirRenameReorderAndRemoval) {
    TestInstallation line({{3, 4, 1}, {5, 2, 2}});
    line.AddRecords(10, at(2026, 3, 1), 3);
    // Members are given as device and channel index, while the server stores the channel's bit, 1
    // << index: {1, 2} comes back as 1/4 and {2, 0} as 2/1. The order of the list is the order of
    // the positions.
    line.SetGroup(1, "Piec", {{1, 2}, {2, 0}, {1, 0}});
    line.SetGroup(2, "Hala", {{2, 1}});
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
    EXPECT_EQ(serverGroups(db), "1 Piec: 1/4, 2/1, 1/1; 2 Hala: 2/2");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.channel_group WHERE active"), 2);

    // The empty list leaves the members already there in place: after the removal below, the group
    // still shows its other two.
    line.SetGroup(1, "Piec główny", {}, false);
    line.RemoveMember(1, 1, 2);
    line.RemoveGroup(2);
    line.SetGroup(3, "Nowa", {{2, 1}, {1, 3}});
    const TSyncOutcome outcome = sync(line, "Linia");
    ASSERT_EQ(outcome.Result, TSyncOutcome::Kind::Done) << outcome.Detail;
    // With its first member gone the rest of group 1 move up: 2/1 takes the first position and 1/1
    // the second. This is why the row marked deleted is the last position and not the first.
    EXPECT_EQ(serverGroups(db), "1 Piec główny: 2/1, 1/1; 3 Nowa: 2/2, 1/8");
    // Two members left in group 1 and two in group 3.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.group_member WHERE NOT deleted"), 4);
    // Group 2, its member and group 1's last position stay, marked deleted, as
    // a removed device's channels do.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.channel_group WHERE deleted"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.group_member WHERE deleted"), 2);

    // Removing the last groups matters as a case of its own: an empty local list must still mark
    // everything on the server as deleted, not be taken as nothing to do.
    line.RemoveGroup(1);
    line.RemoveGroup(3);
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
    EXPECT_EQ(serverGroups(db), "");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.channel_group WHERE NOT deleted"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.group_member WHERE NOT deleted"), 0);
}

// Two devices × 6000 minutes make 12000 rows, which at 4000 per chunk are three chunks. The server
// goes down inside the second, so the first must stay, the second must vanish whole, and the next
// pass must start after the first.
TEST_F(CentralSyncTest, serverStoppedInTheMiddleOfACopyLosesNothingAndDuplicatesNothing) {
    TestInstallation line({{3, 8, 1}, {4, 8, 2}});
    line.AddRecords(6000, at(2026, 4, 1), 5);
    TCentralSync s({server.ConnInfo(), "Linia"}, line.bases());
    s.ChunkRows = 4000;
    // Small pieces, so that progress is reported while a chunk is still under way; the stop below
    // needs a call that comes after row 1000 but before the chunk's end.
    s.CopyPieceBytes = 16 * 1024;
    int committed = 0;
    bool stopped = false;
    s.OnChunkCommitted = [&] { ++committed; };
    // Runs inside Run(), between pieces of the copy. The stopped flag lets the server be stopped
    // once only, however many calls satisfy the rest of the condition.
    s.OnCopyProgress = [&](std::int64_t rowsInChunk) {
        // In the middle of the second chunk.
        if (committed == 1 && rowsInChunk > 1000 && !stopped) {
            stopped = true;
            // An ASSERT in a lambda leaves only the lambda, not the test, so the pass goes on
            // either way; stopped is checked again after Run().
            ASSERT_TRUE(server.Stop("fast")) << server.error();
        }
    };
    const TSyncOutcome broken = s.Run();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(broken.Result, TSyncOutcome::Kind::NoConnection) << broken.Detail;
    EXPECT_EQ(broken.Reason, "połączenie z serwerem zostało przerwane");
    // Counts committed rows only: what had already gone out of the second chunk is not included.
    EXPECT_EQ(broken.RowsSent, 4000);

    ASSERT_TRUE(server.Start()) << server.error();
    // The fixture's connection died with the server, so it has to be opened again before the
    // checks.
    ASSERT_TRUE(db.open(server.ConnInfo(), std::chrono::seconds(30))) << db.error();
    // Only the committed chunk is there.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), 4000);

    s.OnCopyProgress = nullptr;
    // The same object runs again: a broken pass must leave it fit for another, with its place
    // taken from the marks.
    const TSyncOutcome resumed = s.Run();
    ASSERT_EQ(resumed.Result, TSyncOutcome::Kind::Done) << resumed.Detail;
    EXPECT_EQ(resumed.RowsSent, 12000 - 4000);
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
}

TEST_F(CentralSyncTest, aMonthFileThatLostRowsAndGrewAgainIsSentAgainWithoutDuplicates) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(500, at(2026, 5, 1), 6);
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
    const auto sent = line.Rows();
    // An older copy of the file put back: new rows take row numbers that the
    // mark had already passed.
    {
        // SQLite gives a new row the number after the highest one present. With rows 251 to 500
        // deleted, the next 20 take 251 to 270, all below the mark at 500, so a pass that looked
        // only past its mark would miss every one of them.
        sqlite::Database archive;
        ASSERT_TRUE(archive.openExisting(line.bases() + "2026-05.mdb", false));
        ASSERT_TRUE(archive.exec("DELETE FROM Measure WHERE rowid > 250")) << archive.error();
    }
    line.AddRecords(20, at(2026, 5, 3), 7);
    // Chunks of 100 make the resend of 270 rows span three chunks, so rows the server already
    // holds and new ones meet within one chunk as well as across chunks.
    const TSyncOutcome outcome = sync(line, "Linia", 100);
    ASSERT_EQ(outcome.Result, TSyncOutcome::Kind::Done) << outcome.Detail;
    const auto onServer = serverRows(db, "Linia");
    // The 500 sent first plus the 20 new ones. Rows the local file has lost stay on the server,
    // which is why the checks below ask for inclusion and not equality.
    EXPECT_EQ(onServer.size(), 520U);
    const auto local = line.Rows();
    // std::includes needs both ranges sorted in the same order; both row sets are iterated that
    // way.
    EXPECT_TRUE(std::includes(onServer.begin(), onServer.end(), local.begin(), local.end()));
    EXPECT_TRUE(std::includes(onServer.begin(), onServer.end(), sent.begin(), sent.end()));
}

// A month file put back from an older copy and downloaded into again: the
// new rows take the row numbers the mark had passed. With more new rows than
// were lost the file reaches past the mark with the same count below it; with
// as many, it ends at the mark itself. Either way every row must arrive once.
TEST_F(CentralSyncTest, aMonthFilePutBackAndGrownPastItsMarkSendsEveryRowOnce) {
    // The two sizes put the file's end on either side of what numbers can reveal. The older copy
    // ends at row 250: with 450 new rows it reaches 700 and holds 500 rows up to number 500, just
    // as the mark says; with 250 it ends at 500 exactly. In both cases only the content of the
    // rows differs from what was sent.
    struct Case {
        const char* name;
        int newRows;
    };
    for (const Case& c :
         {Case{"more rows than were lost", 450}, Case{"as many as were lost", 250}}) {
        SCOPED_TRACE(c.name);
        // Both cases use one server and one installation name but a new TestInstallation, so the
        // first case's schema must go; the next pass creates it again.
        ASSERT_TRUE(db.exec("DROP SCHEMA IF EXISTS vintra CASCADE").ok()) << db.error();
        TestInstallation line({{3, 2, 1}});
        line.AddRecords(500, at(2026, 5, 1), 6);
        const std::string file = line.bases() + "2026-05.mdb";
        const std::string older = line.dir.file("2026-05.older");
        // The older state is prepared on a copy, so that the complete file can be sent first and
        // its mark stands at 500 before the two are swapped. The mark is kept outside the month
        // file and does not go back with it.
        std::filesystem::copy_file(file, older);
        {
            sqlite::Database archive;
            ASSERT_TRUE(archive.openExisting(older, false));
            ASSERT_TRUE(archive.exec("DELETE FROM Measure WHERE rowid > 250")) << archive.error();
        }
        ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
        // The older copy is put back, and the next download goes into it.
        std::filesystem::copy_file(older, file, std::filesystem::copy_options::overwrite_existing);
        line.AddRecords(c.newRows, at(2026, 5, 3), 7);
        // The first pass must notice the swap and send the file again. The second, with small
        // chunks, runs over marks that are already right and must do no harm.
        for (std::int64_t chunk : {std::int64_t{200000}, std::int64_t{100}}) {
            const TSyncOutcome outcome = sync(line, "Linia", chunk);
            ASSERT_EQ(outcome.Result, TSyncOutcome::Kind::Done) << outcome.Detail;
        }
        const auto onServer = serverRows(db, "Linia");
        const auto local = line.Rows();
        EXPECT_EQ(onServer.size(), 500U + static_cast<std::size_t>(c.newRows));
        EXPECT_TRUE(std::includes(onServer.begin(), onServer.end(), local.begin(), local.end()));
        // A std::set drops equal rows, so equal sizes mean that no row is on the server twice.
        EXPECT_EQ(std::set(onServer.begin(), onServer.end()).size(), onServer.size());
        // The marks now describe the file as it is: a further pass sends nothing.
        const TSyncOutcome again = sync(line, "Linia");
        EXPECT_EQ(again.Result, TSyncOutcome::Kind::Done);
        EXPECT_EQ(again.RowsSent, 0);
    }
}

TEST_F(CentralSyncTest, aRowThatCannotBeSentHoldsUpOnlyItsOwnMonth) {
    TestInstallation line({{3, 2, 1}});
    // From 23:00 on 31 May, 60 records fall in May and 40 in June.
    line.AddRecords(100, at(2026, 5, 31, 23, 0), 8);
    {
        sqlite::Database archive;
        ASSERT_TRUE(archive.openExisting(line.bases() + "2026-05.mdb", false));
        // SQLite stores the text as it is, so the bad date comes to light only when the pass reads
        // the row. It follows the 60 good rows of May, which shows that rows read before the error
        // are held back too.
        ASSERT_TRUE(archive.exec("INSERT INTO Measure (IDDev, IDCh, MeasDate, BinData) "
                                 "VALUES (1, 3, 'wczoraj', x'0100020000')"))
            << archive.error();
    }
    const TSyncOutcome outcome = sync(line, "Linia");
    // The pass still reports the error although June was sent: one failed month decides the
    // result, and the reason names the file and the value a technician has to look for.
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::LocalError);
    EXPECT_EQ(outcome.Reason, "błędna data w archiwum 2026-05.mdb: wczoraj");
    // May's rows wait (its copy was abandoned whole); June's went.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure WHERE meas_time < '2026-06-01'"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure WHERE meas_time >= '2026-06-01'"),
              40);
}

TEST_F(CentralSyncTest, schemaIsVersionedAndANewerOneIsNotTouched) {
    std::string error;
    bool newer = false;
    ASSERT_TRUE(central::EnsureSchema(db, error, newer)) << error;
    // The second call meets a finished schema and must leave it alone; a second version row would
    // show that it had been set up again.
    ASSERT_TRUE(central::EnsureSchema(db, error, newer)) << error;
    EXPECT_EQ(scalar(db, "SELECT version FROM vintra.schema_version"), central::kSchemaVersion);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.schema_version"), 1);

    ASSERT_TRUE(db.exec("UPDATE vintra.schema_version SET version = version + 1").ok());
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(10, at(2026, 6, 1));
    // The version is looked at before any row goes out, so a newer schema ends the pass with
    // nothing stored.
    const TSyncOutcome outcome = sync(line, "Linia");
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::ServerError);
    EXPECT_EQ(outcome.Reason, "baza na serwerze pochodzi z nowszej wersji programu");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), 0);
}

// The first pass has no name, the second has one. A single row afterwards shows that the
// installation is recognised by its uid, and that a new name renames it instead of registering
// another.
TEST_F(CentralSyncTest, theInstallationKeepsOneIdentityAndTakesTheHostNameByDefault) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(5, at(2026, 7, 1));
    ASSERT_EQ(sync(line, "").Result, TSyncOutcome::Kind::Done);
    ASSERT_EQ(sync(line, "Piec 2").Result, TSyncOutcome::Kind::Done);
    const pg::Result r = db.exec("SELECT uid::text, name, host FROM vintra.installation");
    ASSERT_EQ(r.rows(), 1);
    TCentralLocal local;
    std::string error;
    ASSERT_TRUE(local.Open(line.bases(), error)) << error;
    // PostgreSQL prints a uuid in lower case with hyphens, so the texts are equal only if the
    // local file keeps it in that same form.
    EXPECT_EQ(r.text(0, 0), local.Uid());
    EXPECT_EQ(r.text(0, 1), "Piec 2");
    EXPECT_EQ(r.text(0, 2), TCentralConfig::HostName());
}

TEST_F(CentralSyncTest, anUnreachableServerIsReportedInPolish) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(5, at(2026, 8, 1));
    ASSERT_TRUE(server.Stop()) << server.error();
    const TSyncOutcome outcome = sync(line, "Linia");
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::NoConnection);
    // A connection refused at the start has its own reason, different from the one for a
    // connection lost during a copy.
    EXPECT_EQ(outcome.Reason, "serwer nie przyjmuje połączeń");
}

// Two readings of one recorder with the same time and channels but other
// values (an hour repeated when the clock goes back) are both kept, and a
// month file sent again stores neither twice. A different row that a unique
// key refuses is reported, never dropped in silence.
TEST_F(CentralSyncTest, rowsAreKeptOnceByTheirWholeContent) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(20, at(2026, 10, 25, 2, 0), 9);
    {
        sqlite::Database archive;
        ASSERT_TRUE(archive.openExisting(line.bases() + "2026-10.mdb", false));
        ASSERT_TRUE(archive.exec("INSERT INTO Measure (IDDev, IDCh, MeasDate, BinData) "
                                 "SELECT IDDev, IDCh, MeasDate, x'0700080000000000' FROM Measure "
                                 "WHERE rowid <= 5"))
            << archive.error();
    }
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
    // 20 records and the 5 that repeat a time and channels with other bytes. A key of device, time
    // and channels alone would have kept only 20.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), 25);
    // Sent again in full: nothing twice.
    ASSERT_TRUE(db.exec("UPDATE vintra.sync_progress SET last_rowid = 0, rows_up_to = 0").ok());
    {
        // Progress is noted in two places, on the server and in the local file. Both are cleared,
        // so that the pass starts from the first row of the month.
        sqlite::Database marks;
        ASSERT_TRUE(marks.openExisting(line.bases() + TCentralLocal::kFileName, false));
        ASSERT_TRUE(marks.exec("DELETE FROM Sent")) << marks.error();
    }
    const TSyncOutcome again = sync(line, "Linia");
    ASSERT_EQ(again.Result, TSyncOutcome::Kind::Done) << again.Detail;
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
    // The rows sent again added nothing to the aggregates.
    EXPECT_EQ(aggregatesDifferingFromReadings(db), 0);

    // A unique key that no longer tells rows apart (here one that lets a
    // single row of the new day in): the row it refuses is named, never
    // dropped in silence.
    ASSERT_TRUE(db.exec("CREATE UNIQUE INDEX one_row_a_day ON vintra.measure_2026_10 "
                        "((meas_time >= '2026-10-26')) WHERE meas_time >= '2026-10-26'")
                    .ok())
        << db.error();
    // Both records, at 00:00 and 00:01, have the same key in that index, the value true. The first
    // fits and the second is refused, though their contents differ.
    line.AddRecords(2, at(2026, 10, 26), 10);
    const TSyncOutcome refused = sync(line, "Linia");
    EXPECT_EQ(refused.Result, TSyncOutcome::Kind::ServerError);
    EXPECT_NE(refused.Reason.find("o tym samym skrócie"), std::string::npos) << refused.Reason;
    // The chunk is rolled back whole; its mark does not move.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), 25);
}

// A central.db made before the content of the last sent row was kept: its
// identity and marks stay, and it gains the column.
TEST_F(CentralSyncTest, anOlderCentralDbKeepsItsIdentityAndMarks) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(30, at(2026, 11, 1));
    // A fixed uid, so that the server can be asked for exactly this one: had the pass replaced the
    // file or made a new identity, the count below would be 0.
    const std::string uid = "6f1c2b8e-0d4a-4c3e-9b1a-2f6d7e8a9b0c";
    ASSERT_TRUE(sqlite::createDatabaseAtomically(
        line.bases() + TCentralLocal::kFileName, TCentralLocal::kAppId,
        [&uid](sqlite::Database& old) {
            // The Sent table as it was, without the column for the last row's content. It starts
            // empty, so the first pass sends all 30 records and writes the mark itself.
            return old.exec("CREATE TABLE Installation (Uid TEXT NOT NULL, Created TEXT NOT "
                            "NULL); CREATE TABLE Sent (Month TEXT PRIMARY KEY, LastRowId "
                            "INTEGER NOT NULL, RowsUpTo INTEGER NOT NULL, NewestTime TEXT NOT "
                            "NULL); INSERT INTO Installation VALUES ('" +
                            uid + "', datetime('now'))");
        }));
    const TSyncOutcome first = sync(line, "Linia");
    ASSERT_EQ(first.Result, TSyncOutcome::Kind::Done) << first.Reason << " / " << first.Detail;
    EXPECT_EQ(first.RowsSent, 30);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.installation WHERE uid = '" + uid + "'"), 1);
    TCentralLocal local;
    std::string error;
    ASSERT_TRUE(local.Open(line.bases(), error)) << error;
    EXPECT_EQ(local.MarkOf("2026-11").LastRowId, 30);
    // A mark with content shows both that the column was added and that the pass fills it.
    EXPECT_FALSE(local.MarkOf("2026-11").LastRow.empty());
    EXPECT_EQ(sync(line, "Linia").RowsSent, 0);
}

// A table held locked by someone else fails the statement after the lock
// time limit, with the reason and the server's code, instead of holding the pass.
TEST_F(CentralSyncTest, aLockedTableFailsThePassAfterTheLockTimeLimit) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(10, at(2026, 8, 1));
    // A first pass without the lock sets up the schema and the month's partition, so that the
    // second is held up by the lock and not by some part of the setup.
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
    line.AddRecords(10, at(2026, 8, 2), 2);
    pg::Connection locker;
    ASSERT_TRUE(locker.open(server.ConnInfo(), std::chrono::seconds(30))) << locker.error();
    // ACCESS EXCLUSIVE conflicts with every other lock mode, plain reading included, and lasts
    // until the transaction ends. The open BEGIN on a separate connection therefore holds it until
    // the ROLLBACK.
    ASSERT_TRUE(locker.exec("BEGIN; LOCK TABLE vintra.measure IN ACCESS EXCLUSIVE MODE").ok());

    TCentralConfig config{server.ConnInfo(), "Linia"};
    config.LockTimeout = std::chrono::seconds(1);
    TCentralSync s(config, line.bases());
    const TSyncOutcome outcome = s.Run();
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::ServerError);
    EXPECT_EQ(outcome.SqlState, "55P03") << outcome.Detail;
    EXPECT_EQ(outcome.Reason,
              "serwer nie zwolnił blokady tabeli w wyznaczonym czasie (lock_timeout)");

    ASSERT_TRUE(locker.exec("ROLLBACK").ok());
    // The same object tries again once the table is free: the failed pass moved no mark past the
    // ten waiting records, so they go now.
    const TSyncOutcome later = s.Run();
    ASSERT_EQ(later.Result, TSyncOutcome::Kind::Done) << later.Detail;
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
}

// A stop while the pass waits for the server cancels the statement: the pass
// ends at once as stopped, not after the server's time limits.
TEST_F(CentralSyncTest, aStopCancelsTheStatementThePassWaitsFor) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(10, at(2026, 8, 1));
    ASSERT_EQ(sync(line, "Linia").Result, TSyncOutcome::Kind::Done);
    line.AddRecords(10, at(2026, 8, 2), 2);
    pg::Connection locker;
    ASSERT_TRUE(locker.open(server.ConnInfo(), std::chrono::seconds(30))) << locker.error();
    ASSERT_TRUE(locker.exec("BEGIN; LOCK TABLE vintra.measure IN ACCESS EXCLUSIVE MODE").ok());

    TCentralConfig config{server.ConnInfo(), "Linia"};
    // Far longer than the test may take, so that the pass can end early only through the stop and
    // not through the lock time limit.
    config.LockTimeout = std::chrono::seconds(600);
    TCentralSync s(config, line.bases());
    std::atomic<bool> stop{false};
    TSyncOutcome outcome;
    // Run() blocks, so it needs its own thread. Keep ASSERTs out of the lines between here and
    // join(): one that fails would return with the thread still joinable, and its destructor would
    // end the whole test program.
    std::thread pass([&] { outcome = s.Run(&stop); });
    // Until the pass waits for the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stopping earlier would test only the flag, not the cancelling of a waiting statement. The
    // query reads server activity and not the locked table, so it does not get stuck itself. The
    // deadline only keeps the loop from running for ever.
    while (scalar(db, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") ==
               0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The flag goes up before the cancel, so that a pass woken by its cancelled statement already
    // finds it set and can tell a stop from a server error.
    stop = true;
    s.Cancel();
    // The other thread writes outcome, so it may be read only after the join.
    pass.join();
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::Stopped) << outcome.Detail;
    ASSERT_TRUE(locker.exec("ROLLBACK").ok());
    // Has to come after the ROLLBACK: counting the locked table would wait for the lock as well.
    // Ten rows are those of the first pass; nothing of the stopped one was stored.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), 10);
}

// The first error of a transaction is the one reported, not the rollback's
// silence after it; and the server's refusals have Polish reasons.
TEST_F(CentralSyncTest, theServersRefusalKeepsItsCodeThroughTheRollback) {
    // A role that may log in and nothing more: it gets through the connection and is refused at
    // its first statement that needs a right.
    ASSERT_TRUE(db.exec("CREATE ROLE bare LOGIN").ok()) << db.error();
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(5, at(2026, 8, 1));
    // No user here, since the two passes below differ only in the role they add.
    const std::string base =
        "host=" + server.Dir() + " port=" + std::to_string(server.Port()) + " dbname=postgres";

    const TSyncOutcome bare = sync(line, "Linia", 200000, base + " user=bare");
    EXPECT_EQ(bare.Result, TSyncOutcome::Kind::ServerError);
    EXPECT_EQ(bare.SqlState, "42501") << bare.Detail;
    EXPECT_EQ(bare.Reason,
              "brak uprawnień na serwerze (sprawdź role nadane przez administratora bazy)");
    EXPECT_NE(bare.Detail.find("permission denied"), std::string::npos) << bare.Detail;

    // This role does not exist, so the refusal comes while connecting. It is reported as
    // NoConnection, unlike the missing right above, which the server gives as an error with a
    // code.
    const TSyncOutcome ghost = sync(line, "Linia", 200000, base + " user=ghost");
    EXPECT_EQ(ghost.Result, TSyncOutcome::Kind::NoConnection);
    EXPECT_EQ(ghost.Reason, "na serwerze nie ma użytkownika (roli) podanego w opisie połączenia");
}

// libpq's and the server's texts and codes, each with its Polish reason.
TEST(CentralReasonText, namesTheCausesATechnicianActsOn) {
    // Rows for a failed connection have an empty state, since libpq then offers only a text; the
    // reason must be found from its wording. Rows for a failed statement carry the server's
    // SQLSTATE.
    struct Case {
        const char* text;
        const char* state;
        bool connecting;
        const char* reason;
    };
    // Neighbouring rows mark where one cause ends and another begins: the two pg_hba.conf texts
    // differ only in their last words, "SSL off" or "SSL encryption", yet call for different
    // actions. The last row is the fallback: an unknown code is shown to the user as it is.
    const Case cases[] = {
        {"FATAL:  role \"linia9\" does not exist", "", true,
         "na serwerze nie ma użytkownika (roli) podanego w opisie połączenia"},
        {"FATAL:  password authentication failed for user \"linia1\"", "", true,
         "serwer odmówił dostępu (sprawdź użytkownika i plik ~/.pgpass)"},
        {"fe_sendauth: no password supplied", "", true,
         "serwer odmówił dostępu (sprawdź użytkownika i plik ~/.pgpass)"},
        {"server does not support SSL, but SSL was required", "", true,
         "serwer nie obsługuje połączeń szyfrowanych (SSL), a opis połączenia ich wymaga "
         "(sslmode)"},
        {"FATAL:  no pg_hba.conf entry for host \"10.0.0.5\", user \"linia1\", database "
         "\"vintra\", SSL off",
         "", true, "serwer przyjmuje tylko połączenia szyfrowane (SSL); ustaw sslmode=require"},
        {"FATAL:  no pg_hba.conf entry for host \"10.0.0.5\", user \"linia1\", database "
         "\"vintra\", SSL encryption",
         "", true, "serwer nie przyjmuje połączeń tego użytkownika z tego komputera (pg_hba.conf)"},
        {"FATAL:  sorry, too many clients already", "", true, "serwer ma już za dużo połączeń"},
        {"timeout expired", "", true, "serwer nie odpowiada"},
        {"ERROR:  permission denied for table schema_version", "42501", false,
         "brak uprawnień na serwerze (sprawdź role nadane przez administratora bazy)"},
        {"ERROR:  could not extend file: No space left on device", "53100", false,
         "brak miejsca na dysku serwera"},
        {"ERROR:  canceling statement due to lock timeout", "55P03", false,
         "serwer nie zwolnił blokady tabeli w wyznaczonym czasie (lock_timeout)"},
        {"ERROR:  canceling statement due to statement timeout", "57014", false,
         "serwer nie wykonał polecenia w wyznaczonym czasie (statement_timeout)"},
        {"ERROR:  cannot execute INSERT in a read-only transaction", "25006", false,
         "serwer przyjmuje tylko odczyt (serwer zapasowy)"},
        {"ERROR:  something new", "XX000", false, "serwer odrzucił dane (kod XX000)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CentralReason(c.text, c.state, false, c.connecting), c.reason) << c.text;
}

} // namespace

namespace {

// Lines written under the central category while it lives.
class CentralLogCapture {
public:
    // The sink holds this object's address and there is one sink for the program, so only one
    // capture may live at a time and it must not be moved or copied.
    CentralLogCapture() {
        vlog::SetSink([this](vlog::TCategory c, vlog::TLevel, std::string_view text) {
            if (c != vlog::TCategory::Central)
                return;
            // Lines may be logged from a thread other than the one reading text(). The view is
            // copied into m_text at once, so it need not outlive the call.
            std::lock_guard lock(m_mutex);
            m_text += std::string(text) + "\n";
        });
    }
    // Takes the sink away before the members go, so that no later line is written into a destroyed
    // object. A sink set before the capture is not put back.
    ~CentralLogCapture() { vlog::SetSink({}); }
    std::string text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// The user reads a short Polish reason; the log holds what the server said.
TEST_F(CentralSyncTest, theServersOwnMessageReachesTheLog) {
    std::string error;
    bool newer = false;
    // The constraint below needs the table to exist, so the schema is made here first; the pass
    // then finds it at the right version and keeps it, constraint included.
    ASSERT_TRUE(central::EnsureSchema(db, error, newer)) << error;
    ASSERT_TRUE(
        db.exec("ALTER TABLE vintra.measure ADD CONSTRAINT refuse_every_row CHECK (false)").ok());
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(10, at(2026, 6, 1));
    // Created after the setup, so that it collects only what the passes write.
    CentralLogCapture log;
    const TSyncOutcome refused = sync(line, "Linia");
    EXPECT_EQ(refused.Result, TSyncOutcome::Kind::ServerError);
    const std::string text = log.text();
    EXPECT_NE(text.find(refused.Reason), std::string::npos) << text;
    // The code of a violated check constraint. With the DETAIL part and the constraint's name it
    // shows that the log holds the server's full message, while the user's reason is short.
    EXPECT_NE(text.find("23514"), std::string::npos) << text;
    EXPECT_NE(text.find("DETAIL:"), std::string::npos) << text;
    EXPECT_NE(text.find("refuse_every_row"), std::string::npos) << text;

    ASSERT_TRUE(server.Stop()) << server.error();
    const TSyncOutcome unreachable = sync(line, "Linia");
    EXPECT_EQ(unreachable.Result, TSyncOutcome::Kind::NoConnection);
    EXPECT_NE(log.text().find(unreachable.Detail), std::string::npos) << log.text();
    // An empty text is found in any other, so without this the check above could pass with nothing
    // logged.
    EXPECT_FALSE(unreachable.Detail.empty());
}

} // namespace
