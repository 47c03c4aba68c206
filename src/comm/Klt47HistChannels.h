#pragma once

#include "comm/Klt47ConfBuff.h"
#include "comm/Klt47MeasBuff.h"
#include "comm/Klt47Measure.h"
#include "storage/DBMeasRec.h"

#include <array>
#include <atomic>
#include <cstdint>

class Tklt47;

// The history of one recorder: runs a reading pass and turns each stored
// record into eight channel readings and one archive record.
//
// Acknowledge rule: the recorder forgets every record up to the acknowledged
// time, so that time must never cover a record that was not handed out. Once
// a pass may have skipped a block, only the records handed out before that
// point are acknowledged; the rest is read again by the next pass.
class Tklt47HISTmeasChannels {
public:
    static constexpr std::uint16_t kCommandRegister = 4352;
    static constexpr std::uint16_t kStartPass = 0x8000;
    static constexpr std::uint16_t kAckRegister = 54;

    explicit Tklt47HISTmeasChannels(Tklt47& owner);

    Tklt47measBuff MeasBuff;
    Tklt47confBuff ConfBuff;
    std::array<Tklt47measChannel, 8> ChannelList;
    TDBMeasRec Record;

    // 0 = pass started, -2 = the start command was not acknowledged.
    int StartDownload();
    // 0 = a record was decoded, -1 = no further record, -2 = no answer.
    int ReadNext();
    // Writes AckTime() to the recorder when it is not 0; false when that
    // write was not answered.
    bool Acknowledge();

    // The time the current pass may acknowledge: the newest record handed out
    // before the pass could have lost anything; 0 = nothing to acknowledge.
    std::uint32_t AckTime() const { return m_ackTime; }
    // The pass may have skipped records (a lost block, or a damaged block that
    // ended it early); records handed out after that point are not covered by
    // AckTime().
    bool PassBroken() const { return m_broken; }
    // Time of the last record handed out, for the status display of another
    // thread (Record itself belongs to the bus thread).
    TDateTime ShownRecordTime() const { return m_shownTime.load(std::memory_order_relaxed); }

private:
    void computeChannels();
    void buildArchiveRecord();

    Tklt47& m_owner;
    std::uint32_t m_ackTime = 0;
    bool m_broken = false;
    // A decoded record whose configuration check failed; the next ReadNext
    // hands it out instead of skipping it.
    bool m_undelivered = false;
    std::atomic<TDateTime> m_shownTime{0.0};
};
