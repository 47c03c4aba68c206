/*
 * Routes bus operations to one of three Modbus libraries, chosen from the port path when a port is
 * opened. A successful open stores the chosen library and its own handle under a new outer handle;
 * later calls look that pair up and forward with the inner handle. The route table and the last
 * library used for an open are shared under one mutex. Calls on an unknown handle reach no library
 * and give a failure or neutral value.
 */
#include "comm/PortLibrary.h"

#include "comm/LibModbusRTU.h"
#include "comm/ModbusTcp.h"
#include "comm/RtuOverTcp.h"

TPortLibrary::TPortLibrary(TGatewayTiming gatewayTiming)
    : m_serial(std::make_unique<TLibModbusRTU>()),
      m_rtuOverTcp(std::make_unique<TRtuOverTcp>(gatewayTiming)),
      m_modbusTcp(std::make_unique<TModbusTcp>(gatewayTiming)) {}

TPortLibrary::~TPortLibrary() = default;

// A path that does not parse as a gateway address is taken as a serial device, so a mistyped
// gateway path may end up there and fail in the serial open.
TModbusLibrary& TPortLibrary::libraryFor(const std::string& path) {
    const auto gateway = ParseGatewayAddress(path);
    if (!gateway)
        return *m_serial;
    return gateway->kind == TGatewayAddress::Kind::ModbusTcp ? *m_modbusTcp : *m_rtuOverTcp;
}

// Returns a copy, so the mutex is free again before the caller starts a bus transaction that may
// take long. An unknown handle gives a Route with a null library.
TPortLibrary::Route TPortLibrary::route(std::int32_t handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_routes.find(handle);
    return it == m_routes.end() ? Route{} : it->second;
}

int TPortLibrary::OpenModBusRTUMaster(std::int32_t& handle, const std::string& path) {
    TModbusLibrary& library = libraryFor(path);
    {
        std::lock_guard lock(m_mutex);
        // Set before the attempt, so that after a failed open LastErrorText asks the library that
        // failed.
        m_lastOpened = &library;
    }
    std::int32_t inner = 0;
    const int result = library.OpenModBusRTUMaster(inner, path);
    if (result != kOpenOk)
        return result;
    std::lock_guard lock(m_mutex);
    // Reached only on success; a failed open leaves the caller's handle untouched. Numbers are not
    // reused: the first open gets 1 and the next 2, even if 1 was closed in between.
    handle = m_nextHandle++;
    m_routes[handle] = Route{&library, inner};
    return result;
}

int TPortLibrary::CloseModBusRTUMaster(std::int32_t& handle) {
    Route r = route(handle);
    if (!r.library)
        return -1;
    const int result = r.library->CloseModBusRTUMaster(r.handle);
    // The route goes only when the close succeeded; otherwise the handle stays valid and the close
    // can be tried again.
    if (result == kOpenOk) {
        std::lock_guard lock(m_mutex);
        m_routes.erase(handle);
        handle = 0;
    }
    return result;
}

void TPortLibrary::SetMBTimeouts(std::int32_t handle, std::int32_t milliseconds) {
    if (const Route r = route(handle); r.library)
        r.library->SetMBTimeouts(r.handle, milliseconds);
}

void TPortLibrary::SetMBnoRetry(std::int32_t handle, std::int32_t repetitions) {
    if (const Route r = route(handle); r.library)
        r.library->SetMBnoRetry(r.handle, repetitions);
}

void TPortLibrary::setCOMSpeed(std::int32_t handle, std::int32_t baud) {
    if (const Route r = route(handle); r.library)
        r.library->setCOMSpeed(r.handle, baud);
}

int TPortLibrary::AskForWaitHoldRegisters(std::int32_t handle, std::uint8_t slave,
                                          std::uint16_t first, std::uint16_t count,
                                          std::uint16_t* buffer) {
    const Route r = route(handle);
    return r.library ? r.library->AskForWaitHoldRegisters(r.handle, slave, first, count, buffer)
                     : kNotOpen;
}

int TPortLibrary::WriteWaitSingleRegister(std::int32_t handle, std::uint8_t slave,
                                          std::uint16_t reg, std::uint16_t value) {
    const Route r = route(handle);
    return r.library ? r.library->WriteWaitSingleRegister(r.handle, slave, reg, value) : kNotOpen;
}

int TPortLibrary::WriteWaitMultiRegisters(std::int32_t handle, std::uint8_t slave,
                                          std::uint16_t first, std::uint16_t count,
                                          const std::uint16_t* buffer) {
    const Route r = route(handle);
    return r.library ? r.library->WriteWaitMultiRegisters(r.handle, slave, first, count, buffer)
                     : kNotOpen;
}

// Forwarded explicitly because the inherited default would turn the probe into an ordinary read
// and lose the short time-out.
int TPortLibrary::ProbeHoldRegisters(std::int32_t handle, std::uint8_t slave, std::uint16_t first,
                                     std::uint16_t count, std::uint16_t* buffer,
                                     std::int32_t timeoutMs) {
    const Route r = route(handle);
    return r.library
               ? r.library->ProbeHoldRegisters(r.handle, slave, first, count, buffer, timeoutMs)
               : kNotOpen;
}

int TPortLibrary::LastRepetitions(std::int32_t handle) const {
    const Route r = route(handle);
    return r.library ? r.library->LastRepetitions(r.handle) : 0;
}

int TPortLibrary::LastFailures(std::int32_t handle) const {
    const Route r = route(handle);
    return r.library ? r.library->LastFailures(r.handle) : 0;
}

bool TPortLibrary::PortLost(std::int32_t handle) const {
    const Route r = route(handle);
    return r.library && r.library->PortLost(r.handle);
}

std::string TPortLibrary::LastErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_lastOpened ? m_lastOpened->LastErrorText() : std::string();
}

// An unknown handle gives false here, unlike the base class default of true.
bool TPortLibrary::Renew(std::int32_t handle) {
    const Route r = route(handle);
    return r.library && r.library->Renew(r.handle);
}

// Works after a close as well, since closing removes the route but leaves m_lastOpened in place.
std::string TPortLibrary::PortFaultText() const {
    std::lock_guard lock(m_mutex);
    return m_lastOpened ? m_lastOpened->PortFaultText() : std::string();
}
