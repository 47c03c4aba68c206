/*
 * Checks how a stored binary record becomes one channel's reading, with a table of cases run
 * through a single parameterized test. The test fills the decoder's Row, calls Analyze and then
 * asks GetReading for a channel, given as its mask bit. The bytes are 16-bit words, low byte
 * first, one per set mask bit in ascending order, with the decimals word last.
 */
#include "storage/DBMeasRecAnalize.h"
#include "ArchiveTestSupport.h"

#include <gtest/gtest.h>

namespace {

// When result is -1, value and status are not compared, so those cases just carry 0.
struct DecodeCase {
    const char* name;
    std::uint16_t mask;
    std::vector<std::uint8_t> bin;
    std::uint16_t channel;
    int result;
    double value;
    std::int32_t status;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecoderTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecoderTable, decodesTheChannel) {
    const DecodeCase& c = GetParam();
    TDBMeasRecAnalize decoder;
    decoder.Row.DeviceId = 7;
    decoder.Row.Mask = c.mask;
    decoder.Row.Time = at(2004, 7, 17, 12, 30);
    decoder.Row.BinData = c.bin;
    decoder.Analyze();
    MeasReading r;
    // No case expects this value, so a write to it for a missing channel would show.
    r.Value = -999.0;
    ASSERT_EQ(decoder.GetReading(c.channel, r), c.result);
    if (c.result == 0) {
        EXPECT_DOUBLE_EQ(r.Value, c.value);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_EQ(r.Missing, 0);
        EXPECT_EQ(r.Id, 7 * 65536 + c.channel);
        EXPECT_EQ(r.Time, decoder.Row.Time);
    } else {
        EXPECT_EQ(r.Missing, -1);
        EXPECT_EQ(r.Value, -999.0) << "a missing reading leaves the other fields alone";
    }
}

// D7 00 F9 FF 04 00 21 00: values 215 and -7, alarm word 4, decimals 1 and 2.
const std::vector<std::uint8_t> kExample = {0xD7, 0x00, 0xF9, 0xFF, 0x04, 0x00, 0x21, 0x00};

// Decimals take two bits per channel: 0x0021 in the example gives 1 for channel 0 (215 becomes
// 21.5) and 2 for channel 2 (-7 becomes -0.07). Mask bit 8 adds an alarm word; the channel's bit
// in its low byte gives status 0x40, in its high byte 0x80. In a short blob the last word still
// counts as decimals, so mask 0x0007 with three words leaves channel 2 without a value.
INSTANTIATE_TEST_SUITE_P(
    Archive, DecoderTable,
    testing::Values(
        DecodeCase{"example_channel0", 0x0105, kExample, 0x0001, 0, 21.5, 0},
        DecodeCase{"example_channel2_alarmFirstKind", 0x0105, kExample, 0x0004, 0, -0.07, 0x40},
        DecodeCase{"example_channel1_absent", 0x0105, kExample, 0x0002, -1, 0, 0},
        DecodeCase{"twoChannels_channel2Missing", 0x0003, {1, 0, 2, 0, 0, 0}, 0x0004, -1, 0, 0},
        DecodeCase{
            "alarm0101_secondKindWins", 0x0101, {5, 0, 0x01, 0x01, 0, 0}, 0x0001, 0, 5, 0x80},
        DecodeCase{"alarm0001_firstKind", 0x0101, {5, 0, 0x01, 0x00, 0, 0}, 0x0001, 0, 5, 0x40},
        DecodeCase{"alarmOtherChannel_valid", 0x0101, {5, 0, 0x02, 0x02, 0, 0}, 0x0001, 0, 5, 0},
        DecodeCase{"decimals3", 0x0001, {0x39, 0x30, 0x03, 0x00}, 0x0001, 0, 12.345, 0},
        DecodeCase{"decimalsOfChannel7", 0x0080, {0x10, 0x00, 0x00, 0xC0}, 0x0080, 0, 0.016, 0},
        DecodeCase{"untypedWordsBeforeChannel_notInterpreted",
                   0x0601,
                   {3, 0, 9, 9, 8, 8, 0, 0},
                   0x0001,
                   0,
                   3,
                   0},
        DecodeCase{"shortBlob_missingWordIsMissing", 0x0007, {1, 0, 2, 0, 0, 0}, 0x0004, -1, 0, 0},
        DecodeCase{"shortBlob_presentWordReads", 0x0007, {1, 0, 2, 0, 0, 0}, 0x0002, 0, 2, 0},
        DecodeCase{"emptyBlob", 0x0001, {}, 0x0001, -1, 0, 0},
        DecodeCase{"oneByteBlob", 0x0001, {0x05}, 0x0001, -1, 0, 0},
        DecodeCase{"shortAlarmWord_noAlarm", 0x0101, {5, 0, 0, 0}, 0x0001, 0, 5, 0},
        DecodeCase{"maskWithoutSlot", 0x0401, {1, 0, 2, 0, 0, 0}, 0x0400, -1, 0, 0}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(Decoder, negativeMaskBitStillDecodesEveryWord) {
    // Bit 15 set: IDCh is stored negative, the words still follow the bits.
    TDBMeasRecAnalize decoder;
    // 42 is the word of bit 0 and 99 that of bit 15.
    decoder.Row = makeRecord(3, 0x8001, 0.0, {42, 99});
    decoder.Analyze();
    MeasReading r;
    ASSERT_EQ(decoder.GetReading(0x0001, r), 0);
    EXPECT_EQ(r.Value, 42);
}

} // namespace
