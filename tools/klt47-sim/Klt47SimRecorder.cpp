/*
 * Acts as a Modbus slave that holds a generated history and hands it out in blocks. A master
 * writes 0x8000 to register 4352 to put the cursor on the first record newer than the acknowledged
 * time, then 0x4001 again and again, each time reading the image from register 4096, until a block
 * with count 0 comes. Writing a time to registers 54 and 55 ends the pass and decides where the
 * next one begins. Serve holds m_mutex for the whole request; the private helpers rely on that and
 * must not lock it themselves, as it is not recursive.
 */
#include "Klt47SimRecorder.h"

#include <algorithm>
#include <bit>

namespace klt47sim {

namespace {

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;
constexpr std::uint8_t kDeviceFailure = 4;
constexpr std::uint16_t kBlockFirst = 4096;
constexpr std::uint16_t kBlockWords = 68;
// This window overlaps the last two registers of the block window. A read of four registers from
// 4160 takes 4162 and 4163 from block words 66 and 67, while a read from 4162 gets configuration
// words 0 and 1.
constexpr std::uint16_t kConfFirst = 4162;
constexpr std::uint16_t kConfWords = 20;

// Takes the high byte first. The caller must already have checked that at + 1 lies inside the PDU.
std::uint16_t be16(const std::vector<std::uint8_t>& pdu, std::size_t at) {
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Modbus marks a refusal by the top bit of the function code: function 3 refused with code 2
// becomes the bytes 0x83 0x02.
std::vector<std::uint8_t> exception(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | 0x80), code};
}

// A register carries image word n with its low byte (the earlier memory byte)
// in the high half, as the bytes travel on the wire.
std::uint16_t imageRegister(std::uint16_t word) {
    // Word 0x1234 becomes 0x3412, which put16 then sends as 0x34, 0x12.
    return static_cast<std::uint16_t>((word << 8) | (word >> 8));
}

} // namespace

// m_current is copied out of m_history, so m_history must stay declared before it in the class.
// The generator must deliver at least one configuration, since back() on an empty vector is
// undefined.
TKlt47SimRecorder::TKlt47SimRecorder(const RecorderSpec& spec)
    : m_spec(spec), m_history(GenerateHistoryOfShape(spec.shape, spec.seed, spec.channels,
                                                     spec.records, spec.startTime)),
      m_current(m_history.configs.back()), m_block(kBlockWords, 0) {}

void TKlt47SimRecorder::SetBadRecord(std::uint32_t time) {
    std::lock_guard lock(m_mutex);
    m_badTime = time;
}

bool TKlt47SimRecorder::CarriesBadRecord(const std::vector<std::uint8_t>& pdu) const {
    std::lock_guard lock(m_mutex);
    if (m_badTime == 0 || pdu.size() < 5 || pdu[0] != 3)
        return false;
    const unsigned first = be16(pdu, 1);
    const unsigned count = be16(pdu, 3);
    if (first + count <= kBlockFirst || first >= kBlockFirst + kBlockWords)
        return false;
    std::size_t at = 2;
    // Walks the image as placeNextBlock laid it out: two header words, then for each record two
    // time words, a mask and one value per set mask bit. A mask with 8 bits set moves on by 11
    // words. The bound on at stops the walk when a mask of 0xFFFF claims more words than the image
    // has.
    for (unsigned i = 0; i < m_block[0] && at + 2 < m_block.size(); ++i) {
        const std::uint32_t time = m_block[at] | static_cast<std::uint32_t>(m_block[at + 1]) << 16;
        if (time == m_badTime)
            return true;
        at += 3 + static_cast<std::size_t>(std::popcount(m_block[at + 2]));
    }
    return false;
}

void TKlt47SimRecorder::RefuseAcknowledges(int count) {
    std::lock_guard lock(m_mutex);
    m_refusedAcks = count;
}

void TKlt47SimRecorder::SetRecordTime(std::size_t index, std::uint32_t time) {
    std::lock_guard lock(m_mutex);
    // The record keeps its place, so the history may no longer be sorted by time afterwards. An
    // index past the end throws std::out_of_range.
    m_history.records.at(index).time = time;
}

void TKlt47SimRecorder::SetDamagedRecord(std::uint32_t time) {
    std::lock_guard lock(m_mutex);
    m_damagedTime = time;
}

std::uint32_t TKlt47SimRecorder::AckTime() const {
    std::lock_guard lock(m_mutex);
    return m_ackTime;
}

int TKlt47SimRecorder::BlockCommands() const {
    std::lock_guard lock(m_mutex);
    return m_blockCommands;
}

void TKlt47SimRecorder::SetConfiguration(const SimConfig& config) {
    std::lock_guard lock(m_mutex);
    // Stored records keep their own stamps; the new one shows in register 4363 and in the header
    // of an empty block.
    m_current = config;
}

SimConfig TKlt47SimRecorder::CurrentConfig() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

std::vector<std::uint8_t> TKlt47SimRecorder::Serve(const std::vector<std::uint8_t>& pdu) {
    std::lock_guard lock(m_mutex);
    const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
    if (function == 3 && pdu.size() == 5) {
        const std::uint16_t first = be16(pdu, 1);
        const std::uint16_t count = be16(pdu, 3);
        // 125 registers make 250 data bytes, which still fit the one-byte length of the answer.
        if (count == 0 || count > 125)
            return exception(function, kIllegalValue);
        std::vector<std::uint8_t> out{function, static_cast<std::uint8_t>(2 * count)};
        for (std::uint16_t i = 0; i < count; ++i) {
            const auto value = readRegister(static_cast<std::uint16_t>(first + i), first);
            if (!value)
                return exception(function, kIllegalAddress);
            put16(out, *value);
        }
        return out;
    }
    if (function == 6 && pdu.size() == 5) {
        const std::uint16_t reg = be16(pdu, 1);
        const std::uint16_t value = be16(pdu, 3);
        if (reg != 4352)
            return exception(function, kIllegalAddress);
        if (value == 0x8000)
            startPass();
        else if (value == 0x4001)
            placeNextBlock();
        else
            return exception(function, kIllegalValue);
        return pdu; // a write is acknowledged by echoing it
    }
    if (function == 16 && pdu.size() >= 6) {
        const std::uint16_t first = be16(pdu, 1);
        const std::uint16_t count = be16(pdu, 3);
        // The size test also covers the reads at offsets 6 and 8 below: six bytes of header and
        // four of data make 10.
        if (first != 54 || count != 2 || pdu[5] != 4 || pdu.size() != 10)
            return exception(function, kIllegalAddress);
        // Tested after the form of the request, so a malformed write does not use up a refusal. A
        // refused write also leaves the pass running.
        if (m_refusedAcks > 0) {
            --m_refusedAcks;
            return exception(function, kDeviceFailure);
        }
        m_ackTime = static_cast<std::uint32_t>(be16(pdu, 6)) << 16 | be16(pdu, 8);
        m_passActive = false;
        return {pdu.begin(), pdu.begin() + 5};
    }
    return exception(function, kIllegalFunction);
}

std::optional<std::uint16_t> TKlt47SimRecorder::readRegister(std::uint16_t reg,
                                                             std::uint16_t first) const {
    // Registers 4162 and 4163 belong to the configuration window when a read
    // starts there, else to the history block window.
    if (first >= kConfFirst && reg >= kConfFirst && reg < kConfFirst + kConfWords)
        return imageRegister(m_current.words[reg - kConfFirst]);
    if (reg >= kBlockFirst && reg < kBlockFirst + kBlockWords)
        return imageRegister(m_block[reg - kBlockFirst]);
    switch (reg) {
    case 33:
        return kTypeCode;
    case 44:
        return static_cast<std::uint16_t>(m_spec.channels);
    case 54:
        return static_cast<std::uint16_t>(m_ackTime >> 16);
    case 55:
        return static_cast<std::uint16_t>(m_ackTime & 0xFFFF);
    case 56:
        return static_cast<std::uint16_t>(std::min(unreadCount(), 0xFFFF));
    case 4363:
        return m_current.stamp;
    default:
        return std::nullopt;
    }
}

int TKlt47SimRecorder::unreadCount() const {
    // Within a pass the count is what lies behind the cursor, so it falls with each block placed.
    // Outside one, newer records count wherever they are stored, so the two figures can differ
    // when times are out of order.
    if (m_passActive)
        return static_cast<int>(m_history.records.size() - m_cursor);
    return static_cast<int>(
        std::count_if(m_history.records.begin(), m_history.records.end(),
                      [this](const SimRecord& r) { return r.time > m_ackTime; }));
}

void TKlt47SimRecorder::startPass() {
    const auto& records = m_history.records;
    // Only the starting point depends on the time: from there the pass runs to the end of the
    // history in storage order. With nothing newer the cursor equals the size, and the next block
    // is empty.
    m_cursor = static_cast<std::size_t>(
        std::find_if(records.begin(), records.end(),
                     [this](const SimRecord& r) { return r.time > m_ackTime; }) -
        records.begin());
    m_passActive = true;
}

// Packs the following records that share one stamp into the block image; an
// empty block (count 0) when nothing is left.
void TKlt47SimRecorder::placeNextBlock() {
    ++m_blockCommands;
    std::fill(m_block.begin(), m_block.end(), 0);
    const auto& records = m_history.records;
    std::size_t at = 2;
    std::uint16_t count = 0;
    m_block[1] = m_current.stamp;
    while (m_cursor < records.size()) {
        const SimRecord& r = records[m_cursor];
        if (count > 0 && r.stamp != m_block[1])
            break;
        // Records are never split. Six records of 8 values fill the image exactly, 2 + 6 * 11 = 68
        // words; a seventh leaves the cursor where it is and opens the next block.
        if (at + 3 + r.values.size() > kBlockWords)
            break;
        // The false mask claims 16 values, so a reader expects 19 words. Starting at word 49 these
        // would end exactly at 68, which is the case put off below. As first record of a block it
        // starts at word 2, so it is never put off twice.
        if (m_damagedTime != 0 && r.time == m_damagedTime) {
            // Ending the image exactly, the damage would not show: such a
            // record goes into the next block.
            if (count > 0 && at + 3 + 16 == kBlockWords)
                break;
            m_block[1] = r.stamp;
            m_block[at++] = static_cast<std::uint16_t>(r.time & 0xFFFF);
            m_block[at++] = static_cast<std::uint16_t>(r.time >> 16);
            m_block[at++] = 0xFFFF;
            for (std::int16_t v : r.values)
                m_block[at++] = static_cast<std::uint16_t>(v);
            std::fill(m_block.begin() + static_cast<long>(at), m_block.end(), 0xFFFF);
            ++count;
            ++m_cursor;
            break;
        }
        m_block[1] = r.stamp;
        m_block[at++] = static_cast<std::uint16_t>(r.time & 0xFFFF);
        m_block[at++] = static_cast<std::uint16_t>(r.time >> 16);
        m_block[at++] = r.mask;
        for (std::int16_t v : r.values)
            m_block[at++] = static_cast<std::uint16_t>(v);
        ++count;
        ++m_cursor;
    }
    m_block[0] = count;
}

} // namespace klt47sim
