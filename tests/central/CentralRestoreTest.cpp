// A line's archive rebuilt from the central server: the month files get the
// server's rows exactly, an existing file is merged into without a duplicate,
// and the line goes on sending as the same installation.
#include "central/CentralRestore.h"
#include "CentralFixture.h"
#include "central/CentralLocal.h"
#include "central/CentralSync.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CentralRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_POSTGRES();
        ASSERT_TRUE(server.Create()) << server.error();
        ASSERT_TRUE(db.open(server.ConnInfo(), 30s)) << db.error();
    }

    TSyncOutcome sync(const TestInstallation& line) {
        return TCentralSync({server.ConnInfo(), "Linia 1"}, line.bases()).Run();
    }

    PgServer server;
    pg::Connection db;
};

TEST_F(CentralRestoreTest, monthFilesComeBackRowForRowAndTheLineSendsOnWithoutDuplicates) {
    TestInstallation line({{3, 4, 1}, {17, 8, 2}});
    line.AddRecords(300, at(2026, 1, 31, 22, 0), 1);
    ASSERT_EQ(sync(line).Result, TSyncOutcome::Kind::Done);
    const auto original = line.Rows();
    TCentralLocal local;
    std::string error;
    ASSERT_TRUE(local.Open(line.bases(), error)) << error;
    const std::string uid = local.Uid();

    // January is lost with the identity; February survives from an older copy
    // that also holds a row the server never got.
    fs::remove(line.bases() + "2026-01.mdb");
    fs::remove(line.bases() + TCentralLocal::kFileName);
    {
        sqlite::Database archive;
        ASSERT_TRUE(archive.openExisting(line.bases() + "2026-02.mdb", false));
        ASSERT_TRUE(archive.exec("DELETE FROM Measure WHERE rowid > 100")) << archive.error();
        ASSERT_TRUE(archive.exec("INSERT INTO Measure (IDDev, IDCh, MeasDate, BinData) VALUES "
                                 "(1, 1, '2026-02-05 10:00:00', x'01000000')"))
            << archive.error();
    }

    TCentralRestore restore({server.ConnInfo(), ""}, line.bases());
    ASSERT_TRUE(restore.Connect()) << restore.Reason << " / " << restore.Detail;
    std::vector<TCentralRestore::Installation> all;
    ASSERT_TRUE(restore.List(all)) << restore.Reason;
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].Uid, uid);
    EXPECT_EQ(all[0].FirstMonth, "2026-01");
    EXPECT_EQ(all[0].LastMonth, "2026-02");
    EXPECT_FALSE(restore.Find("Linia 9"));
    const auto which = restore.Find("Linia 1");
    ASSERT_TRUE(which) << restore.Reason;
    EXPECT_TRUE(restore.Find(uid));
    ASSERT_TRUE(restore.CheckIdentity(*which)) << restore.Reason;
    std::vector<TCentralRestore::Month> months;
    ASSERT_TRUE(restore.RestoreMonths(*which, months)) << restore.Reason << " / " << restore.Detail;
    ASSERT_EQ(months.size(), 2U);
    EXPECT_TRUE(months[0].NewFile);
    EXPECT_EQ(months[0].Added, months[0].ServerRows);
    EXPECT_FALSE(months[1].NewFile);
    EXPECT_EQ(months[1].Added, months[1].ServerRows - 100);
    ASSERT_TRUE(restore.AdoptIdentity(*which, months)) << restore.Reason << " / " << restore.Detail;
    // No temporary file is left beside the month files.
    for (const auto& e : fs::directory_iterator(line.bases()))
        EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();

    auto expected = original;
    expected.emplace(1, 1, "2026-02-05 10:00:00", std::vector<std::uint8_t>{1, 0, 0, 0});
    EXPECT_EQ(line.Rows(), expected);
    ASSERT_TRUE(local.Open(line.bases(), error)) << error;
    EXPECT_EQ(local.Uid(), uid);

    // A second restore adds nothing; the next pass sends only the row the
    // server lacked and stores nothing twice.
    ASSERT_TRUE(restore.RestoreMonths(*which, months)) << restore.Reason;
    EXPECT_EQ(months[0].Added + months[1].Added, 0);
    const TSyncOutcome next = sync(line);
    ASSERT_EQ(next.Result, TSyncOutcome::Kind::Done) << next.Detail;
    EXPECT_EQ(serverRows(db, "Linia 1"), expected);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.installation"), 1);
    // The restored month sent again counted only the row the server lacked.
    EXPECT_EQ(aggregatesDifferingFromReadings(db), 0);
    // January's file matched the server: its mark was set, so it is not sent again.
    EXPECT_LE(next.RowsSent, months[1].ServerRows + 1);
}

// The server may hold a record twice, differing only in its decimals word,
// copied from a month file of an earlier version: a restored file keeps it
// once (the first copy), and the month still counts as complete.
TEST_F(CentralRestoreTest, aRecordTheServerHoldsWithTwoDecimalsWordsComesBackOnce) {
    TestInstallation line({{3, 4, 1}});
    line.AddRecords(50, at(2026, 1, 10, 8, 0), 1);
    {
        sqlite::Database archive;
        ASSERT_TRUE(archive.openExisting(line.bases() + "2026-01.mdb", false));
        // As an earlier version stored it: the same record, other decimals.
        ASSERT_TRUE(archive.exec("DROP INDEX MeasureRecord; INSERT INTO Measure (IDDev, IDCh, "
                                 "MeasDate, BinData) SELECT IDDev, IDCh, MeasDate, substr(BinData, "
                                 "1, length(BinData) - 2) || x'5555' FROM Measure WHERE rowid = 1"))
            << archive.error();
    }
    const auto withCopy = line.Rows();
    ASSERT_EQ(sync(line).Result, TSyncOutcome::Kind::Done);
    ASSERT_EQ(serverRows(db, "Linia 1"), withCopy);
    fs::remove(line.bases() + "2026-01.mdb");

    TCentralRestore restore({server.ConnInfo(), ""}, line.bases());
    ASSERT_TRUE(restore.Connect()) << restore.Reason << " / " << restore.Detail;
    const auto which = restore.Find("Linia 1");
    ASSERT_TRUE(which) << restore.Reason;
    std::vector<TCentralRestore::Month> months;
    ASSERT_TRUE(restore.RestoreMonths(*which, months)) << restore.Reason << " / " << restore.Detail;
    ASSERT_EQ(months.size(), 1U);
    EXPECT_TRUE(months[0].NewFile);
    EXPECT_EQ(months[0].Added, months[0].ServerRows - 1);
    EXPECT_EQ(line.Rows().size(), withCopy.size() - 1);
}

TEST_F(CentralRestoreTest, anArchiveOfAnotherInstallationIsNotMixedIn) {
    TestInstallation line1({{3, 4, 1}});
    TestInstallation line2({{3, 4, 1}});
    line1.AddRecords(10, at(2026, 3, 1), 1);
    line2.AddRecords(10, at(2026, 3, 1), 2);
    ASSERT_EQ(sync(line1).Result, TSyncOutcome::Kind::Done);
    ASSERT_EQ(TCentralSync({server.ConnInfo(), "Linia 2"}, line2.bases()).Run().Result,
              TSyncOutcome::Kind::Done);
    TCentralRestore restore({server.ConnInfo(), ""}, line2.bases());
    ASSERT_TRUE(restore.Connect()) << restore.Reason;
    const auto which = restore.Find("Linia 1");
    ASSERT_TRUE(which) << restore.Reason;
    EXPECT_FALSE(restore.CheckIdentity(*which));
    EXPECT_NE(restore.Reason.find("należy do innej instalacji"), std::string::npos)
        << restore.Reason;
}

} // namespace
