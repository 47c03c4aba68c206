/*
 * Drives one reading pass over a recorder's history. StartDownload opens the pass, repeated
 * ReadNext calls pull raw records from MeasBuff, match them with the configuration in ConfBuff and
 * refill ChannelList and Record, and Acknowledge reports how far the pass got. Record is
 * overwritten by the next successful ReadNext, so a caller has to take it before calling again.
 */
#include "comm/Klt47HistChannels.h"

#include "comm/DevKLT47.h"

Tklt47HISTmeasChannels::Tklt47HISTmeasChannels(Tklt47& owner)
    : MeasBuff(owner), ConfBuff(owner), m_owner(owner) {
    for (std::size_t k = 0; k < ChannelList.size(); ++k)
        ChannelList[k].Index = static_cast<int>(k);
}

int Tklt47HISTmeasChannels::StartDownload() {
    MeasBuff.StartPass();
    m_ackTime = 0;
    m_broken = false;
    m_undelivered = false;
    return m_owner.WriteRegister(kCommandRegister, kStartPass) ? 0 : -2;
}

int Tklt47HISTmeasChannels::ReadNext() {
    if (!m_undelivered) {
        const int next = MeasBuff.Next();
        // Tested before any return, so the record just decoded behind a possible gap is already
        // excluded from the acknowledge time.
        if (MeasBuff.MayHaveLostBlock() || MeasBuff.Damaged())
            m_broken = true;
        if (next == -2)
            return -2;
        if (next != 0)
            return -1;
        m_undelivered = true;
    }
    // On failure the raw record stays in MeasBuff with m_undelivered set, so a retry repeats this
    // check without advancing.
    if (ConfBuff.CheckStamp(MeasBuff.BlockStamp) != 0)
        return -2;
    m_undelivered = false;
    computeChannels();
    buildArchiveRecord();
    m_shownTime.store(Record.Time, std::memory_order_relaxed);
    // With times 100 and 200, then a break, then 300, the value stays at 200.
    if (!m_broken && MeasBuff.RecordTime > m_ackTime)
        m_ackTime = MeasBuff.RecordTime;
    return 0;
}

bool Tklt47HISTmeasChannels::Acknowledge() {
    if (m_ackTime == 0)
        return true;
    // High word first, the reverse of the order in the history block: 0x12345678 goes out as
    // 0x1234, 0x5678.
    const std::uint16_t words[2] = {static_cast<std::uint16_t>(m_ackTime >> 16),
                                    static_cast<std::uint16_t>(m_ackTime & 0xFFFF)};
    return m_owner.WriteRegisters(kAckRegister, 2, words);
}

void Tklt47HISTmeasChannels::computeChannels() {
    for (Tklt47measChannel& channel : ChannelList) {
        const auto k = static_cast<std::size_t>(channel.Index);
        Tklt47measure& m = channel.Current;
        // Bytes 32 to 39 are words 16 to 19, behind the two groups of eight words; channel 3 uses
        // the high byte of word 17.
        m.Decimals = ConfBuff.Byte(32 + channel.Index);
        m.ConfigA = ConfBuff.Words[k];
        m.ConfigB = ConfBuff.Words[k + 8];
        m.RawValue = MeasBuff.Raw[k].value;
        m.RawFlags = MeasBuff.Raw[k].flags;
        m.RawTime = MeasBuff.Raw[k].time;
        m.Compute();
    }
}

void Tklt47HISTmeasChannels::buildArchiveRecord() {
    Record.Time = m_owner.DateInterpreter.ToDateTime(MeasBuff.RecordTime);
    Record.Mask = MeasBuff.RecordMask();
    Record.BinData.clear();
    const int first = MeasBuff.MaskPosition + 1;
    // RecordLength counts two time words and the mask besides the values: three mask bits give
    // length 6 and three words here, an empty mask gives none.
    const int last = MeasBuff.MaskPosition + MeasBuff.RecordLength - 3;
    for (int w = first; w <= last; ++w) {
        const std::uint16_t word = MeasBuff.Block[static_cast<std::size_t>(w)];
        Record.BinData.push_back(static_cast<std::uint8_t>(word & 0xFF));
        Record.BinData.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    // Two bits per channel, appended after the values: 2 decimals on channel 3 set 0x80.
    std::uint16_t decimals = 0;
    for (const Tklt47measChannel& channel : ChannelList)
        decimals |=
            static_cast<std::uint16_t>((channel.Current.Decimals & 3U) << (2 * channel.Index));
    Record.BinData.push_back(static_cast<std::uint8_t>(decimals & 0xFF));
    Record.BinData.push_back(static_cast<std::uint8_t>(decimals >> 8));
}
