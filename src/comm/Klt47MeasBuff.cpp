/*
 * Walks the recorder's history block by block. Next asks for a new block once the loaded one is
 * used up, LoadBlock reads it and indexes its records, and LoadRecord picks one by Index and has
 * DecodeRecord spread it over Raw. Index, Count and the number of usable records must stay in
 * step, which is why LoadBlock resets them together before touching the bus.
 */
#include "comm/Klt47MeasBuff.h"

#include "comm/DevKLT47.h"
#include "comm/Klt47Util.h"

void Tklt47measBuff::StartPass() {
    Loaded = false;
    m_mayHaveLost = false;
}

int Tklt47measBuff::LoadBlock() {
    Index = -1;
    Loaded = false;
    Count = 0xFFFF;
    BlockStamp = 0xFFFF;
    m_usable = 0;
    for (std::uint16_t half = 0; half < 2; ++half) {
        std::uint16_t* words = Block.data() + half * kHalfWords;
        if (!m_owner.ReadRegisters(kFirstRegister + half * kHalfWords, kHalfWords, words))
            return -1;
        SwapWords(words, kHalfWords);
    }
    Count = Block[0];
    BlockStamp = Block[1];
    Loaded = true;
    indexRecords();
    return 0;
}

// Indexes the records that lie wholly inside the image; the first one that
// would reach beyond it ends the indexing, and the pass ends there.
void Tklt47measBuff::indexRecords() {
    // Words 0 and 1 hold the count and the stamp. A record takes at least three words, so at most
    // 22 fit and Offsets cannot overflow.
    int offset = 2;
    for (int i = 0; i < Count; ++i) {
        if (offset + 3 > kImageWords)
            return;
        // Mask 0x0103 has three bits set, so the record takes 6 words and the one after offset 2
        // starts at 8.
        const int length = 3 + BitCount(Block[static_cast<std::size_t>(offset + 2)]);
        if (offset + length > kImageWords)
            return;
        Offsets[static_cast<std::size_t>(i)] = offset;
        m_usable = i + 1;
        offset += length;
    }
}

int Tklt47measBuff::RequestNextBlock() {
    const bool written = m_owner.WriteRegister(kCommandRegister, kNextBlock);
    // A repeated command may have advanced the recorder twice.
    if (!written || m_owner.LastRepetitions() > 0)
        m_mayHaveLost = true;
    if (!written)
        return -1;
    if (LoadBlock() != 0) {
        m_mayHaveLost = true; // the next request moves past this block
        return -1;
    }
    return 0;
}

int Tklt47measBuff::Next() {
    // Also true after a failed load, so a retry sends the command again rather than rereading the
    // same block.
    if (!Loaded || Index >= Count - 1) {
        if (RequestNextBlock() != 0)
            return -2;
    }
    // A fresh block has Index -1 and starts at 0. If its count is 0, LoadRecord finds nothing
    // usable and the pass ends.
    if (Index < 0 || Index > Count - 1)
        Index = 0;
    else
        ++Index;
    return LoadRecord() == 0 ? 0 : -1;
}

int Tklt47measBuff::LoadRecord() {
    if (!Loaded)
        return -1;
    // Reached for an empty block or a record beyond the image; Next turns both negative results
    // into -1.
    if (Index >= m_usable)
        return -2;
    const int offset = Offsets[static_cast<std::size_t>(Index)];
    RecordTime = Block[static_cast<std::size_t>(offset)] |
                 (static_cast<std::uint32_t>(Block[static_cast<std::size_t>(offset + 1)]) << 16);
    if (RecordTime == 0)
        return -1; // an empty record ends the pass
    MaskPosition = offset + 2;
    RecordLength = 3 + BitCount(RecordMask());
    DecodeRecord();
    return 0;
}

void Tklt47measBuff::DecodeRecord() {
    if (RecordTime > MaxTime)
        MaxTime = RecordTime;
    // Cleared first, so a channel missing from this record cannot keep its previous reading.
    for (RawSlot& slot : Raw)
        slot = RawSlot{0, kNoFlags, RecordTime};
    const std::uint16_t mask = RecordMask();
    // Values are packed without gaps in bit order: mask 0x0105 puts the three words after it into
    // slots 0, 2 and 8.
    int word = MaskPosition + 1;
    for (int bit = 0; bit < 16; ++bit) {
        if ((mask & (1U << bit)) == 0)
            continue;
        Raw[static_cast<std::size_t>(bit)].value =
            static_cast<std::int16_t>(Block[static_cast<std::size_t>(word++)]);
        Raw[static_cast<std::size_t>(bit)].flags = 0;
    }
    // Without mask bit 8 the slot still holds the 0 set above, so no alarm flag is raised.
    const auto alarms = static_cast<std::uint16_t>(Raw[8].value);
    const auto status = static_cast<std::uint16_t>((mask & 0x200) != 0 ? Raw[9].value : 0);
    for (int k = 0; k < 8; ++k) {
        std::uint16_t& flags = Raw[static_cast<std::size_t>(k)].flags;
        if (flags == kNoFlags)
            continue; // a channel without a value has no reading at all
        // The low byte of each word serves one flag and the high byte another: alarms 0x0102 gives
        // channel 1 0x40 and channel 0 0x80.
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
