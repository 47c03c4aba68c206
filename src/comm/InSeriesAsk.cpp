// The history download of the operation thread: one bus step at a time over
// every installed device that is not deleted.
#include "comm/InSeriesAsk.h"

#include "comm/DevKLT47.h"
#include "comm/DownloadObserver.h"
#include "comm/Klt47Util.h"
#include "comm/MBOpThr.h"
#include "comm/MBOpThrImpl.h"
#include "comm/PollableAddress.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "platform/Log.h"
#include "storage/RecordFailures.h"
#include "storage/RejectedRecords.h"

#include <algorithm>

namespace {

// Unanswered steps in a row after which a device is given up: a device that
// has not answered in this download is not worth waiting for; one that has
// answered gets more patience. New passes that bring nothing forward are
// counted too, but give a device up only after a span without progress
// (TMBOpThrOptions::GiveUpWithoutProgress), so that no download runs forever
// and none ends in a burst of quick failures on a noisy line.
constexpr std::int32_t kGiveUpSilent = 2;
constexpr std::int32_t kGiveUpAnswered = 10;
constexpr std::int32_t kProgressEvery = 32;

std::int16_t archiveId(const TUnitV4& device) {
    return static_cast<std::int16_t>(device.IDPhDev & 0xFFFF);
}

} // namespace

TInSeriesAsk::TInSeriesAsk(TMBOpThr& thread) : m_thread(thread) {}

TInSeriesAsk::~TInSeriesAsk() = default;

TRecordFailures* TInSeriesAsk::recordFailures() {
    if (!m_recordFailures && m_thread.Devices)
        m_recordFailures = std::make_unique<TRecordFailures>(m_thread.BasesDir);
    return m_recordFailures.get();
}

void TInSeriesAsk::RequestStart() {
    m_startRequested = true;
    m_thread.WorkPending = true;
}

std::vector<TDeviceOutcome> TInSeriesAsk::Outcomes() const {
    std::lock_guard lock(m_outcomeMutex);
    return m_outcomes;
}

void TInSeriesAsk::SetObserver(std::shared_ptr<IDownloadObserver> observer) {
    std::lock_guard lock(m_observerMutex);
    m_observer = std::move(observer);
}

TDateTime TInSeriesAsk::ShownRecordTime(const TUnitV4* device) const {
    return m_thread.Drivers.ShownRecordTime(device);
}

std::shared_ptr<IDownloadObserver> TInSeriesAsk::observer() const {
    std::lock_guard lock(m_observerMutex);
    return m_observer;
}

bool TInSeriesAsk::takeStartRequest() {
    // Under the wake lock, so that a stop (TMBOpThr::StopHistory) falls either
    // before the request is taken, cancelling it, or after the download is
    // active, stopping it.
    std::lock_guard lock(m_thread.m_impl->wakeMutex);
    if (!m_startRequested)
        return false;
    // An abort stops the download that runs when it comes, not later ones.
    m_thread.AbortRequested = false;
    // Active before the request is cleared: from the request to its end a
    // download is always pending or active, so the page never offers a second.
    Active = true;
    m_startRequested = false;
    return true;
}

void TInSeriesAsk::beginDevice(TUnitV4* device, int index) {
    m_driver = &m_thread.Drivers.For(*device);
    Device = device;
    m_handed = 0;
    m_deviceIndex = index;
    m_stepCount = 0;
    device->NoAnswer = 0;
    m_deviceDone = false;
    m_unanswered = false;
    m_answered = false;
    m_started = false;
    m_recordLost = false;
    // The progress of a device is measured against its own first pass only.
    m_total = 0;
    m_remaining = -1;
    m_shownPercent = -1;
    m_ackedTime = 0;
    m_fruitlessRestarts = 0;
    m_progressAt = std::chrono::steady_clock::now();
    m_stuckOnRecord = false;
    m_rejectedTimes.clear();
    m_passedDamage = false;
    m_damageAfter = 0;
    m_stuckAfter = 0;
    m_damageStop = false;
    setDamagePolicy(*device);
    m_flushFailure = FlushResult::Stored;
    const TDBwriteMan* writer = m_thread.m_impl->writer.get();
    m_droppedBefore = writer ? writer->DroppedRecords() : 0;
    m_storedBefore = m_thread.StoredRecords(archiveId(*device));
}

int TInSeriesAsk::Step() {
    TUnitListV4* devices = m_thread.Devices;
    const bool ending = m_thread.m_impl->terminate;
    int result = -1;
    // A download asked for while the port is to be closed waits for the port
    // to be opened again.
    if (!Active && !ending && !m_thread.CloseRequested && takeStartRequest()) {
        int cursor = -1;
        TUnitV4* first = devices ? devices->FirstDevice(cursor, false) : nullptr;
        if (first) {
            m_failed = false;
            m_storageStop = false;
            // A month file another program held in an earlier download is
            // tried again.
            if (TDBwriteMan* writer = m_thread.m_impl->writer.get())
                writer->ForgetHeldFiles();
            {
                std::lock_guard lock(m_outcomeMutex);
                m_outcomes.clear();
            }
            if (const auto o = observer())
                o->DownloadBegun();
            beginDevice(first, cursor);
        } else {
            Active = false;
            Percent = -1;
            m_changed = true; // the page learns that the download asked for is over
        }
    }
    if (Active) {
        Device = devices->DeviceAt(m_deviceIndex);
        if (m_deviceDone) {
            int cursor = m_deviceIndex;
            if (TUnitV4* next = devices->NextDevice(cursor, false))
                beginDevice(next, cursor);
            else
                endDownload();
        }
        if (Active) {
            if (DeviceStep()) {
                updateChannels();
                handToWriter();
            }
            if (m_deviceDone && m_storageStop)
                endDownload();
            // The adapter went away: the download ends, blaming no recorder;
            // the recorder keeps what was not acknowledged.
            if (Active && m_thread.Master.PortLost()) {
                if (!m_deviceDone)
                    endDevice(TDeviceOutcome::Kind::PortLost);
                endDownload();
            }
            // Termination stops a download like an abort: what is stored of
            // the current device is acknowledged, the rest stays on it.
            if (Active && (m_thread.AbortRequested || m_thread.m_impl->terminate)) {
                if (!m_deviceDone) {
                    if (acknowledgeStored())
                        endDevice(TDeviceOutcome::Kind::Stopped);
                }
                endDownload();
            }
            result = 1;
        }
    }
    ++m_stepCount;
    UpdateStatus();
    if (m_changed) {
        m_changed = false;
        m_thread.notifyStatus();
    }
    return result;
}

bool TInSeriesAsk::DeviceStep() {
    TUnitV4& device = *Device.load();
    Tklt47& driver = *m_driver;
    m_stepped = true;
    if (!IsPollableAddress(device.StoredAddress)) {
        // Nothing at all goes to the line: address 0 would reach every recorder.
        endDevice(TDeviceOutcome::Kind::BadAddress);
        m_changed = true;
        return false;
    }
    driver.AttachBus(m_thread.Master);

    if (m_stepCount % kProgressEvery == 0) {
        const int remaining = driver.ReadUnreadCount();
        if (remaining >= 0)
            m_remaining = remaining;
        if (m_total == 0) {
            Percent = -1;
        } else if (remaining >= 0) {
            // A new pass may report more records than the last count; the
            // progress shown never goes back.
            m_shownPercent =
                std::max(m_shownPercent, std::clamp(100 - m_remaining * 100 / m_total, 0, 100));
            Percent = m_shownPercent;
        }
        m_changed = true;
    }

    int outcome = 0;
    bool decoded = false;
    if (!m_started) {
        outcome = driver.Channels.StartDownload(timeLimit());
        if (outcome == 0) {
            if (m_total == 0)
                m_total = std::max(0, driver.ReadUnreadCount());
            m_started = true;
        }
    } else if (driver.Channels.PassBroken()) {
        outcome = restartPass();
        if (m_deviceDone)
            return false;
    } else {
        outcome = driver.Channels.ReadNext();
        decoded = outcome == 0;
        keepRejected();
    }

    switch (outcome) {
    case -2:
        // A port whose device went away is no recorder's silence.
        if (!m_thread.Master.PortLost())
            countUnanswered(true);
        break;
    case -1:
        if (driver.Channels.PassBroken()) {
            // The pass ended after a block may have been lost: the next step
            // starts a new one from what is acknowledged.
            break;
        }
        if (driver.Channels.StoppedAtDamage()) {
            stopAtDamage();
            break;
        }
        if (acknowledgeStored()) {
            endDevice(TDeviceOutcome::Kind::Complete);
            device.NoAnswer = 0;
        }
        m_changed = true;
        break;
    default:
        device.NoAnswer = 0;
        m_unanswered = false;
        m_answered = true;
        break;
    }
    if (!m_deviceDone && storageFailed()) {
        // The archive refuses records: reading on would only fill the queue
        // with records that cannot be stored. What is queued is settled
        // first, so that the count is complete and the next device (or
        // download) starts with a clean slate.
        flushArchive();
        endDevice(TDeviceOutcome::Kind::NotStored);
        return false; // the record just read stays on the recorder too
    }
    return decoded;
}

int TInSeriesAsk::restartPass() {
    Tklt47& driver = *m_driver;
    const bool moved = driver.Channels.AckTime() > m_ackedTime;
    if (!acknowledgeStored())
        return 0; // the device has ended: its records could not be stored or acknowledged
    if (moved) {
        m_fruitlessRestarts = 0;
        m_progressAt = std::chrono::steady_clock::now();
    }
    const int started = driver.Channels.StartDownload(timeLimit());
    m_started = started == 0;
    if (moved || started != 0)
        return started;
    // A new pass that brings nothing forward: the device did answer, so only
    // passes without progress for long enough give it up.
    ++m_fruitlessRestarts;
    if (stalled()) {
        m_unanswered = true;
        giveUp();
    }
    return 0;
}

bool TInSeriesAsk::stalled() const {
    return m_fruitlessRestarts >= kGiveUpAnswered &&
           std::chrono::steady_clock::now() - m_progressAt >=
               m_thread.m_impl->options.GiveUpWithoutProgress;
}

void TInSeriesAsk::countUnanswered(bool mayGiveUp) {
    TUnitV4& device = *Device.load();
    ++device.NoAnswer;
    m_unanswered = true;
    const bool givenUp = device.NoAnswer >= kGiveUpAnswered || stalled() ||
                         (!m_answered && device.NoAnswer >= kGiveUpSilent);
    if (mayGiveUp && givenUp)
        giveUp();
}

void TInSeriesAsk::giveUp() {
    // Given up: what was stored before the first possible loss is
    // acknowledged; the recorder keeps the rest for the next download.
    m_failed = true;
    m_stuckOnRecord = stalled();
    if (!m_answered) {
        endDevice(TDeviceOutcome::Kind::NoAnswer);
    } else if (acknowledgeStored()) {
        endDevice(TDeviceOutcome::Kind::LeftUnread);
    }
}

void TInSeriesAsk::noteRecordFailure(TDeviceOutcome& outcome) {
    const std::int32_t id = outcome.Device->IDPhDev;
    if (outcome.What == TDeviceOutcome::Kind::Complete) {
        if (TRecordFailures* failures = recordFailures())
            failures->NoteRead(id);
        return;
    }
    if (outcome.What != TDeviceOutcome::Kind::LeftUnread || !m_stuckOnRecord)
        return;
    const std::uint32_t after = m_stuckAfter != 0 ? m_stuckAfter : m_ackedTime;
    outcome.StuckAfter = after;
    TRecordFailures* failures = recordFailures();
    if (!failures)
        return;
    // Nothing is skipped or acknowledged past that record: the recorder
    // keeps it, and the user is told once it has failed often enough.
    outcome.FailedDownloads = failures->NoteStuck(id, after, outcome.StuckAfter);
    const std::string note = RepeatedFailureText(outcome);
    if (!note.empty())
        vlog::Warning(vlog::TCategory::Download)
            << "device " << id << " at address " << outcome.Address << ": " << note;
}

bool TInSeriesAsk::stopAsked() const {
    return m_thread.AbortRequested || m_thread.m_impl->terminate;
}

FlushResult TInSeriesAsk::flushArchive() {
    const TMBOpThr::Impl& impl = *m_thread.m_impl;
    if (stopAsked())
        return impl.writer->Flush(impl.options.StopFlushTimeout);
    const FlushResult result =
        impl.writer->Flush(impl.options.FlushTimeout, [this] { return stopAsked(); });
    if (result == FlushResult::TimedOut && stopAsked())
        return impl.writer->Flush(impl.options.StopFlushTimeout);
    return result;
}

bool TInSeriesAsk::storageFailed() const {
    const TDBwriteMan* writer = m_thread.m_impl->writer.get();
    return writer && writer->DroppedRecords() > m_droppedBefore;
}

void TInSeriesAsk::endDevice(TDeviceOutcome::Kind kind) {
    TUnitV4& device = *Device.load();
    m_deviceDone = true;
    Percent = -1;
    TDeviceOutcome outcome;
    outcome.Device = &device;
    outcome.What = kind;
    outcome.TypeName = device.GetTypeName();
    outcome.Address = device.StoredAddress;
    outcome.StoredRecords = m_thread.StoredRecords(archiveId(device)) - m_storedBefore;
    if (const TDBwriteMan* writer = m_thread.m_impl->writer.get()) {
        outcome.NotStoredRecords = writer->DroppedRecords() - m_droppedBefore;
        if (outcome.NotStoredRecords > 0)
            outcome.Failure = writer->LastFailure();
    }
    outcome.RejectedRecords = static_cast<std::int32_t>(m_rejectedTimes.size());
    outcome.RejectedTime = m_rejectedTimes.empty() ? 0 : m_rejectedTimes.front();
    outcome.PassedDamage = m_passedDamage;
    outcome.DamageAfter = m_damageAfter;
    outcome.StoppedAtDamage = kind == TDeviceOutcome::Kind::LeftUnread && m_damageStop;
    if (outcome.NotStoredRecords > 0 || kind == TDeviceOutcome::Kind::NotStored) {
        outcome.What = TDeviceOutcome::Kind::NotStored;
        if (!outcome.Failure.Failed())
            outcome.Failure.Reason =
                m_flushFailure == FlushResult::TimedOut ? TReason::WriteTimeout : TReason::Other;
        m_storageStop = !outcome.Failure.FileOnly();
    }
    // What the recorder itself holds unread now, when it can be asked: a
    // count from earlier in the pass would understate it.
    if (kind != TDeviceOutcome::Kind::NoAnswer && kind != TDeviceOutcome::Kind::BadAddress &&
        m_answered && !(stopAsked() && m_unanswered)) {
        // The count of a pass still running is what that pass has still to
        // hand out; a device that ends before its newest record starts a new
        // pass first, so that the count covers everything it still keeps. A
        // count read without a pass started is not reported.
        const bool started = kind == TDeviceOutcome::Kind::Complete ||
                             m_driver->Channels.StartDownload(timeLimit()) == 0;
        int unread = started ? m_driver->ReadUnreadCount() : -1;
        if (started && unread < 0 && !stopAsked())
            unread = m_driver->ReadUnreadCount();
        outcome.Unread = unread;
    }
    noteRecordFailure(outcome);
    if (const auto o = observer())
        o->DeviceEnded(outcome, outcome.StoredRecords);
    std::lock_guard lock(m_outcomeMutex);
    m_outcomes.push_back(std::move(outcome));
}

void TInSeriesAsk::endDownload() {
    Active = false;
    m_changed = true;
    bool notStored = false;
    bool skipped = false;
    bool portLost = false;
    bool notes = false;
    {
        std::lock_guard lock(m_outcomeMutex);
        for (const TDeviceOutcome& o : m_outcomes) {
            notStored = notStored || o.What == TDeviceOutcome::Kind::NotStored;
            skipped = skipped || o.What == TDeviceOutcome::Kind::BadAddress;
            portLost = portLost || o.What == TDeviceOutcome::Kind::PortLost;
            notes = notes || !OutcomeNotes(o).empty();
        }
    }
    if (portLost)
        m_finalCode = HistoryStatus::kFinishedPortLost;
    else if (notStored)
        m_finalCode = HistoryStatus::kFinishedNotStored;
    else if (m_failed)
        m_finalCode = HistoryStatus::kFinishedFailed;
    else if (skipped)
        m_finalCode = HistoryStatus::kFinishedSkipped;
    else if (notes)
        m_finalCode = HistoryStatus::kFinishedRejected;
    else
        m_finalCode = HistoryStatus::kFinished;
    if (const auto o = observer())
        o->DownloadEnded(m_finalCode);
}

void TInSeriesAsk::UpdateStatus() {
    const std::int32_t before = StatusCode;
    std::int32_t code = HistoryStatus::kNone;
    if (Active) {
        if (m_unanswered) {
            code = m_answered ? HistoryStatus::kTransmissionError : HistoryStatus::kNoAnswer;
            ShowGauge = false;
        } else {
            code = HistoryStatus::kReading;
            ShowGauge = true;
        }
    } else {
        ShowGauge = false;
        if (m_stepped)
            code = m_finalCode;
    }
    StatusCode = code;
    if (code != before)
        m_changed = true;
}

void TInSeriesAsk::updateChannels() {
    TUnitV4& device = *Device.load();
    const auto& channels = m_driver->Channels.ChannelList;
    for (const auto& in : device.InUnits) {
        const int k = LowestBit(in->RegID);
        if (k < 0 || k >= static_cast<int>(channels.size()))
            continue;
        TInUnitStateV4* state = in->FindState(0);
        if (!state)
            continue;
        const Tklt47measure& current = channels[static_cast<std::size_t>(k)].Current;
        state->LastValue = current.Value;
        state->LastStatus = current.Status;
        state->LastTime = current.Time;
    }
}

void TInSeriesAsk::handToWriter() {
    TMBOpThr::Impl& impl = *m_thread.m_impl;
    const TDBMeasRec& record = m_driver->HistoryRecord();
    while (impl.writer->Enqueue(record) != 0) {
        // The queue is full: wait for the writer to make room. On an abort or
        // termination the record is given up, and with it the acknowledge of
        // this pass.
        std::unique_lock lock(impl.wakeMutex);
        if (impl.wakeCv.wait_for(lock, impl.options.EnqueueRetryDelay,
                                 [this] { return stopAsked(); })) {
            m_recordLost = true;
            return;
        }
    }
    ++m_handed;
}

bool TInSeriesAsk::acknowledgeStored() {
    // The recorder forgets what is acknowledged, so the acknowledge waits for
    // the archive to hold every record handed over; otherwise the recorder
    // keeps them for the next download.
    if (m_recordLost) {
        m_failed = true;
        endDevice(TDeviceOutcome::Kind::Stopped);
        return false;
    }
    const FlushResult flushed = flushArchive();
    if (flushed != FlushResult::Stored) {
        m_recordLost = true;
        // A stop cut the wait short: the records simply stay on the recorder.
        // Otherwise the archive failed them or missed its deadline, which is
        // a storage failure, never a line error.
        const bool stopped = flushed == FlushResult::TimedOut && stopAsked();
        if (!stopped)
            m_flushFailure = flushed;
        endDevice(stopped ? TDeviceOutcome::Kind::Stopped : TDeviceOutcome::Kind::NotStored);
        return false;
    }
    // On a stop with the line silent the acknowledge is left out rather than
    // waited for: the stored records are then read again next time (the
    // archive keeps each once), and the stop stays quick.
    if (stopAsked() && m_unanswered)
        return true;
    const std::uint32_t acked = m_driver->Channels.AckTime();
    if (!m_driver->Channels.Acknowledge()) {
        // Repeated like any request and still not taken: the records are
        // stored, but the recorder keeps them as unread.
        m_failed = true;
        m_unanswered = true;
        endDevice(TDeviceOutcome::Kind::NotAcknowledged);
        return false;
    }
    m_ackedTime = std::max(m_ackedTime, acked);
    return true;
}
