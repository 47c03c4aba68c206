// The history download of the operation thread: one bus step at a time over
// every installed device that is not deleted.
#include "comm/DevKLT47.h"
#include "comm/Klt47Util.h"
#include "comm/MBOpThr.h"
#include "comm/MBOpThrImpl.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"

#include <algorithm>

namespace {

// Unanswered steps in a row after which a device is given up: a device that
// has not answered in this download is not worth waiting for; one that has
// answered gets more patience. The same bound holds for new passes that
// bring nothing forward, so that no download can run forever.
constexpr std::int32_t kGiveUpSilent = 2;
constexpr std::int32_t kGiveUpAnswered = 10;
constexpr std::int32_t kProgressEvery = 32;

} // namespace

TInSeriesAsk::TInSeriesAsk(TMBOpThr& thread) : m_thread(thread) {}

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

std::shared_ptr<IDownloadObserver> TInSeriesAsk::observer() const {
    std::lock_guard lock(m_observerMutex);
    return m_observer;
}

void TInSeriesAsk::beginDevice(TUnitV4* device, int index) {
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
    const TDBwriteMan* writer = m_thread.m_impl->writer.get();
    m_droppedBefore = writer ? writer->DroppedRecords() : 0;
}

int TInSeriesAsk::Step() {
    TUnitListV4* devices = m_thread.Devices;
    const bool ending = m_thread.m_impl->terminate;
    int result = -1;
    // A download asked for while the port is to be closed waits for the port
    // to be opened again.
    if (!Active && !ending && !m_thread.CloseRequested && m_startRequested.exchange(false)) {
        int cursor = -1;
        TUnitV4* first = devices ? devices->FirstDevice(cursor, false) : nullptr;
        if (first) {
            // An abort stops the download that runs when it comes, not later ones.
            m_thread.AbortRequested = false;
            m_failed = false;
            m_storageStop = false;
            {
                std::lock_guard lock(m_outcomeMutex);
                m_outcomes.clear();
            }
            if (const auto o = observer())
                o->DownloadBegun();
            beginDevice(first, cursor);
            Active = true;
        } else {
            Percent = -1;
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
    Tklt47& driver = *device.Driver;
    m_stepped = true;
    if (!IsPollableAddress(device.Address)) {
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
        outcome = driver.Channels.StartDownload();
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
    }

    switch (outcome) {
    case -2:
        countUnanswered(true);
        break;
    case -1:
        if (driver.Channels.PassBroken()) {
            // The pass ended after a block may have been lost: the next step
            // starts a new one from what is acknowledged.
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
        TMBOpThr::Impl& impl = *m_thread.m_impl;
        impl.writer->Flush(impl.options.FlushTimeout);
        endDevice(TDeviceOutcome::Kind::NotStored);
        return false; // the record just read stays on the recorder too
    }
    return decoded;
}

int TInSeriesAsk::restartPass() {
    Tklt47& driver = *Device.load()->Driver;
    const std::uint32_t reached = driver.Channels.AckTime();
    if (!acknowledgeStored())
        return 0; // the device has ended: its records could not be stored
    const bool moved = reached > m_ackedTime;
    if (moved) {
        m_ackedTime = reached;
        m_fruitlessRestarts = 0;
    }
    const int started = driver.Channels.StartDownload();
    m_started = started == 0;
    if (moved)
        return started;
    // A new pass that brings nothing forward counts as an unanswered step.
    ++m_fruitlessRestarts;
    return -2;
}

void TInSeriesAsk::countUnanswered(bool mayGiveUp) {
    TUnitV4& device = *Device.load();
    ++device.NoAnswer;
    m_unanswered = true;
    const bool givenUp = device.NoAnswer >= kGiveUpAnswered ||
                         m_fruitlessRestarts >= kGiveUpAnswered ||
                         (!m_answered && device.NoAnswer >= kGiveUpSilent);
    if (mayGiveUp && givenUp) {
        // Given up: what was stored before the first possible loss is
        // acknowledged; the recorder keeps the rest for the next download.
        m_failed = true;
        if (!m_answered) {
            endDevice(TDeviceOutcome::Kind::NoAnswer);
        } else if (acknowledgeStored()) {
            endDevice(TDeviceOutcome::Kind::LeftUnread);
        }
    }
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
    outcome.Address = device.Address;
    if (const TDBwriteMan* writer = m_thread.m_impl->writer.get()) {
        outcome.NotStoredRecords = writer->DroppedRecords() - m_droppedBefore;
        if (outcome.NotStoredRecords > 0)
            outcome.Failure = writer->LastFailure();
    }
    if (outcome.NotStoredRecords > 0 || kind == TDeviceOutcome::Kind::NotStored) {
        outcome.What = TDeviceOutcome::Kind::NotStored;
        if (!outcome.Failure.Failed())
            outcome.Failure.Reason = TReason::Other;
        m_storageStop = !outcome.Failure.FileOnly();
    }
    if (outcome.What == TDeviceOutcome::Kind::NotStored ||
        outcome.What == TDeviceOutcome::Kind::LeftUnread ||
        outcome.What == TDeviceOutcome::Kind::Stopped) {
        // What the recorder still holds; the last count read when the line
        // no longer answers.
        const int unread = device.Driver->ReadUnreadCount();
        outcome.Unread = unread >= 0 ? unread : m_remaining;
    }
    const std::uint64_t stored =
        m_handed > outcome.NotStoredRecords ? m_handed - outcome.NotStoredRecords : 0;
    if (const auto o = observer())
        o->DeviceEnded(outcome, stored);
    std::lock_guard lock(m_outcomeMutex);
    m_outcomes.push_back(std::move(outcome));
}

void TInSeriesAsk::endDownload() {
    Active = false;
    bool notStored = false;
    bool skipped = false;
    {
        std::lock_guard lock(m_outcomeMutex);
        for (const TDeviceOutcome& o : m_outcomes) {
            notStored = notStored || o.What == TDeviceOutcome::Kind::NotStored;
            skipped = skipped || o.What == TDeviceOutcome::Kind::BadAddress;
        }
    }
    if (notStored)
        m_finalCode = HistoryStatus::kFinishedNotStored;
    else if (m_failed)
        m_finalCode = HistoryStatus::kFinishedFailed;
    else if (skipped)
        m_finalCode = HistoryStatus::kFinishedSkipped;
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
    const auto& channels = device.Driver->Channels.ChannelList;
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
    const TDBMeasRec& record = Device.load()->Driver->HistoryRecord();
    while (impl.writer->Enqueue(record) != 0) {
        // The queue is full: wait for the writer to make room. On termination
        // the record is given up, and with it the acknowledge of this pass.
        std::unique_lock lock(impl.wakeMutex);
        if (impl.wakeCv.wait_for(lock, impl.options.EnqueueRetryDelay,
                                 [&impl] { return impl.terminate.load(); })) {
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
    TMBOpThr::Impl& impl = *m_thread.m_impl;
    const FlushResult flushed = impl.writer->Flush(impl.options.FlushTimeout);
    if (flushed != FlushResult::Stored) {
        m_recordLost = true;
        m_failed = true;
        endDevice(flushed == FlushResult::Failed ? TDeviceOutcome::Kind::NotStored
                                                 : TDeviceOutcome::Kind::Stopped);
        return false;
    }
    Device.load()->Driver->Channels.Acknowledge();
    return true;
}
