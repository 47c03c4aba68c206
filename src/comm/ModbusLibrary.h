#pragma once

#include <cstdint>
#include <string>

// The Modbus RTU master library as the rest of the system sees it: nine
// operations on a numeric port handle. Open and close answer 1 on success,
// the register transactions answer 4 when the transaction completed; every
// other value is a failure. Tests substitute a fake for the real library.
class TModbusLibrary {
public:
    static constexpr int kOpenOk = 1;
    static constexpr int kTransactionOk = 4;
    // Failure results of our own implementation (callers treat them alike).
    static constexpr int kNotOpen = 0;
    static constexpr int kNoAnswer = -1;
    static constexpr int kException = -3;

    virtual ~TModbusLibrary() = default;

    virtual int OpenModBusRTUMaster(std::int32_t& handle, const std::string& path) = 0;
    virtual int CloseModBusRTUMaster(std::int32_t& handle) = 0;
    virtual void SetMBTimeouts(std::int32_t handle, std::int32_t milliseconds) = 0;
    virtual void SetMBnoRetry(std::int32_t handle, std::int32_t repetitions) = 0;
    virtual void setCOMSpeed(std::int32_t handle, std::int32_t baud) = 0;
    virtual int AskForWaitHoldRegisters(std::int32_t handle, std::uint8_t slave,
                                        std::uint16_t first, std::uint16_t count,
                                        std::uint16_t* buffer) = 0;
    virtual int WriteWaitSingleRegister(std::int32_t handle, std::uint8_t slave, std::uint16_t reg,
                                        std::uint16_t value) = 0;
    virtual int WriteWaitMultiRegisters(std::int32_t handle, std::uint8_t slave,
                                        std::uint16_t first, std::uint16_t count,
                                        const std::uint16_t* buffer) = 0;

    // A register read for a scan of the bus: `timeoutMs` is its answer
    // time-out, and a request to which nothing came back in that time is not
    // repeated (most addresses of a scan are empty); a garbled answer is
    // repeated as usual. By default the ordinary read.
    virtual int ProbeHoldRegisters(std::int32_t handle, std::uint8_t slave, std::uint16_t first,
                                   std::uint16_t count, std::uint16_t* buffer,
                                   std::int32_t /*timeoutMs*/) {
        return AskForWaitHoldRegisters(handle, slave, first, count, buffer);
    }

    // How many repetitions the last register transaction on the handle needed
    // (0 when the first request was answered). A write that had to be repeated
    // may have been carried out twice by the slave.
    virtual int LastRepetitions(std::int32_t handle) const = 0;
    // Whether the device behind the handle went away while open (an adapter
    // unplugged): every request fails at once until the port is opened again.
    virtual bool PortLost(std::int32_t /*handle*/) const { return false; }
    // How the failed attempts of the last register transaction on the handle
    // failed, as bits: kTimedOut (no complete answer in time: the answer may
    // still come, later than any drain), kGarbled (an answer that was damaged
    // or belonged to another request). By default both whenever the
    // transaction had to be repeated.
    static constexpr int kTimedOut = 1;
    static constexpr int kGarbled = 2;
    virtual int LastFailures(std::int32_t handle) const {
        return LastRepetitions(handle) > 0 ? kTimedOut | kGarbled : 0;
    }
    // Text of the last failure of an open, for the user.
    virtual std::string LastErrorText() const = 0;

    // Before a new download: a port whose link was lost (a gateway's
    // connection) is set up again; false when that failed. Serial ports have
    // nothing to renew.
    virtual bool Renew(std::int32_t /*handle*/) { return true; }
    // Why the port failed for good since it was opened (a lost gateway
    // connection), for the user; empty when it did not. Kept after the close.
    virtual std::string PortFaultText() const { return {}; }

    static std::uint16_t Swap(std::uint16_t value) {
        return static_cast<std::uint16_t>((value << 8) | (value >> 8));
    }
};
