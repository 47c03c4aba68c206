// The operation thread end to end: simulated recorders on a real
// pseudo-terminal, the real archive writer in a temporary directory.
#include "Klt47Simulator.h"
#include "OpThrFixture.h"
#include "comm/DownloadObserver.h"
#include "storage/RecordFailures.h"
#include "support/SimArchiveRows.h"
#include "support/SmallDisk.h"

#include <iostream>

#include <thread>

namespace {

using simrows::expectedRow;
using simrows::recorderTime;

using klt47sim::Faults;
using klt47sim::RecorderSpec;
using klt47sim::SimRecord;
using klt47sim::TKlt47Simulator;

// A generous answer time-out where exchanges must succeed on a loaded
// machine, a short one where silence is the subject.
constexpr TMBTiming kTestTiming{2000, 2};
constexpr TMBTiming kSilenceTiming{250, 2};

class OpThrSimTest : public OpThrTest {
protected:
    OpThrSimTest() : sim({{1, 8, 11, 300}, {2, 4, 12, 120}}, 5) {}

    void SetUp() override { ASSERT_TRUE(sim.Start()); }

    void TearDown() override {
        thread.reset(); // the thread's last steps may still use the simulator
    }

    void startSim(TMBTiming timing = kTestTiming) {
        TMBOpThrOptions options;
        options.Timing = timing;
        start(std::move(options));
        ASSERT_EQ(thread->OpenPort(sim.SlavePath()), 0) << thread->OpenErrorText();
        thread->SetSpeed(115200);
    }

    // The first `count` records of the recorder at `address` (all for -1),
    // as stored rows of device `id`.
    std::vector<StoredRow> expected(std::uint8_t address, std::int16_t id, int count = -1) {
        const auto& records = sim.Recorder(address).Records();
        const auto config = sim.Recorder(address).CurrentConfig();
        const std::size_t n = count < 0 ? records.size() : static_cast<std::size_t>(count);
        std::vector<StoredRow> rows;
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back(expectedRow(records[i], config, id));
        return rows;
    }

    std::vector<StoredRow> expectedBoth() {
        auto rows = expected(1, 101);
        auto second = expected(2, 102);
        rows.insert(rows.end(), second.begin(), second.end());
        std::sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) {
            return std::tie(a.IDDev, a.MeasDate, a.IDCh, a.BinData) <
                   std::tie(b.IDDev, b.MeasDate, b.IDCh, b.BinData);
        });
        return rows;
    }

    std::uint32_t newest(std::uint8_t address) {
        return sim.Recorder(address).Records().back().time;
    }

    bool sawStatus(std::int32_t status) {
        for (const auto& m : messagesSoFar())
            if (m.status == status)
                return true;
        return false;
    }

    // Waits, bounded, for the thread to close its port.
    bool waitPortClosed() {
        for (int i = 0; i < 2000 && thread->PortOpen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !thread->PortOpen;
    }

    TKlt47Simulator sim;
};

TEST_F(OpThrSimTest, fullDownloadStoresEveryRecordOnceAndAcknowledgesTheNewest) {
    install(1, 8, 101);
    install(2, 4, 102);
    startSim();
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    const auto rows = archiveRows();
    const auto wanted = expectedBoth();
    ASSERT_EQ(rows.size(), wanted.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], wanted[i]) << "row " << i;
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
    EXPECT_EQ(sim.Recorder(2).AckTime(), newest(2));
    std::size_t months = 0;
    for (const auto& e : std::filesystem::directory_iterator(config->BasesDir))
        months += e.path().extension() == ".mdb";
    EXPECT_GE(months, 2U) << "the history crosses a month end";

    // Every status change reached the main window as $8066 with no parameters.
    const auto sent = messagesSoFar();
    ASSERT_FALSE(sent.empty());
    for (const auto& m : sent) {
        EXPECT_EQ(m.msg, UserMsg::kRefreshStatus);
        EXPECT_EQ(m.wParam, 0U);
        EXPECT_EQ(m.lParam, 0);
    }
    EXPECT_EQ(sent.front().status, HistoryStatus::kReading);
    EXPECT_EQ(sent.back().status, HistoryStatus::kFinished);
    EXPECT_FALSE(thread->History.ShowGauge);

    // A second download finds nothing new.
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), rows);
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
}

TEST_F(OpThrSimTest, probeRecognisesOneToEightChannelRecorders) {
    std::vector<RecorderSpec> specs;
    for (int channels = 1; channels <= 8; ++channels)
        specs.push_back({static_cast<std::uint8_t>(10 + channels), channels, 3U, 5});
    TKlt47Simulator bus(specs);
    ASSERT_TRUE(bus.Start());
    TMBOpThrOptions options;
    options.Timing = kSilenceTiming;
    start(options);
    ASSERT_EQ(thread->OpenPort(bus.SlavePath()), 0) << thread->OpenErrorText();
    for (int address = 11; address <= 19; ++address) {
        SCOPED_TRACE(address);
        ASSERT_EQ(thread->Detect.Start(static_cast<std::uint8_t>(address)), 0);
        ASSERT_TRUE(thread->Detect.WaitDetected(std::chrono::seconds(30)));
        if (address == 19) {
            EXPECT_NE(thread->Detect.Result, 4) << "nothing answers at 19";
            continue;
        }
        const int channels = address - 10;
        EXPECT_EQ(thread->Detect.Result, 4);
        EXPECT_EQ(thread->Detect.TypeCode, channels * 256 + 122);
        const TTypeV4* type = types.FindByCode(thread->Detect.TypeCode);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->InRegs.size(), static_cast<std::size_t>(channels));
    }
    thread.reset();
}

TEST_F(OpThrSimTest, silentDeviceIsGivenUpAfterTwoSteps) {
    TUnitV4* silent = install(5, 8, 105); // nothing at address 5
    install(1, 8, 101);
    startSim(kSilenceTiming);
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    EXPECT_EQ(silent->NoAnswer, 2);
    EXPECT_TRUE(sawStatus(HistoryStatus::kNoAnswer));
    EXPECT_EQ(archiveRows(), expected(1, 101)) << "the next device is still read";
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
}

// The recorder answers 40 requests and then falls silent: it has answered, so
// it is given up only after ten unanswered steps, and nothing is acknowledged.
// A clean download afterwards stores the rest, every record exactly once.
TEST_F(OpThrSimTest, answeringDeviceIsGivenUpAfterTenStepsAndReadAgainLater) {
    TUnitV4* unit = install(1, 8, 101);
    sim.SetFaults({false, 40, 0.0, 0});
    startSim(kSilenceTiming);
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    EXPECT_EQ(unit->NoAnswer, 10);
    EXPECT_TRUE(sawStatus(HistoryStatus::kTransmissionError));
    EXPECT_FALSE(sawStatus(HistoryStatus::kNoAnswer));
    EXPECT_EQ(sim.Recorder(1).AckTime(), 0U);
    const auto partial = archiveRows();
    EXPECT_FALSE(partial.empty());
    EXPECT_LT(partial.size(), 300U);

    sim.SetFaults({});
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expected(1, 101));
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
}

TEST_F(OpThrSimTest, garbledAnswersAreRepeated) {
    install(1, 8, 101);
    sim.SetFaults({false, -1, 0.0, 2});
    startSim();
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expected(1, 101));
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
}

TEST_F(OpThrSimTest, abortAcknowledgesTheStoredRunAndSkipsLaterDevices) {
    TUnitV4* first = install(1, 8, 101);
    install(2, 4, 102);
    bool aborted = false;
    onMessage = [&](const StatusMessage& m) {
        if (!aborted && m.active && m.percent >= 0 && thread->History.Device == first) {
            aborted = true;
            thread->AbortHistory();
        }
    };
    startSim();
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    const auto rows = archiveRows();
    ASSERT_FALSE(rows.empty());
    ASSERT_LT(rows.size(), 300U);
    EXPECT_EQ(rows, expected(1, 101, static_cast<int>(rows.size())));
    EXPECT_EQ(sim.Recorder(1).AckTime(), sim.Recorder(1).Records()[rows.size() - 1].time);
    EXPECT_EQ(sim.Recorder(2).BlockCommands(), 0);
    EXPECT_EQ(sim.Recorder(2).AckTime(), 0U);
}

TEST_F(OpThrSimTest, closeRequestedDuringADownloadClosesAfterIt) {
    install(1, 8, 101);
    install(2, 4, 102);
    bool asked = false;
    onMessage = [&](const StatusMessage&) {
        if (asked)
            return;
        asked = true;
        EXPECT_EQ(thread->RequestClosePort(), -1);
        thread->StartHistory(); // waits until the port is open again
    };
    startSim();
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expectedBoth()) << "the download ran to its end";
    ASSERT_TRUE(waitPortClosed());
    EXPECT_FALSE(thread->History.Active);

    ASSERT_EQ(thread->OpenPort(sim.SlavePath()), 0) << thread->OpenErrorText();
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expectedBoth());
}

// The recorder's port disappears in the middle of a download: the device is
// given up on the transmission-error path, the port can be closed and opened
// again, and the next download completes the archive.
// A refused acknowledge leaves the records on the recorder; read again after
// its decimals changed, each is still one row, the first copy.
TEST_F(OpThrSimTest, recordsReadAgainAfterARefusedAcknowledgeAndADecimalsChangeAreStoredOnce) {
    install(1, 8, 101);
    startSim();
    sim.Recorder(1).RefuseAcknowledges(1000);
    download();
    const auto firstRows = expected(1, 101);
    ASSERT_EQ(archiveRows(), firstRows);
    ASSERT_EQ(sim.Recorder(1).AckTime(), 0U);

    auto changed = sim.Recorder(1).CurrentConfig();
    changed.stamp = static_cast<std::uint16_t>(changed.stamp + 0x100);
    for (std::size_t w = 16; w < 20; ++w)
        changed.words[w] = static_cast<std::uint16_t>(changed.words[w] ^ 0x0101);
    sim.Recorder(1).SetConfiguration(changed);
    sim.Recorder(1).RefuseAcknowledges(0);
    // A new run of the program, which knows nothing of the old configuration.
    thread.reset();
    messages.clear();
    startSim();
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), firstRows);
    EXPECT_EQ(thread->StoredRecords(101), 0U) << "every record read again was stored already";
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
}

// The adapter is unplugged during a download and plugged in again at the same
// path (a udev link, here to the simulator's pseudo-terminal): the download
// ends as a port fault, blaming no recorder; the thread closes the dead
// handle, and the port opens again at that path.
TEST_F(OpThrSimTest, unpluggedAdapterEndsTheDownloadAsAPortFaultAndThePortReopens) {
    install(1, 8, 101);
    const std::string link = dir.path() + "/ttyUSB0";
    std::filesystem::create_symlink(sim.SlavePath(), link);
    bool unplugged = false;
    onMessage = [&](const StatusMessage& m) {
        if (!unplugged && m.active && m.percent >= 0) {
            unplugged = true;
            sim.Stop();
            std::filesystem::remove(link);
        }
    };
    TMBOpThrOptions options;
    options.Timing = kTestTiming;
    start(std::move(options));
    ASSERT_EQ(thread->OpenPort(link), 0) << thread->OpenErrorText();
    thread->SetSpeed(115200);
    EXPECT_EQ(download(), HistoryStatus::kFinishedPortLost);
    EXPECT_FALSE(sawStatus(HistoryStatus::kTransmissionError));
    EXPECT_FALSE(sawStatus(HistoryStatus::kNoAnswer));
    const auto outcomes = thread->History.Outcomes();
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].What, TDeviceOutcome::Kind::PortLost);
    EXPECT_EQ(sim.Recorder(1).AckTime(), 0U);
    ASSERT_TRUE(waitPortClosed()) << "the dead handle is closed by the thread itself";
    EXPECT_TRUE(thread->PortLost);

    ASSERT_TRUE(sim.Start());
    std::filesystem::create_symlink(sim.SlavePath(), link);
    ASSERT_EQ(thread->OpenPort(link), 0) << thread->OpenErrorText();
    EXPECT_FALSE(thread->PortLost);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expected(1, 101));
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
}

// Records that cannot be stored are not acknowledged: the recorder keeps them,
// the outcome names the reason (never a transmission error), and the download
// after the repair stores everything.
TEST_F(OpThrSimTest, storageFailureWithholdsTheAcknowledgeAndNamesTheReason) {
    constexpr long kSmallKib = 160;
    constexpr long kLargeKib = 64 * 1024;
    SmallDisk small(kSmallKib);
    SmallDisk large(kLargeKib);
    struct Case {
        const char* name;
        SmallDisk* disk; // null: the test's own directory
        int records;
        std::function<void(const std::string& bases)> damage;
        std::function<void(const std::string& bases)> repair;
        TReason reason;
    };
    const Case cases[] = {
        {"bases directory missing", nullptr, 200,
         [](const std::string& bases) { std::filesystem::remove_all(bases); },
         [](const std::string& bases) { std::filesystem::create_directories(bases); },
         TReason::NoSuchFile},
        {"damaged month file", nullptr, 200,
         [](const std::string& bases) { writeFile(bases + "2026-01.mdb", "not a database"); },
         [](const std::string& bases) { std::filesystem::remove(bases + "2026-01.mdb"); },
         TReason::NotADatabase},
        {"read-only disk", &large, 200,
         [&](const std::string&) { ASSERT_TRUE(large.setReadOnly(true, kLargeKib)); },
         [&](const std::string&) { ASSERT_TRUE(large.setReadOnly(false, kLargeKib)); },
         TReason::ReadOnlyFs},
        {"full disk", &small, 3000, [](const std::string&) {},
         [&](const std::string&) { ASSERT_TRUE(small.resize(kLargeKib)); }, TReason::NoSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.disk && !c.disk->mounted()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": mounting a small disk needs root\n";
            continue;
        }
        thread.reset();
        messages.clear();
        config = std::make_unique<TMainDBParamsV4>(&types);
        const std::string root = c.disk ? c.disk->path() : dir.path();
        config->BasesDir = root + "/" + c.name + "/";
        std::filesystem::create_directories(config->BasesDir);
        TKlt47Simulator bus({{1, 8, 21, c.records}});
        ASSERT_TRUE(bus.Start());
        install(1, 8, 101);
        TMBOpThrOptions options;
        options.Timing = kTestTiming;
        start(options);
        ASSERT_EQ(thread->OpenPort(bus.SlavePath()), 0);

        c.damage(config->BasesDir);
        EXPECT_EQ(download(), HistoryStatus::kFinishedNotStored);
        const auto outcomes = thread->History.Outcomes();
        ASSERT_EQ(outcomes.size(), 1U);
        EXPECT_EQ(outcomes[0].What, TDeviceOutcome::Kind::NotStored);
        EXPECT_EQ(outcomes[0].Failure.Reason, c.reason) << StorageFailureText(outcomes[0].Failure);
        EXPECT_GT(outcomes[0].NotStoredRecords, 0U);
        EXPECT_GT(outcomes[0].Unread, 0) << "the recorder keeps what was not stored";
        EXPECT_FALSE(sawStatus(HistoryStatus::kFinishedFailed)) << "not a transmission error";
        // Whatever was acknowledged is in the archive.
        const std::uint32_t acked = bus.Recorder().AckTime();
        const auto stored =
            std::filesystem::exists(config->BasesDir) ? archiveRows() : std::vector<StoredRow>{};
        std::size_t coveredByAck = 0;
        for (const auto& r : bus.Recorder().Records())
            coveredByAck += r.time <= acked;
        EXPECT_LE(coveredByAck, stored.size());
        // The failed download leaves no large write-ahead log behind (on a
        // full disk it would hold the last free space). On the full disk the
        // log keeps the committed pages of the last batches that the file had
        // no room for; how many depends on the batches' size, which grows
        // when the machine is slow (up to 76 KiB seen under a sanitizer), so
        // there the limit is the part of the disk a log must never take.
        thread.reset();
        const std::uintmax_t logLimit = c.disk == &small ? kSmallKib * 1024 * 3 / 4 : 64U * 1024U;
        if (std::filesystem::exists(config->BasesDir)) {
            for (const auto& e : std::filesystem::directory_iterator(config->BasesDir)) {
                if (e.path().extension() == ".mdb-wal") {
                    EXPECT_LE(e.file_size(), logLimit) << e.path();
                }
            }
        }
        start(options);
        ASSERT_EQ(thread->OpenPort(bus.SlavePath()), 0);

        c.repair(config->BasesDir);
        EXPECT_EQ(download(), HistoryStatus::kFinished);
        const auto& records = bus.Recorder().Records();
        std::vector<StoredRow> wanted;
        for (const auto& r : records)
            wanted.push_back(expectedRow(r, bus.Recorder().CurrentConfig(), 101));
        std::sort(wanted.begin(), wanted.end(), [](const StoredRow& a, const StoredRow& b) {
            return std::tie(a.IDDev, a.MeasDate, a.IDCh, a.BinData) <
                   std::tie(b.IDDev, b.MeasDate, b.IDCh, b.BinData);
        });
        EXPECT_EQ(archiveRows(), wanted);
        EXPECT_EQ(bus.Recorder().AckTime(), records.back().time);
        thread.reset();
        // The write-ahead log is gone once the month files are closed.
        for (const auto& e : std::filesystem::directory_iterator(config->BasesDir))
            EXPECT_NE(e.path().extension(), ".mdb-wal") << e.path();
    }
}

// 5 % of the answers garbled: a repeated 0x4001 may have skipped a block, so
// the pass is acknowledged up to there and a new one starts, within the same
// download, until the recorder has no further record.
TEST_F(OpThrSimTest, noisyLineIsReadToTheNewestRecordInOneDownload) {
    TKlt47Simulator bus({{1, 8, 31, 600}}, 7);
    ASSERT_TRUE(bus.Start());
    TUnitV4* unit = install(1, 8, 101);
    bus.SetFaults({false, -1, 0.05, 0});
    std::vector<std::int32_t> percents;
    onMessage = [&](const StatusMessage& m) {
        if (m.active && m.percent >= 0 && thread->History.Device == unit)
            percents.push_back(m.percent);
    };
    TMBOpThrOptions options;
    options.Timing = kTestTiming;
    start(options);
    ASSERT_EQ(thread->OpenPort(bus.SlavePath()), 0);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(bus.Recorder().AckTime(), bus.Recorder().Records().back().time);
    EXPECT_EQ(archiveRows().size(), 600U);
    const auto outcomes = thread->History.Outcomes();
    ASSERT_EQ(outcomes.size(), 1U);
    EXPECT_EQ(outcomes[0].What, TDeviceOutcome::Kind::Complete);
    EXPECT_GT(bus.Recorder().BlockCommands(), 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "progress never goes back";
}

// Every answer garbled: a device that never answered is given up after two
// steps; one that answered and then meets nothing but garbage after ten, even
// though every new pass is started again.
TEST_F(OpThrSimTest, lineThatGarblesEverythingEndsWithinTheGiveUpRule) {
    TUnitV4* unit = install(1, 8, 101);
    sim.SetFaults({false, -1, 1.0, 0});
    startSim(kSilenceTiming);
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    EXPECT_EQ(thread->History.Outcomes().at(0).What, TDeviceOutcome::Kind::NoAnswer);

    bool garbling = false;
    onMessage = [&](const StatusMessage& m) {
        if (!garbling && m.active && m.percent >= 0 && thread->History.Device == unit) {
            garbling = true;
            sim.SetFaults({false, -1, 1.0, 0});
        }
    };
    sim.SetFaults({});
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    ASSERT_TRUE(garbling);
    const auto outcome = thread->History.Outcomes().at(0);
    EXPECT_EQ(outcome.What, TDeviceOutcome::Kind::NotAcknowledged)
        << "what was stored could not be acknowledged on a line that garbles everything";
    EXPECT_EQ(outcome.Unread, -1) << "no pass could be started to ask the recorder";
    EXPECT_GE(unit->NoAnswer, 10);
    EXPECT_LT(archiveRows().size(), 300U);
}

// A record the recorder always delivers damaged: it is never skipped or
// acknowledged past; the downloads stop at it, and from the third in a row on
// the outcome names it. Once it can be read, the count starts again.
TEST_F(OpThrSimTest, recordThatAlwaysFailsIsNamedAfterThreeDownloads) {
    TKlt47Simulator bus({{1, 8, 31, 300}}, 7);
    ASSERT_TRUE(bus.Start());
    install(1, 8, 101);
    const std::uint32_t bad = bus.Recorder().Records()[99].time;
    bus.Recorder().SetBadRecord(bad);
    TMBOpThrOptions options;
    options.Timing = kSilenceTiming;
    options.GiveUpWithoutProgress = std::chrono::milliseconds(0);
    start(options);
    ASSERT_EQ(thread->OpenPort(bus.SlavePath()), 0);
    std::uint32_t stuckAfter = 0;
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
        const TDeviceOutcome outcome = thread->History.Outcomes().at(0);
        EXPECT_EQ(outcome.What, TDeviceOutcome::Kind::LeftUnread);
        EXPECT_EQ(outcome.FailedDownloads, run);
        if (run == 1)
            stuckAfter = outcome.StuckAfter;
        EXPECT_EQ(outcome.StuckAfter, stuckAfter);
        EXPECT_GT(stuckAfter, 0U);
        EXPECT_LT(stuckAfter, bad);
        EXPECT_LT(bus.Recorder().AckTime(), bad) << "never acknowledged past it";
        const std::string note = RepeatedFailureText(outcome);
        EXPECT_EQ(note.empty(), run < kRepeatedFailureDownloads) << note;
        if (!note.empty()) {
            EXPECT_NE(note.find("nie daje się odczytać od " + std::to_string(run) +
                                " pobrań – sprawdź rejestrator"),
                      std::string::npos)
                << note;
        }
    }
    bus.Recorder().SetBadRecord(0);
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(bus.Recorder().AckTime(), bus.Recorder().Records().back().time);
    bus.Recorder().SetBadRecord(bus.Recorder().Records().back().time);
    thread.reset();
    std::uint32_t at = 0;
    EXPECT_EQ(TRecordFailures(config->BasesDir).NoteStuck(101, 0, at), 1)
        << "reading to the end started the count again";
}

// Every address a bus scan can install is polled; a stored address outside
// 1..253 is never polled (address 0 would reach every recorder on the line)
// and is named with the value stored, even when it does not fit a byte.
TEST_F(OpThrSimTest, everyScannableAddressIsPolledAndNoOtherOne) {
    struct Case {
        int stored;
        bool polled;
    };
    const Case cases[] = {{1, true},  {247, true},  {248, true},  {250, true},  {253, true},
                          {0, false}, {254, false}, {255, false}, {300, false}, {-1, false}};
    std::vector<RecorderSpec> specs;
    for (const Case& c : cases)
        if (c.polled)
            specs.push_back({static_cast<std::uint8_t>(c.stored), 2, 7, 12});
    // Recorders answering at the low byte of the stored values that do not
    // fit one: they must hear nothing.
    specs.push_back({44, 2, 7, 12});
    TKlt47Simulator line(specs, 3);
    ASSERT_TRUE(line.Start());
    std::int32_t id = 200;
    for (const Case& c : cases) {
        TUnitV4* unit = install(
            static_cast<std::uint8_t>(c.stored >= 0 && c.stored <= 255 ? c.stored : 0), 2, id++);
        unit->StoredAddress = c.stored;
    }
    TMBOpThrOptions options;
    options.Timing = kTestTiming;
    start(std::move(options));
    ASSERT_EQ(thread->OpenPort(line.SlavePath()), 0) << thread->OpenErrorText();
    EXPECT_EQ(download(), HistoryStatus::kFinishedSkipped);
    const auto outcomes = thread->History.Outcomes();
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(cases[i].stored);
        EXPECT_EQ(outcomes[i].Address, cases[i].stored);
        EXPECT_EQ(outcomes[i].What, cases[i].polled ? TDeviceOutcome::Kind::Complete
                                                    : TDeviceOutcome::Kind::BadAddress);
        if (cases[i].polled) {
            const auto& recorder = line.Recorder(static_cast<std::uint8_t>(cases[i].stored));
            EXPECT_EQ(recorder.AckTime(), recorder.Records().back().time);
        }
    }
    EXPECT_EQ(line.Recorder(44).AckTime(), 0U);
    EXPECT_EQ(line.Recorder(44).BlockCommands(), 0);
    thread.reset();
    line.Stop();
}

// "Pobierz dane" before the port is open, or while it is being closed for a
// reopening, is kept and served once the port is open.
TEST_F(OpThrSimTest, downloadAskedForBeforeThePortOpensStartsWhenItIsOpen) {
    install(1, 8, 101);
    TMBOpThrOptions options;
    options.Timing = kTestTiming;
    start(options);
    const std::size_t before = startDownload();
    EXPECT_TRUE(thread->History.StartPending());
    ASSERT_EQ(thread->OpenPort(sim.SlavePath()), 0);
    EXPECT_EQ(waitDownload(before), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expected(1, 101));

    EXPECT_EQ(thread->RequestClosePort(), -1);
    const std::size_t again = startDownload();
    ASSERT_TRUE(waitPortClosed());
    EXPECT_TRUE(thread->History.StartPending());
    ASSERT_EQ(thread->OpenPort(sim.SlavePath()), 0);
    EXPECT_EQ(waitDownload(again), HistoryStatus::kFinished);
    EXPECT_FALSE(thread->History.StartPending());
}

// A scan probe: an empty address is asked once, a recorder that takes 100 ms
// to answer is still found.
TEST_F(OpThrSimTest, scanAsksAnEmptyAddressTwiceAndFindsASlowRecorder) {
    sim.SetAnswerDelay(std::chrono::milliseconds(300));
    startSim(TMBTiming{500, 2});
    auto probe = [this](std::uint8_t address) {
        EXPECT_EQ(thread->Detect.Start(address), 0);
        EXPECT_TRUE(thread->Detect.WaitDetected(std::chrono::seconds(30)));
        return thread->Detect.Result.load();
    };
    const long before = sim.TrafficSoFar().bytesIn;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(probe(9), TModbusLibrary::kTransactionOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500))
        << "no repetitions beyond the second ask";
    EXPECT_EQ(sim.TrafficSoFar().bytesIn - before, 16) << "a quick and a full request of 8 bytes";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(probe(2), TModbusLibrary::kTransactionOk);
    EXPECT_EQ(thread->Detect.TypeCode, 4 * 256 + 122);
}

// A line that loses or garbles 5 % of the frames: every recorder is still
// found; one that takes 300 ms to answer too when answers are garbled.
TEST_F(OpThrSimTest, scanFindsEveryRecorderOnALossyLine) {
    struct Case {
        int delayMs;
        double garbled;
        double lost;
    };
    const Case cases[] = {{0, 0.0, 0.05}, {0, 0.05, 0.0}, {300, 0.05, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        TKlt47Simulator line({{3, 2, 1, 1}, {4, 2, 1, 1}, {120, 2, 1, 1}, {250, 2, 1, 1}}, 11);
        line.SetAnswerDelay(std::chrono::milliseconds(c.delayMs));
        line.SetFaults({false, -1, c.garbled, 0});
        line.SetLoss(c.lost);
        ASSERT_TRUE(line.Start());
        TMBOpThrOptions options;
        options.Timing = TMBTiming{500, 2};
        start(std::move(options));
        ASSERT_EQ(thread->OpenPort(line.SlavePath()), 0);
        for (int round = 0; round < 5; ++round) {
            for (const std::uint8_t address : {3, 4, 120, 250}) {
                ASSERT_EQ(thread->Detect.Start(address), 0);
                ASSERT_TRUE(thread->Detect.WaitDetected(std::chrono::seconds(30)));
                EXPECT_EQ(thread->Detect.Result.load(), TModbusLibrary::kTransactionOk)
                    << "address " << int{address} << ", round " << round;
            }
        }
        thread.reset();
    }
}

// Under faults a download may end early or read a broken pass; a clean
// download afterwards leaves every record in the archive exactly once and the
// recorder acknowledged up to its newest record.
class OpThrFaultTest : public OpThrSimTest, public ::testing::WithParamInterface<Faults> {};

TEST_P(OpThrFaultTest, faultyThenCleanDownloadStoresEveryRecordOnce) {
    install(1, 8, 101);
    install(2, 4, 102);
    sim.SetFaults(GetParam());
    startSim(kSilenceTiming);
    download();
    sim.SetFaults({});
    EXPECT_EQ(download(), HistoryStatus::kFinished);
    EXPECT_EQ(archiveRows(), expectedBoth());
    EXPECT_EQ(sim.Recorder(1).AckTime(), newest(1));
    EXPECT_EQ(sim.Recorder(2).AckTime(), newest(2));
}

INSTANTIATE_TEST_SUITE_P(Faults, OpThrFaultTest,
                         ::testing::Values(Faults{false, -1, 0.3, 0},  // garbled answers
                                           Faults{false, 150, 0.0, 0}, // silent from request 150
                                           Faults{false, 400, 0.1, 0}));

} // namespace

namespace {

// What an observer is told, in order, from the operation thread.
class RecordingObserver final : public IDownloadObserver {
public:
    struct Event {
        char what; // 'b' begun, 'd' device ended, 'e' ended
        int address = 0;
        TDeviceOutcome::Kind kind{};
        std::uint64_t stored = 0;
        std::int32_t code = 0;
    };
    void DownloadBegun() override { add({'b'}); }
    void DeviceEnded(const TDeviceOutcome& o, std::uint64_t stored) override {
        add({'d', o.Address, o.What, stored});
    }
    void DownloadEnded(std::int32_t code) override { add({'e', 0, {}, 0, code}); }
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void add(Event e) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
    }
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// The journal is told each device's end as it happens, with the records the
// archive took, and the download's end with its final code.
TEST_F(OpThrSimTest, anObserverHearsEachDeviceAsItEndsWithItsStoredRecords) {
    install(1, 8, 101);
    install(9, 4, 109); // nothing answers at 9
    install(2, 4, 102);
    startSim(kSilenceTiming);
    auto observer = std::make_shared<RecordingObserver>();
    thread->History.SetObserver(observer);
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    EXPECT_EQ(download(), HistoryStatus::kFinishedFailed);
    const auto events = observer->events();
    ASSERT_EQ(events.size(), 10U);
    const std::uint64_t records1 = sim.Recorder(1).Records().size();
    const std::uint64_t records2 = sim.Recorder(2).Records().size();
    using Kind = TDeviceOutcome::Kind;
    for (int run = 0; run < 2; ++run) {
        const RecordingObserver::Event* e = &events[static_cast<std::size_t>(run * 5)];
        EXPECT_EQ(e[0].what, 'b');
        EXPECT_EQ(e[1].what, 'd');
        EXPECT_EQ(e[1].address, 1);
        EXPECT_EQ(e[1].kind, Kind::Complete);
        EXPECT_EQ(e[1].stored, run == 0 ? records1 : 0U);
        EXPECT_EQ(e[2].address, 9);
        EXPECT_EQ(e[2].kind, Kind::NoAnswer);
        EXPECT_EQ(e[2].stored, 0U);
        EXPECT_EQ(e[3].address, 2);
        EXPECT_EQ(e[3].stored, run == 0 ? records2 : 0U);
        EXPECT_EQ(e[4].what, 'e');
        EXPECT_EQ(e[4].code, HistoryStatus::kFinishedFailed);
    }
    thread->History.SetObserver(nullptr);
}

} // namespace
