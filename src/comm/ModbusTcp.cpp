/*
 * Carries register reads and writes to a Modbus TCP gateway over a socket that is already
 * connected. Attach wraps the socket in a session, and each read or write of the session hands
 * transact a small request function that returns 0, or -1 with errno set. That function uses
 * libmodbus for units up to 247 and mbapExchange above that, both on the same socket. transact
 * sets the time-outs, repeats failed attempts and turns errno into a result code; both paths
 * report in libmodbus's errno values, so one set of rules judges them.
 */
#include "comm/ModbusTcp.h"

#include "platform/Log.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLibraryMaxUnit = 247;
constexpr int kGatewayPathUnavailable = MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_PATH;
constexpr int kGatewayTargetFailed = MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET;

// Exception codes 1 to 11 above MODBUS_ENOBASE count; libmodbus's own errors, such as EMBBADDATA,
// lie past the upper bound.
bool isException(int err) {
    return err > MODBUS_ENOBASE && err <= kGatewayTargetFailed;
}

// After one of these errors transact gives up at once, since repeating on the same socket would
// not help.
bool connectionBroken(int err) {
    return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == EBADF || err == EIO;
}

std::uint8_t hi(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t lo(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// One MBAP request and its answer on `fd`, for the units libmodbus refuses:
// 0 and the answer PDU in `answer`, or -1 with errno set as libmodbus would.
int mbapExchange(int fd, std::uint16_t tid, std::uint8_t unit, const std::vector<std::uint8_t>& pdu,
                 std::vector<std::uint8_t>& answer, std::int32_t timeoutMs) {
    // The MBAP length counts the unit byte and the PDU: a read request has a 5-byte PDU, hence
    // length 6 and a 12-byte frame.
    const auto length = static_cast<std::uint16_t>(pdu.size() + 1);
    std::vector<std::uint8_t> frame{hi(tid), lo(tid), 0, 0, hi(length), lo(length), unit};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    // With MSG_NOSIGNAL a connection closed by the peer gives EPIPE here; without it the process
    // would receive SIGPIPE.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return -1;
    // One deadline covers the whole answer, so an answer that arrives in pieces cannot stretch the
    // wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> in;
    std::size_t need = 7;
    while (in.size() < need) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        const int rc = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        std::uint8_t chunk[260];
        const ssize_t n = rc > 0 ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
        if (n <= 0) {
            if (n == 0)
                errno = ECONNRESET;
            return -1;
        }
        in.insert(in.end(), chunk, chunk + n);
        // The first six bytes tell the full size: an answer with two registers has a 6-byte PDU,
        // so length 7 and need 13.
        if (in.size() >= 6)
            need = 6U + static_cast<std::size_t>(in[4] << 8 | in[5]);
    }
    // The test of need comes first because it guarantees that in[7] and in[8] exist. Masking with
    // 0x7F lets an exception answer, which carries the function code with its top bit set, still
    // match its request.
    if (need < 9 || in[0] != hi(tid) || in[1] != lo(tid) || in[2] != 0 || in[3] != 0 ||
        in[6] != unit || (in[7] & 0x7F) != pdu[0]) {
        errno = EMBBADDATA;
        return -1;
    }
    if ((in[7] & 0x80) != 0) {
        errno = MODBUS_ENOBASE + in[8];
        return -1;
    }
    // The answer starts at the function code; the 7 header bytes and anything past the announced
    // length are dropped.
    answer.assign(in.begin() + 7, in.begin() + static_cast<long>(need));
    return 0;
}

// Owns the libmodbus context and, through it, the socket: modbus_close closes the socket,
// modbus_free releases only the context.
class TTcpSession final : public TGatewayLibrary::Session {
public:
    TTcpSession(modbus_t* ctx, std::string name) : m_ctx(ctx), m_name(std::move(name)) {}
    ~TTcpSession() override {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }

    // Only stored here; transact applies the time-out anew to each transaction, because a probe
    // brings its own.
    void SetTiming(std::int32_t timeoutMs, std::int32_t repetitions) override {
        m_timeoutMs = timeoutMs;
        m_repetitions = repetitions;
    }
    int Read(std::uint8_t slave, std::uint16_t first, std::uint16_t count, std::uint16_t* buffer,
             std::int32_t probeTimeoutMs) override {
        return transact(
            slave,
            [&](int timeoutMs) {
                if (slave <= kLibraryMaxUnit)
                    return modbus_read_registers(m_ctx, first, count, buffer) == count ? 0 : -1;
                std::vector<std::uint8_t> answer;
                if (own(slave, {3, hi(first), lo(first), hi(count), lo(count)}, answer,
                        timeoutMs) != 0)
                    return -1;
                // Two registers must give 6 bytes: function code, byte count 4 and four data
                // bytes. Checking this first keeps the loop below within the answer.
                if (answer.size() != 2U + 2U * count || answer[1] != 2 * count) {
                    errno = EMBBADDATA;
                    return -1;
                }
                for (std::size_t i = 0; i < count; ++i)
                    buffer[i] =
                        static_cast<std::uint16_t>(answer[2 + 2 * i] << 8 | answer[3 + 2 * i]);
                return 0;
            },
            probeTimeoutMs);
    }
    int WriteOne(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) override {
        return transact(slave, [&](int timeoutMs) {
            if (slave <= kLibraryMaxUnit)
                return modbus_write_register(m_ctx, reg, value) == 1 ? 0 : -1;
            std::vector<std::uint8_t> answer;
            return own(slave, {6, hi(reg), lo(reg), hi(value), lo(value)}, answer, timeoutMs);
        });
    }
    int WriteMany(std::uint8_t slave, std::uint16_t first, std::uint16_t count,
                  const std::uint16_t* values) override {
        return transact(slave, [&](int timeoutMs) {
            if (slave <= kLibraryMaxUnit)
                return modbus_write_registers(m_ctx, first, count, values) == count ? 0 : -1;
            std::vector<std::uint8_t> pdu{16,        hi(first),
                                          lo(first), hi(count),
                                          lo(count), static_cast<std::uint8_t>(2 * count)};
            for (std::size_t i = 0; i < count; ++i) {
                pdu.push_back(hi(values[i]));
                pdu.push_back(lo(values[i]));
            }
            std::vector<std::uint8_t> answer;
            return own(slave, pdu, answer, timeoutMs);
        });
    }
    int LastRepetitions() const override { return m_lastRepetitions; }

private:
    // Each attempt gets a new transaction id, so a late answer to an earlier attempt fails the id
    // check in mbapExchange.
    int own(std::uint8_t unit, const std::vector<std::uint8_t>& pdu,
            std::vector<std::uint8_t>& answer, int timeoutMs) {
        return mbapExchange(modbus_get_socket(m_ctx), ++m_ownTid, unit, pdu, answer, timeoutMs);
    }

    // The request with its repetitions, as on a serial line: a late answer
    // from an earlier attempt is flushed before each one.
    template <class Request>
    int transact(std::uint8_t slave, Request&& request, std::int32_t probeTimeoutMs = 0) {
        const std::int32_t timeoutMs = probeTimeoutMs > 0 ? probeTimeoutMs : m_timeoutMs;
        if (slave <= kLibraryMaxUnit && modbus_set_slave(m_ctx, slave) != 0)
            return TModbusLibrary::kNoAnswer;
        // libmodbus takes seconds and microseconds apart, the latter below one million: 1500 ms
        // becomes 1 s and 500000 us.
        const auto us = static_cast<std::uint32_t>(timeoutMs) * 1000U;
        modbus_set_response_timeout(m_ctx, us / 1'000'000U, us % 1'000'000U);
        modbus_set_byte_timeout(m_ctx, us / 1'000'000U, us % 1'000'000U);
        // The repetitions come on top of the first attempt, so the initial value of 2 allows three
        // attempts.
        for (int attempt = 0; attempt <= m_repetitions; ++attempt) {
            m_lastRepetitions = attempt;
            modbus_flush(m_ctx);
            // Cleared so that an error left by an earlier call is not taken for the outcome of
            // this attempt.
            errno = 0;
            if (request(timeoutMs) == 0)
                return TModbusLibrary::kTransactionOk;
            const int err = errno;
            const bool gatewayFault = err == kGatewayPathUnavailable || err == kGatewayTargetFailed;
            // An exception from the unit itself is a definite answer and is not repeated; the two
            // gateway exceptions only say that the unit was not reached.
            const bool refused = isException(err) && !gatewayFault;
            // A silent address ends a probe after one attempt, while a garbled answer is still
            // repeated.
            const bool probeTimedOut = probeTimeoutMs > 0 && (err == ETIMEDOUT || gatewayFault);
            const bool last =
                attempt == m_repetitions || refused || connectionBroken(err) || probeTimedOut;
            const bool quiet = !last || (probeTimeoutMs > 0 && probeTimedOut);
            vlog::TLine(vlog::TCategory::Bus, quiet ? vlog::TLevel::Debug : vlog::TLevel::Warning)
                << m_name << " unit " << int{slave} << (last ? " failed" : " retried")
                << " after attempt " << attempt + 1 << ": " << modbus_strerror(err) << " (errno "
                << err << ")";
            if (refused)
                return TModbusLibrary::kException;
            if (last)
                return TModbusLibrary::kNoAnswer;
        }
        // Reached only when m_repetitions is negative and the loop never runs.
        return TModbusLibrary::kNoAnswer;
    }

    modbus_t* m_ctx;
    std::string m_name;
    std::int32_t m_timeoutMs = 500;
    std::int32_t m_repetitions = 2;
    int m_lastRepetitions = 0;
    std::uint16_t m_ownTid = 0x8000;
};

} // namespace

// Takes over fd in either case: it is closed here on failure, and by the session's destructor on
// success.
std::unique_ptr<TGatewayLibrary::Session> TModbusTcp::Attach(int fd,
                                                             const TGatewayAddress& address) {
    const std::string service = std::to_string(address.port);
    modbus_t* ctx = modbus_new_tcp_pi(address.host.c_str(), service.c_str());
    if (!ctx) {
        ::close(fd);
        return nullptr;
    }
    // Connected here already: libmodbus only frames on the socket.
    modbus_set_socket(ctx, fd);
    // Without recovery libmodbus never reconnects or repeats by itself, which leaves the attempts
    // to transact.
    modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
    return std::make_unique<TTcpSession>(ctx, "modbus+tcp://" + address.HostPort());
}
