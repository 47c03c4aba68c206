#pragma once

#include "comm/ModbusLibrary.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Timing of the bus: the answer time-out and the number of repetitions of a
// failed request. The operation thread applies these on every open; tests
// inject shorter values.
struct TMBTiming {
    std::int32_t AnswerTimeoutMs = 500;
    std::int32_t Repetitions = 2;
};

// Owner of the port handle and of the open/closed state. It makes no library
// call while closed, except the open itself.
class TMBMasterRTU {
public:
    // Uses the library for every kind of port (serial device or gateway).
    TMBMasterRTU();
    explicit TMBMasterRTU(std::unique_ptr<TModbusLibrary> library);
    ~TMBMasterRTU();
    TMBMasterRTU(const TMBMasterRTU&) = delete;
    TMBMasterRTU& operator=(const TMBMasterRTU&) = delete;

    bool Open(const std::string& path);
    bool Close();
    void SetTimeouts(std::int32_t milliseconds);
    void SetRetries(std::int32_t count);
    void SetSpeed(std::int32_t baud);
    int ReadHoldingRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                             std::uint16_t* buffer);
    // The read of a bus scan: answer time-out ProbeTimeoutMs() at the speed
    // set last, no repetition when nothing came back.
    int ProbeHoldingRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                              std::uint16_t* buffer, std::int32_t answerMarginMs,
                              std::int32_t limitMs);
    // How a bus scan asks one address: once with the full answer time-out
    // (a slow recorder gets a single request, so no late second answer is
    // taken for the next read), and, when nothing came back, once more
    // quickly (wire time plus `quickMarginMs`), for a prompt recorder whose
    // request or answer was lost. About the answer time-out per empty address.
    int ScanHoldingRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                             std::uint16_t* buffer, std::int32_t quickMarginMs,
                             std::int32_t answerTimeoutMs);

    bool Opened() const { return m_opened.load(); }
    // The open port's device went away (adapter unplugged).
    bool PortLost() const { return m_opened && m_library->PortLost(m_handle); }
    std::int32_t Handle() const { return m_handle; }
    TModbusLibrary& Library() { return *m_library; }
    // Why the last open failed, for the user.
    std::string LastErrorText() const { return m_library->LastErrorText(); }
    // Sets up a lost link again (a gateway's connection) before a download.
    bool Renew() { return !m_opened || m_library->Renew(m_handle); }
    // Why the port failed for good since it was opened; empty when it did not.
    std::string PortFaultText() const { return m_library->PortFaultText(); }

private:
    std::unique_ptr<TModbusLibrary> m_library;
    std::int32_t m_handle = 0;
    std::atomic<bool> m_opened{false};
    std::int32_t m_baud = 0;
};

// Answer time-out of a probe reading `count` registers at `baud` (0 = not
// set: 9600): four times the wire time of request and answer (11 bits a
// character, with the 3.5-character gaps) plus the recorder's answer margin,
// at most `limitMs`.
std::int32_t ProbeTimeoutMs(std::int32_t baud, std::uint16_t count, std::int32_t answerMarginMs,
                            std::int32_t limitMs);
