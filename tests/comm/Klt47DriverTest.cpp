#include "FakeRecorderBus.h"

#include "comm/DevKLT47.h"
#include "comm/Klt47Util.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace {

class Klt47DriverTest : public ::testing::Test {
protected:
    Klt47DriverTest() {
        driver.SetAddress(0x0105); // only the low byte goes on the bus
        driver.AttachBus(&bus, 7);
    }

    Tklt47HISTmeasChannels& channels() { return driver.Channels; }
    // Refers to the driver's own channel entry, which the next ReadNext fills again, so a test
    // must check a reading before it steps on.
    const Tklt47measure& reading(int k) { return driver.Channels.ChannelList[k].Current; }

    // Starts a pass over the given blocks and returns the first ReadNext.
    int startWith(std::vector<std::vector<std::uint16_t>> blocks) {
        for (auto& b : blocks)
            bus.blocks.push_back(std::move(b));
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A failed start therefore still goes on to ReadNext.
        EXPECT_EQ(channels().StartDownload(), 0);
        return channels().ReadNext();
    }

    // Declared before the driver, which keeps a pointer to it: members are destroyed in reverse
    // order, so the bus outlives the driver.
    FakeRecorderBus bus;
    Tklt47 driver;
};

TEST(Klt47Util, countsSwapsAndFindsLowestBit) {
    const std::uint8_t bytes[] = {0x05, 0x81, 0xFF};
    EXPECT_EQ(BitCount(bytes, 3), 2 + 2 + 8);
    std::uint16_t words[] = {0x1234, 0xAB00};
    SwapWords(words, 2);
    EXPECT_EQ(words[0], 0x3412);
    EXPECT_EQ(words[1], 0x00AB);
    EXPECT_EQ(LowestBit(0x00040000), 18);
    EXPECT_EQ(LowestBit(0x12), 1);
    EXPECT_EQ(LowestBit(0), -1);
    EXPECT_EQ(TModbusLibrary::Swap(0x1234), 0x3412);
}

TEST(Klt47DateInterpreter, convertsRecorderSeconds) {
    struct Case {
        std::uint32_t seconds;
        const char* text;
    };
    // Day 59 counted from 1 January 2000 is 29 February, as 31 + 28 = 59 and 2000 is a leap year;
    // the remaining 3661 seconds make 01:01:01. The last case is the largest 32-bit count, which
    // would fall before 2000 if it were taken as signed.
    const Case cases[] = {
        {0, "2000-01-01 00:00:00"},           {86399, "2000-01-01 23:59:59"},
        {86400, "2000-01-02 00:00:00"},       {59 * 86400 + 3600 + 61, "2000-02-29 01:01:01"},
        {4294967295U, "2136-02-07 06:28:15"},
    };
    Tklt47DateInterpreter interpreter;
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(interpreter.ToDateTime(c.seconds)), c.text) << c.seconds;
}

TEST_F(Klt47DriverTest, decodesChannelsAlarmsAndMissingValues) {
    // Mask bits 0, 2 and 8: a 6-word record; alarm word 0x0101 flags channel 0
    // with both kinds of alarm.
    ASSERT_EQ(startWith({BlockBuilder().record(86400, 0x0105, {215, -7, 0x0101}).build()}), 0);
    // Two time words, the mask and one word per set bit: 3 + 3 = 6. Values follow the set bits
    // upwards, so -7 belongs to channel 2, and channel 1 gets status -1 but still the record's
    // time.
    EXPECT_EQ(channels().MeasBuff.RecordLength, 6);
    EXPECT_EQ(reading(0).Status, 0xC0);
    EXPECT_EQ(reading(0).Value, 215);
    EXPECT_EQ(reading(1).Status, -1);
    EXPECT_EQ(reading(1).Value, 0);
    EXPECT_EQ(FormatDateTime(reading(1).Time), "2000-01-02 00:00:00");
    EXPECT_EQ(reading(2).Status, 0);
    EXPECT_EQ(reading(2).Value, -7);
}

TEST_F(Klt47DriverTest, turnsAlarmAndStatusWordsIntoFlags) {
    struct Case {
        std::uint16_t mask;
        std::vector<std::int16_t> values;
        std::int32_t status0;
        std::int32_t status1;
    };
    // Mask bit 8 adds an alarm word and bit 9 a status word. In both, the low and the high byte
    // hold one bit per channel: the alarm word gives 0x40 and 0x80, the status word 0x4000 and
    // 0x8000. So 0x0202 in the alarm word sets both flags of channel 1, 0x40 + 0x80 = 0xC0.
    const Case cases[] = {
        {0x0103, {1, 2, 0x0100}, 0x80, 0},
        {0x0103, {1, 2, 0x0101}, 0xC0, 0},
        {0x0103, {1, 2, 0x0202}, 0, 0xC0},
        {0x0203, {1, 2, 0x0101}, 0xC000, 0},
        {0x0303, {1, 2, 0x0001, static_cast<std::int16_t>(0x0200)}, 0x40, 0x8000},
        // A channel without a value has no reading, whatever the flags say.
        {0x0302, {2, 0x0101, 0x0101}, -1, 0},
    };
    BlockBuilder block;
    // The records share one block, taking 2 + 37 of its 68 words. Their times start at 100 because
    // a record with time 0 would end the pass.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        block.record(static_cast<std::uint32_t>(100 + i), cases[i].mask, cases[i].values);
    bus.blocks.push_back(block.build());
    ASSERT_EQ(channels().StartDownload(), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(channels().ReadNext(), 0);
        EXPECT_EQ(reading(0).Status, c.status0) << std::hex << c.mask;
        EXPECT_EQ(reading(1).Status, c.status1) << std::hex << c.mask;
    }
}

TEST_F(Klt47DriverTest, scalesByDecimalsAndBuildsArchiveRecord) {
    bus.setDecimals(0, 1);
    bus.setDecimals(1, 2);
    bus.setDecimals(2, 2);
    driver.HistoryRecord().DeviceId = 42;
    ASSERT_EQ(startWith({BlockBuilder().record(3600, 0x0107, {215, -1234, -7, 0x0004}).build()}),
              0);
    EXPECT_DOUBLE_EQ(reading(0).Value, 21.5);
    EXPECT_DOUBLE_EQ(reading(1).Value, -12.34);
    EXPECT_EQ(reading(2).Status, 0x40);
    const TDBMeasRec& rec = driver.HistoryRecord();
    EXPECT_EQ(rec.DeviceId, 42);
    EXPECT_EQ(rec.Mask, 0x0107);
    EXPECT_EQ(FormatDateTime(rec.Time), "2000-01-01 01:00:00");
    EXPECT_EQ(channels().ShownRecordTime(), rec.Time);
    // Raw values go low byte first and unscaled: 215 is D7 00, -1234 is 2E FB, -7 is F9 FF, then
    // the alarm word 04 00. The closing word packs the decimals, two bits per channel: 1 + (2 <<
    // 2) + (2 << 4) = 41 = 0x29.
    const std::vector<std::uint8_t> expected = {0xD7, 0x00, 0x2E, 0xFB, 0xF9,
                                                0xFF, 0x04, 0x00, 0x29, 0x00};
    EXPECT_EQ(rec.BinData, expected);
}

TEST_F(Klt47DriverTest, walksBlocksAndEndsAtEmptyBlock) {
    ASSERT_EQ(startWith({BlockBuilder().record(10, 1, {1}).record(20, 1, {2}).build(),
                         BlockBuilder().record(30, 1, {3}).build(), BlockBuilder().build()}),
              0);
    EXPECT_EQ(bus.count('w', 4352), 2); // the start and one block command
    EXPECT_EQ(reading(0).Value, 1);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(reading(0).Value, 2);
    EXPECT_EQ(bus.count('w', 4352), 2); // the last record of a block needs no command
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(reading(0).Value, 3);
    EXPECT_EQ(bus.count('w', 4352), 3);
    EXPECT_EQ(channels().ReadNext(), -1);
    EXPECT_FALSE(channels().PassBroken());
    EXPECT_EQ(channels().AckTime(), 30U);
}

// Records whose time cannot be believed (0, or beyond the limit the pass was
// started with) are never handed out nor acknowledged: they are kept raw with
// where they lay, and the pass goes on with the next record.
TEST_F(Klt47DriverTest, unbelievableTimesAreSetAsideAndThePassGoesOn) {
    bus.blocks = {BlockBuilder().record(10, 1, {1}).record(0, 1, {2}).record(30, 1, {3}).build(),
                  BlockBuilder().record(40, 1, {4}).record(5000, 1, {5}).record(50, 1, {6}).build(),
                  BlockBuilder().build()};
    ASSERT_EQ(channels().StartDownload(1000), 0);
    std::vector<double> values;
    int setAside = 0;
    for (int rc = 0; (rc = channels().ReadNext()) >= 0;) {
        if (rc == Tklt47HISTmeasChannels::kSetAside)
            ++setAside; // one call for each, so that the caller sees every step
        else
            values.push_back(reading(0).Value);
    }
    EXPECT_EQ(setAside, 2);
    EXPECT_EQ(values, (std::vector<double>{1, 3, 4, 6}));
    EXPECT_FALSE(channels().PassBroken());
    EXPECT_EQ(channels().AckTime(), 50U) << "the newest believable record";
    EXPECT_EQ(channels().MeasBuff.MaxTime, 50U);
    const auto rejected = channels().TakeRejected();
    ASSERT_EQ(rejected.size(), 2U);
    EXPECT_EQ(rejected[0].What, TRejectedRecord::Why::Time);
    EXPECT_EQ(rejected[0].Time, 0U);
    EXPECT_EQ(rejected[0].After, 10U);
    EXPECT_EQ(rejected[0].Offset, 6);
    EXPECT_EQ(rejected[0].Bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 2, 0}));
    EXPECT_EQ(rejected[1].Time, 5000U);
    EXPECT_EQ(rejected[1].After, 40U);
    EXPECT_TRUE(channels().TakeRejected().empty()) << "each is handed over once";
}

// A block that is not consistent in itself is first taken for a transfer
// that went wrong: nothing of it is used and the pass is broken, so that it is
// read again. When it reads the same again, the recorder holds it so: its
// whole records are handed out and acknowledged, the image is kept raw from
// the damaged record on, and the pass ends there unless the policy lets it go
// on. Nothing outside the image is read.
TEST_F(Klt47DriverTest, damagedBlockIsReadTwiceThenItsWholeRecordsAreUsed) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> block;
        int readable;
        int damagedAt; // word offset; -1 = not damaged
    };
    const std::vector<std::int16_t> eight(8, 5);
    BlockBuilder full; // 6 records of 11 words fill words 2 to 67
    for (int i = 0; i < 6; ++i)
        full.record(static_cast<std::uint32_t>(100 + i), 0x00FF, eight);
    BlockBuilder overrun = full; // a seventh record would start at word 68
    overrun.record(200, 0x00FF, eight);
    BlockBuilder wideMask; // the sixth record's values run past word 67
    for (int i = 0; i < 5; ++i)
        wideMask.record(static_cast<std::uint32_t>(100 + i), 0x00FF, eight);
    wideMask.record(200, 0xFFFF, std::vector<std::int16_t>(16, 7));
    auto trailing = BlockBuilder().record(100, 1, {1}).record(110, 1, {1}).build();
    trailing[20] = 0x1234; // words after the last record: its mask is wrong
    const Case cases[] = {
        {"count too large", BlockBuilder().record(100, 1, {1}).count(1000).build(), 1, 6},
        {"overflowing record", overrun.build(), 6, 68},
        {"mask beyond the image", wideMask.build(), 5, 57},
        {"time going back", BlockBuilder().record(100, 1, {1}).record(90, 1, {1}).build(), 1, 6},
        {"words after the records", trailing, 1, 6},
        {"exactly full", full.build(), 6, -1}, // goes on into the next block
    };
    for (const bool goOn : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (goOn ? ", going on" : ""));
            FakeRecorderBus fresh;
            fresh.blocks = {c.block, BlockBuilder().record(500, 1, {1}).build(),
                            BlockBuilder().build()};
            if (c.damagedAt >= 0)
                fresh.blocks.push_front(c.block); // read again after the first reading

            Tklt47 d;
            d.AttachBus(&fresh, 1);
            std::vector<std::uint32_t> asked;
            d.Channels.SetDamagePolicy([&](std::uint32_t after) {
                asked.push_back(after);
                return goOn;
            });
            ASSERT_EQ(d.Channels.StartDownload(), 0);
            int read = 0;
            if (c.damagedAt >= 0) {
                EXPECT_EQ(d.Channels.ReadNext(), -1) << "the first reading is not used";
                EXPECT_TRUE(d.Channels.PassBroken());
                ASSERT_EQ(d.Channels.StartDownload(), 0);
            }
            for (int rc = 0; (rc = d.Channels.ReadNext()) >= 0;)
                read += rc == 0;
            const bool damaged = c.damagedAt >= 0;
            EXPECT_EQ(read, c.readable + (goOn || !damaged ? 1 : 0));
            EXPECT_FALSE(d.Channels.PassBroken());
            EXPECT_EQ(d.Channels.StoppedAtDamage(), damaged && !goOn);
            const auto rejected = d.Channels.TakeRejected();
            ASSERT_EQ(rejected.size(), damaged ? 1U : 0U);
            if (damaged) {
                EXPECT_EQ(rejected[0].What, TRejectedRecord::Why::Damaged);
                EXPECT_EQ(rejected[0].Offset, c.damagedAt);
                EXPECT_EQ(rejected[0].Bytes.size(), 136U) << "the whole image is kept";
                ASSERT_EQ(asked.size(), 1U);
                EXPECT_EQ(asked[0],
                          c.readable > 0 ? 100U + (c.readable > 1 ? c.readable - 1U : 0U) : 0U);
            }
            EXPECT_EQ(d.Channels.AckTime() == 500U, goOn || !damaged);
        }
    }
}

TEST_F(Klt47DriverTest, zeroCountBlockEndsThePassAtOnce) {
    EXPECT_EQ(startWith({BlockBuilder().build(), BlockBuilder().record(1, 1, {1}).build()}), -1);
    EXPECT_EQ(bus.count('w', 4352), 2);
}

TEST_F(Klt47DriverTest, readsConfigurationWhenTheStampChanges) {
    bus.stamp = 5;
    bus.setDecimals(0, 1);
    // The raw value is 100 throughout, so a different reading can only come from the decimals:
    // 10.0 with one, 1.0 with two. The third block repeats stamp 6 and must not cause another
    // configuration read.
    ASSERT_EQ(startWith({BlockBuilder(5).record(10, 1, {100}).record(11, 1, {100}).build(),
                         BlockBuilder(6).record(12, 1, {100}).build(),
                         BlockBuilder(6).record(13, 1, {100}).build()}),
              0);
    EXPECT_EQ(bus.count('r', 4162), 1);
    EXPECT_EQ(channels().ConfBuff.Stamp, 5);
    EXPECT_DOUBLE_EQ(reading(0).Value, 10.0);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(bus.count('r', 4363), 2); // same stamp: no further register read
    // The recorder's configuration changes; the next block carries the new stamp.
    bus.stamp = 6;
    bus.setDecimals(0, 2);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(bus.count('r', 4162), 2);
    EXPECT_DOUBLE_EQ(reading(0).Value, 1.0);
    EXPECT_EQ(channels().ConfBuff.Stamp, 6);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(bus.count('r', 4162), 2);
}

TEST_F(Klt47DriverTest, oldBlockStampKeepsTheRecordersCurrentConfiguration) {
    bus.stamp = 9;
    ASSERT_EQ(startWith({BlockBuilder(4).record(10, 1, {1}).record(11, 1, {1}).build()}), 0);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(bus.count('r', 4162), 1);
    // Block stamp 4 never matches the recorder's 9, so register 4363 is asked once for each of the
    // two records and once more with the configuration: 2 + 1 = 3.
    EXPECT_EQ(bus.count('r', 4363), 3); // checked per record, read once into the config
}

TEST_F(Klt47DriverTest, failedConfigurationReadDoesNotLoseTheRecord) {
    bool failConfig = true;
    bus.failIf = [&](const FakeRecorderBus::Call& c) { return failConfig && c.reg == 4162; };
    EXPECT_EQ(startWith({BlockBuilder().record(10, 1, {1}).record(20, 1, {2}).build()}), -2);
    // After the failed read the stamp is 0xFFFF, which does not match the block's stamp 1, so the
    // next step tries the configuration again. No block was lost, so the pass does not count as
    // broken.
    EXPECT_EQ(channels().ConfBuff.Stamp, 0xFFFF);
    failConfig = false;
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(reading(0).Value, 1); // the same record, handed out now
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(reading(0).Value, 2);
    EXPECT_FALSE(channels().PassBroken());
}

TEST_F(Klt47DriverTest, acknowledgesNewestRecordHighHalfFirst) {
    channels().Acknowledge();
    EXPECT_EQ(bus.count('m', 54), 0); // nothing decoded yet: nothing sent
    ASSERT_EQ(startWith({BlockBuilder().record(0x00120034, 1, {1}).build(),
                         BlockBuilder().record(0x00110099, 1, {1}).build()}),
              0);
    ASSERT_EQ(channels().ReadNext(), 0);
    channels().Acknowledge();
    ASSERT_EQ(bus.count('m', 54), 1);
    const std::vector<std::uint16_t> expected = {0x0012, 0x0034};
    EXPECT_EQ(bus.calls.back().values, expected);
    EXPECT_EQ(channels().MeasBuff.MaxTime, 0x00120034U);
}

TEST_F(Klt47DriverTest, repeatedBlockCommandLimitsTheAcknowledgedTime) {
    // The second block command needed a repetition: the recorder may have
    // skipped a block, so only the records before it may be acknowledged.
    int blockCommands = 0;
    // The counter moves only on 0x4001, because && stops earlier for other calls, so the start
    // command is not counted. The second block command, the one that fetches record 40, reports
    // one repetition.
    bus.repetitionsOf = [&](const FakeRecorderBus::Call& c) {
        return c.kind == 'w' && c.values[0] == 0x4001 && ++blockCommands == 2 ? 1 : 0;
    };
    ASSERT_EQ(startWith({BlockBuilder().record(10, 1, {1}).record(20, 1, {2}).build(),
                         BlockBuilder().record(40, 1, {4}).build(), BlockBuilder().build()}),
              0);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_FALSE(channels().PassBroken());
    ASSERT_EQ(channels().ReadNext(), 0); // record 40 is still handed out
    EXPECT_TRUE(channels().PassBroken());
    EXPECT_EQ(channels().ReadNext(), -1);
    // Record 40 was delivered but came after the doubtful command, so the limit stays at 20. The
    // third command needed no repetition, and that does not lift the limit.
    EXPECT_EQ(channels().AckTime(), 20U);
    channels().Acknowledge();
    const std::vector<std::uint16_t> expected = {0, 20};
    EXPECT_EQ(bus.calls.back().values, expected);
}

TEST_F(Klt47DriverTest, failedBlockReadOrCommandBreaksThePass) {
    struct Case {
        const char* name;
        char kind;
        std::uint16_t reg;
    };
    const Case cases[] = {{"block read", 'r', 4130}, {"block command", 'w', 4352}};
    for (const Case& c : cases) {
        FakeRecorderBus fresh;
        fresh.blocks = {BlockBuilder().record(10, 1, {1}).build(),
                        BlockBuilder().record(20, 1, {2}).build(),
                        BlockBuilder().record(30, 1, {3}).build()};
        int matching = 0;
        // Reads are let through by kind before values[0] is looked at, because their list of
        // values is empty. Only the second matching call fails, so record 10 is delivered first.
        fresh.failIf = [&](const FakeRecorderBus::Call& call) {
            return call.kind == c.kind && call.reg == c.reg &&
                   (call.kind == 'r' || call.values[0] == 0x4001) && ++matching == 2;
        };
        Tklt47 d;
        d.AttachBus(&fresh, 1);
        ASSERT_EQ(d.Channels.StartDownload(), 0);
        ASSERT_EQ(d.Channels.ReadNext(), 0) << c.name;
        EXPECT_EQ(d.Channels.ReadNext(), -2) << c.name;
        // The next step asks for a block again and goes on.
        EXPECT_EQ(d.Channels.ReadNext(), 0) << c.name;
        // The two cases go on differently. After the failed read, image 20 has already left the
        // queue and the next step delivers record 30; after the failed command it is still queued
        // and record 20 comes. Either way the acknowledged time must stay at 10, the last record
        // before the failure.
        EXPECT_TRUE(d.Channels.PassBroken()) << c.name;
        EXPECT_EQ(d.Channels.AckTime(), 10U) << c.name;
    }
}

// A block read, or the one-register read after it that takes any answer
// still on its way, that had to be repeated may have been answered out of
// turn: nothing of that block is handed out, and only what came before it is
// acknowledged.
TEST_F(Klt47DriverTest, repeatedBlockReadLeavesTheBlockUnused) {
    for (const std::uint16_t reg :
         {std::uint16_t{4096}, std::uint16_t{4130}, Tklt47measBuff::kSentinelRegister}) {
        SCOPED_TRACE(reg);
        FakeRecorderBus fresh;
        fresh.blocks = {BlockBuilder().record(10, 1, {1}).build(),
                        BlockBuilder().record(20, 1, {2}).build(), BlockBuilder().build()};
        int reads = 0;
        fresh.repetitionsOf = [&](const FakeRecorderBus::Call& c) {
            return c.kind == 'r' && c.reg == reg && ++reads == 2 ? 1 : 0;
        };
        Tklt47 d;
        d.AttachBus(&fresh, 1);
        ASSERT_EQ(d.Channels.StartDownload(), 0);
        ASSERT_EQ(d.Channels.ReadNext(), 0);
        EXPECT_EQ(d.Channels.ReadNext(), -1) << "record 20 is not handed out";
        EXPECT_TRUE(d.Channels.PassBroken());
        EXPECT_EQ(d.Channels.AckTime(), 10U);
        EXPECT_EQ(fresh.count('r', Tklt47measBuff::kSentinelRegister), 2) << "one per block";
    }
}

TEST_F(Klt47DriverTest, newPassStartsClean) {
    bus.repetitionsOf = [](const FakeRecorderBus::Call& c) { return c.kind == 'w' ? 1 : 0; };
    ASSERT_EQ(startWith({BlockBuilder().record(10, 1, {1}).build()}), 0);
    EXPECT_TRUE(channels().PassBroken());
    bus.repetitionsOf = nullptr;
    bus.blocks.push_back(BlockBuilder().record(15, 1, {1}).build());
    ASSERT_EQ(channels().StartDownload(), 0);
    // StartDownload itself must clear both the broken mark and the time to acknowledge. Left over
    // from the first pass, they would limit or falsify the acknowledgement of the second.
    EXPECT_FALSE(channels().PassBroken());
    EXPECT_EQ(channels().AckTime(), 0U);
    ASSERT_EQ(channels().ReadNext(), 0);
    EXPECT_EQ(channels().AckTime(), 15U);
}

TEST_F(Klt47DriverTest, reportsUnansweredCommandsAndCounts) {
    bus.unread = 1234;
    EXPECT_EQ(driver.ReadUnreadCount(), 1234);
    bus.failIf = [](const FakeRecorderBus::Call&) { return true; };
    EXPECT_EQ(driver.ReadUnreadCount(), -1);
    EXPECT_EQ(channels().StartDownload(), -2);
    // An unanswered step gives -2, not -1, so a caller can tell it from the end of a pass; the
    // unread count uses -1 for the same failure.
    EXPECT_EQ(channels().ReadNext(), -2);
}

TEST(Klt47DriverSeam, worksWithoutABus) {
    Tklt47 driver;
    driver.Address = 3;
    driver.HistoryRecord().DeviceId = 12;
    EXPECT_EQ(driver.Handle, 0);
    // With no bus attached the driver returns the same codes as for an unanswered request, and the
    // identifier set beforehand survives the failed start.
    EXPECT_EQ(driver.Channels.StartDownload(), -2);
    EXPECT_EQ(driver.ReadUnreadCount(), -1);
    EXPECT_EQ(driver.HistoryRecord().DeviceId, 12);
    EXPECT_EQ(&driver.HistoryRecord(), &driver.Channels.Record);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(driver.Channels.ChannelList[k].Index, k);
}

TEST_F(Klt47DriverTest, sendsTheLowByteOfTheAddress) {
    // Notes the slave number, then hands the read on to the fake. Attaching this bus keeps the
    // address set by the fixture, so 0x0105 must arrive as 0x05.
    struct Capture : FakeRecorderBus {
        std::uint8_t slave = 0;
        int AskForWaitHoldRegisters(std::int32_t h, std::uint8_t s, std::uint16_t f,
                                    std::uint16_t n, std::uint16_t* b) override {
            slave = s;
            return FakeRecorderBus::AskForWaitHoldRegisters(h, s, f, n, b);
        }
    } capture;
    driver.AttachBus(&capture, 1);
    driver.ReadUnreadCount();
    EXPECT_EQ(capture.slave, 0x05);
}

} // namespace
