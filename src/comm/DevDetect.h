#pragma once

#include "platform/AutoResetEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>

class TMBOpThr;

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
