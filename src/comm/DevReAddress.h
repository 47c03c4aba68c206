#pragma once

#include "platform/AutoResetEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>

class TMBOpThr;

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
