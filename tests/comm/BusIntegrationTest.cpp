// The master and the recorder driver against simulated recorders on a real
// pseudo-terminal.
#include "Klt47Simulator.h"
#include "comm/DevKLT47.h"
#include "comm/MBMaster.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;
using klt47sim::SimRecord;

// A generous answer time-out for the exchanges that must succeed (a loaded
// machine must not turn into a lost block), a short one where failures are the
// subject; repetitions as in production.
constexpr TMBTiming kTestTiming{2000, 2};
constexpr TMBTiming kFailTiming{100, 2};

bool openMaster(TMBMasterRTU& master, const std::string& path, TMBTiming timing = kTestTiming) {
    if (!master.Open(path))
        return false;
    master.SetTimeouts(timing.AnswerTimeoutMs);
    master.SetRetries(timing.Repetitions);
    master.SetSpeed(115200);
    return true;
}

// What the driver must produce for a stored record under a configuration.
TDBMeasRec expectedRecord(const SimRecord& r, const klt47sim::SimConfig& config) {
    TDBMeasRec rec;
    rec.Time = SecondsToDateTime(DateTimeToSeconds(36526.0) + r.time);
    rec.Mask = r.mask;
    for (std::int16_t v : r.values) {
        rec.BinData.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF));
        rec.BinData.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    std::uint16_t decimals = 0;
    for (int k = 0; k < 8; ++k)
        decimals |= static_cast<std::uint16_t>((config.decimals(k) & 3) << (2 * k));
    rec.BinData.push_back(static_cast<std::uint8_t>(decimals & 0xFF));
    rec.BinData.push_back(static_cast<std::uint8_t>(decimals >> 8));
    return rec;
}

struct PassResult {
    std::vector<TDBMeasRec> records;
    bool complete = false; // ReadNext reported the end of the pass
    bool broken = false;
};

// Reads a whole pass as the operation thread does, giving up after a number
// of unanswered steps in a row, then acknowledges.
PassResult readPass(Tklt47& driver, int maxUnanswered = 10) {
    PassResult result;
    int unanswered = 0;
    while (driver.Channels.StartDownload() != 0)
        if (++unanswered >= maxUnanswered)
            return result;
    unanswered = 0;
    for (;;) {
        const int rc = driver.Channels.ReadNext();
        if (rc == 0) {
            unanswered = 0;
            TDBMeasRec rec = driver.HistoryRecord();
            rec.Time = SecondsToDateTime(DateTimeToSeconds(rec.Time)); // whole seconds
            result.records.push_back(std::move(rec));
        } else if (rc == -1) {
            result.complete = true;
            break;
        } else if (++unanswered >= maxUnanswered) {
            break;
        }
    }
    result.broken = driver.Channels.PassBroken();
    driver.Channels.Acknowledge();
    return result;
}

class BusIntegrationTest : public ::testing::Test {
protected:
    BusIntegrationTest() : sim({{1, 8, 11, 300}, {2, 4, 12, 120}}, 5) {}

    void SetUp() override {
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(openMaster(master, sim.SlavePath())) << master.LastErrorText();
    }

    int read(std::uint8_t slave, std::uint16_t reg, std::uint16_t& value) {
        return master.ReadHoldingRegisters(slave, reg, 1, &value);
    }

    klt47sim::TKlt47Simulator sim;
    TMBMasterRTU master;
};

TEST_F(BusIntegrationTest, detectionRegistersGiveTypeAndChannelCount) {
    master.SetTimeouts(kFailTiming.AnswerTimeoutMs); // address 3 stays silent
    struct Case {
        std::uint8_t slave;
        std::uint16_t reg;
        int result;
        std::uint16_t value;
    };
    const Case cases[] = {
        {1, 33, 4, 122},
        {1, 44, 4, 8},
        {2, 33, 4, 122},
        {2, 44, 4, 4},
        {1, 56, 4, 300},
        {2, 56, 4, 120},
        {3, 33, TModbusLibrary::kNoAnswer, 0},
        {1, 1000, TModbusLibrary::kException, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t value = 0;
        EXPECT_EQ(read(c.slave, c.reg, value), c.result) << int(c.slave) << ":" << c.reg;
        if (c.result == 4) {
            EXPECT_EQ(value, c.value) << int(c.slave) << ":" << c.reg;
        }
    }
}

TEST_F(BusIntegrationTest, fullPassReadsEveryRecordOfEveryRecorder) {
    for (std::uint8_t address : {1, 2}) {
        const auto& stored = sim.Recorder(address).Records();
        const auto config = sim.Recorder(address).CurrentConfig();
        std::set<std::string> months;
        for (const SimRecord& r : stored)
            months.insert(FormatYearMonth(SecondsToDateTime(DateTimeToSeconds(36526.0) + r.time)));
        ASSERT_GE(months.size(), 2U) << "the history should cross a month boundary";

        Tklt47 driver;
        driver.SetAddress(address);
        driver.AttachBus(master);
        driver.HistoryRecord().DeviceId = static_cast<std::int16_t>(100 + address);
        EXPECT_EQ(driver.ReadUnreadCount(), static_cast<int>(stored.size()));
        const PassResult pass = readPass(driver);
        ASSERT_TRUE(pass.complete);
        EXPECT_FALSE(pass.broken);
        ASSERT_EQ(pass.records.size(), stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            TDBMeasRec expected = expectedRecord(stored[i], config);
            expected.DeviceId = static_cast<std::int16_t>(100 + address);
            ASSERT_EQ(pass.records[i], expected) << "record " << i;
        }
        EXPECT_EQ(sim.Recorder(address).AckTime(), stored.back().time);
        EXPECT_EQ(driver.ReadUnreadCount(), 0);

        // Nothing new: the next pass ends at once and acknowledges nothing.
        const int commandsBefore = sim.Recorder(address).BlockCommands();
        const PassResult again = readPass(driver);
        EXPECT_TRUE(again.complete);
        EXPECT_TRUE(again.records.empty());
        EXPECT_EQ(sim.Recorder(address).BlockCommands(), commandsBefore + 1);
        EXPECT_EQ(sim.Recorder(address).AckTime(), stored.back().time);
    }
}

TEST_F(BusIntegrationTest, changedConfigurationIsReadAgain) {
    Tklt47 driver;
    driver.SetAddress(2);
    driver.AttachBus(master);
    ASSERT_EQ(driver.Channels.StartDownload(), 0);
    ASSERT_EQ(driver.Channels.ReadNext(), 0);
    auto config = sim.Recorder(2).CurrentConfig();
    EXPECT_EQ(driver.Channels.ConfBuff.Stamp, config.stamp);
    config.stamp = 0x0200;
    config.words[16] = 0x0303; // channels 0 and 1: three decimals
    sim.Recorder(2).SetConfiguration(config);
    // The blocks still carry the older stamps, so every record checks the stamp.
    ASSERT_EQ(driver.Channels.ReadNext(), 0);
    EXPECT_EQ(driver.Channels.ConfBuff.Stamp, 0x0200);
    EXPECT_EQ(driver.Channels.ChannelList[0].Current.Decimals, 3);
}

TEST_F(BusIntegrationTest, garbledAnswersAreRepeated) {
    std::uint16_t value = 0;
    sim.SetFaults({false, -1, 0.0, 2});
    EXPECT_EQ(read(1, 33, value), 4);
    EXPECT_EQ(master.Library().LastRepetitions(master.Handle()), 2);
    sim.SetFaults({false, -1, 0.0, 3});
    EXPECT_NE(read(1, 33, value), 4);
    EXPECT_EQ(read(1, 44, value), 4); // the line is clean again
    EXPECT_EQ(value, 8);
    EXPECT_EQ(master.Library().LastRepetitions(master.Handle()), 0);
}

// With answers garbled at random a pass may lose a block (a repeated 0x4001
// advances the recorder twice). Whatever happens, the acknowledged time never
// covers a record that was not handed out, so later passes get the rest.
TEST_F(BusIntegrationTest, garbledPassesNeverAcknowledgeUnreadRecords) {
    const auto& stored = sim.Recorder(1).Records();
    Tklt47 driver;
    driver.SetAddress(1);
    driver.AttachBus(master);
    std::set<std::uint32_t> delivered;
    bool sawBroken = false;
    sim.SetFaults({false, -1, 0.35, 0});
    for (int pass = 0; pass < 20 && sim.Recorder(1).AckTime() != stored.back().time; ++pass) {
        if (pass == 10)
            sim.SetFaults({}); // let it finish
        const PassResult result = readPass(driver, 1000);
        sawBroken |= result.broken;
        for (const TDBMeasRec& rec : result.records)
            delivered.insert(static_cast<std::uint32_t>(DateTimeToSeconds(rec.Time) -
                                                        DateTimeToSeconds(36526.0)));
        const std::uint32_t ack = sim.Recorder(1).AckTime();
        for (const SimRecord& r : stored)
            if (r.time <= ack) {
                ASSERT_TRUE(delivered.count(r.time)) << "acknowledged but never read: " << r.time;
            }
    }
    EXPECT_EQ(sim.Recorder(1).AckTime(), stored.back().time);
    EXPECT_EQ(delivered.size(), stored.size());
    EXPECT_TRUE(sawBroken) << "the fault seed should break at least one pass";
}

TEST_F(BusIntegrationTest, silentSlaveFailsAfterTimeOutAndRepetitions) {
    master.SetTimeouts(kFailTiming.AnswerTimeoutMs);
    sim.SetFaults({true, -1, 0.0, 0});
    const auto requestsBefore = sim.TrafficSoFar().requests;
    const auto start = Clock::now();
    std::uint16_t value = 0;
    EXPECT_EQ(read(1, 33, value), TModbusLibrary::kNoAnswer);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3 * kFailTiming.AnswerTimeoutMs));
    EXPECT_EQ(sim.TrafficSoFar().requests - requestsBefore, 3);
}

TEST_F(BusIntegrationTest, slaveFallsSilentAfterGivenRequests) {
    master.SetTimeouts(kFailTiming.AnswerTimeoutMs);
    sim.SetFaults({false, 4, 0.0, 0});
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read(1, 33, value), 4) << i;
    EXPECT_NE(read(1, 33, value), 4);
}

TEST_F(BusIntegrationTest, secondOpenerIsRefusedWhileThePortIsHeld) {
    TMBMasterRTU other;
    EXPECT_FALSE(other.Open(sim.SlavePath()));
    EXPECT_NE(other.LastErrorText().find("używany"), std::string::npos) << other.LastErrorText();
    EXPECT_NE(other.LastErrorText().find(sim.SlavePath()), std::string::npos);
    ASSERT_TRUE(master.Close());
    EXPECT_TRUE(other.Open(sim.SlavePath())) << other.LastErrorText();
}

TEST_F(BusIntegrationTest, vanishedDeviceFailsQuicklyAndPortReopens) {
    // The answer time-out is 2 s: a hang would show as a long wait.
    std::uint16_t value = 0;
    ASSERT_EQ(read(1, 33, value), 4);
    sim.Stop();
    const auto start = Clock::now();
    EXPECT_NE(read(1, 33, value), 4);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kTestTiming.AnswerTimeoutMs / 2));
    EXPECT_TRUE(master.Close());
    ASSERT_TRUE(sim.Start()); // the device comes back (under a new name)
    ASSERT_TRUE(openMaster(master, sim.SlavePath())) << master.LastErrorText();
    EXPECT_EQ(read(1, 33, value), 4);
}

TEST_F(BusIntegrationTest, throttledLineTakesAtLeastTheWireTime) {
    sim.SetBaud(9600);
    std::uint16_t block[34];
    const auto start = Clock::now();
    ASSERT_EQ(master.ReadHoldingRegisters(1, 4096, 34, block), 4);
    // 8 request and 73 answer characters of 11 bits, plus one gap of 3.5.
    const auto floor = std::chrono::microseconds((8 + 73 + 3) * 11 * 1'000'000LL / 9600);
    EXPECT_GE(Clock::now() - start, floor);
}

} // namespace

namespace {

// A write is answered by its echo: a copy of the previous write's answer that
// reaches the next write (a repeater forwarding it twice) has the same
// function and register but another value. It is refused, and the write is
// repeated after the line has gone quiet.
TEST_F(BusIntegrationTest, writeAnsweredByAnotherWritesEchoIsRepeated) {
    sim.SetBaud(9600);
    klt47sim::AnswerFault twice;
    twice.address = 1;
    twice.twice = true;
    twice.matches = [](const std::vector<std::uint8_t>& pdu) {
        return pdu[0] == 6 && pdu[3] == 0x80;
    };
    sim.AddAnswerFault(twice);
    TModbusLibrary& bus = master.Library();
    ASSERT_EQ(bus.WriteWaitSingleRegister(master.Handle(), 1, 4352, 0x8000),
              TModbusLibrary::kTransactionOk);
    EXPECT_EQ(bus.LastRepetitions(master.Handle()), 0);
    ASSERT_EQ(bus.WriteWaitSingleRegister(master.Handle(), 1, 4352, 0x4001),
              TModbusLibrary::kTransactionOk);
    EXPECT_EQ(sim.AnswerFaultsStruck(), 1);
    EXPECT_GE(bus.LastRepetitions(master.Handle()), 1) << "the copy of the first echo was taken";
    EXPECT_NE(bus.LastFailures(master.Handle()) & TModbusLibrary::kGarbled, 0);
}

} // namespace
