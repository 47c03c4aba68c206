// A plant's server shared by lines that do not trust each other: no line can
// publish under another's name, hold another up for long, make months far
// off, or learn what is not its own; a server of the former schema is
// upgraded by the setup script without losing a row; a reader restores a
// line's archive without taking over its identity.
#include "CentralRolesFixture.h"
#include "central/CentralLocal.h"
#include "central/CentralRestore.h"
#include "central/CentralSchema.h"

#include <filesystem>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CentralPlantTest : public CentralRolesTest {};

std::string uidOf(const TestInstallation& line) {
    TCentralLocal local;
    std::string error;
    EXPECT_TRUE(local.Open(line.bases(), error)) << error;
    return local.Uid();
}

// As linia1, a second installation of its own with line 2's device and
// channels, named "Linia 2" (or so that only the case differs), would put its
// values where dashboards show line 2's: refused, and nothing of it arrives.
TEST_F(CentralPlantTest, aLineCannotPublishUnderAnotherLinesName) {
    TestInstallation line1({{3, 4, 1}});
    TestInstallation line2({{5, 4, 1}});
    TestInstallation fake({{5, 4, 1}});
    line1.AddRecords(20, at(2026, 3, 1), 1);
    line2.AddRecords(20, at(2026, 3, 1), 2);
    fake.AddRecords(20, at(2026, 3, 2), 3);
    ASSERT_EQ(sync(line1, "linia1", "Linia 1").Result, TSyncOutcome::Kind::Done);
    ASSERT_EQ(sync(line2, "linia2", "Linia 2").Result, TSyncOutcome::Kind::Done);

    for (const char* name : {"Linia 2", "LINIA 2"}) {
        const TSyncOutcome posed = sync(fake, "linia1", name);
        EXPECT_EQ(posed.Result, TSyncOutcome::Kind::ServerError) << name;
        EXPECT_EQ(posed.SqlState, "23505") << name << ": " << posed.Detail;
        EXPECT_NE(posed.Reason.find("nosi już na serwerze inna instalacja"), std::string::npos)
            << posed.Reason;
    }
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.installation"), 2);

    // Under a name of its own it is stored, and cannot be renamed into line 2's.
    ASSERT_EQ(sync(fake, "linia1", "Linia 1b").Result, TSyncOutcome::Kind::Done);
    pg::Connection as1;
    ASSERT_TRUE(as1.open(info("linia1"), 30s)) << as1.error();
    EXPECT_FALSE(as1.exec("UPDATE vintra.installation SET name = 'Linia 2' "
                          "WHERE name = 'Linia 1b'")
                     .ok());
    EXPECT_EQ(as1.sqlState(), "23505") << as1.error();

    // The reader sees one "Linia 2", with line 2's uid beside it, in every view.
    pg::Connection reader;
    ASSERT_TRUE(reader.open(info("tablica"), 30s)) << reader.error();
    for (const char* view : {"vintra.reading", "vintra.reading_hourly", "vintra.latest"}) {
        const pg::Result r =
            reader.exec(std::string("SELECT DISTINCT installation_uid::text FROM ") + view +
                        " WHERE lower(installation) = 'linia 2'");
        ASSERT_TRUE(r.ok()) << reader.error();
        ASSERT_EQ(r.rows(), 1) << view;
        EXPECT_EQ(r.text(0, 0), uidOf(line2)) << view;
    }
    EXPECT_EQ(serverRows(owner, "Linia 2"), line2.Rows());
    TCentralRestore listing({info("tablica"), ""}, line1.bases());
    ASSERT_TRUE(listing.Connect()) << listing.Reason;
    std::vector<TCentralRestore::Installation> all;
    ASSERT_TRUE(listing.List(all)) << listing.Reason;
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const auto& i) { return i.Name == "Linia 2"; }),
        1);
}

// Two rows of one recorder with the same bytes, mask 1 at 12:00:00 and mask 2
// at 12:12:48, met in the former 64-bit hash; as the row's own key they are
// two rows. A month the server refuses does not hold up the months after it,
// and the pass names it.
TEST_F(CentralPlantTest, rowsOnceAlikeInTheHashAreBothStoredAndAFailedMonthHoldsUpNoOther) {
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(10, at(2026, 4, 30, 23, 55), 4);
    line.AddRecords(10, at(2026, 6, 1), 5);
    {
        sqlite::Database archive;
        ASSERT_TRUE(archive.openExisting(line.bases() + "2026-05.mdb", false));
        ASSERT_TRUE(archive.exec("INSERT INTO Measure (IDDev, IDCh, MeasDate, BinData) VALUES "
                                 "(1, 1, '2026-05-10 12:00:00', x'0a000000'), "
                                 "(1, 2, '2026-05-10 12:12:48', x'0a000000')"))
            << archive.error();
    }
    ASSERT_TRUE(owner
                    .exec("SELECT vintra.ensure_month('2026-04-01');"
                          "ALTER TABLE vintra.measure_2026_04 ADD CONSTRAINT refuse_april "
                          "CHECK (false)")
                    .ok())
        << owner.error();
    const TSyncOutcome outcome = sync(line, "linia1", "Linia 1");
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::ServerError);
    EXPECT_EQ(outcome.SqlState, "23514") << outcome.Detail;
    ASSERT_EQ(outcome.FailedMonths.size(), 1U);
    EXPECT_EQ(outcome.FailedMonths[0].first, "2026-04");
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.measure WHERE meas_time = "
                            "'2026-05-10 12:00:00' OR meas_time = '2026-05-10 12:12:48'"),
              2);
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.measure WHERE meas_time >= '2026-05-01' "
                            "AND meas_time < '2026-06-01'"),
              5 + 2);
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.measure WHERE meas_time >= '2026-06-01'"),
              10);

    ASSERT_TRUE(owner.exec("ALTER TABLE vintra.measure_2026_04 DROP CONSTRAINT refuse_april").ok());
    const TSyncOutcome later = sync(line, "linia1", "Linia 1");
    ASSERT_EQ(later.Result, TSyncOutcome::Kind::Done) << later.Reason << " / " << later.Detail;
    EXPECT_EQ(serverRows(owner, "Linia 1"), line.Rows());
    EXPECT_EQ(aggregatesDifferingFromReadings(owner), 0);
}

// A line makes the months from 2000 to a year after the server's clock, no
// others; a file of rows outside them is reported and the rest is sent.
TEST_F(CentralPlantTest, aLineMakesOnlyTheMonthsItsRecordersCanHold) {
    pg::Connection as1;
    ASSERT_TRUE(as1.open(info("linia1"), 30s)) << as1.error();
    struct Case {
        std::string day;
        bool made;
    };
    const Case cases[] = {
        {"'1999-12-01'", false},
        {"'2000-01-01'", true},
        {"(now() + interval '11 months')::date", true},
        {"(now() + interval '13 months')::date", false},
        {"'2150-01-01'", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as1.exec("SELECT vintra.ensure_month(" + c.day + ")").ok(), c.made) << c.day;
        if (!c.made) {
            EXPECT_EQ(as1.sqlState(), "22023") << c.day << ": " << as1.error();
        }
    }
    EXPECT_TRUE(owner.exec("SELECT vintra.ensure_month('1990-01-01')").ok()) << owner.error();

    TestInstallation line({{3, 2, 1}});
    line.AddRecords(5, at(1999, 12, 31, 23, 57), 6);
    const TSyncOutcome outcome = sync(line, "linia1", "Linia 1");
    EXPECT_EQ(outcome.Result, TSyncOutcome::Kind::ServerError);
    ASSERT_EQ(outcome.FailedMonths.size(), 1U);
    EXPECT_EQ(outcome.FailedMonths[0].first, "1999-12");
    EXPECT_NE(outcome.Reason.find("z miesiąca 1999-12"), std::string::npos) << outcome.Reason;
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.measure"), 2);
}

// Line 1 holds every lock it can take (each table in the strongest mode it
// may, a month it is making, the former schema lock, its own rows) and a
// dashboard holds a transaction open: line 2's copy is not held up; only a
// month it would have to make meanwhile waits, for a second, and is sent by
// the next pass.
TEST_F(CentralPlantTest, locksALineOrADashboardCanHoldDelayAnotherLineBriefly) {
    TestInstallation line1({{3, 2, 1}});
    TestInstallation line2({{5, 4, 1}});
    line1.AddRecords(10, at(2026, 3, 1), 7);
    line2.AddRecords(2000, at(2026, 3, 31, 12, 0), 8);
    ASSERT_EQ(sync(line1, "linia1", "Linia 1").Result, TSyncOutcome::Kind::Done);
    ASSERT_TRUE(owner
                    .exec("SELECT vintra.ensure_month('2026-03-01'), "
                          "vintra.ensure_month('2026-04-01')")
                    .ok());
    line2.AddRecords(5, at(2026, 10, 1), 9);

    pg::Connection holder;
    ASSERT_TRUE(holder.open(info("linia1"), 30s)) << holder.error();
    ASSERT_TRUE(holder.exec("BEGIN").ok());
    int held = 0;
    for (const char* table : {"installation", "device", "channel", "measure", "sync_progress",
                              "schema_version", "channel_hour", "channel_latest", "partition_lock",
                              "reading", "latest", "channel_group", "group_member"}) {
        for (const char* mode :
             {"ACCESS EXCLUSIVE", "EXCLUSIVE", "SHARE ROW EXCLUSIVE", "SHARE",
              "SHARE UPDATE EXCLUSIVE", "ROW EXCLUSIVE", "ROW SHARE", "ACCESS SHARE"}) {
            ASSERT_TRUE(holder.exec("SAVEPOINT attempt").ok());
            if (holder.exec(std::string("LOCK TABLE vintra.") + table + " IN " + mode + " MODE")
                    .ok()) {
                ++held;
                break;
            }
            ASSERT_TRUE(holder.exec("ROLLBACK TO SAVEPOINT attempt").ok());
        }
    }
    EXPECT_GT(held, 0);
    for (const char* sql :
         {"SELECT vintra.ensure_month('2026-09-01')", "SELECT pg_advisory_lock(5653434501)",
          "SELECT * FROM vintra.installation FOR UPDATE",
          "SELECT * FROM vintra.sync_progress FOR UPDATE"})
        EXPECT_TRUE(holder.exec(sql).ok()) << sql << ": " << holder.error();
    pg::Connection dashboard;
    ASSERT_TRUE(dashboard.open(info("tablica"), 30s)) << dashboard.error();
    ASSERT_TRUE(dashboard
                    .exec("BEGIN; SELECT count(*) FROM vintra.reading; "
                          "SELECT count(*) FROM vintra.latest")
                    .ok());

    // Each statement would wait up to 10 s for a lock it needed.
    const auto start = Clock::now();
    const TSyncOutcome outcome = sync(line2, "linia2", "Linia 2");
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 5s);
    ASSERT_EQ(outcome.FailedMonths.size(), 1U) << outcome.Reason << " / " << outcome.Detail;
    EXPECT_EQ(outcome.FailedMonths[0].first, "2026-10");
    EXPECT_EQ(outcome.SqlState, "55P03") << outcome.Detail;
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM vintra.measure m JOIN vintra.installation i "
                            "ON i.id = m.installation_id WHERE i.name = 'Linia 2'"),
              2000);

    ASSERT_TRUE(holder.exec("ROLLBACK").ok());
    ASSERT_TRUE(dashboard.exec("ROLLBACK").ok());
    const TSyncOutcome later = sync(line2, "linia2", "Linia 2");
    ASSERT_EQ(later.Result, TSyncOutcome::Kind::Done) << later.Reason << " / " << later.Detail;
    EXPECT_EQ(serverRows(owner, "Linia 2"), line2.Rows());
    EXPECT_EQ(aggregatesDifferingFromReadings(owner), 0);
}

// A reader restores a line's archive row for row but cannot take over its
// identity: nothing that would send as the line is written.
TEST_F(CentralPlantTest, aReaderRestoresWithoutTakingOverTheIdentity) {
    TestInstallation line({{3, 4, 1}, {17, 8, 2}});
    line.AddRecords(300, at(2026, 1, 31, 22, 0), 10);
    ASSERT_EQ(sync(line, "linia1", "Linia 1").Result, TSyncOutcome::Kind::Done);
    TempDir target;
    const std::string bases = target.file("bases/");

    TCentralRestore asReader({info("tablica"), ""}, bases);
    ASSERT_TRUE(asReader.Connect()) << asReader.Reason;
    const auto which = asReader.Find("Linia 1");
    ASSERT_TRUE(which) << asReader.Reason;
    EXPECT_FALSE(asReader.CheckMayAdopt(*which));
    EXPECT_NE(asReader.Reason.find("bez --adopt"), std::string::npos) << asReader.Reason;
    std::vector<TCentralRestore::Month> months;
    ASSERT_TRUE(asReader.RestoreMonths(*which, months)) << asReader.Reason;
    ASSERT_EQ(months.size(), 2U);
    EXPECT_FALSE(std::filesystem::exists(bases + TCentralLocal::kFileName));
    std::multiset<std::tuple<std::int64_t, std::int64_t, std::string, std::vector<std::uint8_t>>>
        restored;
    for (const auto& m : months)
        for (const StoredRow& r : storedRows(bases + m.Name + ".mdb"))
            restored.emplace(r.IDDev, r.IDCh, r.MeasDate, r.BinData);
    EXPECT_EQ(restored, line.Rows());

    TCentralRestore asLine({info("linia1"), ""}, bases);
    ASSERT_TRUE(asLine.Connect()) << asLine.Reason;
    EXPECT_TRUE(asLine.CheckMayAdopt(*asLine.Find("Linia 1"))) << asLine.Reason;
}

// Rows sent by the lines under the former schema, two lines under one name:
// the script upgrades the server and keeps every row and mark, the names
// become unique, and the aggregates count every row once. The program
// upgrades a one-role plant's server the same way.
TEST_F(CentralPlantTest, theFormerSchemaIsUpgradedWithoutLosingARow) {
    ASSERT_TRUE(admin.exec("CREATE DATABASE older OWNER vintra_owner").ok()) << admin.error();
    ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_V2_SQL, "older"));
    const char* fill =
        "INSERT INTO vintra.installation (uid, name, host) VALUES (gen_random_uuid(), 'Linia', "
        "'pc'); "
        "INSERT INTO vintra.device SELECT i.id, d, d, 2170, 'KLT47', false, NULL, NULL FROM "
        "vintra.installation i, generate_series(1, 3) d; "
        "INSERT INTO vintra.channel SELECT i.id, d, 1 << k, 'Kanał ' || (k + 1), 'mA', 4, 20, 1, "
        "false FROM vintra.installation i, generate_series(1, 3) d, generate_series(0, 7) k; "
        "SELECT vintra.ensure_month('2026-01-01'), vintra.ensure_month('2026-02-01'); "
        "INSERT INTO vintra.measure SELECT i.id, d::smallint, 511::smallint, "
        "'2026-01-31 20:00'::timestamp + m * interval '1 minute', decode(lpad(to_hex((m * 7 + d + "
        "i.id) & 65535), 4, '0') || '0a00fb000c000d000e000f0010001100005555', 'hex') "
        "FROM vintra.installation i, generate_series(0, 499) m, generate_series(1, 3) d; "
        "INSERT INTO vintra.sync_progress SELECT id, '2026-01-01', 7, 7, NULL "
        "FROM vintra.installation";
    const char* rows = "SELECT count(*) || ' ' || md5(string_agg(installation_id || ' ' || "
                       "device_id || ' ' || channel_bits || ' ' || meas_time || ' ' || "
                       "encode(bin_data, 'hex'), ',' ORDER BY installation_id, meas_time, "
                       "device_id)) FROM vintra.measure";
    for (const char* user : {"linia1", "linia2"}) {
        pg::Connection line;
        ASSERT_TRUE(line.open(info(user, "older"), 30s)) << line.error();
        ASSERT_TRUE(line.exec(fill).ok()) << user << ": " << line.error();
    }
    pg::Connection older;
    ASSERT_TRUE(older.open(info("vintra_owner", "older"), 30s)) << older.error();
    const std::string before = older.exec(rows).text(0, 0);
    ASSERT_NE(before.rfind("3000 ", 0), std::string::npos) << before;

    ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_SQL, "older"));
    EXPECT_EQ(older.exec(rows).text(0, 0), before);
    EXPECT_EQ(scalar(older, "SELECT max(version) FROM vintra.schema_version"),
              central::kSchemaVersion);
    EXPECT_EQ(scalar(older, "SELECT count(DISTINCT lower(name)) FROM vintra.installation"), 2);
    EXPECT_EQ(scalar(older, "SELECT count(*) FROM vintra.sync_progress WHERE last_rowid = 7"), 2);
    EXPECT_EQ(scalar(older, "SELECT sum(readings) FROM vintra.channel_hour"), 3000 * 8);
    EXPECT_EQ(aggregatesDifferingFromReadings(older), 0);
    // Run again, it changes nothing, and it sets the reader's time limits.
    ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_SQL, "older"));
    EXPECT_EQ(older.exec(rows).text(0, 0), before);
    EXPECT_EQ(scalar(older, "SELECT count(*) FROM pg_db_role_setting s JOIN pg_roles r "
                            "ON r.oid = s.setrole WHERE r.rolname = 'tablica' AND "
                            "'idle_in_transaction_session_timeout=60s' = ANY (s.setconfig)"),
              1);
    // The lines send on.
    TestInstallation line({{3, 2, 1}});
    line.AddRecords(10, at(2026, 2, 1), 11);
    const TSyncOutcome next =
        TCentralSync({info("linia1", "older"), "Linia 3"}, line.bases()).Run();
    ASSERT_EQ(next.Result, TSyncOutcome::Kind::Done) << next.Reason << " / " << next.Detail;
    EXPECT_EQ(aggregatesDifferingFromReadings(older), 0);

    // A one-role plant: the program upgrades the schema itself.
    ASSERT_TRUE(admin.exec("CREATE DATABASE oneRole OWNER vintra_owner").ok()) << admin.error();
    ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_V2_SQL, "onerole"));
    pg::Connection oneRole;
    ASSERT_TRUE(oneRole.open(info("vintra_owner", "onerole"), 30s)) << oneRole.error();
    ASSERT_TRUE(oneRole.exec(fill).ok()) << oneRole.error();
    const std::string oneBefore = oneRole.exec(rows).text(0, 0);
    std::string error;
    bool newer = false;
    ASSERT_TRUE(central::EnsureSchema(oneRole, error, newer)) << error;
    EXPECT_EQ(oneRole.exec(rows).text(0, 0), oneBefore);
    EXPECT_EQ(aggregatesDifferingFromReadings(oneRole), 0);
}

// A server of the version before the groups, with an installation's rows:
// the script (twice) and the program add the groups' tables, keep every row,
// and a line sends its groups on.
TEST_F(CentralPlantTest, theSchemaWithoutGroupsIsUpgradedWithoutLosingARow) {
    const char* rows = "SELECT (SELECT count(*) FROM vintra.channel) || ' ' || "
                       "(SELECT count(*) FROM vintra.sync_progress) || ' ' || count(*) || ' ' || "
                       "md5(string_agg(installation_id || ' ' || device_id || ' ' || channel_bits "
                       "|| ' ' || meas_time || ' ' || encode(bin_data, 'hex'), ',' ORDER BY "
                       "installation_id, meas_time, device_id, bin_data)) FROM vintra.measure";
    for (const char* dbname : {"bythescript", "byprogram"}) {
        ASSERT_TRUE(
            admin.exec(std::string("CREATE DATABASE ") + dbname + " OWNER vintra_owner").ok())
            << admin.error();
        ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_V3_SQL, dbname));
        pg::Connection ownerDb;
        ASSERT_TRUE(ownerDb.open(info("vintra_owner", dbname), 30s)) << ownerDb.error();
        const char* fill =
            "INSERT INTO vintra.installation (uid, name, host) VALUES (gen_random_uuid(), "
            "'Linia stara', 'pc'); "
            "INSERT INTO vintra.device SELECT id, 7, 7, 2170, 'KLT47', false, NULL, NULL "
            "FROM vintra.installation; "
            "INSERT INTO vintra.channel SELECT id, 7, 1 << k, 'Kanał', 'mA', 4, 20, 1, false "
            "FROM vintra.installation, generate_series(0, 1) k; "
            "SELECT vintra.ensure_month('2026-01-01'); "
            "INSERT INTO vintra.measure SELECT id, 7, 3, '2026-01-05'::timestamp + m * "
            "interval '1 minute', '\\x010002000000'::bytea FROM vintra.installation, "
            "generate_series(0, 99) m; "
            "INSERT INTO vintra.sync_progress SELECT id, '2026-01-01', 7, 7, NULL "
            "FROM vintra.installation";
        ASSERT_TRUE(ownerDb.exec(fill).ok()) << ownerDb.error();
        const std::string held = ownerDb.exec(rows).text(0, 0);
        if (std::string(dbname) == "bythescript") {
            ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_SQL, dbname));
            ASSERT_NO_FATAL_FAILURE(runScript(CENTRAL_SETUP_SQL, dbname));
        } else {
            std::string error;
            bool newer = false;
            ASSERT_TRUE(central::EnsureSchema(ownerDb, error, newer)) << error;
        }
        EXPECT_EQ(ownerDb.exec(rows).text(0, 0), held) << dbname;
        EXPECT_EQ(scalar(ownerDb, "SELECT max(version) FROM vintra.schema_version"),
                  central::kSchemaVersion);
        EXPECT_EQ(aggregatesDifferingFromReadings(ownerDb), 0) << dbname;
        TestInstallation line({{3, 2, 1}, {4, 3, 2}});
        line.AddRecords(300, at(2026, 1, 31, 22, 0), 12);
        line.SetGroup(1, "Piec", {{2, 2}, {1, 0}});
        const std::string role = std::string(dbname) == "bythescript" ? "linia1" : "vintra_owner";
        const TSyncOutcome next = TCentralSync({info(role, dbname), "Linia 1"}, line.bases()).Run();
        ASSERT_EQ(next.Result, TSyncOutcome::Kind::Done) << next.Reason << " / " << next.Detail;
        EXPECT_EQ(scalar(ownerDb, "SELECT count(*) FROM vintra.group_member"), 2) << dbname;
        EXPECT_EQ(serverRows(ownerDb, "Linia 1"), line.Rows());
    }
}

} // namespace
