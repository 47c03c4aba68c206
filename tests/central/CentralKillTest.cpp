// The program killed while it sends to the central server: whatever the
// moment, the next pass leaves every row on the server exactly once.
#include "CentralFixture.h"
#include "central/CentralLocal.h"
#include "central/CentralSync.h"
#include "download/ChildProcess.h"

#include <csignal>

namespace {

using namespace std::chrono_literals;

struct KillCase {
    const char* point;
    // Rows on the server right after the kill.
    std::int64_t serverRowsAfterKill;
    // The local mark of the month, in rows, right after the kill.
    std::int64_t localRowsAfterKill;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.point;
}

class CentralKillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(CentralKillTest, everyRowIsOnTheServerExactlyOnceAfterTheNextPass) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    TestInstallation line({{3, 8, 1}, {4, 8, 2}});
    line.AddRecords(6000, at(2026, 4, 1), 5);

    ChildProcess helper({CENTRAL_KILL_HELPER, line.bases(), server.ConnInfo(), GetParam().point});
    std::string said;
    ASSERT_TRUE(helper.readLine(said, 120s)) << helper.err();
    ASSERT_EQ(said, "READY") << helper.err();
    helper.stop(SIGKILL);

    pg::Connection db;
    ASSERT_TRUE(db.open(server.ConnInfo(), 30s)) << db.error();
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), GetParam().serverRowsAfterKill);
    // The aggregates went with the chunk's rows, or not at all.
    EXPECT_EQ(aggregatesDifferingFromReadings(db), 0);
    {
        TCentralLocal local;
        std::string error;
        ASSERT_TRUE(local.Open(line.bases(), error)) << error;
        EXPECT_EQ(local.MarkOf("2026-04").RowsUpTo, GetParam().localRowsAfterKill);
    }

    TCentralSync again({server.ConnInfo(), "Linia"}, line.bases());
    const TSyncOutcome outcome = again.Run();
    ASSERT_EQ(outcome.Result, TSyncOutcome::Kind::Done) << outcome.Detail;
    EXPECT_EQ(outcome.RowsSent, 12000 - GetParam().serverRowsAfterKill);
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM vintra.measure"), 12000);
    EXPECT_EQ(aggregatesDifferingFromReadings(db), 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, CentralKillTest,
                         ::testing::Values(KillCase{"copy", 4000, 4000},
                                           KillCase{"commit", 4000, 0}),
                         [](const auto& info) { return std::string(info.param.point); });

} // namespace
