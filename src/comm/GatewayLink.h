#pragma once

#include "comm/ModbusLibrary.h"
#include "platform/GatewayAddress.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// How a gateway port connects: how long a connection may take, and the round
// trip added to every answer window (negative: the time the connection took
// to be set up, measured at each connect). Tests inject a fixed round trip.
struct TGatewayTiming {
    std::int32_t ConnectTimeoutMs = 3000;
    std::int32_t RoundTripMs = -1;
};

// The Polish reason why connecting to a gateway failed (err: errno, or a
// getaddrinfo code, which is negative).
std::string GatewayConnectErrorText(const TGatewayAddress& address, int err);
// The Polish reason given when an open connection to a gateway was lost.
std::string GatewayLostText(const TGatewayAddress& address, int err);

// A Modbus library over TCP connections to gateways: the connection, its
// loss and the round trip are kept here; the framing is the kind's own
// (TRtuOverTcp, TModbusTcp). A port's path is a ports.conf gateway address.
// A lost connection is a fault of the port: every later request on it fails
// at once without traffic, PortFaultText names the gateway, and the port
// connects again only on Renew, before the next download or probe (which
// also replaces a connection the gateway closed while idle). The library only
// connects to the address it is given and never listens.
class TGatewayLibrary : public TModbusLibrary {
public:
    explicit TGatewayLibrary(TGatewayTiming timing);
    ~TGatewayLibrary() override;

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
    std::string LastErrorText() const override;
    bool Renew(std::int32_t handle) override;
    std::string PortFaultText() const override;

    // The round trip in use on the port, in milliseconds (-1: no such port).
    std::int32_t RoundTripMs(std::int32_t handle) const;

    // One connected socket with the kind's framing on it. Owns the socket.
    class Session {
    public:
        virtual ~Session() = default;
        // `timeoutMs` is the whole answer window (round trip included).
        virtual void SetTiming(std::int32_t timeoutMs, std::int32_t repetitions) = 0;
        // `probeTimeoutMs` > 0: a scan's probe with that window, not repeated
        // after a time-out.
        virtual int Read(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                         std::uint16_t* buffer, std::int32_t probeTimeoutMs) = 0;
        virtual int WriteOne(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) = 0;
        virtual int WriteMany(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                              const std::uint16_t* values) = 0;
        virtual int LastRepetitions() const = 0;
    };

protected:
    virtual bool Accepts(TGatewayAddress::Kind kind) const = 0;
    // Puts the kind's framing on the connected socket `fd` (owning it from
    // then on); null (fd closed) on failure.
    virtual std::unique_ptr<Session> Attach(int fd, const TGatewayAddress& address) = 0;

private:
    struct Port;
    template <class Call> int transact(std::int32_t handle, Call&& call);
    bool connect(Port& port, std::string& error);
    Port* find(std::int32_t handle) const;

    const TGatewayTiming m_timing;
    mutable std::mutex m_mutex;
    std::map<std::int32_t, std::unique_ptr<Port>> m_ports;
    std::int32_t m_nextHandle = 1;
    std::string m_lastError;
    std::string m_fault;
};
