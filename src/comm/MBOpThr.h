#pragma once

#include "comm/DevDetect.h"
#include "comm/DevReAddress.h"
#include "comm/DeviceDrivers.h"
#include "comm/InSeriesAsk.h"
#include "comm/MBMaster.h"
#include "comm/MBOpThrOptions.h"
#include "platform/UserMessages.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TDBwriteMan;
class TUnitListV4;

// The one thread that talks on the bus. It owns the Modbus master, the
// devices' recorder drivers and the archive writer, serves probes and history
// downloads, and closes the port when asked. Construction starts the thread
// (asleep, port closed).
class TMBOpThr {
public:
    // `devices`: the installed devices to download (may be null: nothing to
    // download); the list must outlive the thread. `basesDir`: the directory
    // of the archive files.
    TMBOpThr(TUnitListV4* devices, std::string basesDir, TMBOpThrOptions options = {});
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
    // "Przerwij pobieranie": a download asked for and not begun is not begun;
    // a running one stops as on an abort (what is stored is acknowledged).
    void StopHistory();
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
    // Why the port failed for good during the last download (a lost gateway
    // connection), for the user; empty when it did not (any thread).
    std::string PortFaultText() const;

    TUnitListV4* const Devices;
    const std::string BasesDir;
    TMBMasterRTU Master;
    // The recorder driver of each device polled so far.
    TDeviceDrivers Drivers;
    TInSeriesAsk History{*this};
    TDevDetect Detect{*this};
    TDevReAddress ReAddress{*this};

    // Read without a lock by other threads.
    std::atomic<bool> PortOpen{false};
    std::atomic<bool> WorkPending{false};
    std::atomic<bool> CloseRequested{false};
    std::atomic<bool> AbortRequested{false};
    std::atomic<bool> Finished{false};
    // The port's device went away while open (adapter unplugged): the thread
    // closed the port, and it stays closed until OpenPort.
    std::atomic<bool> PortLost{false};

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
