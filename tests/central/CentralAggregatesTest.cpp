// The dashboard aggregates that the program sends beside the rows it copies:
// equal to those the server computes afresh from the readings, whoever sends
// (the schema's owner straight into the table, a line's role through the
// staging table), and bound to the line's own installations.
#include "CentralRolesFixture.h"
#include "central/CentralLocal.h"
#include "storage/Sqlite.h"

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class CentralAggregatesTest : public CentralRolesTest {};

// Rows of device 1 (four channels) in March 2026, each as (time, mask,
// blob): words are signed little-endian, then the decimals word.
struct AwkwardRow {
    const char* time;
    int mask;
    const char* blob;
};

const std::vector<AwkwardRow> kAwkwardRows = {
    // -0.5, 1.00, 32.767, -32768; the first channel's first kind of alarm,
    // the second's second kind; decimals 1, 2, 3, 0.
    {"2026-03-01 10:00:00", 0x10F, "fbff6400ff7f008001023900"},
    // The same hour with other decimals for the first channel.
    {"2026-03-01 10:20:00", 0x10F, "0700ffff0000050000000000"},
    // Short: the first two words only (no alarm word), each with one decimal.
    {"2026-03-01 10:40:00", 0x10F, "0a000b000500"},
    // The hour's last second, without an alarm word in the mask.
    {"2026-03-01 10:59:59", 0x00F, "e8030000010002000000"},
    // An empty blob and a single byte: no readings.
    {"2026-03-01 11:00:00", 0x10F, ""},
    {"2026-03-01 11:00:01", 0x10F, "07"},
    // Bit 9: a word stored beyond the alarm word, not a reading.
    {"2026-03-01 11:05:00", 0x30F, "01000200030004000000ffff5500"},
    // Two channels only, at the same time as a row of all four.
    {"2026-03-01 11:10:00", 0x005, "2c01d4fe0000"},
    {"2026-03-01 11:10:00", 0x10F, "1100220033004400000000ff"},
    // The newest rows of the month, one per second.
    {"2026-03-31 23:59:58", 0x10F, "010001000100010000000000"},
    {"2026-03-31 23:59:59", 0x103, "0200fdff02010f00"},
};

void addAwkwardRows(const TestInstallation& line) {
    sqlite::Database archive;
    ASSERT_TRUE(archive.openExisting(line.bases() + "2026-03.mdb", false));
    for (const AwkwardRow& row : kAwkwardRows) {
        ASSERT_TRUE(
            archive.exec("INSERT INTO Measure (IDDev, IDCh, MeasDate, BinData) VALUES (1, " +
                         std::to_string(row.mask) + ", '" + row.time + "', X'" + row.blob + "')"))
            << archive.error();
    }
}

// With the server's own counting switched off, what the aggregates hold is
// what the program sent: chunks of three rows split the hours between
// transactions, and a second pass that sends the month again adds nothing.
TEST_F(CentralAggregatesTest, whatTheProgramSendsEqualsWhatTheReadingsGive) {
    ASSERT_TRUE(owner.exec("ALTER TABLE vintra.measure DISABLE TRIGGER measure_added").ok())
        << owner.error();
    struct Sender {
        const char* user;
        const char* installation;
    };
    for (const Sender& sender :
         {Sender{"vintra_owner", "Linia właściciela"}, Sender{"linia1", "Linia 1"}}) {
        SCOPED_TRACE(sender.user);
        TestInstallation line({{3, 4, 1}, {4, 2, 2}});
        line.AddRecords(90, at(2026, 3, 1, 9, 30), 21);
        ASSERT_NO_FATAL_FAILURE(addAwkwardRows(line));
        // Ranges a tenth of the values leave; the last channel's empty range
        // counts nothing.
        line.SetRange(1, 0, -0.3, 0.4);
        line.SetRange(1, 1, -90.5, 80);
        line.SetRange(1, 2, 10, 10);
        line.SetRange(2, 0, -1000, 900.25);
        TCentralSync sync({info(sender.user), sender.installation}, line.bases());
        sync.ChunkRows = 3;
        const TSyncOutcome first = sync.Run();
        ASSERT_EQ(first.Result, TSyncOutcome::Kind::Done) << first.Reason << " / " << first.Detail;
        EXPECT_EQ(serverRows(owner, sender.installation), line.Rows());
        EXPECT_EQ(aggregatesDifferingFromReadings(owner), 0);

        ASSERT_TRUE(
            owner.exec("UPDATE vintra.sync_progress SET last_rowid = 0, rows_up_to = 0").ok());
        {
            sqlite::Database marks;
            ASSERT_TRUE(marks.openExisting(line.bases() + TCentralLocal::kFileName, false));
            ASSERT_TRUE(marks.exec("DELETE FROM Sent")) << marks.error();
        }
        const TSyncOutcome again = sync.Run();
        ASSERT_EQ(again.Result, TSyncOutcome::Kind::Done) << again.Reason << " / " << again.Detail;
        EXPECT_EQ(aggregatesDifferingFromReadings(owner), 0);
    }
    // The rows cover what the aggregates must tell apart.
    EXPECT_GT(scalar(owner, "SELECT sum(alarms) FROM vintra.channel_hour"), 0);
    EXPECT_GT(scalar(owner, "SELECT sum(out_of_range) FROM vintra.channel_hour"), 0);
    EXPECT_GT(scalar(owner, "SELECT count(*) FROM vintra.channel_hour WHERE readings > 0 "
                            "AND scale(sum_value) <> scale(min_value)"),
              0);
}

// Rows added without their aggregates (by hand, or sent again while some
// were on the server already) are counted by the server from what each
// statement actually added.
TEST_F(CentralAggregatesTest, theServerCountsRowsThatComeWithoutTheirAggregates) {
    const std::string id =
        std::to_string(scalar(owner, "INSERT INTO vintra.installation (uid, name, host) VALUES "
                                     "(gen_random_uuid(), 'Ręcznie', 'pc') RETURNING id"));
    ASSERT_TRUE(owner
                    .exec("INSERT INTO vintra.device VALUES (" + id +
                          ", 1, 3, 2170, 'KLT47', false, NULL, NULL); "
                          "INSERT INTO vintra.channel SELECT " +
                          id +
                          ", 1, 1 << k, 'Kanał', 'mA', lo, hi, 1, false FROM (VALUES "
                          "(0, -0.3, 0.4), (1, -90.5, 80), (2, 10, 10), (3, NULL, NULL)) "
                          "AS r (k, lo, hi); SELECT vintra.ensure_month('2026-03-01')")
                    .ok())
        << owner.error();
    std::vector<std::string> values;
    for (const AwkwardRow& row : kAwkwardRows)
        values.push_back("(" + id + ", 1, " + std::to_string(row.mask) + ", '" + row.time +
                         "', '\\x" + row.blob + "')");
    std::string half, all;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 2 == 0)
            half += (half.empty() ? "" : ", ") + values[i];
        all += (all.empty() ? "" : ", ") + values[i];
    }
    ASSERT_TRUE(owner.exec("INSERT INTO vintra.measure VALUES " + half).ok()) << owner.error();
    ASSERT_TRUE(
        owner.exec("INSERT INTO vintra.measure VALUES " + all + " ON CONFLICT DO NOTHING").ok())
        << owner.error();
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.measure"),
              static_cast<std::int64_t>(kAwkwardRows.size()));
    EXPECT_EQ(aggregatesDifferingFromReadings(owner), 0);
    EXPECT_GT(scalar(owner, "SELECT sum(out_of_range) FROM vintra.channel_hour"), 0);
}

// A line adds to its own installation's aggregates only, and only figures
// that readings can make.
TEST_F(CentralAggregatesTest, aLineReachesOnlyItsOwnAggregates) {
    TestInstallation line1({{3, 2, 1}});
    line1.AddRecords(30, at(2026, 3, 2));
    ASSERT_EQ(sync(line1, "linia1", "Linia 1").Result, TSyncOutcome::Kind::Done);
    TestInstallation line2({{5, 2, 1}});
    line2.AddRecords(30, at(2026, 3, 2));
    ASSERT_EQ(sync(line2, "linia2", "Linia 2").Result, TSyncOutcome::Kind::Done);
    const std::string first =
        std::to_string(scalar(owner, "SELECT id FROM vintra.installation WHERE name = 'Linia 1'"));
    const std::string second =
        std::to_string(scalar(owner, "SELECT id FROM vintra.installation WHERE name = 'Linia 2'"));
    const char* hours = "SELECT md5(string_agg(h::text, ',' ORDER BY h::text)) "
                        "FROM vintra.device_hour h";
    const std::string held = owner.exec(hours).text(0, 0);

    pg::Connection linia2;
    ASSERT_TRUE(linia2.open(info("linia2"), 30s)) << linia2.error();
    struct Attempt {
        std::string sql;
        std::string state; // empty: accepted, but changes nothing of line 1
    };
    const auto hour = [](const std::string& installation, const char* rest) {
        return "INSERT INTO vintra.device_hour (installation_id, device_id, hour, readings_1, "
               "alarms_1, out_of_range_1, min_1, max_1, sum_1) VALUES (" +
               installation + ", 1, " + rest + ")";
    };
    const std::vector<Attempt> attempts = {
        {hour(first, "'2026-03-02 05:00', 1, 0, 0, 9999, 9999, 9999"), "42501"},
        {"INSERT INTO vintra.channel_latest VALUES (" + first +
             ", 1, 1, '2027-01-01 00:00', 9999, 0)",
         "42501"},
        {"UPDATE vintra.device_hour SET max_1 = 9999 WHERE installation_id = " + first, ""},
        {hour(first, "'2026-03-02 00:00', 1, 0, 0, 9999, 9999, 9999") +
             " ON CONFLICT (installation_id, device_id, hour) DO UPDATE SET max_1 = 9999",
         "42501"},
        {"DELETE FROM vintra.device_hour WHERE installation_id = " + second, "42501"},
        {"SELECT vintra.measure_added()", "42501"},
        // Figures no readings make, on its own installation.
        {hour(second, "'2026-03-05 00:00', NULL, NULL, NULL, NULL, NULL, NULL"), "23514"},
        {hour(second, "'2026-03-05 00:00', 2, 3, 0, 1, 2, 3"), "23514"},
        {hour(second, "'2026-03-05 00:30', 1, 0, 0, 1, 1, 1"), "23514"},
        {hour(second, "'2026-03-05 00:00', 2, 0, 0, 1, 2, 9"), "23514"},
        {hour(second, "'2026-03-05 00:00', 2, 0, NULL, 1, 2, 3"), "23514"},
        {"INSERT INTO vintra.channel_latest VALUES (" + second +
             ", 1, 1, '2027-01-01 00:00', 40000, 0)",
         "23514"},
    };
    for (const Attempt& a : attempts) {
        const pg::Result r = linia2.exec(a.sql);
        EXPECT_EQ(r.ok(), a.state.empty()) << a.sql;
        if (a.state.empty()) {
            EXPECT_EQ(r.commandTag(), "UPDATE 0") << a.sql;
        } else {
            EXPECT_EQ(linia2.sqlState(), a.state) << a.sql << ": " << linia2.error();
        }
    }
    EXPECT_EQ(owner.exec(hours).text(0, 0), held);
    EXPECT_EQ(aggregatesDifferingFromReadings(owner), 0);
}

} // namespace
