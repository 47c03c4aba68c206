#include "comm/Klt47MeasBuff.h"

#include "comm/DevKLT47.h"
#include "comm/Klt47Util.h"
#include "comm/ModbusLibrary.h"

#include <algorithm>

void Tklt47measBuff::StartPass(std::uint32_t timeLimit) {
    Loaded = false;
    m_mayHaveLost = false;
    m_timeLimit = timeLimit;
}

// Both halves of the window, then the sentinel. After every failed attempt
// the line is drained for a whole answer window, so a repetition is answered
// out of turn only when an attempt timed out: its answer may come later than
// that. A doubled answer needs no failure at all: the half after it takes the
// copy, and the real answer then reaches the sentinel, whose answer is far
// shorter, so that read is refused and repeated. `suspect`: the block may not
// be the recorder's answer.
bool Tklt47measBuff::readImage(bool& suspect) {
    for (std::uint16_t half = 0; half < 2; ++half) {
        std::uint16_t* words = Block.data() + half * kHalfWords;
        if (!m_owner.ReadRegisters(kFirstRegister + half * kHalfWords, kHalfWords, words))
            return false;
        suspect = suspect || (m_owner.LastFailures() & TModbusLibrary::kTimedOut) != 0;
        SwapWords(words, kHalfWords);
    }
    std::uint16_t sentinel = 0;
    if (!m_owner.ReadRegisters(kSentinelRegister, 1, &sentinel))
        return false;
    suspect = suspect || (m_owner.LastFailures() & TModbusLibrary::kGarbled) != 0;
    return true;
}

int Tklt47measBuff::LoadBlock() {
    Index = -1;
    Loaded = false;
    Count = 0xFFFF;
    BlockStamp = 0xFFFF;
    m_usable = 0;
    m_damagedOffset = -1;
    bool repeated = false;
    if (!readImage(repeated))
        return -1;
    Count = Block[0];
    BlockStamp = Block[1];
    indexRecords();
    if (repeated) {
        m_mayHaveLost = true;
        return kSuspect;
    }
    if (m_damagedOffset >= 0) {
        std::array<std::uint16_t, kImageWords> image{};
        std::copy_n(Block.begin(), kImageWords, image.begin());
        const bool same = m_haveInconsistent && image == m_inconsistent;
        m_inconsistent = image;
        m_haveInconsistent = true;
        if (!same) {
            m_mayHaveLost = true;
            return kSuspect;
        }
    }
    Loaded = true;
    return 0;
}

// Indexes the whole records at the start of the block. The first one that
// reaches beyond the image, is all zeros (the count claims more records than
// the block holds) or goes back in time is where the damage starts; so is the
// last record when words after it are not zero (its mask does not match what
// the recorder stored).
void Tklt47measBuff::indexRecords() {
    m_damageReported = false;
    int offset = 2;
    std::uint32_t previous = 0;
    for (int i = 0; i < Count; ++i) {
        bool whole = offset + 3 <= kImageWords;
        if (whole) {
            const std::uint32_t time = TimeAt(offset);
            const std::uint16_t mask = Block[static_cast<std::size_t>(offset + 2)];
            whole = (time != 0 || mask != 0) && offset + 3 + BitCount(mask) <= kImageWords &&
                    !(Believable(time) && time < previous);
            if (Believable(time))
                previous = std::max(previous, time);
        }
        if (!whole) {
            m_damagedOffset = offset;
            return;
        }
        Offsets[static_cast<std::size_t>(i)] = offset;
        m_usable = i + 1;
        offset += 3 + BitCount(Block[static_cast<std::size_t>(offset + 2)]);
    }
    if (Count == 0)
        return;
    for (int w = offset; w < kImageWords; ++w) {
        if (Block[static_cast<std::size_t>(w)] != 0) {
            --m_usable;
            m_damagedOffset = Offsets[static_cast<std::size_t>(m_usable)];
            return;
        }
    }
}

std::uint32_t Tklt47measBuff::TimeAt(int offset) const {
    if (offset < 0 || offset + 2 > kImageWords)
        return 0;
    return Block[static_cast<std::size_t>(offset)] |
           (static_cast<std::uint32_t>(Block[static_cast<std::size_t>(offset + 1)]) << 16);
}

std::vector<std::uint8_t> Tklt47measBuff::ImageBytes(int offset, int words) const {
    std::vector<std::uint8_t> bytes;
    const int end = std::min(kImageWords, offset + words);
    for (int w = std::max(offset, 0); w < end; ++w) {
        const std::uint16_t word = Block[static_cast<std::size_t>(w)];
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

int Tklt47measBuff::RequestNextBlock() {
    const bool written = m_owner.WriteRegister(kCommandRegister, kNextBlock);
    // A repeated command may have advanced the recorder twice.
    if (!written || m_owner.LastRepetitions() > 0)
        m_mayHaveLost = true;
    if (!written)
        return -1;
    const int loaded = LoadBlock();
    if (loaded == -1)
        m_mayHaveLost = true; // the next request moves past this block
    return loaded;
}

int Tklt47measBuff::Next() {
    while (!Loaded || Index + 1 >= m_usable) {
        if (Loaded && m_damagedOffset >= 0 && !m_damageReported) {
            m_damageReported = true;
            return kDamaged;
        }
        if (Loaded && Count == 0)
            return -1; // an empty block ends the pass
        const int loaded = RequestNextBlock();
        if (loaded == kSuspect)
            return kSuspect;
        if (loaded != 0)
            return -2;
    }
    ++Index;
    return LoadRecord() == 0 ? 0 : -1;
}

int Tklt47measBuff::LoadRecord() {
    if (!Loaded)
        return -1;
    if (Index < 0 || Index >= m_usable)
        return -2;
    const int offset = Offsets[static_cast<std::size_t>(Index)];
    RecordTime = TimeAt(offset);
    MaskPosition = offset + 2;
    RecordLength = 3 + BitCount(RecordMask());
    DecodeRecord();
    return 0;
}

void Tklt47measBuff::DecodeRecord() {
    if (Believable(RecordTime) && RecordTime > MaxTime)
        MaxTime = RecordTime;
    for (RawSlot& slot : Raw)
        slot = RawSlot{0, kNoFlags, RecordTime};
    const std::uint16_t mask = RecordMask();
    int word = MaskPosition + 1;
    for (int bit = 0; bit < 16; ++bit) {
        if ((mask & (1U << bit)) == 0)
            continue;
        Raw[static_cast<std::size_t>(bit)].value =
            static_cast<std::int16_t>(Block[static_cast<std::size_t>(word++)]);
        Raw[static_cast<std::size_t>(bit)].flags = 0;
    }
    const auto alarms = static_cast<std::uint16_t>(Raw[8].value);
    const auto status = static_cast<std::uint16_t>((mask & 0x200) != 0 ? Raw[9].value : 0);
    for (int k = 0; k < 8; ++k) {
        std::uint16_t& flags = Raw[static_cast<std::size_t>(k)].flags;
        if (flags == kNoFlags)
            continue; // a channel without a value has no reading at all
        if (alarms & (1U << k))
            flags |= 0x40;
        if (alarms & (1U << (k + 8)))
            flags |= 0x80;
        if (status & (1U << k))
            flags |= 0x4000;
        if (status & (1U << (k + 8)))
            flags |= 0x8000;
    }
}
