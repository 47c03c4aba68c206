// The office reads a line's readings from the central server: the table and
// the chart of any channel equal the line's own from its month files, a stop
// ends a report, and nothing anywhere is written or changed.
#include "OfficeFixture.h"
#include "central/CentralOffice.h"
#include "reports/ReportBuild.h"
#include "reports/ServerSource.h"
#include "storage/DBreadMan.h"

#include <QElapsedTimer>

#include <cmath>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The line's own model, as its program loads it.
struct LineModel {
    // EXPECT and not ASSERT stands here, since a constructor cannot return early with a fatal
    // check: a database that fails to open marks the test failed, and loading goes on.
    explicit LineModel(const TestInstallation& line) : config(&types) {
        types.Load("type.mdb");
        config.BasesDir = line.bases();
        EXPECT_EQ(config.DB->Open(config.MainDbPath(), true), 0);
        config.Units->Load();
    }
    // `index` counts from 0 and becomes a single bit below the device number. Device 2, index 3
    // gives 2 << 16 | 8 = 131080; index 7, the eighth channel, sets bit 128.
    TInUnitV4* Channel(std::int32_t device, int index) const {
        return config.Units->FindChannel(static_cast<std::uint32_t>(device) << 16 | (1u << index));
    }
    // Declared before `config`, which is constructed with its address: members are built in this
    // order and destroyed in reverse, so the pointer holds for as long as `config` exists.
    TTypeListV4 types;
    TMainDBParamsV4 config;
};

// The titles are taken from `job.Slots`, because `slotList` has already been moved from by then.
// `Kind` keeps its default; a caller that needs a certain one sets it afterwards.
TReportJob jobOf(std::vector<TReportSlot> slotList, TDateTime from, TDateTime to) {
    TReportJob job;
    job.Slots = std::move(slotList);
    job.Titles = TReportJob::TitlesOf(job.Slots);
    job.From = from;
    job.To = to;
    return job;
}

// Sizes are compared first, so that the loops index both grids within bounds. A fatal check leaves
// only this helper: the first differing cell gives one message and the caller carries on with its
// next case.
void expectSameTable(const ui::TEmiGridData& local, const ui::TEmiGridData& server) {
    ASSERT_EQ(local.RowCount(), server.RowCount());
    ASSERT_EQ(local.ColCount(), server.ColCount());
    for (int row = 0; row < local.RowCount(); ++row)
        for (int col = 0; col < local.ColCount(); ++col) {
            ASSERT_EQ(local.Cell(col, row), server.Cell(col, row)) << col << "," << row;
            ASSERT_EQ(local.Tag(col, row), server.Tag(col, row)) << col << "," << row;
        }
}

// NaN never equals itself, so two NaN values at the same key need their own test. All else is
// compared exactly, without a tolerance: a value changed in its last digit on the way through the
// server does not pass.
bool samePoint(const QCPGraphData& a, const QCPGraphData& b) {
    return a.key == b.key && (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

// The times, gaps and limits go on after a mismatch, to show all that differs; a series of another
// length ends the comparison before its points are indexed.
void expectSameChart(const charting::TChartData& local, const charting::TChartData& server) {
    EXPECT_EQ(local.PositionTimes, server.PositionTimes);
    EXPECT_EQ(local.GapKeys, server.GapKeys);
    EXPECT_EQ(local.Lowest, server.Lowest);
    EXPECT_EQ(local.Highest, server.Highest);
    ASSERT_EQ(local.OutOfRange.size(), server.OutOfRange.size());
    for (std::size_t s = 0; s < local.Series.size(); ++s) {
        ASSERT_EQ(local.Series[s].size(), server.Series[s].size()) << s;
        for (qsizetype i = 0; i < local.Series[s].size(); ++i)
            ASSERT_TRUE(samePoint(local.Series[s][i], server.Series[s][i])) << s << " " << i;
    }
}

// Modification times of every file below `dir`.
std::map<std::string, fs::file_time_type> fileTimes(const std::string& dir) {
    // Folders are listed along with files. Comparing two such maps also finds a file added or
    // removed, since the paths are the keys.
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        times[e.path().string()] = e.last_write_time();
    return times;
}

// Googletest builds a new fixture object for each test, so every test has its own server and its
// own month files, and none sees what another left behind.
class OfficeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_POSTGRES();
        std::string error;
        ASSERT_TRUE(plant.Create(error)) << error;
        // Records must be there before the archive is sent. They begin on the last day of January,
        // so that a report can run across the change from one month to the next.
        line.AddRecords(3000, at(2026, 1, 31, 0, 0), 7);
        id = plant.Send(line);
    }

    CentralPlant plant;
    // Device 1 has four channels and device 2 has eight, twelve in all; the tests pick channels by
    // these numbers.
    TestInstallation line{{{3, 4, 1}, {17, 8, 2}}};
    std::string id;
};

TEST_F(OfficeSourceTest, tablesAndChartsFromTheServerEqualTheLinesOwn) {
    const LineModel model(line);
    const TUnitListV4* units = model.config.Units.get();
    // Five channels of both devices, as a group reports them.
    std::vector<TReportSlot> five;
    // The devices alternate and the indexes are out of order, so values put in the wrong column
    // would show. `at(0)` throws if a channel yields no slot.
    for (const auto& [device, index] : {std::pair{1, 0}, {2, 3}, {1, 3}, {2, 7}, {2, 0}})
        five.push_back(TReportJob::SlotsOfChannel(model.Channel(device, index), units).at(0));
    struct Case {
        const char* what;
        std::vector<TReportSlot> slotList;
        TDateTime from, to;
    };
    // TDateTime counts days, so 0.4 / 86400 is 0.4 of a second: that span runs from 10:00:00.4 to
    // 10:59:59.6, and both sources must treat readings at its edges alike.
    const Case cases[] = {
        {"one channel over the month's end", TReportJob::SlotsOfChannel(model.Channel(1, 2), units),
         at(2026, 1, 31, 12, 0), at(2026, 2, 1, 12, 0)},
        {"the eighth channel, every reading",
         TReportJob::SlotsOfChannel(model.Channel(2, 7), units), at(2026, 1, 1), at(2026, 3, 1)},
        {"bounds with fractions of a second",
         TReportJob::SlotsOfChannel(model.Channel(2, 0), units),
         at(2026, 2, 1, 10, 0, 0) + 0.4 / 86400, at(2026, 2, 1, 11, 0, 0) - 0.4 / 86400},
        {"five channels of two devices", five, at(2026, 1, 30), at(2026, 2, 3)},
        {"an empty span", TReportJob::SlotsOfChannel(model.Channel(1, 0), units), at(2025, 5, 1),
         at(2025, 6, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const TReportKind kind : {TReportKind::Table, TReportKind::Chart}) {
            TReportJob job = jobOf(c.slotList, c.from, c.to);
            job.Kind = kind;
            // Both sources are made anew for every report, so no position or failure carries over
            // from the one before.
            TDBreadMan files(line.bases());
            reports::TArchiveSource local(files);
            reports::TServerSource server(plant.Info("tablica"), id);
            const reports::TBuildHooks hooks;
            if (kind == TReportKind::Table) {
                const auto own = reports::BuildTable(local, job, hooks, QLatin1Char(','));
                const auto remote = reports::BuildTable(server, job, hooks, QLatin1Char(','));
                ASSERT_TRUE(own && remote);
                // Checked before the tables, so that a failed read shows its reason and not just a
                // difference. The message is evaluated only when the check fails, so an empty
                // optional is not dereferenced.
                EXPECT_FALSE(server.Failure()) << *server.Failure();
                expectSameTable(*own, *remote);
                // Two empty tables would be equal too; more than 50 rows prove that there was
                // something to compare.
                if (std::string(c.what) != "an empty span") {
                    EXPECT_GT(own->RowCount(), 50);
                }
            } else {
                const auto own = reports::BuildChart(local, job, hooks);
                const auto remote = reports::BuildChart(server, job, hooks);
                ASSERT_TRUE(own && remote);
                expectSameChart(*own, *remote);
            }
        }
    }
}

TEST_F(OfficeSourceTest, aStopEndsTheReportAndIsNoFailure) {
    const LineModel model(line);
    TReportJob job =
        jobOf(TReportJob::SlotsOfChannel(model.Channel(2, 1), model.config.Units.get()),
              at(2026, 1, 1), at(2026, 3, 1));
    // One flag serves both sides: the source watches it by address and the build asks for it
    // through the `Cancelled` hook.
    std::atomic<bool> stop{false};
    reports::TServerSource server(plant.Info("tablica"), id, &stop);
    reports::TBuildHooks hooks;
    int seen = 0;
    hooks.Progress = [&](TDateTime, int) {
        if (++seen == 100)
            stop = true;
    };
    hooks.Cancelled = [&] { return stop.load(); };
    EXPECT_FALSE(reports::BuildTable(server, job, hooks, QLatin1Char('.')));
    // Exactly 100 means that no further reading was reported once the flag was set.
    EXPECT_EQ(seen, 100);
    EXPECT_FALSE(server.Failure());

    // Stopped before it reads: no month is asked for.
    reports::TServerSource stopped(plant.Info("tablica"), id, &stop);
    stopped.Open(job.ReaderIds(), job.From, job.To);
    // First() gives -1 after a stop and after a failure alike; only Failure() tells them apart.
    EXPECT_EQ(stopped.First(), -1);
    EXPECT_FALSE(stopped.Failure());
}

// A statement the server holds up (the owner has the table locked) is
// cancelled on the server as soon as the window stops the report.
TEST_F(OfficeSourceTest, aStopCancelsAStatementTheServerHoldsUp) {
    pg::Connection owner;
    ASSERT_TRUE(owner.open(plant.Info("vintra_owner"), std::chrono::seconds(30)));
    pg::Transaction locked(owner);
    // This lock conflicts even with a plain SELECT and lasts until the transaction ends, so
    // `locked` has to stay open while the source reads.
    ASSERT_TRUE(owner.exec("LOCK TABLE vintra.measure IN ACCESS EXCLUSIVE MODE").ok())
        << owner.error();
    std::atomic<bool> stop{false};
    reports::TServerSource server(plant.Info("tablica"), id, &stop);
    // 1 << 16 | 1 is 65537, device 1 with index 0.
    server.Open({1 << 16 | 1, -1, -1, -1, -1}, at(2026, 1, 1), at(2026, 3, 1));
    // The window stops the report once its statement waits on the server.
    std::thread window([&] {
        pg::Connection watcher;
        if (watcher.open(plant.server.ConnInfo(), std::chrono::seconds(30)))
            for (int i = 0; i < 1000; ++i) {
                const pg::Result waiting =
                    watcher.exec("SELECT count(*) FROM pg_stat_activity WHERE usename = 'tablica' "
                                 "AND wait_event_type = 'Lock'");
                if (waiting.ok() && waiting.int64(0, 0) > 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        stop = true;
    });
    QElapsedTimer clock;
    clock.start();
    // Not a fatal check: returning before the join would destroy a running thread and end the
    // whole program.
    EXPECT_EQ(server.First(), -1);
    window.join();
    // Measured after the join, so it covers the polling too. If the wait on the lock were never
    // seen, the polls alone would take about 10 seconds and break this limit.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(server.Failure());
    // The server ran nothing more of it: the lock holder is the only one left.
    EXPECT_EQ(scalar(owner, "SELECT count(*) FROM pg_stat_activity WHERE usename = 'tablica' "
                            "AND state = 'active'"),
              0);
}

// A server that takes a statement and gives no answer holds nobody longer
// than the limit: the statement is cancelled on the server.
TEST_F(OfficeSourceTest, aStatementPastItsLimitIsCancelledOnTheServer) {
    pg::Connection reader;
    ASSERT_TRUE(reader.open(plant.Info("tablica"), std::chrono::seconds(30)));
    QElapsedTimer clock;
    clock.start();
    // The text and the binary call each ask for 30 seconds of sleep with a limit of 300 ms.
    for (const bool binary : {false, true}) {
        const std::vector<std::optional<std::string>> params{std::string("30")};
        const pg::Result late = binary ? reader.execBinary("SELECT pg_sleep($1::float8)", params,
                                                           std::chrono::milliseconds(300))
                                       : reader.exec("SELECT pg_sleep($1::float8)", params,
                                                     std::chrono::milliseconds(300));
        EXPECT_FALSE(late.ok());
        EXPECT_EQ(reader.sqlState(), pg::kQueryCanceled);
        // A cancel on request ends in the same SQL state as a timeout, so the reason has to name
        // the timeout.
        EXPECT_NE(CentralReason(reader, false).find("statement_timeout"), std::string::npos);
    }
    EXPECT_LT(clock.elapsed(), 10000);
    // The connection serves the next statement.
    EXPECT_TRUE(reader.exec("SELECT 1", {}, std::chrono::milliseconds(5000)).ok());
}

TEST_F(OfficeSourceTest, readingChangesNothingOnTheServerNorInTheFiles) {
    // The counts also hold a sum of inserted, updated and deleted rows, so an update that leaves
    // the number of rows alone still shows.
    const auto counts = plant.Counts();
    const auto times = fileTimes(line.dir.path());
    // The model loads type.mdb by a relative path, so the working folder is watched as well. All
    // times are taken before the model opens anything, which puts its own loading under the check.
    const auto cwdTimes = fileTimes(fs::current_path().string());
    const LineModel model(line);
    TReportJob job =
        jobOf(TReportJob::SlotsOfChannel(model.Channel(1, 3), model.config.Units.get()),
              at(2026, 1, 1), at(2026, 3, 1));
    reports::TServerSource server(plant.Info("tablica"), id);
    ASSERT_TRUE(reports::BuildTable(server, job, {}, QLatin1Char('.')));
    TCentralOffice office;
    ASSERT_TRUE(office.Connect(plant.Info("tablica"))) << office.Reason;
    std::vector<TCentralOffice::Installation> all;
    ASSERT_TRUE(office.Installations(all));
    ASSERT_EQ(all.size(), 1U);
    EXPECT_EQ(all[0].Name, "Linia 1");
    // A UUID written out has 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(all[0].Uid.size(), 36U);
    std::vector<TCentralOffice::Device> devices;
    std::vector<TCentralOffice::Channel> channels;
    ASSERT_TRUE(office.Devices(all[0].Id, devices, channels));
    EXPECT_EQ(devices.size(), 2U);
    EXPECT_EQ(channels.size(), 12U);
    EXPECT_EQ(plant.Counts(), counts);
    EXPECT_EQ(fileTimes(line.dir.path()), times);
    EXPECT_EQ(fileTimes(fs::current_path().string()), cwdTimes);
}

TEST_F(OfficeSourceTest, aLoginThatCouldWriteOrCannotComeInIsRefusedInShort) {
    struct Case {
        const char* what;
        std::string server;
        const char* reason;
    };
    // Each reason is a fragment looked for in the Polish message. The first two roles can log in
    // but are not plain readers; the others never get a session, the last because nothing listens
    // on port 1.
    const Case cases[] = {
        {"a line's role", plant.Info("linia1"), "vintra_reader"},
        {"the owner", plant.Info("vintra_owner"), "tylko do odczytu"},
        {"a role without login", plant.Info("zamkniety"), "połączyć"},
        {"an unknown role", plant.Info("nikt"), "nie ma użytkownika"},
        {"no server there", "host=127.0.0.1 port=1 dbname=vintra user=tablica",
         "nie przyjmuje połączeń"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        TCentralOffice office;
        EXPECT_FALSE(office.Connect(c.server));
        EXPECT_NE(office.Reason.find(c.reason), std::string::npos) << office.Reason;
        // size() counts bytes, and a Polish letter takes two of them in UTF-8.
        EXPECT_LT(office.Reason.size(), 200U);
        EXPECT_LT(clock.elapsed(), 11000);
        // A report of such a server fails with the same reason, never in silence.
        reports::TServerSource source(c.server, id);
        source.Open({1 << 16 | 1, -1, -1, -1, -1}, at(2026, 1, 1), at(2026, 3, 1));
        EXPECT_EQ(source.First(), -1);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(source.Failure());
        EXPECT_EQ(*source.Failure(), office.Reason);
    }
}

} // namespace
