#pragma once

#include "comm/Klt47ConfBuff.h"
#include "comm/Klt47MeasBuff.h"
#include "comm/Klt47Measure.h"
#include "storage/DBMeasRec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class Tklt47;

// A record the driver read and did not hand out: its time cannot be believed,
// or its block is damaged from it on. Kept raw, so that nothing the recorder
// gave is lost: where it lay and its bytes.
struct TRejectedRecord {
    enum class Why { Time, Damaged };
    Why What = Why::Time;
    // The record time as stored (from a damaged record, possibly garbage).
    std::uint32_t Time = 0;
    // The newest record handed out before it in its pass; 0 = none.
    std::uint32_t After = 0;
    // Word offset in the history block image.
    int Offset = 0;
    // The record's bytes in memory order; for a damaged record the whole
    // block image (Offset tells where the damage starts).
    std::vector<std::uint8_t> Bytes;
};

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

    // 0 = pass started, -2 = the start command was not acknowledged. Record
    // times above `timeLimit` (recorder seconds), and 0, are not believed:
    // such records are kept raw, never handed out nor acknowledged.
    int StartDownload(std::uint32_t timeLimit = 0xFFFFFFFF);
    static constexpr int kSetAside = 1;
    // 0 = a record was decoded, kSetAside = a record (or a damaged block) was
    // read and set aside: call again, -1 = no further record, -2 = no answer.
    int ReadNext();

    // Records read and not handed out since the last call.
    std::vector<TRejectedRecord> TakeRejected();
    // Asked when a damaged block is met, with the newest record handed out
    // before it in this pass (0 = none): true = go on past it (its raw bytes
    // are kept), false = the pass ends there.
    void SetDamagePolicy(std::function<bool(std::uint32_t after)> passDamage) {
        m_passDamage = std::move(passDamage);
    }
    // The pass ended at a damaged block; DamageAfter() is the newest record
    // handed out before it in this pass (0 = none).
    bool StoppedAtDamage() const { return m_stoppedAtDamage; }
    std::uint32_t DamageAfter() const { return m_damageAfter; }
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
    void reject(TRejectedRecord::Why why, int offset, int words);
    // A damaged block was met: true when the pass goes on past it.
    bool passDamage();

    Tklt47& m_owner;
    std::uint32_t m_ackTime = 0;
    bool m_broken = false;
    // A decoded record whose configuration check failed; the next ReadNext
    // hands it out instead of skipping it.
    bool m_undelivered = false;
    std::uint32_t m_lastHanded = 0;
    bool m_stoppedAtDamage = false;
    std::uint32_t m_damageAfter = 0;
    std::vector<TRejectedRecord> m_rejected;
    std::function<bool(std::uint32_t)> m_passDamage;
    std::atomic<TDateTime> m_shownTime{0.0};
};
