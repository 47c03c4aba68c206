#pragma once

#include "comm/DeviceOutcome.h"
#include "comm/HistoryStatus.h"
#include "platform/DateTime.h"
#include "storage/DBwriteMan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class IDownloadObserver;
class Tklt47;
class TMBOpThr;
class TRecordFailures;
class TRejectedRecords;
class TUnitV4;

// The history download: reads the stored history of every installed, not
// deleted device through its driver and hands the records to the archive.
// Fields that other threads read are atomic.
class TInSeriesAsk {
public:
    explicit TInSeriesAsk(TMBOpThr& thread);
    ~TInSeriesAsk();

    // Read without a lock by the user-interface thread.
    std::atomic<bool> Active{false};
    std::atomic<std::int32_t> StatusCode{HistoryStatus::kNone};
    std::atomic<std::int32_t> Percent{-1};
    std::atomic<bool> ShowGauge{false};
    std::atomic<TUnitV4*> Device{nullptr};

    // Asks for a download (any thread).
    void RequestStart();
    // A download was asked for and has not begun yet (any thread).
    bool StartPending() const { return m_startRequested; }
    // A download was asked for and has not ended yet (any thread): pending or
    // active, never neither in between.
    bool Running() const { return m_startRequested || Active; }
    // How the last finished download (or the running one, so far) ended for
    // each device it reached, in list order (any thread).
    std::vector<TDeviceOutcome> Outcomes() const;
    // One step on the operation thread: 1 = call again, -1 = nothing left.
    int Step();
    // Who is told of the downloads' steps (any thread); none by default.
    void SetObserver(std::shared_ptr<IDownloadObserver> observer);
    // The time of the last record read from `device` (any thread); 0 when
    // none has been read since the thread began.
    TDateTime ShownRecordTime(const TUnitV4* device) const;

private:
    friend class TMBOpThr;

    // Takes a pending download request (operation thread); false when none.
    bool takeStartRequest();
    void beginDevice(TUnitV4* device, int index);
    // One bus step on the current device; true when a record was decoded.
    bool DeviceStep();
    void UpdateStatus();
    void updateChannels();
    void handToWriter();
    // Acknowledges the current device's unbroken run once the archive holds
    // it; false when the archive failed to store it (nothing is acknowledged).
    bool acknowledgeStored();
    // After a pass that may have skipped a block: acknowledges what was read
    // before that point and starts a new pass. The outcome of the step.
    int restartPass();
    // The archive has failed since the device began: the device ends with
    // its records left on the recorder.
    bool storageFailed() const;
    // The download is asked to stop (abort or termination).
    bool stopAsked() const;
    // Waits for the archive to settle what is queued: bounded by the flush
    // time-out, or by the stop time-out once a stop is asked.
    FlushResult flushArchive();
    void endDevice(TDeviceOutcome::Kind kind);
    // The one place where a download ends: Active is cleared and the final
    // status is known.
    void endDownload();
    void countUnanswered(bool mayGiveUp);
    // Ten new passes in a row brought nothing forward, for long enough.
    bool stalled() const;
    void giveUp();
    // Keeps the streak of downloads stopped by the same record.
    void noteRecordFailure(TDeviceOutcome& outcome);
    // The pass ended at a damaged block: what is stored is acknowledged and
    // the device ends there.
    void stopAtDamage();
    // From the third download in a row that stops at the same damaged block
    // on, the pass goes on past it.
    void setDamagePolicy(const TUnitV4& device);
    // Keeps the records the driver did not hand out in the journal.
    void keepRejected();
    TDateTime now() const;
    // The newest record time the PC believes: a day ahead of its clock.
    std::uint32_t timeLimit() const;

    TMBOpThr& m_thread;
    std::atomic<bool> m_startRequested{false};
    // Everything below is the operation thread's own.
    // The driver of the current device.
    Tklt47* m_driver = nullptr;
    int m_deviceIndex = -1;
    bool m_started = false;
    bool m_deviceDone = false;
    bool m_failed = false;
    bool m_unanswered = false;
    bool m_answered = false;
    bool m_stepped = false;
    bool m_changed = false;
    // A record of the current pass never reached the archive queue.
    bool m_recordLost = false;
    std::int32_t m_total = 0;
    std::int32_t m_remaining = -1;
    std::int32_t m_stepCount = 0;
    std::int32_t m_finalCode = HistoryStatus::kNone;
    // The newest record time acknowledged to the current device in this
    // download, and restarts in a row that did not move it forward.
    std::uint32_t m_ackedTime = 0;
    std::int32_t m_fruitlessRestarts = 0;
    // When the current device last moved its acknowledge forward (or began).
    std::chrono::steady_clock::time_point m_progressAt;
    // The current device was given up because new passes brought nothing
    // forward: a record it cannot deliver.
    bool m_stuckOnRecord = false;
    // Made when first needed; null without a configuration.
    std::unique_ptr<TRecordFailures> m_recordFailures;
    TRecordFailures* recordFailures();
    std::unique_ptr<TRejectedRecords> m_rejectedStore;
    // Of the current device: the unbelievable record times met, the damaged
    // block passed (and after which record), and where a damaged block
    // stopped the reading (0 = not, or at the place of the last download).
    std::vector<std::uint32_t> m_rejectedTimes;
    bool m_passedDamage = false;
    std::uint32_t m_damageAfter = 0;
    std::uint32_t m_stuckAfter = 0;
    bool m_damageStop = false;
    // The writer's dropped-record count and the rows stored for the current
    // device when it began.
    std::uint64_t m_droppedBefore = 0;
    std::uint64_t m_storedBefore = 0;
    // A storage failure that no other device can escape (a full disk, no
    // right to the directory) ends the download.
    bool m_storageStop = false;
    // How the last flush of the current device failed, if it did.
    FlushResult m_flushFailure = FlushResult::Stored;
    // The progress shown for the current device never goes back.
    std::int32_t m_shownPercent = -1;

    // Records of the current device taken by the archive queue.
    std::uint64_t m_handed = 0;
    std::shared_ptr<IDownloadObserver> observer() const;

    mutable std::mutex m_observerMutex;
    std::shared_ptr<IDownloadObserver> m_observer; // guarded by m_observerMutex
    mutable std::mutex m_outcomeMutex;
    std::vector<TDeviceOutcome> m_outcomes; // guarded by m_outcomeMutex
};
