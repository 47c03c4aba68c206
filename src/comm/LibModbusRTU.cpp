#include "comm/LibModbusRTU.h"

#include "platform/Log.h"
#include "platform/ReasonText.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// A port has this speed from its opening until setCOMSpeed() succeeds; Port::baud starts from it
// too, because drain() derives its waiting time from the speed.
constexpr int kOpenBaud = 115200;

// The close has to come first, since modbus_free() only releases memory. Closing the descriptor
// also gives up the lock taken at opening.
struct ContextDeleter {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};

// B0 is the result for an unsupported speed. To termios B0 means hanging up the line, so a caller
// must stop on it instead of setting it.
speed_t toSpeed(std::int32_t baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

// Exception code n of a slave appears as errno MODBUS_ENOBASE + n. EMBXGTAR is the last of these;
// libmodbus's own errors, such as EMBBADCRC, lie above it and may be retried.
bool isException(int err) {
    return err > MODBUS_ENOBASE && err <= EMBXGTAR;
}

// Errors after which the device is gone: repeating the request is pointless.
bool isDeviceGone(int err) {
    // EIO is also what RawLink::exchange() sets when read() delivers no bytes although poll()
    // reported the descriptor ready.
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF || err == ECONNRESET;
}

// libmodbus (3.1) refuses slave addresses above 247, the range the Modbus
// standard reserves, while recorders on our lines use 248..253 as well.
// Requests to those addresses are framed here, on the same descriptor and
// with the same answer time-out, reporting errors as libmodbus does (errno).
constexpr std::uint8_t kLibraryMaxSlave = 247;

// The Modbus CRC: start value 0xFFFF, lowest bit first, with the reflected polynomial 0xA001.
// exchange() uses it for the frame it sends as well as for checking the answer.
std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

struct RawLink {
    int fd = -1;
    std::uint8_t slave = 0;
    std::int32_t timeoutMs = 500;

    // Sends `pdu` and reads an answer PDU of `answerLength` bytes (function
    // code included) into `answer`: 0, or -1 with errno set.
    int exchange(const std::vector<std::uint8_t>& pdu, std::uint8_t* answer,
                 std::size_t answerLength) const {
        std::vector<std::uint8_t> frame{slave};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        const std::uint16_t crc = crc16(frame.data(), frame.size());
        // The CRC travels low byte first, unlike register values, which go high byte first.
        frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(crc >> 8));
        // write() may accept only part of the frame; the loop then continues at the first unsent
        // byte.
        for (std::size_t sent = 0; sent < frame.size();) {
            const ssize_t n = ::write(fd, frame.data() + sent, frame.size() - sent);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            sent += static_cast<std::size_t>(n);
        }
        std::vector<std::uint8_t> in;
        // Slave address, answer PDU and two CRC bytes. Ten registers give a PDU of 22 bytes, so 25
        // bytes are awaited.
        std::size_t need = 1 + answerLength + 2;
        while (in.size() < need) {
            pollfd p{fd, POLLIN, 0};
            // The time-out starts anew for each chunk: it limits the silence before the next
            // bytes, not the duration of the whole answer.
            const int rc = ::poll(&p, 1, timeoutMs);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc == 0) {
                errno = ETIMEDOUT;
                return -1;
            }
            std::uint8_t chunk[256];
            const ssize_t n = rc > 0 ? ::read(fd, chunk, sizeof chunk) : -1;
            // A failed poll() also ends up here, as n = -1 with its errno intact. End of file sets
            // no errno, so one is supplied.
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                return -1;
            }
            in.insert(in.end(), chunk, chunk + n);
            // The top bit of the function code marks an exception, which has just five bytes:
            // slave, function, code and CRC. With the original length the loop would wait for more
            // and report a time-out.
            if (in.size() >= 2 && (in[1] & 0x80) != 0)
                need = 5; // an exception answer
        }
        const std::uint16_t got = static_cast<std::uint16_t>(in[need - 2] | in[need - 1] << 8);
        // The CRC is checked before any field is interpreted, so a garbled frame is not mistaken
        // for an exception or for another slave's answer.
        if (crc16(in.data(), need - 2) != got) {
            errno = EMBBADCRC;
            return -1;
        }
        // Masking off the top bit lets an exception to this very request pass on to the next test.
        if (in[0] != slave || (in[1] & 0x7F) != pdu[0]) {
            errno = EMBBADDATA;
            return -1;
        }
        if ((in[1] & 0x80) != 0) {
            // The same encoding as libmodbus uses, so isException() treats both paths alike.
            errno = MODBUS_ENOBASE + in[2];
            return -1;
        }
        std::copy(in.begin() + 1, in.begin() + 1 + static_cast<long>(answerLength), answer);
        return 0;
    }

    int readRegisters(std::uint16_t first, std::uint16_t count, std::uint16_t* buffer) const {
        const std::vector<std::uint8_t> pdu{3, hi(first), lo(first), hi(count), lo(count)};
        // Function code, byte count, then two bytes per register.
        std::vector<std::uint8_t> answer(2 + 2 * std::size_t{count});
        if (exchange(pdu, answer.data(), answer.size()) != 0)
            return -1;
        if (answer[1] != 2 * count) {
            errno = EMBBADDATA;
            return -1;
        }
        // High byte first: 0x12 0x34 becomes 0x1234. The caller's buffer is written only here,
        // after all checks, so a failed read leaves it unchanged.
        for (std::size_t i = 0; i < count; ++i)
            buffer[i] = static_cast<std::uint16_t>(answer[2 + 2 * i] << 8 | answer[3 + 2 * i]);
        return 0;
    }

    int writeRegister(std::uint16_t reg, std::uint16_t value) const {
        const std::vector<std::uint8_t> pdu{6, hi(reg), lo(reg), hi(value), lo(value)};
        return exchangeEcho(pdu);
    }

    // A write is answered by an echo of the request's first five PDU bytes
    // (function, register, value or count): anything else answers another
    // request.
    int exchangeEcho(const std::vector<std::uint8_t>& pdu) const {
        std::uint8_t answer[5] = {};
        if (exchange(pdu, answer, sizeof answer) != 0)
            return -1;
        if (!std::equal(answer, answer + sizeof answer, pdu.begin())) {
            errno = EMBBADDATA;
            return -1;
        }
        return 0;
    }

    int writeRegisters(std::uint16_t first, std::uint16_t count,
                       const std::uint16_t* values) const {
        std::vector<std::uint8_t> pdu{16,        hi(first), lo(first),
                                      hi(count), lo(count), static_cast<std::uint8_t>(2 * count)};
        for (std::size_t i = 0; i < count; ++i) {
            pdu.push_back(hi(values[i]));
            pdu.push_back(lo(values[i]));
        }
        return exchangeEcho(pdu);
    }

    static std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
    static std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
};

// A write through libmodbus whose answer must echo the request: slave,
// function and the four bytes after it (register and value, or first register
// and count). libmodbus itself compares only the function and the count.
int writeWithEcho(modbus_t* ctx, std::uint8_t slave, const std::vector<std::uint8_t>& pdu) {
    std::vector<std::uint8_t> request{slave};
    request.insert(request.end(), pdu.begin(), pdu.end());
    if (modbus_send_raw_request(ctx, request.data(), static_cast<int>(request.size())) < 0)
        return -1;
    std::uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    const int n = modbus_receive_confirmation(ctx, answer);
    if (n < 0)
        return -1;
    if (n >= 3 && answer[0] == slave && answer[1] == (pdu[0] | 0x80)) {
        errno = MODBUS_ENOBASE + answer[2];
        return -1;
    }
    if (n < 8 || !std::equal(request.begin(), request.begin() + 6, answer)) {
        errno = EMBBADDATA;
        return -1;
    }
    return 0;
}

std::vector<std::uint8_t> writeRegisterPdu(std::uint16_t reg, std::uint16_t value) {
    return {6, RawLink::hi(reg), RawLink::lo(reg), RawLink::hi(value), RawLink::lo(value)};
}

std::vector<std::uint8_t> writeRegistersPdu(std::uint16_t first, std::uint16_t count,
                                            const std::uint16_t* values) {
    std::vector<std::uint8_t> pdu{16,
                                  RawLink::hi(first),
                                  RawLink::lo(first),
                                  RawLink::hi(count),
                                  RawLink::lo(count),
                                  static_cast<std::uint8_t>(2 * count)};
    for (std::size_t i = 0; i < count; ++i) {
        pdu.push_back(RawLink::hi(values[i]));
        pdu.push_back(RawLink::lo(values[i]));
    }
    return pdu;
}

// Best effort: a device that does not know these ioctls, such as a pseudo-terminal, goes on with
// the settings it has.
void setLowLatency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &serial); // not every driver supports it
}

// Failed transactions go to the log with libmodbus's own words: each failed
// attempt as debug output, a transaction that failed for good as a warning
// (a probe of a bus scan that gets no answer is normal: debug output only).
void logAttempt(const std::string& path, std::uint8_t slave, int err, int attempt, bool last,
                bool probe) {
    const bool quiet = !last || (probe && err == ETIMEDOUT);
    vlog::TLine(vlog::TCategory::Bus, quiet ? vlog::TLevel::Debug : vlog::TLevel::Warning)
        << path << " slave " << int{slave} << (last ? " failed" : " retried") << " after attempt "
        << attempt + 1 << ": " << modbus_strerror(err) << " (errno " << err << ")";
}

} // namespace

// Gives one message to all errno values that mean the same to the user; the others fall through to
// the system's own text.
std::string PortOpenErrorText(const std::string& path, int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "Brak uprawnień do portu " + path + ": użytkownik musi należeć do grupy dialout.";
    case EBUSY:
    case EWOULDBLOCK:
        return "Port " + path + " jest używany przez inny program.";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "Port " + path + " nie istnieje.";
    default:
        return "Nie można otworzyć portu " + path + ": " + ErrnoText(err) + ".";
    }
}

struct TLibModbusRTU::Port {
    std::unique_ptr<modbus_t, ContextDeleter> ctx;
    std::string path;
    int fd = -1;
    std::int32_t timeoutMs = 500;
    std::int32_t repetitions = 2;
    std::int32_t baud = kOpenBaud;
    int lastRepetitions = 0;
    // The device went away (EIO, ENXIO, its node gone); read by other threads.
    std::atomic<bool> lost{false};
    // A connected socket (a gateway) instead of a tty: input is flushed by
    // reading it, and a late answer may still come a round trip later.
    bool socket = false;
    int extraQuietMs = 0;

    void flushInput() const {
        if (!socket) {
            ::tcflush(fd, TCIFLUSH);
            return;
        }
        unsigned char scratch[256];
        while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    }

    // After a failed attempt: whether the device is gone, by the error or by
    // its node no longer being there (a gateway's socket has no node).
    void noteLoss(int err) {
        struct stat st {};
        if (isDeviceGone(err) || (!socket && ::stat(path.c_str(), &st) != 0 && errno == ENOENT)) {
            if (!lost.exchange(true))
                vlog::Warning(vlog::TCategory::Bus)
                    << "port " << path << " lost: " << modbus_strerror(err) << " (errno " << err
                    << ")";
        }
    }
    int lastFailures = 0;

    // Reads and discards whatever arrives until the line has stayed silent
    // for `quietMs`, at most for `boundMs` in all, then flushes both kernel
    // buffers.
    void drainFor(int quietMs, int boundMs) const {
        using Clock = std::chrono::steady_clock;
        quietMs += extraQuietMs;
        const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs + extraQuietMs);
        unsigned char scratch[256];
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            const int rc = ::poll(&p, 1, quietMs);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                break;
            if (::read(fd, scratch, sizeof scratch) <= 0)
                break;
        }
        if (socket)
            flushInput();
        else
            ::tcflush(fd, TCIOFLUSH);
    }

    // Before a request is repeated after a time-out: the answer may still be
    // on its way. The line must stay silent for a whole answer window, so
    // that a late answer is discarded here and never taken for the answer to
    // the repetition or to a later request. A line that never falls silent is
    // given up on after a few windows (the repetition then fails its checks).
    void drainAnswerWindow() const {
        drainFor(std::max(timeoutMs, 20), 6 * std::max(timeoutMs, 50));
    }

    // After a garbled or foreign answer: a whole frame came, so whatever
    // belongs with it (the rest of a longer frame, a copy from a repeater, the
    // real answer behind a stale one) follows at once. Silence for the time
    // of the longest answer frame at the line speed is enough.
    void drainFrameWindow() const {
        const int frameMs = (256 * 11'000 + std::max(baud, 1200) - 1) / std::max(baud, 1200);
        drainFor(std::max(20, frameMs + 5), 6 * std::max(timeoutMs, 50));
    }

    // After a probe of a bus scan that got no answer (it is not repeated,
    // and the next probe goes to another address, whose answers are told
    // apart by the address): quiet for a few character times is enough.
    void drainQuick() const {
        const int charMicros = 11'000'000 / std::max(baud, 1200);
        drainFor(std::max(2, (4 * charMicros + 999) / 1000), std::max(timeoutMs, 50));
    }
};

// Constructor and destructor are defined here because the map's unique_ptr needs the complete
// Port. Destruction closes the ports that are still open.
TLibModbusRTU::TLibModbusRTU() = default;
TLibModbusRTU::~TLibModbusRTU() = default;

// The lock covers only the lookup. The returned pointer is valid until the handle is closed, so no
// close may run while another call is using it.
TLibModbusRTU::Port* TLibModbusRTU::find(std::int32_t handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_ports.find(handle);
    return it == m_ports.end() ? nullptr : it->second.get();
}

int TLibModbusRTU::OpenModBusRTUMaster(std::int32_t& handle, const std::string& path) {
    // Takes m_mutex itself, so it must not be called with the mutex held. The log gets the
    // libmodbus wording where there is an errno, while the user's text is kept for
    // LastErrorText().
    auto fail = [this, &path](std::string text, int err = 0) {
        vlog::Warning(vlog::TCategory::Bus)
            << "port " << path
            << " not opened: " << (err != 0 ? modbus_strerror(err) : text.c_str());
        std::lock_guard lock(m_mutex);
        m_lastError = std::move(text);
        return -1;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail(PortOpenErrorText(path, errno), errno);

    auto port = std::make_unique<Port>();
    port->path = path;
    // Eight data bits, no parity and two stop bits: eleven bits per character.
    port->ctx.reset(modbus_new_rtu(path.c_str(), kOpenBaud, 'N', 8, 2));
    if (!port->ctx)
        return fail("Nie można utworzyć kontekstu portu " + path + ".");
    if (modbus_connect(port->ctx.get()) != 0) {
        const int err = errno;
        // Released from the unique_ptr first, otherwise its deleter would close and free the
        // context again.
        modbus_free(port->ctx.release()); // nothing was opened, so nothing to close
        return fail(PortOpenErrorText(path, err), err);
    }
    port->fd = modbus_get_socket(port->ctx.get());
    // One owner per port: a second opener, in this process or another, is
    // refused instead of sharing the line.
    if (::flock(port->fd, LOCK_EX | LOCK_NB) != 0)
        return fail(PortOpenErrorText(path, EBUSY), errno);
    setLowLatency(port->fd);
    // With link recovery libmodbus could reopen the device by itself, and port->fd and its lock
    // would then belong to a closed descriptor.
    modbus_set_error_recovery(port->ctx.get(), MODBUS_ERROR_RECOVERY_NONE);
    ::tcflush(port->fd, TCIOFLUSH);

    // The handle is assigned only on success, and numbers are not reused after a close, so an old
    // handle does not reach a newer port.
    std::lock_guard lock(m_mutex);
    handle = m_nextHandle++;
    m_ports.emplace(handle, std::move(port));
    m_lastError.clear();
    return kOpenOk;
}

int TLibModbusRTU::AdoptSocket(std::int32_t& handle, int fd, const std::string& name,
                               std::int32_t extraQuietMs) {
    auto port = std::make_unique<Port>();
    port->path = name;
    port->socket = true;
    port->extraQuietMs = std::max(0, extraQuietMs);
    // The device name is never opened: libmodbus frames RTU on the socket.
    port->ctx.reset(modbus_new_rtu("/dev/null", kOpenBaud, 'N', 8, 2));
    if (!port->ctx) {
        ::close(fd);
        std::lock_guard lock(m_mutex);
        m_lastError = "Nie można utworzyć kontekstu portu " + name + ".";
        return -1;
    }
    modbus_set_socket(port->ctx.get(), fd); // closed with the context from here on
    port->fd = fd;
    modbus_set_error_recovery(port->ctx.get(), MODBUS_ERROR_RECOVERY_NONE);
    std::lock_guard lock(m_mutex);
    handle = m_nextHandle++;
    m_ports.emplace(handle, std::move(port));
    m_lastError.clear();
    return kOpenOk;
}

int TLibModbusRTU::CloseModBusRTUMaster(std::int32_t& handle) {
    // Declared outside the locked block so that the device is closed after m_mutex has been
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
    handle = 0;
    return kOpenOk; // the context deleter closes the device
}

// Zero and negative values are ignored; poll() would take a negative time-out as waiting forever.
// The new value applies from the next transaction on.
void TLibModbusRTU::SetMBTimeouts(std::int32_t handle, std::int32_t milliseconds) {
    if (Port* port = find(handle); port && milliseconds > 0)
        port->timeoutMs = milliseconds;
}

// Counts the repeats after the first request: 2 allows three requests in total, 0 a single one.
void TLibModbusRTU::SetMBnoRetry(std::int32_t handle, std::int32_t repetitions) {
    if (Port* port = find(handle); port && repetitions >= 0)
        port->repetitions = repetitions;
}

void TLibModbusRTU::setCOMSpeed(std::int32_t handle, std::int32_t baud) {
    Port* port = find(handle);
    const speed_t speed = toSpeed(baud);
    if (!port || speed == B0)
        return;
    // The current settings are read first so that only the speed changes and the character format
    // stays.
    termios tio{};
    if (::tcgetattr(port->fd, &tio) != 0)
        return;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // The change takes effect at once, so it must not happen during a transaction. The speed is
    // remembered only if the driver accepted it.
    if (::tcsetattr(port->fd, TCSANOW, &tio) == 0)
        port->baud = baud;
}

template <class Request>
int TLibModbusRTU::transact(std::int32_t handle, std::uint8_t slave, Request&& request,
                            std::int32_t probeTimeoutMs) {
    Port* port = find(handle);
    if (!port)
        return kNotOpen;
    if (port->lost)
        return kNoAnswer; // nothing to send to
    modbus_t* ctx = port->ctx.get();
    const std::int32_t timeoutMs = probeTimeoutMs > 0 ? probeTimeoutMs : port->timeoutMs;
    const RawLink raw{port->fd, slave, timeoutMs};
    // Null while libmodbus frames the request itself.
    const RawLink* own = slave > kLibraryMaxSlave ? &raw : nullptr;
    if (!own && modbus_set_slave(ctx, slave) != 0)
        return kNoAnswer;
    const auto timeoutUs = static_cast<std::uint32_t>(timeoutMs) * 1000U;
    modbus_set_response_timeout(ctx, timeoutUs / 1'000'000U, timeoutUs % 1'000'000U);
    modbus_set_byte_timeout(ctx, timeoutUs / 1'000'000U, timeoutUs % 1'000'000U);
    port->lastFailures = 0;
    for (int attempt = 0; attempt <= port->repetitions; ++attempt) {
        port->lastRepetitions = attempt;
        // A late answer to an earlier request (ours, or another program's
        // before we opened the port) must not be taken for this one's.
        port->flushInput();
        errno = 0;
        if (request(ctx, own) >= 0)
            return kTransactionOk;
        const int err = errno;
        port->lastFailures |= err == ETIMEDOUT ? kTimedOut : kGarbled;
        const bool probe = probeTimeoutMs > 0;
        // A probe that got no complete answer in time is not asked again.
        const bool last = attempt == port->repetitions || isException(err) || isDeviceGone(err) ||
                          (probe && err == ETIMEDOUT);
        logAttempt(port->path, slave, err, attempt, last, probe);
        if (isException(err))
            return kException; // the slave answered; repeating would not change its mind
        port->noteLoss(err);
        if (port->lost)
            return kNoAnswer;
        if (probe && err == ETIMEDOUT)
            port->drainQuick();
        else if (err == ETIMEDOUT)
            port->drainAnswerWindow();
        else
            port->drainFrameWindow();
        if (probe && err == ETIMEDOUT)
            return kNoAnswer;
    }
    return kNoAnswer;
}

int TLibModbusRTU::ProbeHoldRegisters(std::int32_t handle, std::uint8_t slave, std::uint16_t first,
                                      std::uint16_t count, std::uint16_t* buffer,
                                      std::int32_t timeoutMs) {
    // The lower bound of 1 keeps this a probe: a time-out of 0 would make transact() use the
    // port's normal one and repeat after silence.
    return transact(
        handle, slave,
        [&](modbus_t* ctx, const RawLink* own) {
            if (own)
                return own->readRegisters(first, count, buffer);
            return modbus_read_registers(ctx, first, count, buffer) == count ? 0 : -1;
        },
        std::max<std::int32_t>(timeoutMs, 1));
}

int TLibModbusRTU::AskForWaitHoldRegisters(std::int32_t handle, std::uint8_t slave,
                                           std::uint16_t first, std::uint16_t count,
                                           std::uint16_t* buffer) {
    // A count other than the requested one is a failure, so kTransactionOk means that the whole
    // buffer is filled.
    return transact(handle, slave, [&](modbus_t* ctx, const RawLink* own) {
        if (own)
            return own->readRegisters(first, count, buffer);
        return modbus_read_registers(ctx, first, count, buffer) == count ? 0 : -1;
    });
}

int TLibModbusRTU::WriteWaitSingleRegister(std::int32_t handle, std::uint8_t slave,
                                           std::uint16_t reg, std::uint16_t value) {
    return transact(handle, slave, [&](modbus_t* ctx, const RawLink* own) {
        if (own)
            return own->writeRegister(reg, value);
        return writeWithEcho(ctx, slave, writeRegisterPdu(reg, value));
    });
}

int TLibModbusRTU::WriteWaitMultiRegisters(std::int32_t handle, std::uint8_t slave,
                                           std::uint16_t first, std::uint16_t count,
                                           const std::uint16_t* buffer) {
    return transact(handle, slave, [&](modbus_t* ctx, const RawLink* own) {
        if (own)
            return own->writeRegisters(first, count, buffer);
        return writeWithEcho(ctx, slave, writeRegistersPdu(first, count, buffer));
    });
}

// An unknown handle also gives 0, the same as a transaction without repeats.
int TLibModbusRTU::LastRepetitions(std::int32_t handle) const {
    const Port* port = find(handle);
    return port ? port->lastRepetitions : 0;
}

bool TLibModbusRTU::PortLost(std::int32_t handle) const {
    const Port* port = find(handle);
    return port && port->lost;
}

bool TLibModbusRTU::Renew(std::int32_t handle) {
    Port* port = find(handle);
    if (port == nullptr || port->socket)
        return true;
    if (port->lost)
        return false;
    // The node may be back with another device behind it; the handle may be
    // dead while the node is the same.
    struct stat opened {};
    struct stat named {};
    pollfd p{port->fd, POLLIN, 0};
    termios tio{};
    const bool gone = ::fstat(port->fd, &opened) != 0 || ::stat(port->path.c_str(), &named) != 0 ||
                      opened.st_rdev != named.st_rdev || opened.st_ino != named.st_ino ||
                      (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) ||
                      ::tcgetattr(port->fd, &tio) != 0;
    if (!gone)
        return true;
    port->lost = true;
    vlog::Warning(vlog::TCategory::Bus)
        << "port " << port->path << " lost while idle: its device is gone or was replaced";
    return false;
}

int TLibModbusRTU::LastFailures(std::int32_t handle) const {
    const Port* port = find(handle);
    return port ? port->lastFailures : 0;
}

// Returns a copy made under the lock. A successful open empties the text.
std::string TLibModbusRTU::LastErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}
