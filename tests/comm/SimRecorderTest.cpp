// The simulated recorder's register map: the tests of the bus rely on it.
#include "Klt47SimRecorder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using klt47sim::TKlt47SimRecorder;

// Drives the simulated recorder with raw Modbus requests and checks its answers against the
// records and configurations it holds. A pass starts by writing 0x8000 to register 4352; each
// write of 0x4001 there then places the next block, which is read from register 4096 on. Block
// words arrive with their bytes swapped, so the tests swap them back before comparing, while
// register 56 is compared as it arrives. The later tests read whole blocks through placeBlock and
// step through them record by record.
std::vector<std::uint8_t> readPdu(std::uint16_t first, std::uint16_t count) {
    return {3, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first & 0xFF),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
}

// Function 6 with register and value high byte first: writing 0x8000 to 4352 (0x1100) gives 06 11
// 00 80 00.
std::vector<std::uint8_t> writePdu(std::uint16_t reg, std::uint16_t value) {
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// Data follows the function code and the byte count, so register 1 is in bytes 4 and 5. Nothing
// checks the length: an exception answer has only two bytes and must not come here.
std::uint16_t reg(const std::vector<std::uint8_t>& answer, int i) {
    return static_cast<std::uint16_t>(answer[2 + 2 * i] << 8 | answer[3 + 2 * i]);
}

TEST(SimRecorder, historyHasEveryKindOfContent) {
    TKlt47SimRecorder rec({1, 6, 3, 400});
    bool alarm = false, status = false, extra = false, missing = false, negative = false;
    for (const auto& r : rec.Records()) {
        // The flags gather over all records, so one record of each kind is enough, while the check
        // on channels 6 and 7 holds for every record.
        alarm |= (r.mask & 0x100) != 0;
        status |= (r.mask & 0x200) != 0;
        extra |= (r.mask & 0xFC00) != 0;
        missing |= (r.mask & 0x3F) != 0x3F;
        EXPECT_EQ(r.mask & 0xC0, 0); // channels 6 and 7 do not exist
        for (std::int16_t v : r.values)
            negative |= v < 0;
    }
    EXPECT_TRUE(alarm && status && extra && missing && negative);
    EXPECT_EQ(rec.Records().front().stamp, rec.Configs().front().stamp);
    EXPECT_EQ(rec.Records().back().stamp, rec.Configs().back().stamp);
    std::set<int> decimals;
    for (const auto& config : rec.Configs())
        for (int k = 0; k < 8; ++k)
            decimals.insert(config.decimals(k));
    EXPECT_EQ(decimals, (std::set<int>{0, 1, 2, 3}));
}

TEST(SimRecorder, windowsShareRegisters4162And4163) {
    TKlt47SimRecorder rec({1, 8, 3, 50});
    rec.Serve(writePdu(4352, 0x8000));
    rec.Serve(writePdu(4352, 0x4001));
    // This read covers 4130 to 4163 and the next one 4162 to 4181, so two registers lie in both,
    // and the request decides which content they give.
    const auto block = rec.Serve(readPdu(4130, 34));
    const auto config = rec.Serve(readPdu(4162, 20));
    ASSERT_EQ(block.size(), 2U + 68);
    ASSERT_EQ(config.size(), 2U + 40);
    // Register 4162 read as the block's word 32, or as configuration word 0
    // (1001 under the current configuration), both byte-swapped on the wire.
    EXPECT_EQ(reg(config, 0), 0xE903);
    EXPECT_NE(reg(block, 32), reg(config, 0));
    const auto first = rec.Serve(readPdu(4096, 2));
    // Word 1 of a block is the stamp of its first record. The shifts undo the swap: 0xE903 becomes
    // 0x03E9, which is 1001.
    EXPECT_EQ(reg(first, 1) >> 8 | (reg(first, 1) & 0xFF) << 8, rec.Records()[0].stamp);
}

TEST(SimRecorder, passPlacesBlocksUntilAnEmptyOneAndAcknowledgeRewinds) {
    TKlt47SimRecorder rec({1, 8, 3, 40});
    rec.Serve(writePdu(4352, 0x8000));
    std::size_t placed = 0;
    // The bound ends the loop even if no empty block ever comes; the total below then shows the
    // failure.
    for (int guard = 0; guard < 100; ++guard) {
        rec.Serve(writePdu(4352, 0x4001));
        const auto count = rec.Serve(readPdu(4096, 1));
        const int n = reg(count, 0) >> 8 | (reg(count, 0) & 0xFF) << 8;
        if (n == 0)
            break;
        placed += static_cast<std::size_t>(n);
        // Register 56 counts the records still to be placed: after 5 of 40 it reads 35.
        EXPECT_EQ(reg(rec.Serve(readPdu(56, 1)), 0), rec.Records().size() - placed);
    }
    EXPECT_EQ(placed, rec.Records().size());
    const std::uint32_t ack = rec.Records()[9].time;
    // Function 16 writes two registers from 54 on, four bytes, with the time's high byte first,
    // unlike the swapped block words.
    const std::vector<std::uint8_t> ackPdu = {16,
                                              0,
                                              54,
                                              0,
                                              2,
                                              4,
                                              static_cast<std::uint8_t>(ack >> 24),
                                              static_cast<std::uint8_t>(ack >> 16),
                                              static_cast<std::uint8_t>(ack >> 8),
                                              static_cast<std::uint8_t>(ack)};
    EXPECT_EQ(rec.Serve(ackPdu).size(), 5U);
    EXPECT_EQ(rec.AckTime(), ack);
    // All 40 records were placed, yet acknowledging the tenth leaves the 30 after it to be read
    // again.
    EXPECT_EQ(reg(rec.Serve(readPdu(56, 1)), 0), 30);
    EXPECT_EQ(rec.Serve(writePdu(4352, 0x1234))[0], 0x86); // illegal value
}

} // namespace

namespace {

// The block image words as the recorder placed them (registers carry each
// word with its bytes swapped).
std::vector<std::uint16_t> placeBlock(TKlt47SimRecorder& rec) {
    rec.Serve(writePdu(4352, 0x4001));
    std::vector<std::uint16_t> words;
    // Two reads of 34 registers, 4096 to 4129 and 4130 to 4163, make up the image of 68 words.
    for (std::uint16_t first : {std::uint16_t{4096}, std::uint16_t{4130}}) {
        const auto answer = rec.Serve(readPdu(first, 34));
        for (int i = 0; i < 34; ++i) {
            const std::uint16_t r = reg(answer, i);
            // The cast drops what the left shift pushes above 16 bits: 0x0300 becomes 0x0003.
            words.push_back(static_cast<std::uint16_t>(r << 8 | r >> 8));
        }
    }
    return words;
}

// A damaged record ends its block, its mask and every word after its values
// read 0xFFFF; the records before it are as stored.
TEST(SimRecorder, damagedRecordEndsItsBlockWithWordsThatBelongToNoRecord) {
    TKlt47SimRecorder rec({1, 4, 3, 40});
    const auto& records = rec.Records();
    rec.SetDamagedRecord(records[2].time);
    rec.Serve(writePdu(4352, 0x8000));
    const auto block = placeBlock(rec);
    ASSERT_EQ(block[0], 3) << "the damaged record is the block's last";
    // Records start after the count and the stamp. Each takes two time words, low word first, a
    // mask and its values, so one with four values moves the position from 2 to 9.
    std::size_t at = 2;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(block[at], records[static_cast<std::size_t>(i)].time & 0xFFFF);
        at += 3 + records[static_cast<std::size_t>(i)].values.size();
    }
    EXPECT_EQ(block[at] | block[at + 1] << 16, static_cast<int>(records[2].time));
    EXPECT_EQ(block[at + 2], 0xFFFF);
    EXPECT_EQ(block.back(), 0xFFFF);
    const auto next = placeBlock(rec);
    EXPECT_EQ(next[2], records[3].time & 0xFFFF) << "the next block goes on after it";
}

// A record given another time is served with it, and the pass still starts
// after the acknowledged time.
TEST(SimRecorder, recordTimeCanBeSetAsAWrongClockWouldStoreIt) {
    TKlt47SimRecorder rec({1, 4, 3, 10});
    rec.SetRecordTime(3, 0);
    rec.Serve(writePdu(4352, 0x8000));
    const auto block = placeBlock(rec);
    // Record 3 must be in this block, or the position worked out below would point at something
    // else.
    ASSERT_GE(block[0], 4);
    std::size_t at = 2;
    for (std::size_t i = 0; i < 3; ++i)
        at += 3 + rec.Records()[i].values.size();
    EXPECT_EQ(block[at], 0);
    EXPECT_EQ(block[at + 1], 0);
    // Zero time words alone could be unused space; the matching mask shows that this is record 3.
    EXPECT_EQ(block[at + 2], rec.Records()[3].mask);
}

} // namespace
