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
// answered gets more patience.
constexpr std::int32_t kGiveUpSilent = 2;
constexpr std::int32_t kGiveUpAnswered = 10;
constexpr std::int32_t kProgressEvery = 32;

} // namespace

TInSeriesAsk::TInSeriesAsk(TMBOpThr& thread) : m_thread(thread) {}

void TInSeriesAsk::RequestStart() {
    m_startRequested = true;
    m_thread.WorkPending = true;
}

void TInSeriesAsk::beginDevice(TUnitV4* device, int index) {
    Device = device;
    m_deviceIndex = index;
    m_stepCount = 0;
    device->NoAnswer = 0;
    m_deviceDone = false;
    m_unanswered = false;
    m_answered = false;
    m_started = false;
    m_recordLost = false;
    // The progress of a device is measured against its own pass only.
    m_total = 0;
}

int TInSeriesAsk::Step() {
    TUnitListV4* devices = m_thread.Devices;
    const bool ending = m_thread.m_impl->terminate;
    int result = -1;
    if (!Active && !ending && m_startRequested.exchange(false)) {
        int cursor = -1;
        TUnitV4* first = devices ? devices->FirstDevice(cursor, false) : nullptr;
        if (first) {
            // An abort stops the download that runs when it comes, not later ones.
            m_thread.AbortRequested = false;
            m_failed = false;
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
                Active = false;
        }
        if (Active) {
            if (DeviceStep()) {
                updateChannels();
                handToWriter();
            }
            // Termination stops a download like an abort: what is stored of
            // the current device is acknowledged, the rest stays on it.
            if (m_thread.AbortRequested || m_thread.m_impl->terminate) {
                if (!m_deviceDone)
                    acknowledgeStored();
                Active = false;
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
    driver.AttachBus(m_thread.Master);

    if (m_stepCount % kProgressEvery == 0) {
        const int remaining = driver.ReadUnreadCount();
        if (remaining >= 0)
            m_remaining = remaining;
        if (m_total == 0)
            Percent = -1;
        else if (remaining >= 0)
            Percent = std::clamp(100 - m_remaining * 100 / m_total, 0, 100);
        m_changed = true;
    }

    int outcome = 0;
    bool decoded = false;
    if (!m_started) {
        outcome = driver.Channels.StartDownload();
        if (outcome == 0) {
            m_total = std::max(0, driver.ReadUnreadCount());
            m_started = true;
        }
    } else {
        outcome = driver.Channels.ReadNext();
        decoded = outcome == 0;
    }

    switch (outcome) {
    case -2:
        ++device.NoAnswer;
        m_unanswered = true;
        if (device.NoAnswer >= kGiveUpAnswered ||
            (!m_answered && device.NoAnswer >= kGiveUpSilent)) {
            // Given up: nothing is acknowledged, the recorder keeps its records.
            m_failed = true;
            m_deviceDone = true;
            Percent = -1;
        }
        break;
    case -1:
        acknowledgeStored();
        m_changed = true;
        device.NoAnswer = 0;
        m_deviceDone = true;
        Percent = -1;
        break;
    default:
        device.NoAnswer = 0;
        m_unanswered = false;
        m_answered = true;
        break;
    }
    return decoded;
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
            code = m_failed ? HistoryStatus::kFinishedFailed : HistoryStatus::kFinished;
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
}

void TInSeriesAsk::acknowledgeStored() {
    // The recorder forgets what is acknowledged, so the acknowledge waits for
    // the archive to hold every record handed over; otherwise the recorder
    // keeps them for the next download.
    if (m_recordLost) {
        m_failed = true;
        return;
    }
    TMBOpThr::Impl& impl = *m_thread.m_impl;
    if (impl.writer->Flush(impl.options.FlushTimeout) != FlushResult::Stored) {
        // Not a success: the download ends as one with a device given up.
        m_recordLost = true;
        m_failed = true;
        return;
    }
    Device.load()->Driver->Channels.Acknowledge();
}
