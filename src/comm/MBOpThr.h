#pragma once

#include "comm/MBMaster.h"
#include "platform/AutoResetEvent.h"
#include "platform/UserMessages.h"
#include "storage/DBwriteMan.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TMainDBParamsV4;
class TRecordFailures;
class TUnitListV4;
class TUnitV4;
class TMBOpThr;
class TModbusLibrary;

// Timing and plumbing of the operation thread; the defaults are the
// program's, tests inject shorter ones.
struct TMBOpThrOptions {
    // 500 ms answer time-out, 2 repetitions.
    TMBTiming Timing;
    // Pause before a record is offered again while the archive queue is full.
    std::chrono::milliseconds EnqueueRetryDelay{500};
    // Longest wait for the archive to store a device's records before its
    // acknowledge; without that, the acknowledge is not sent.
    std::chrono::milliseconds FlushTimeout{30000};
    // After an abort or on termination: how long the records read so far may
    // take to be stored before the acknowledge; past it the recorder keeps
    // them.
    std::chrono::milliseconds StopFlushTimeout{800};
    // How long the archive may go on writing what is queued when the thread
    // ends before it is given up (never acknowledged, so the recorders keep
    // it).
    std::chrono::milliseconds WriterStopGrace{300};
    // A device that answers but whose new passes bring nothing forward is
    // given up only after this long without progress (and ten such passes),
    // so that a noisy line is read on rather than given up in a burst of
    // quick failures.
    std::chrono::milliseconds GiveUpWithoutProgress{20000};
    // A bus scan asks each address with the full answer time-out; a silent
    // one is asked once more, quickly: what a recorder may take to answer
    // that second probe, beyond the wire time at the line speed.
    std::chrono::milliseconds ProbeAnswerMargin{30};
    // Archive writer settings.
    WriterOptions Writer;
    // Makes the Modbus library of the master; empty = libmodbus.
    std::function<std::unique_ptr<TModbusLibrary>()> LibraryFactory;
};

// Status codes of a history download, shown on the device page.
namespace HistoryStatus {
constexpr std::int32_t kNone = 0;                   // no download made yet
constexpr std::int32_t kReading = 1;                // reading a device
constexpr std::int32_t kNoAnswer = 2;               // the device has not answered in this download
constexpr std::int32_t kTransmissionError = 3;      // the device answered before, now it does not
constexpr std::int32_t kFinished = 0x1001;          // finished, no device given up
constexpr std::int32_t kFinishedFailed = 0x1003;    // finished, at least one device given up
constexpr std::int32_t kFinishedNotStored = 0x1005; // finished, records could not be stored
constexpr std::int32_t kFinishedSkipped = 0x1007;   // finished, a device with a bad address skipped
} // namespace HistoryStatus

// Addresses a recorder may have on the line: every address a bus scan can
// install. 0 is the broadcast address, which every recorder obeys.
constexpr int kFirstPollableAddress = 1;
constexpr int kLastPollableAddress = 253;
constexpr bool IsPollableAddress(int address) {
    return address >= kFirstPollableAddress && address <= kLastPollableAddress;
}

// How a download ended for one device.
struct TDeviceOutcome {
    enum class Kind {
        Complete,   // read to the newest record and acknowledged
        NoAnswer,   // never answered: given up, nothing read
        LeftUnread, // answered, then line errors ended it before the newest record
        NotStored,  // records could not be stored; the recorder keeps them
        BadAddress, // the stored address is outside 1..253: not polled at all
        Stopped,    // the download was stopped (abort, end of the program)
    };
    const TUnitV4* Device = nullptr;
    Kind What = Kind::Complete;
    std::string TypeName;
    // The address as stored, also when it is no bus address at all.
    int Address = 0;
    // Records the recorder reported unread when the device ended; -1 when it
    // could not be asked (never reached, not answering).
    std::int32_t Unread = -1;
    // Rows of this device the archive really added in this download (as far
    // as committed when the device ended).
    std::uint64_t StoredRecords = 0;
    // Records of this device the archive could not store, and why.
    std::uint64_t NotStoredRecords = 0;
    TStorageFailure Failure;
    // Downloads in a row (this one included) whose reading stopped at the
    // same record of this device, and the recorder time of the newest record
    // stored before it; 0 when this download did not stop at a record.
    std::int32_t FailedDownloads = 0;
    std::uint32_t StuckAfter = 0;
};

// From this many downloads in a row on, a record that stops every reading is
// named to the user.
constexpr std::int32_t kRepeatedFailureDownloads = 3;

// Polish, without a final full stop: "rekord z … nie daje się odczytać od …
// pobrań – sprawdź rejestrator"; empty below kRepeatedFailureDownloads.
std::string RepeatedFailureText(const TDeviceOutcome& outcome);

// Told on the operation thread how each download goes, as it goes, so that a
// journal holds every step even when the program is killed in the middle.
class IDownloadObserver {
public:
    virtual ~IDownloadObserver() = default;
    virtual void DownloadBegun() = 0;
    // `storedRecords`: the device's records handed to the archive in this
    // download and not refused by it.
    virtual void DeviceEnded(const TDeviceOutcome& outcome, std::uint64_t storedRecords) = 0;
    // `finalCode`: the download's final HistoryStatus code.
    virtual void DownloadEnded(std::int32_t finalCode) = 0;
};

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
    // How the last finished download (or the running one, so far) ended for
    // each device it reached, in list order (any thread).
    std::vector<TDeviceOutcome> Outcomes() const;
    // One step on the operation thread: 1 = call again, -1 = nothing left.
    int Step();
    // Who is told of the downloads' steps (any thread); none by default.
    void SetObserver(std::shared_ptr<IDownloadObserver> observer);

private:
    friend class TMBOpThr;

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

    TMBOpThr& m_thread;
    std::atomic<bool> m_startRequested{false};
    // Everything below is the operation thread's own.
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

// Probe of one bus address: does a device answer, and with which type code.
class TDevDetect {
public:
    explicit TDevDetect(TMBOpThr& thread);

    // -1 when a probe is still busy; else resets the completion event, makes
    // the request visible to the thread and wakes it: 0.
    int Start(std::uint8_t address);
    int Clear();
    // Waits for the completion of the probe started last; false on time-out.
    bool WaitDetected(std::chrono::milliseconds timeout);
    // Serves a pending probe on the operation thread: -1 when none, else 0.
    int Run();

    std::atomic<std::uint8_t> Address{0};
    std::atomic<std::uint16_t> TypeCode{0};
    std::atomic<std::uint16_t> Extension{0};
    std::atomic<std::int32_t> Result{0}; // 1 while pending, 4 = a device answered
    std::atomic<bool> Pending{false};
    std::atomic<bool> Busy{false};
    AutoResetEvent Detected;

private:
    friend class TMBOpThr;
    // Ends the pending probe with `result` and signals the event.
    void complete(std::int32_t result);

    TMBOpThr& m_thread;
};

// Re-addressing a recorder. No bus transaction exists for it: a request is
// answered at once with Outcome -1 and its event signalled, so that no caller
// is ever left waiting.
class TDevReAddress {
public:
    explicit TDevReAddress(TMBOpThr& thread);

    // -1 when a request is still busy; else 0. With the port closed or the
    // thread ending, the request is answered before Start returns.
    int Start(std::uint8_t oldAddress, std::uint8_t newAddress, std::uint8_t mode);
    bool WaitDone(std::chrono::milliseconds timeout);
    // Serves a pending request on the operation thread: -1 when none, else 0.
    int Run();

    std::atomic<std::uint8_t> OldAddress{0};
    std::atomic<std::uint8_t> NewAddress{0};
    std::atomic<std::uint8_t> Mode{0};
    std::atomic<std::int32_t> Outcome{0}; // 1 while pending
    std::atomic<bool> Pending{false};
    std::atomic<bool> Busy{false};
    AutoResetEvent ReAddressEvent;

private:
    friend class TMBOpThr;
    void complete(std::int32_t outcome);

    TMBOpThr& m_thread;
};

// The one thread that talks on the bus. It owns the Modbus master and the
// archive writer, serves probes and history downloads, and closes the port
// when asked. Construction starts the thread (asleep, port closed).
class TMBOpThr {
public:
    explicit TMBOpThr(TMainDBParamsV4* config, TMBOpThrOptions options = {});
    // Terminates the thread and waits for it (bounded).
    ~TMBOpThr();
    TMBOpThr(const TMBOpThr&) = delete;
    TMBOpThr& operator=(const TMBOpThr&) = delete;

    // Called from the user-interface thread.
    int OpenPort(const std::string& path); // 0 = opened, -1 = not (see OpenErrorText)
    void SetSpeed(std::int32_t baud);
    void StartHistory();
    int RequestClosePort(); // -2 no master, 0 nothing to do, -1 closes after the cycle
    void AbortHistory();
    // Tells the thread to end after its current cycle (closing the port,
    // stopping the archive writer) and wakes it. Does not wait.
    void Terminate();
    // Waits until the thread body has ended; false on time-out.
    bool WaitFor(std::chrono::milliseconds timeout);
    // Wakes the thread if it sleeps.
    void Wake();

    // Where $8066 goes during a download; sent synchronously.
    void SetMessageSink(TMessageSink sink);
    // Why the last OpenPort failed, for the user.
    std::string OpenErrorText() const;

    TMainDBParamsV4* Config = nullptr;
    TUnitListV4* Devices = nullptr;
    TMBMasterRTU Master;
    TInSeriesAsk History{*this};
    TDevDetect Detect{*this};
    TDevReAddress ReAddress{*this};

    // Read without a lock by other threads.
    std::atomic<bool> PortOpen{false};
    std::atomic<bool> WorkPending{false};
    std::atomic<bool> CloseRequested{false};
    std::atomic<bool> AbortRequested{false};
    std::atomic<bool> Finished{false};

    // Rows the archive writer really added for a device (its archive
    // identifier) since the thread began; also after the thread has ended.
    std::uint64_t StoredRecords(std::int16_t deviceId) const;

    // The archive writer, made by the thread body; null before and after.
    TDBwriteMan* Writer() const;

private:
    friend class TInSeriesAsk;
    friend class TDevDetect;
    friend class TDevReAddress;

    void body();
    void RunCycle();
    void ClosePort();
    // Sends $8066 through the sink, unless the thread is ending.
    void notifyStatus();
    // Whether a request may still be served: the port is open and the thread
    // is not ending. Call with the request lock held.
    bool acceptsRequests() const;

    // Implementation details are the operation thread's own.
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
