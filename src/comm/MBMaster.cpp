/*
 * Guards a Modbus library with one handle and one open flag. While the port is closed, reads
 * return kNotOpen and settings do not reach the library, so time-outs, retries and speed have to
 * be set after Open. A scan goes through the probe, whose time-out follows from the speed set
 * last.
 */
#include "comm/MBMaster.h"

#include <algorithm>

#include "comm/PortLibrary.h"

TMBMasterRTU::TMBMasterRTU() : TMBMasterRTU(std::make_unique<TPortLibrary>()) {}

TMBMasterRTU::TMBMasterRTU(std::unique_ptr<TModbusLibrary> library)
    : m_library(std::move(library)) {}

TMBMasterRTU::~TMBMasterRTU() {
    // Members are destroyed after this body, so the library still exists to take its handle back.
    if (m_opened)
        m_library->CloseModBusRTUMaster(m_handle);
}

bool TMBMasterRTU::Open(const std::string& path) {
    // A second open would overwrite m_handle and lose the port already held.
    if (m_opened)
        return false;
    if (m_library->OpenModBusRTUMaster(m_handle, path) != TModbusLibrary::kOpenOk)
        return false;
    m_opened = true;
    return true;
}

bool TMBMasterRTU::Close() {
    if (!m_opened)
        return false;
    // A refused close leaves the port open: the handle is still the library's.
    if (m_library->CloseModBusRTUMaster(m_handle) != TModbusLibrary::kOpenOk)
        return false;
    m_opened = false;
    return true;
}

void TMBMasterRTU::SetTimeouts(std::int32_t milliseconds) {
    if (m_opened)
        m_library->SetMBTimeouts(m_handle, milliseconds);
}

void TMBMasterRTU::SetRetries(std::int32_t count) {
    if (m_opened)
        m_library->SetMBnoRetry(m_handle, count);
}

void TMBMasterRTU::SetSpeed(std::int32_t baud) {
    if (m_opened)
        m_library->setCOMSpeed(m_handle, baud);
    // Kept even while closed, because probe time-outs are computed from it.
    m_baud = baud;
}

int TMBMasterRTU::ProbeHoldingRegisters(std::uint8_t slave, std::uint16_t first,
                                        std::uint16_t count, std::uint16_t* buffer,
                                        std::int32_t answerMarginMs, std::int32_t limitMs) {
    if (!m_opened)
        return TModbusLibrary::kNotOpen;
    return m_library->ProbeHoldRegisters(m_handle, slave, first, count, buffer,
                                         ProbeTimeoutMs(m_baud, count, answerMarginMs, limitMs));
}

int TMBMasterRTU::ScanHoldingRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                                       std::uint16_t* buffer, std::int32_t quickMarginMs,
                                       std::int32_t answerTimeoutMs) {
    int result =
        ProbeHoldingRegisters(slave, first, count, buffer, answerTimeoutMs, answerTimeoutMs);
    // Only silence earns a second try; any other result, errors included, is returned as it is.
    if (result == TModbusLibrary::kNoAnswer && quickMarginMs < answerTimeoutMs)
        result = ProbeHoldingRegisters(slave, first, count, buffer, quickMarginMs, answerTimeoutMs);
    return result;
}

std::int32_t ProbeTimeoutMs(std::int32_t baud, std::uint16_t count, std::int32_t answerMarginMs,
                            std::int32_t limitMs) {
    const std::int64_t speed = baud > 0 ? baud : 9600;
    // Request 8 characters, answer 5 + 2 per register, a 3.5-character gap
    // after each.
    const std::int64_t chars = 8 + 5 + 2 * static_cast<std::int64_t>(count) + 7;
    // Rounded up to whole milliseconds. Ten registers at 9600 give 40 characters, 45.8 ms, so 46;
    // with a margin of 100 the time-out is 4 * 46 + 100 = 284 ms, unless limitMs is lower.
    const std::int64_t wireMs = (chars * 11 * 1000 + speed - 1) / speed;
    const std::int64_t timeout = 4 * wireMs + answerMarginMs;
    return static_cast<std::int32_t>(std::min<std::int64_t>(timeout, limitMs));
}

int TMBMasterRTU::ReadHoldingRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                                       std::uint16_t* buffer) {
    if (!m_opened)
        return TModbusLibrary::kNotOpen;
    return m_library->AskForWaitHoldRegisters(m_handle, slave, first, count, buffer);
}
