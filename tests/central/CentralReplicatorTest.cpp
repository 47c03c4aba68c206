// The replication thread: its passes and the status line it gives.
#include "central/CentralReplicator.h"
#include "CentralFixture.h"

namespace {

using namespace std::chrono_literals;

TEST(CentralReplicator, sendsAfterANoticeAndSaysHowFarTheDataGo) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    TestInstallation line({{3, 4, 1}});
    // Records lie one minute apart, so ten of them from 08:00 end at 08:09, the time the status
    // line has to give.
    line.AddRecords(10, at(2026, 9, 1, 8, 0));

    TCentralReplicator replicator({server.ConnInfo(), "Linia"}, line.bases(), {});
    ASSERT_TRUE(replicator.WaitPassed(60s));
    EXPECT_EQ(replicator.Status().Text(),
              "Serwer centralny: dane przesłane do 2026-09-01 08:09:00");

    // Five records from 08:00 on the next day end at 08:04, so the text can change only if a
    // further pass has run.
    line.AddRecords(5, at(2026, 9, 2, 8, 0), 2);
    replicator.Notify();
    ASSERT_TRUE(replicator.WaitPassed(60s));
    EXPECT_EQ(replicator.Status().Text(),
              "Serwer centralny: dane przesłane do 2026-09-02 08:04:00");
    pg::Connection db;
    ASSERT_TRUE(db.open(server.ConnInfo(), 30s)) << db.error();
    EXPECT_EQ(serverRows(db, "Linia"), line.Rows());
}

TEST(CentralReplicator, aServerThatIsDownIsReportedAndTriedAgain) {
    REQUIRE_POSTGRES();
    PgServer server;
    ASSERT_TRUE(server.Create()) << server.error();
    ASSERT_TRUE(server.Stop()) << server.error();
    TestInstallation line({{3, 4, 1}});
    line.AddRecords(10, at(2026, 9, 1, 8, 0));

    TCentralReplicator::Options options;
    // A one-second interval brings the retry well within the 60 seconds that the test waits below.
    options.RetryInterval = 1s;
    TCentralReplicator replicator({server.ConnInfo(), "Linia"}, line.bases(), options);
    ASSERT_TRUE(replicator.WaitPassed(60s));
    const std::string text = replicator.Status().Text();
    // rfind from position 0 tests the beginning of the text. The pattern ends in the first digits
    // of the year, since the moment of failure differs from run to run.
    EXPECT_EQ(text.rfind("Serwer centralny: brak połączenia z serwerem centralnym od 20", 0), 0U)
        << text;
    EXPECT_NE(text.find("(serwer nie przyjmuje połączeń)"), std::string::npos) << text;

    // Back: the next retry sends without being asked.
    ASSERT_TRUE(server.Start()) << server.error();
    // A retry may still fail while the server comes up, so one more finished pass would prove
    // nothing; the state is polled until it is Sent, and the deadline keeps a failure from hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (replicator.Status().Now != TCentralStatus::State::Sent &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(replicator.Status().Text(),
              "Serwer centralny: dane przesłane do 2026-09-01 08:09:00");
}

} // namespace
