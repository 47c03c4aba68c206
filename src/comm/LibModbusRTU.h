#pragma once

#include "comm/ModbusLibrary.h"

#include <map>
#include <memory>
#include <mutex>

// The text shown when opening the device at path failed with errno err.
std::string PortOpenErrorText(const std::string& path, int err);

// The Modbus RTU master library over libmodbus. libmodbus sends a request
// once; the answer time-out and the repetitions of a failed request are
// applied here. After every failed attempt the line is drained until it is
// quiet and the kernel buffers are flushed, so that a late or garbled answer
// never reaches the next transaction. The port is locked with flock() while
// open.
class TLibModbusRTU final : public TModbusLibrary {
public:
    TLibModbusRTU();
    ~TLibModbusRTU() override;

    int OpenModBusRTUMaster(std::int32_t& handle, const std::string& path) override;
    // Opens a port on `fd`, a socket already connected to a transparent
    // gateway, under `name` (for the log): the same framing, time-outs and
    // repetitions as on a serial device; the port owns the socket (not
    // flock()ed: the gateway decides whom it serves). A late answer is
    // waited for `extraQuietMs` longer. kOpenOk, or -1 (fd closed).
    int AdoptSocket(std::int32_t& handle, int fd, const std::string& name,
                    std::int32_t extraQuietMs);
    int CloseModBusRTUMaster(std::int32_t& handle) override;
    void SetMBTimeouts(std::int32_t handle, std::int32_t milliseconds) override;
    void SetMBnoRetry(std::int32_t handle, std::int32_t repetitions) override;
    void setCOMSpeed(std::int32_t handle, std::int32_t baud) override;
    int AskForWaitHoldRegisters(std::int32_t handle, std::uint8_t slave, std::uint16_t first,
                                std::uint16_t count, std::uint16_t* buffer) override;
    int WriteWaitSingleRegister(std::int32_t handle, std::uint8_t slave, std::uint16_t reg,
                                std::uint16_t value) override;
    int WriteWaitMultiRegisters(std::int32_t handle, std::uint8_t slave, std::uint16_t first,
                                std::uint16_t count, const std::uint16_t* buffer) override;
    int ProbeHoldRegisters(std::int32_t handle, std::uint8_t slave, std::uint16_t first,
                           std::uint16_t count, std::uint16_t* buffer,
                           std::int32_t timeoutMs) override;
    int LastRepetitions(std::int32_t handle) const override;
    bool PortLost(std::int32_t handle) const override;
    // Before a download: a serial port whose device went away while nothing
    // was asked of it (an adapter unplugged, perhaps plugged in again) is
    // found lost here, so that it is opened anew instead of failing the
    // download's first request.
    bool Renew(std::int32_t handle) override;
    int LastFailures(std::int32_t handle) const override;
    std::string LastErrorText() const override;

private:
    struct Port;
    // `probeTimeoutMs` > 0: a probe with that time-out, not repeated after
    // a time-out.
    template <class Request>
    int transact(std::int32_t handle, std::uint8_t slave, Request&& request,
                 std::int32_t probeTimeoutMs = 0);
    Port* find(std::int32_t handle) const;

    mutable std::mutex m_mutex;
    std::map<std::int32_t, std::unique_ptr<Port>> m_ports;
    std::int32_t m_nextHandle = 1;
    std::string m_lastError;
};
