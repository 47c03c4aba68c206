/*
 * Turns the recorder's history into archive records, one per ReadNext call, and tracks how far the
 * recorder may be acknowledged. StartDownload opens a pass; ReadNext then takes a record from
 * MeasBuff, matches ConfBuff to its block, computes the channels and fills Record. Records with an
 * unbelievable time and damaged blocks go raw to a list that TakeRejected empties. Acknowledge
 * sends the time reached so far, which stops advancing once a block may have been lost.
 */
#include "comm/Klt47HistChannels.h"

#include "comm/DevKLT47.h"

Tklt47HISTmeasChannels::Tklt47HISTmeasChannels(Tklt47& owner)
    : MeasBuff(owner), ConfBuff(owner), m_owner(owner) {
    for (std::size_t k = 0; k < ChannelList.size(); ++k)
        ChannelList[k].Index = static_cast<int>(k);
}

// Resets the state of the pass but not the rejected list, so entries not yet taken survive a
// restart.
int Tklt47HISTmeasChannels::StartDownload(std::uint32_t timeLimit) {
    MeasBuff.StartPass(timeLimit);
    m_ackTime = 0;
    m_broken = false;
    m_undelivered = false;
    m_lastHanded = 0;
    m_stoppedAtDamage = false;
    m_damageAfter = 0;
    return m_owner.WriteRegister(kCommandRegister, kStartPass) ? 0 : -2;
}

std::vector<TRejectedRecord> Tklt47HISTmeasChannels::TakeRejected() {
    std::vector<TRejectedRecord> taken;
    taken.swap(m_rejected);
    return taken;
}

void Tklt47HISTmeasChannels::reject(TRejectedRecord::Why why, int offset, int words) {
    TRejectedRecord r;
    r.What = why;
    r.Time = MeasBuff.TimeAt(offset);
    r.After = m_lastHanded;
    r.Offset = offset;
    r.Bytes = MeasBuff.ImageBytes(offset, words);
    m_rejected.push_back(std::move(r));
}

bool Tklt47HISTmeasChannels::passDamage() {
    const int offset = MeasBuff.DamagedOffset();
    // The whole image: the damage may start where the image ends.
    reject(TRejectedRecord::Why::Damaged, offset, Tklt47measBuff::kImageWords);
    m_rejected.back().Bytes = MeasBuff.ImageBytes(0);
    m_damageAfter = m_lastHanded;
    // The damage is already on the rejected list here, so it is kept whichever way this goes.
    // Without a policy the pass stops.
    if (!m_passDamage || !m_passDamage(m_lastHanded)) {
        m_stoppedAtDamage = true;
        return false;
    }
    // Past it: its own time, when believable, is acknowledged too, so that
    // the recorder lets it go even when nothing newer follows.
    const std::uint32_t time = MeasBuff.TimeAt(offset);
    if (!m_broken && MeasBuff.Believable(time) && time > m_ackTime)
        m_ackTime = time;
    return true;
}

// Returns 0 with Record filled, kSetAside for something rejected, -1 when the pass ends and -2 on
// a failed read.
int Tklt47HISTmeasChannels::ReadNext() {
    // One record per call, handed out or set aside, so that the caller sees
    // every step (a recorder whose clock is wrong may hold nothing else).
    if (!m_undelivered) {
        const int next = MeasBuff.Next();
        // Checked before any return, so that a failed read counts too. From here on records are
        // still handed out but the acknowledge time stands still: after 100, 200, a possible loss
        // and 300 it stays 200.
        if (MeasBuff.MayHaveLostBlock())
            m_broken = true;
        if (next == -2)
            return -2;
        if (next == Tklt47measBuff::kDamaged)
            return passDamage() ? kSetAside : -1;
        if (next != 0)
            return -1; // the end of the pass, or a block not to be used
        if (!MeasBuff.Believable(MeasBuff.RecordTime)) {
            reject(TRejectedRecord::Why::Time, MeasBuff.MaskPosition - 2, MeasBuff.RecordLength);
            return kSetAside;
        }
        m_undelivered = true;
    }
    // On failure m_undelivered stays set, so the next call retries the configuration for this same
    // record instead of moving on and losing it.
    if (ConfBuff.CheckStamp(MeasBuff.BlockStamp) != 0)
        return -2;
    m_undelivered = false;
    computeChannels();
    buildArchiveRecord();
    // Relaxed order publishes this one value only; a reader must not conclude from it that Record
    // is ready.
    m_shownTime.store(Record.Time, std::memory_order_relaxed);
    m_lastHanded = MeasBuff.RecordTime;
    if (!m_broken && MeasBuff.RecordTime > m_ackTime)
        m_ackTime = MeasBuff.RecordTime;
    return 0;
}

bool Tklt47HISTmeasChannels::Acknowledge() {
    // Zero means no time has been reached in this pass, so there is nothing to send and that
    // counts as success.
    if (m_ackTime == 0)
        return true;
    const std::uint16_t words[2] = {static_cast<std::uint16_t>(m_ackTime >> 16),
                                    static_cast<std::uint16_t>(m_ackTime & 0xFFFF)};
    return m_owner.WriteRegisters(kAckRegister, 2, words);
}

// Channel 3, for example, uses configuration words 3 and 11 and byte 35, the high half of word 17.
void Tklt47HISTmeasChannels::computeChannels() {
    for (Tklt47measChannel& channel : ChannelList) {
        const auto k = static_cast<std::size_t>(channel.Index);
        Tklt47measure& m = channel.Current;
        m.Decimals = ConfBuff.Byte(32 + channel.Index);
        m.ConfigA = ConfBuff.Words[k];
        m.ConfigB = ConfBuff.Words[k + 8];
        m.RawValue = MeasBuff.Raw[k].value;
        m.RawFlags = MeasBuff.Raw[k].flags;
        m.RawTime = MeasBuff.Raw[k].time;
        m.Compute();
    }
}

// Needs computeChannels first, since the decimals come from Current. Record is reused, so the next
// record overwrites it.
void Tklt47HISTmeasChannels::buildArchiveRecord() {
    Record.Time = m_owner.DateInterpreter.ToDateTime(MeasBuff.RecordTime);
    Record.Mask = MeasBuff.RecordMask();
    Record.BinData.clear();
    const int first = MeasBuff.MaskPosition + 1;
    // RecordLength includes two time words and the mask: a length of 7 leaves the 4 words after
    // the mask, stored low byte first.
    const int last = MeasBuff.MaskPosition + MeasBuff.RecordLength - 3;
    for (int w = first; w <= last; ++w) {
        const std::uint16_t word = MeasBuff.Block[static_cast<std::size_t>(w)];
        Record.BinData.push_back(static_cast<std::uint8_t>(word & 0xFF));
        Record.BinData.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    // Two bits per channel, channel 0 lowest: decimals 2 and 1 on channels 0 and 1 add up to 2 + 4
    // = 6.
    std::uint16_t decimals = 0;
    for (const Tklt47measChannel& channel : ChannelList)
        decimals |=
            static_cast<std::uint16_t>((channel.Current.Decimals & 3U) << (2 * channel.Index));
    Record.BinData.push_back(static_cast<std::uint8_t>(decimals & 0xFF));
    Record.BinData.push_back(static_cast<std::uint8_t>(decimals >> 8));
}
