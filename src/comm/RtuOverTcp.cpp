/*
 * Runs the serial RTU master over a connected gateway socket. Attach gives the socket to a new
 * session, whose private TLibModbusRTU then does the framing and repetitions, and the session's
 * calls pass straight through with its one handle.
 */
#include "comm/RtuOverTcp.h"

#include "comm/LibModbusRTU.h"

namespace {

class TRtuSession final : public TGatewayLibrary::Session {
public:
    explicit TRtuSession(std::int32_t handle) : m_handle(handle) {}
    // The body runs before the members are destroyed, so m_rtu still exists when its port is
    // closed.
    ~TRtuSession() override { m_rtu.CloseModBusRTUMaster(m_handle); }

    TLibModbusRTU& rtu() { return m_rtu; }
    // A reference, so that AdoptSocket can fill in the handle that the session's later calls use.
    std::int32_t& handle() { return m_handle; }

    void SetTiming(std::int32_t timeoutMs, std::int32_t repetitions) override {
        m_rtu.SetMBTimeouts(m_handle, timeoutMs);
        m_rtu.SetMBnoRetry(m_handle, repetitions);
    }
    int Read(std::uint8_t slave, std::uint16_t first, std::uint16_t count, std::uint16_t* buffer,
             std::int32_t probeTimeoutMs) override {
        // A time-out above zero marks a probe; zero or less means an ordinary read with the
        // time-out from SetTiming.
        if (probeTimeoutMs > 0)
            return m_rtu.ProbeHoldRegisters(m_handle, slave, first, count, buffer, probeTimeoutMs);
        return m_rtu.AskForWaitHoldRegisters(m_handle, slave, first, count, buffer);
    }
    int WriteOne(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) override {
        return m_rtu.WriteWaitSingleRegister(m_handle, slave, reg, value);
    }
    int WriteMany(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                  const std::uint16_t* values) override {
        return m_rtu.WriteWaitMultiRegisters(m_handle, slave, first, count, values);
    }
    int LastRepetitions() const override { return m_rtu.LastRepetitions(m_handle); }

private:
    TLibModbusRTU m_rtu;
    std::int32_t m_handle = 0;
};

} // namespace

std::unique_ptr<TGatewayLibrary::Session> TRtuOverTcp::Attach(int fd,
                                                              const TGatewayAddress& address) {
    auto session = std::make_unique<TRtuSession>(0);
    // A late answer may still be on its way one round trip after the line
    // went quiet at the gateway; the quiet time allows a few milliseconds.
    if (session->rtu().AdoptSocket(session->handle(), fd, "rtu+tcp://" + address.HostPort(), 5) !=
        kOpenOk)
        return nullptr;
    return session;
}
