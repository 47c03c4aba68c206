/*
 * Keeps one TCP connection per port handle and runs Modbus requests over it. Opening parses the
 * address, connects and lets the derived class put its framing on the socket; the read and write
 * calls then all pass through transact, which notices a lost connection and drops the session. A
 * port without a session answers kNoAnswer until Renew connects it again. The mutex guards the
 * port map, the handle counter and the two error texts, but not the fields of a Port, so calls on
 * one handle must not overlap.
 */
#include "comm/GatewayLink.h"

#include "platform/Log.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Counted from the end of a failed attempt, so the time spent waiting for the connection does not
// use it up.
constexpr std::chrono::seconds kRenewHoldOff{5};

std::string networkReason(int err) {
    switch (err) {
    case ECONNREFUSED:
        return "połączenie odrzucone (na tym porcie nikt nie przyjmuje połączeń)";
    case ETIMEDOUT:
        return "bramka nie odpowiada";
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return "brak drogi do bramki w sieci";
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
        return "bramka zerwała połączenie";
    // Not an errno: peerGone reports 0 when the peer ended the connection and no socket error is
    // pending.
    case 0:
        return "bramka zamknęła połączenie";
    default:
        return "błąd systemu nr " + std::to_string(err);
    }
}

// A socket connected to the gateway within `timeoutMs`, or -1 with `err` set
// (errno, or the negative getaddrinfo code); `took` is how long it took.
int connectTcp(const TGatewayAddress& address, std::int32_t timeoutMs, int& err,
               Clock::duration& took) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (const int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
        rc != 0) {
        err = rc == EAI_SYSTEM ? errno : rc; // getaddrinfo's codes are negative
        return -1;
    }
    // Stands if no address in the list yields a more exact error.
    err = ETIMEDOUT;
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects. Each gets the full
    // timeoutMs: with 3000 ms, a name with two silent addresses takes up to about 6 s, name lookup
    // not included.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can limit the wait; the system's
        // own connect time-out is far longer.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        const auto start = Clock::now();
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, timeoutMs);
            // Kept when poll runs out of time, which makes silence a time-out. A socket also turns
            // writable when connecting failed, so only SO_ERROR tells success from failure.
            int soError = ETIMEDOUT;
            socklen_t length = sizeof soError;
            if (rc > 0)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            errno = soError;
            rc = soError == 0 ? 0 : -1;
        }
        // Covers this address alone, without the name lookup or earlier failed addresses, because
        // the caller uses it as the network round trip.
        took = Clock::now() - start;
        if (rc != 0) {
            // Saved before close, which may change errno.
            err = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Requests are small, so they are sent at once instead of being held back to fill a packet;
    // keep-alive lets the system find a peer that vanished while the line was idle.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    err = 0;
    return fd;
}

// Whether the peer has closed or reset the connection (checked after a
// failed request, without waiting).
bool peerGone(int fd, int& err) {
    // Reading SO_ERROR also clears it, so a second call would not see the same error again.
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError != 0) {
        err = soError;
        return true;
    }
    // Waits 0 ms. POLLIN alone does not count as gone: a late answer may be lying unread on a
    // healthy connection.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        err = 0;
        return true;
    }
    return false;
}

// Writing to a connection the peer has closed raises SIGPIPE, which would end
// the program: while a request runs, the signal is held for this thread, and
// one it raised is taken away before it is let through again.
class TSigpipeHold {
public:
    // The mask belongs to the calling thread, so the object must be destroyed on the thread that
    // made it.
    TSigpipeHold() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already waiting is not ours, and the destructor leaves it in place.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~TSigpipeHold() {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            // A zero time-out takes the signal without waiting. This must come before the old mask
            // is restored, or the pending signal would be delivered at that moment.
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    // A copy would restore the mask a second time, possibly while another hold is active.
    TSigpipeHold(const TSigpipeHold&) = delete;
    TSigpipeHold& operator=(const TSigpipeHold&) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_old{};
    bool m_wasPending = false;
};

} // namespace

std::string GatewayConnectErrorText(const TGatewayAddress& address, int err) {
    if (err < 0)
        return "Nie można znaleźć bramki " + address.HostPort() + ": nieznana nazwa komputera (" +
               ::gai_strerror(err) + ").";
    return "Nie można połączyć się z bramką " + address.HostPort() + ": " + networkReason(err) +
           ".";
}

std::string GatewayLostText(const TGatewayAddress& address, int err) {
    return "Utracono połączenie z bramką " + address.HostPort() + ": " + networkReason(err) + ".";
}

struct TGatewayLibrary::Port {
    TGatewayAddress address;
    std::unique_ptr<Session> session; // null once the connection was lost
    // Borrowed from the session, which closes it; it goes back to -1 whenever the session is
    // dropped.
    int fd = -1;
    // The answer window without the network's share, which applyTiming adds.
    std::int32_t timeoutMs = 500;
    std::int32_t repetitions = 2;
    std::int32_t roundTripMs = 1;
    // Copied from the session after each request, so it can still be read once the session is
    // gone.
    int lastRepetitions = 0;
    Clock::time_point retryAfter{}; // no renewal before this

    // Needed after any change of the session, the time-out, the repetitions or the round trip.
    // With 500 ms and a round trip of 12 ms the session waits 512 ms. Without a session the values
    // wait in the port for the next connect.
    void applyTiming() const {
        if (session)
            session->SetTiming(timeoutMs + roundTripMs, repetitions);
    }
};

TGatewayLibrary::TGatewayLibrary(TGatewayTiming timing) : m_timing(timing) {}
TGatewayLibrary::~TGatewayLibrary() = default;

// The lock covers the lookup only. The pointer stays valid until CloseModBusRTUMaster removes the
// port.
TGatewayLibrary::Port* TGatewayLibrary::find(std::int32_t handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_ports.find(handle);
    return it == m_ports.end() ? nullptr : it->second.get();
}

bool TGatewayLibrary::connect(Port& port, std::string& error) {
    int err = 0;
    Clock::duration took{};
    const int fd = connectTcp(port.address, m_timing.ConnectTimeoutMs, err, took);
    if (fd < 0) {
        error = GatewayConnectErrorText(port.address, err);
        vlog::Warning(vlog::TCategory::Bus)
            << "gateway " << port.address.HostPort()
            << " not connected: " << (err < 0 ? ::gai_strerror(err) : std::strerror(err))
            << " (errno " << err << ")";
        return false;
    }
    // The connection's set-up is one round trip through the network.
    const auto measured = std::chrono::ceil<std::chrono::milliseconds>(took).count();
    // A fixed value from the timing wins, 0 included. A measured one is rounded up and is at least
    // 1: 12.3 ms becomes 13, 0.2 ms becomes 1.
    port.roundTripMs =
        m_timing.RoundTripMs >= 0
            ? m_timing.RoundTripMs
            : static_cast<std::int32_t>(std::max<long>(1, static_cast<long>(measured)));
    // Attach owns the socket from here and has closed it if it returns null, so the failing path
    // must not close it again.
    port.session = Attach(fd, port.address);
    if (!port.session) {
        error = "Nie można użyć połączenia z bramką " + port.address.HostPort() + ".";
        return false;
    }
    port.fd = fd;
    port.applyTiming();
    vlog::Debug(vlog::TCategory::Bus) << "gateway " << port.address.HostPort()
                                      << " connected, round trip " << port.roundTripMs << " ms";
    return true;
}

int TGatewayLibrary::OpenModBusRTUMaster(std::int32_t& handle, const std::string& path) {
    auto port = std::make_unique<Port>();
    const auto address = ParseGatewayAddress(path);
    std::string error;
    if (!address || !Accepts(address->kind))
        error = "Niepoprawny adres bramki: " + path + ".";
    else {
        port->address = *address;
        // The result is not needed: connect fills the error on each failing path, and that text
        // decides below. It runs before the lock, so a slow gateway does not hold up requests on
        // other ports.
        connect(*port, error);
    }
    std::lock_guard lock(m_mutex);
    // Written on success too, which clears the text of an earlier failure.
    m_lastError = error;
    if (!error.empty())
        return -1;
    m_fault.clear();
    handle = m_nextHandle++;
    m_ports.emplace(handle, std::move(port));
    return kOpenOk;
}

int TGatewayLibrary::CloseModBusRTUMaster(std::int32_t& handle) {
    // Declared outside the locked block so that the session is destroyed after the mutex is
    // released.
    std::unique_ptr<Port> port;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ports.find(handle);
        if (it == m_ports.end())
            return -1;
        port = std::move(it->second);
        m_ports.erase(it);
    }
    // Handles start at 1, so 0 matches no port in later calls.
    handle = 0;
    return kOpenOk; // the session closes the socket
}

void TGatewayLibrary::SetMBTimeouts(std::int32_t handle, std::int32_t milliseconds) {
    if (Port* port = find(handle); port && milliseconds > 0) {
        port->timeoutMs = milliseconds;
        port->applyTiming();
    }
}

void TGatewayLibrary::SetMBnoRetry(std::int32_t handle, std::int32_t repetitions) {
    // Zero is accepted here, unlike for the time-out: it means no repetition.
    if (Port* port = find(handle); port && repetitions >= 0) {
        port->repetitions = repetitions;
        port->applyTiming();
    }
}

void TGatewayLibrary::setCOMSpeed(std::int32_t, std::int32_t) {
    // The line speed is the gateway's own setting.
}

template <class Call> int TGatewayLibrary::transact(std::int32_t handle, Call&& call) {
    Port* port = find(handle);
    if (!port)
        return kNotOpen;
    if (!port->session)
        return kNoAnswer; // lost: nothing more goes out until the next download
    int result = 0;
    {
        // Scoped to the call, so the thread's signal mask is back in place before the result is
        // handled.
        const TSigpipeHold hold;
        result = call(*port->session, port->roundTripMs);
    }
    // Must be read before the session may be dropped below.
    port->lastRepetitions = port->session->LastRepetitions();
    int err = 0;
    // Checked only after a failure. A recorder that is merely silent leaves the connection up and
    // the session in place.
    if (result != kTransactionOk && peerGone(port->fd, err)) {
        const std::string text = GatewayLostText(port->address, err);
        vlog::Warning(vlog::TCategory::Bus)
            << "gateway " << port->address.HostPort()
            << " connection lost: " << (err ? std::strerror(err) : "closed by the peer")
            << " (errno " << err << ")";
        port->session.reset();
        port->fd = -1;
        std::lock_guard lock(m_mutex);
        m_fault = text;
    }
    // The request that met the loss still returns its own code; the ones after it get kNoAnswer.
    return result;
}

int TGatewayLibrary::AskForWaitHoldRegisters(std::int32_t handle, std::uint8_t slave,
                                             std::uint16_t first, std::uint16_t count,
                                             std::uint16_t* buffer) {
    // A probe window of 0 selects the port's normal timing and repetitions.
    return transact(
        handle, [&](Session& s, std::int32_t) { return s.Read(slave, first, count, buffer, 0); });
}

int TGatewayLibrary::ProbeHoldRegisters(std::int32_t handle, std::uint8_t slave,
                                        std::uint16_t first, std::uint16_t count,
                                        std::uint16_t* buffer, std::int32_t timeoutMs) {
    return transact(handle, [&](Session& s, std::int32_t roundTripMs) {
        // The minimum of 1 keeps the window above 0, which would mean a normal read. A probe of
        // 100 ms with a round trip of 12 ms waits 112 ms.
        return s.Read(slave, first, count, buffer,
                      std::max<std::int32_t>(timeoutMs, 1) + roundTripMs);
    });
}

int TGatewayLibrary::WriteWaitSingleRegister(std::int32_t handle, std::uint8_t slave,
                                             std::uint16_t reg, std::uint16_t value) {
    return transact(handle,
                    [&](Session& s, std::int32_t) { return s.WriteOne(slave, reg, value); });
}

int TGatewayLibrary::WriteWaitMultiRegisters(std::int32_t handle, std::uint8_t slave,
                                             std::uint16_t first, std::uint16_t count,
                                             const std::uint16_t* buffer) {
    return transact(
        handle, [&](Session& s, std::int32_t) { return s.WriteMany(slave, first, count, buffer); });
}

int TGatewayLibrary::LastRepetitions(std::int32_t handle) const {
    const Port* port = find(handle);
    return port ? port->lastRepetitions : 0;
}

std::string TGatewayLibrary::LastErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

bool TGatewayLibrary::Renew(std::int32_t handle) {
    Port* port = find(handle);
    if (!port)
        return false;
    // A gateway may also have closed an idle connection since the last use.
    int err = 0;
    // A live connection is kept as it is, so calling this before each download or probe costs no
    // new connect.
    if (port->session && !peerGone(port->fd, err))
        return true;
    if (port->session)
        vlog::Debug(vlog::TCategory::Bus)
            << "gateway " << port->address.HostPort() << " closed the idle connection";
    port->session.reset();
    port->fd = -1;
    // A gateway that could not be reached is not tried again for a while:
    // a scan asks for a renewal before each of its probes.
    if (Clock::now() < port->retryAfter)
        return false;
    // The lock is taken only after connecting, for the fault text alone. That text is emptied on
    // success and otherwise says why the gateway could not be reached.
    std::string error;
    const bool connected = connect(*port, error);
    if (!connected)
        port->retryAfter = Clock::now() + kRenewHoldOff;
    std::lock_guard lock(m_mutex);
    m_fault = connected ? std::string() : error;
    return connected;
}

std::string TGatewayLibrary::PortFaultText() const {
    std::lock_guard lock(m_mutex);
    return m_fault;
}

std::int32_t TGatewayLibrary::RoundTripMs(std::int32_t handle) const {
    const Port* port = find(handle);
    return port ? port->roundTripMs : -1;
}
