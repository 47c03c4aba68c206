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
    // Uses the libmodbus-based library.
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

    bool Opened() const { return m_opened.load(); }
    std::int32_t Handle() const { return m_handle; }
    TModbusLibrary& Library() { return *m_library; }
    // Why the last open failed, for the user.
    std::string LastErrorText() const { return m_library->LastErrorText(); }

private:
    std::unique_ptr<TModbusLibrary> m_library;
    std::int32_t m_handle = 0;
    std::atomic<bool> m_opened{false};
};
