// What the history download sets aside instead of archiving: records whose
// time the PC cannot believe and damaged blocks, kept raw in the journal; and
// when a damaged block stops a device or is passed.
#include "comm/InSeriesAsk.h"

#include "comm/DevKLT47.h"
#include "comm/MBOpThr.h"
#include "comm/MBOpThrImpl.h"
#include "model/UnitV4.h"
#include "platform/Log.h"
#include "storage/RecordFailures.h"
#include "storage/RejectedRecords.h"

#include <algorithm>

TDateTime TInSeriesAsk::now() const {
    const auto& clock = m_thread.m_impl->options.Now;
    return clock ? clock() : DateTimeNow();
}

// The difference is in days: at 2000-01-02 00:00 it gives (36527 + 1 - 36526) * 86400 = 172800
// seconds. Both ends are clamped because converting a double outside the range of the unsigned
// type is undefined.
std::uint32_t TInSeriesAsk::timeLimit() const {
    const double seconds = (now() + 1.0 - Tklt47DateInterpreter{}.Base) * 86400.0;
    if (seconds <= 0.0)
        return 0;
    return seconds >= 4294967295.0 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(seconds);
}

// The streak is looked up once and captured by value, so the callback judges by its state at this
// call. It also writes members through this and must not outlive the object.
void TInSeriesAsk::setDamagePolicy(const TUnitV4& device) {
    std::uint32_t streakAfter = 0;
    TRecordFailures* failures = recordFailures();
    const int streak = failures ? failures->Streak(device.IDPhDev, streakAfter) : 0;
    m_driver->Channels.SetDamagePolicy([this, streak, streakAfter](std::uint32_t after) {
        // Nothing handed out nor acknowledged yet: the pass began where the
        // last download stopped.
        const std::uint32_t place = after != 0 ? after : m_ackedTime;
        // The streak counts only for the place it was recorded at: once it is long enough with
        // streakAfter 5000, damage after 5000 is passed, while damage after 6000 stops the pass. A
        // place of 0 leaves nothing to compare, so the streak alone decides.
        const bool pass =
            streak >= kRepeatedFailureDownloads - 1 && (place == 0 || place == streakAfter);
        if (pass) {
            m_passedDamage = true;
            m_damageAfter = place != 0 ? place : streakAfter;
        }
        return pass;
    });
}

void TInSeriesAsk::keepRejected() {
    // Taking empties the driver's list, so a second call does not log or journal the same entries
    // again.
    std::vector<TRejectedRecord> rejected = m_driver->Channels.TakeRejected();
    if (rejected.empty())
        return;
    const TUnitV4& device = *Device.load();
    if (!m_rejectedStore && m_thread.Devices)
        m_rejectedStore = std::make_unique<TRejectedRecords>(m_thread.BasesDir);
    const std::string foundAt = FormatDateTime(now());
    for (const TRejectedRecord& r : rejected) {
        const bool time = r.What == TRejectedRecord::Why::Time;
        // Another pass may meet the same record again; its time is listed once.
        if (time && std::find(m_rejectedTimes.begin(), m_rejectedTimes.end(), r.Time) ==
                        m_rejectedTimes.end())
            m_rejectedTimes.push_back(r.Time);
        vlog::Warning(vlog::TCategory::Bus)
            << "device " << device.IDPhDev << " at address " << device.StoredAddress << ": "
            << (time ? "record time not believable: " : "damaged block from word ")
            << (time ? r.Time : static_cast<std::uint32_t>(r.Offset)) << " after record time "
            << r.After << "; kept in the journal";
        // Without a store the warning above is the only trace left of the record.
        if (!m_rejectedStore)
            continue;
        TRejectedRow row;
        row.DeviceId = device.IDPhDev;
        row.Address = device.StoredAddress;
        row.Reason = time ? TRejectedRow::kTime : TRejectedRow::kDamaged;
        row.RecordTime = r.Time;
        row.After = r.After;
        row.Offset = r.Offset;
        row.Bytes = r.Bytes;
        m_rejectedStore->Keep(row, foundAt);
    }
}

void TInSeriesAsk::stopAtDamage() {
    const std::uint32_t after = m_driver->Channels.DamageAfter();
    // When storing failed, nothing is marked as damage and the device is not ended here.
    if (!acknowledgeStored())
        return;
    m_failed = true;
    m_stuckOnRecord = true;
    m_damageStop = true;
    m_stuckAfter = after;
    endDevice(TDeviceOutcome::Kind::LeftUnread);
}
