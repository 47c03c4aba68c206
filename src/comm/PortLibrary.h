/*
 * Declares a Modbus library that owns three others and forwards to them by handle. An open picks
 * the library from the path and issues a handle of its own; the other handle-based calls find the
 * library through that handle. The two text queries take no handle and go to the library of the
 * latest open attempt.
 */
#pragma once

#include "comm/GatewayLink.h"

#include <map>
#include <memory>
#include <mutex>

// The library the bus master uses: it picks the implementation by the kind
// of port the path names: a serial device (TLibModbusRTU), RTU over TCP
// (TRtuOverTcp) or Modbus TCP (TModbusTcp), and passes every later call to
// the one that opened the handle.
class TPortLibrary final : public TModbusLibrary {
public:
    explicit TPortLibrary(TGatewayTiming gatewayTiming = {});
    ~TPortLibrary() override;

    int OpenModBusRTUMaster(std::int32_t& handle, const std::string& path) override;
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
    int LastFailures(std::int32_t handle) const override;
    bool PortLost(std::int32_t handle) const override;
    std::string LastErrorText() const override;
    bool Renew(std::int32_t handle) override;
    std::string PortFaultText() const override;

private:
    // Where an outer handle leads: the library that opened the port and the handle that library
    // gave. A null library means there is no such port.
    struct Route {
        TModbusLibrary* library = nullptr;
        std::int32_t handle = 0;
    };
    TModbusLibrary& libraryFor(const std::string& path);
    Route route(std::int32_t handle) const;

    std::unique_ptr<TModbusLibrary> m_serial;
    std::unique_ptr<TModbusLibrary> m_rtuOverTcp;
    std::unique_ptr<TModbusLibrary> m_modbusTcp;
    // Guards m_routes, m_nextHandle and m_lastOpened; mutable because const queries lock it too.
    mutable std::mutex m_mutex;
    std::map<std::int32_t, Route> m_routes;
    // Outer handles are numbered here because inner handles of different libraries may coincide.
    // Starting at 1 keeps 0 free for a closed handle.
    std::int32_t m_nextHandle = 1;
    // Not owned; points to one of the three members above, or is null before the first open
    // attempt.
    TModbusLibrary* m_lastOpened = nullptr;
};
