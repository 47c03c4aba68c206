// Re-address requests of the operation thread.
#include "comm/DevReAddress.h"

#include "comm/MBOpThr.h"
#include "comm/MBOpThrImpl.h"

TDevReAddress::TDevReAddress(TMBOpThr& thread) : m_thread(thread) {}

int TDevReAddress::Start(std::uint8_t oldAddress, std::uint8_t newAddress, std::uint8_t mode) {
    {
        std::lock_guard lock(m_thread.m_impl->portMutex);
        // Busy is tested and set under one lock, so two callers cannot both start a request.
        if (Busy)
            return -1;
        // Reset before Pending is set, so a signal left by an earlier request cannot end the wait
        // for this one.
        ReAddressEvent.Reset();
        Mode = mode;
        Outcome = 1;
        Busy = true;
        OldAddress = oldAddress;
        NewAddress = newAddress;
        // Set after the addresses and the mode, because Run tests Pending before it takes the
        // lock.
        Pending = true;
        if (!m_thread.acceptsRequests()) {
            // complete() takes no lock itself and relies on the caller holding portMutex, as here
            // and in Run.
            complete(-1);
            return 0;
        }
        m_thread.WorkPending = true;
    }
    m_thread.Wake();
    return 0;
}

bool TDevReAddress::WaitDone(std::chrono::milliseconds timeout) {
    return ReAddressEvent.WaitFor(timeout);
}

int TDevReAddress::Run() {
    if (!Pending)
        return -1;
    // The recorder has no re-address transaction: the request is refused and
    // the device keeps its address.
    std::lock_guard lock(m_thread.m_impl->portMutex);
    complete(-1);
    return 0;
}

void TDevReAddress::complete(std::int32_t outcome) {
    if (!Pending)
        return;
    Outcome = outcome;
    Pending = false;
    Busy = false;
    // Signalled last, so a woken waiter finds the final Outcome.
    ReAddressEvent.Set();
}
