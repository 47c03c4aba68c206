// Probe requests of the operation thread.
#include "comm/DevDetect.h"

#include "comm/MBOpThr.h"
#include "comm/MBOpThrImpl.h"

namespace {

constexpr std::uint16_t kTypeRegister = 33;
constexpr std::uint16_t kExtensionRegister = 44;
// Type code of a recorder whose channel count is in the extension register.
constexpr std::uint16_t kExtendedType = 122;

} // namespace

TDevDetect::TDevDetect(TMBOpThr& thread) : m_thread(thread) {}

int TDevDetect::Start(std::uint8_t address) {
    {
        std::lock_guard lock(m_thread.m_impl->portMutex);
        if (Busy)
            return -1;
        // The event is reset before the request becomes visible to the thread.
        Detected.Reset();
        Result = 1;
        TypeCode = 0;
        Extension = 0;
        Address = address;
        Busy = true;
        Pending = true;
        if (!m_thread.acceptsRequests()) {
            // Nobody would serve it: answered now as a closed port answers.
            complete(TModbusLibrary::kNotOpen);
            return 0;
        }
        m_thread.WorkPending = true;
    }
    m_thread.Wake();
    return 0;
}

int TDevDetect::Clear() {
    if (Busy)
        return -1;
    Result = 0;
    return 0;
}

bool TDevDetect::WaitDetected(std::chrono::milliseconds timeout) {
    return Detected.WaitFor(timeout);
}

int TDevDetect::Run() {
    if (!Pending)
        return -1;
    const std::uint8_t address = Address;
    const TMBOpThrOptions& options = m_thread.m_impl->options;
    const auto margin = static_cast<std::int32_t>(options.ProbeAnswerMargin.count());
    const std::int32_t limit = options.Timing.AnswerTimeoutMs;
    std::uint16_t type = 0;
    // The type read is the scan's (see ScanHoldingRegisters).
    int result =
        m_thread.Master.ScanHoldingRegisters(address, kTypeRegister, 1, &type, margin, limit);
    if (result == TModbusLibrary::kTransactionOk)
        TypeCode = type;
    if (result == TModbusLibrary::kTransactionOk && type == kExtendedType) {
        std::uint16_t extension = 0;
        result = m_thread.Master.ReadHoldingRegisters(address, kExtensionRegister, 1, &extension);
        if (result == TModbusLibrary::kTransactionOk) {
            Extension = extension;
            TypeCode = static_cast<std::uint16_t>(kExtendedType + 256 * (extension % 256));
        }
    }
    std::lock_guard lock(m_thread.m_impl->portMutex);
    complete(result);
    return 0;
}

void TDevDetect::complete(std::int32_t result) {
    if (!Pending)
        return;
    // Runs under the request lock, so no new probe can reset the event
    // between the end of this one and its signal.
    Result = result;
    Pending = false;
    Busy = false;
    Detected.Set();
}
