/*
 * Plays a serial line with recorders on it, over a pseudo-terminal or, as a gateway, over a
 * loopback TCP port. One thread, in run, cuts the incoming bytes into frames and gives them to
 * serveFrame, which picks the recorder, applies the faults, waits out the line time and writes the
 * answer. Modbus TCP requests pass through serveMbap, which turns them into the same serial
 * frames. A negative m_listenFd means pseudo-terminal mode. m_mutex guards the faults, the traffic
 * counts and m_lineFreeAt; it is released while a recorder serves and while the thread sleeps, so
 * other threads are not held up.
 */
#include "Klt47Simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace klt47sim {

namespace {

using Clock = std::chrono::steady_clock;

// Length of the request frame that starts the buffer, 0 while unknown.
std::size_t requestLength(const std::vector<std::uint8_t>& buf) {
    // Address and function code are needed before anything can be told. Functions 3 and 6 have a
    // fixed size: address, function, two words and the CRC make 8 bytes.
    if (buf.size() < 2)
        return 0;
    switch (buf[1]) {
    case 3:
    case 6:
        return 8;
    case 16:
        // The byte count is the seventh byte. With 4 data bytes the frame is 7 + 4 + 2 = 13 long.
        return buf.size() < 7 ? 0 : 9U + buf[6];
    default:
        return 0;
    }
}

// Resetting to -1 makes a second call harmless and lets poll skip the entry.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// The Modbus CRC: start value 0xFFFF, lowest bit first, reflected polynomial 0xA001. On the line
// its low byte goes before its high byte, the reverse of the register words.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

TKlt47Simulator::TKlt47Simulator(const std::vector<RecorderSpec>& recorders,
                                 std::uint32_t faultSeed)
    : m_rng(faultSeed) {
    // Each recorder lives on the heap because its mutex makes it impossible to move; references
    // given out by Recorder stay valid for the simulator's life.
    for (const RecorderSpec& spec : recorders)
        m_recorders.push_back(std::make_unique<TKlt47SimRecorder>(spec));
    if (m_recorders.empty())
        throw std::invalid_argument("the simulator needs at least one recorder");
}

TKlt47Simulator::~TKlt47Simulator() {
    Stop();
}

bool TKlt47Simulator::Start() {
    if (Running())
        return true;
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    // Raw mode matters: the terminal layer would otherwise echo bytes or translate some of them,
    // which breaks binary frames.
    if (::openpty(&m_masterFd, &m_slaveFd, name, &raw, nullptr) != 0)
        return false;
    // The slave side stays open here: without it the master side reads EIO
    // whenever the bus master has the port closed.
    ::fcntl(m_masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slaveFd, F_SETFD, FD_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    m_slavePath = name;
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread starts, so that the first request finds a free line.
        m_lineFreeAt = Clock::now();
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

bool TKlt47Simulator::StartGateway(Gateway kind, int port) {
    if (Running())
        return true;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never beyond this computer
    socklen_t length = sizeof address;
    // A failed socket call is caught here too, before the descriptor is used for bind. With port 0
    // the system picks a free port, and getsockname reads back which one.
    if (m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 4) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeFd(m_listenFd);
        return false;
    }
    m_gateway = kind;
    m_tcpPort = ntohs(address.sin_port);
    m_slavePath = std::string(kind == Gateway::ModbusTcp ? "modbus+tcp" : "rtu+tcp") +
                  "://127.0.0.1:" + std::to_string(m_tcpPort);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    {
        std::lock_guard lock(m_mutex);
        m_lineFreeAt = Clock::now();
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void TKlt47Simulator::acceptConnection() {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // There is one line, so a new client takes the place of the former one. Its request count
    // starts afresh.
    closeFd(m_masterFd);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_masterFd = fd;
    m_connectionRequests = 0;
}

void TKlt47Simulator::dropConnection() {
    closeFd(m_masterFd);
}

bool TKlt47Simulator::dropDue() {
    // Strikes once in the simulator's life, but counts per connection: with m_dropAfter at 3, the
    // third request on one connection triggers it. The callers ask after serving, so that request
    // still gets its answer first.
    if (m_listenFd < 0 || m_dropped || m_dropAfter < 0 || ++m_connectionRequests < m_dropAfter)
        return false;
    m_dropped = true;
    dropConnection();
    return true;
}

void TKlt47Simulator::writeAnswer(const std::vector<std::uint8_t>& rtu) {
    std::vector<std::uint8_t> answer = rtu;
    if (m_listenFd >= 0 && m_gateway == Gateway::ModbusTcp) {
        // The gateway checks the line's CRC: a broken answer becomes its own
        // exception "target device failed to respond".
        const std::size_t n = rtu.size();
        // serveFrame garbles only the CRC, so the comparison below finds such an answer. A garbled
        // answer to function 3 leaves as the two bytes 0x83 0x0B.
        const std::uint16_t crc = Crc16(rtu.data(), n - 2);
        std::vector<std::uint8_t> pdu(rtu.begin() + 1, rtu.end() - 2);
        if (rtu[n - 2] != (crc & 0xFF) || rtu[n - 1] != (crc >> 8))
            pdu = {static_cast<std::uint8_t>(pdu[0] | 0x80), 11};
        // The length field counts the unit address and the PDU. A 68-word read gives a PDU of 138
        // bytes and a length of 139.
        const auto length = static_cast<std::uint16_t>(pdu.size() + 1);
        answer = {static_cast<std::uint8_t>(m_mbapTransaction >> 8),
                  static_cast<std::uint8_t>(m_mbapTransaction & 0xFF),
                  0,
                  0,
                  static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length & 0xFF),
                  rtu[0]};
        answer.insert(answer.end(), pdu.begin(), pdu.end());
    }
    std::size_t written = 0;
    while (written < answer.size() && m_masterFd >= 0) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone away into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n =
            m_listenFd >= 0
                ? ::send(m_masterFd, answer.data() + written, answer.size() - written, MSG_NOSIGNAL)
                : ::write(m_masterFd, answer.data() + written, answer.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
}

void TKlt47Simulator::serveMbap(std::vector<std::uint8_t>& buf, Clock::time_point arrival) {
    while (buf.size() >= 7) {
        // Counts the bytes after the six-byte prefix: the unit address and a PDU of 1 to 253
        // bytes, hence the range 2 to 254.
        const std::size_t length = static_cast<std::size_t>(buf[4] << 8 | buf[5]);
        if (length < 2 || length > 254 || buf[2] != 0 || buf[3] != 0) {
            buf.clear(); // not Modbus TCP: the gateway ends the connection
            dropConnection();
            return;
        }
        if (buf.size() < 6 + length)
            return;
        // Kept for writeAnswer, which must return the same number for the client to match answer
        // and request.
        m_mbapTransaction = static_cast<std::uint16_t>(buf[0] << 8 | buf[1]);
        std::vector<std::uint8_t> frame(buf.begin() + 6,
                                        buf.begin() + 6 + static_cast<long>(length));
        const std::uint16_t crc = Crc16(frame.data(), frame.size());
        frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(crc >> 8));
        buf.erase(buf.begin(), buf.begin() + 6 + static_cast<long>(length));
        // With the CRC added the frame looks as if it came over a serial line. One whose size does
        // not fit its function gets no answer.
        if (requestLength(frame) == frame.size())
            serveFrame(frame, arrival);
        arrival = Clock::now();
        if (dropDue()) {
            buf.clear();
            return;
        }
    }
}

void TKlt47Simulator::Stop() {
    // The order matters: wake the thread, join it, and only then close the descriptors it polls. A
    // request in progress is finished first, its waiting time included, because the wake-up is
    // seen at the next poll.
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    closeFd(m_wakeFd);
    closeFd(m_listenFd);
    closeFd(m_masterFd);
    closeFd(m_slaveFd);
}

// Addresses are expected to be unique: this returns the first match, while serveFrame settles on
// the last.
TKlt47SimRecorder& TKlt47Simulator::Recorder(std::uint8_t address) {
    for (auto& recorder : m_recorders)
        if (recorder->Address() == address)
            return *recorder;
    throw std::out_of_range("no recorder at this address");
}

void TKlt47Simulator::SetFaults(const Faults& faults) {
    std::lock_guard lock(m_mutex);
    // Replaces the whole set, including what was left of garbleNext. The share set by SetLoss is
    // kept apart and stays.
    m_faults = faults;
}

void TKlt47Simulator::SetLoss(double share) {
    std::lock_guard lock(m_mutex);
    m_loseShare = share;
}

void TKlt47Simulator::AddAnswerFault(AnswerFault fault) {
    std::lock_guard lock(m_mutex);
    // Entries stay in the list after they are used up, so AnswerFaultsStruck can still add up
    // their strikes.
    m_answerFaults.push_back({std::move(fault)});
}

int TKlt47Simulator::AnswerFaultsStruck() const {
    std::lock_guard lock(m_mutex);
    int struck = 0;
    for (const PendingFault& f : m_answerFaults)
        struck += static_cast<int>(f.struck);
    return struck;
}

// Runs with m_mutex held, so a matches callback must not call a method of the simulator that locks
// it. Several faults can strike one request: their delays add up, and twice or silent holds if one
// of them asks for it.
void TKlt47Simulator::answerFaultFor(const std::vector<std::uint8_t>& frame,
                                     std::chrono::milliseconds& late, bool& twice, bool& silent) {
    const std::vector<std::uint8_t> pdu(frame.begin() + 1, frame.end() - 2);
    for (PendingFault& p : m_answerFaults) {
        if (p.struck >= p.fault.times || p.fault.address != frame[0] ||
            (p.fault.matches && !p.fault.matches(pdu)))
            continue;
        // The count goes on after the first strike: with n = 2 and times = 3 the second, third and
        // fourth matching requests are struck.
        if (++p.seen < p.fault.n)
            continue;
        ++p.struck;
        late += p.fault.late;
        twice = twice || p.fault.twice;
        silent = silent || p.fault.silent;
    }
}

void TKlt47Simulator::writeAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_masterFd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
}

Traffic TKlt47Simulator::TrafficSoFar() const {
    std::lock_guard lock(m_mutex);
    return m_traffic;
}

std::chrono::nanoseconds TKlt47Simulator::charTime() const {
    const int baud = m_baud;
    // A character takes 11 bit times on the line. At 9600 baud that is 1,145,833 ns, about 1.15
    // ms; a baud rate of 0 switches line timing off.
    return baud > 0 ? std::chrono::nanoseconds(11'000'000'000LL / baud)
                    : std::chrono::nanoseconds(0);
}

void TKlt47Simulator::run() {
    std::vector<std::uint8_t> buf;
    Clock::time_point arrival{};
    // A partial frame that sees no further byte for this long is dropped.
    constexpr int kResyncMs = 50;
    for (;;) {
        // poll ignores negative descriptors, so the same three entries serve both modes, and also
        // a gateway that has no client yet.
        pollfd fds[3] = {{m_masterFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        // With nothing buffered there is nothing to time out, so the wait is endless until data, a
        // client or the wake-up arrives.
        const int rc = ::poll(fds, 3, buf.empty() ? -1 : kResyncMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // Checked before the data, so Stop takes effect even while a master keeps sending.
        if (rc < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        if (rc == 0) {
            buf.clear();
            continue;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            acceptConnection();
            buf.clear();
            continue;
        }
        std::uint8_t chunk[512];
        const ssize_t n = ::read(m_masterFd, chunk, sizeof chunk);
        if (n <= 0 && m_listenFd >= 0) {
            dropConnection(); // the client went away
            buf.clear();
            continue;
        }
        if (n <= 0)
            continue; // EIO while nobody holds the slave side; our own slave fd prevents it
        if (buf.empty())
            arrival = Clock::now();
        buf.insert(buf.end(), chunk, chunk + n);
        if (m_listenFd >= 0 && m_gateway == Gateway::ModbusTcp) {
            serveMbap(buf, arrival);
            continue;
        }
        for (;;) {
            const std::size_t length = requestLength(buf);
            // Function 16 also reports 0 while its byte count is still to come; it has to keep its
            // bytes and wait for more.
            if (buf.size() >= 2 && length == 0 && buf[1] != 16) {
                buf.clear(); // unknown function: wait for the line to settle
                break;
            }
            if (length == 0 || buf.size() < length)
                break;
            std::vector<std::uint8_t> frame(buf.begin(), buf.begin() + static_cast<long>(length));
            buf.erase(buf.begin(), buf.begin() + static_cast<long>(length));
            const std::uint16_t crc = Crc16(frame.data(), length - 2);
            if (frame[length - 2] != (crc & 0xFF) || frame[length - 1] != (crc >> 8)) {
                buf.clear(); // out of step with the master: drop what is pending
                break;
            }
            serveFrame(frame, arrival);
            // A further frame already in the buffer was waiting behind this one, so its time
            // starts now and not when its bytes were read.
            arrival = Clock::now();
            if (dropDue()) {
                buf.clear();
                break;
            }
        }
    }
}

bool TKlt47Simulator::shouldAnswer() {
    // Requests to an address without a recorder are not counted, as serveFrame tests that first.
    ++m_traffic.requests;
    if (m_faults.silent)
        return false;
    // Compared with the running total, which SetFaults does not restart. A value of 5 lets
    // requests 1 to 5 through and silences the sixth; a negative value turns this off.
    if (m_faults.silenceAfterRequests >= 0 && m_traffic.requests > m_faults.silenceAfterRequests)
        return false;
    // A share of 0 draws no random number, so it leaves the sequence for the other faults
    // unchanged.
    if (m_loseShare > 0.0 && std::bernoulli_distribution(m_loseShare)(m_rng))
        return false;
    return true;
}

void TKlt47Simulator::serveFrame(const std::vector<std::uint8_t>& frame,
                                 Clock::time_point arrival) {
    TKlt47SimRecorder* recorder = nullptr;
    for (auto& r : m_recorders)
        if (r->Address() == frame[0])
            recorder = r.get();
    const auto ct = charTime();
    // The 3.5 characters of silence that end an RTU frame, about 4 ms at 9600 baud. Multiplying
    // first keeps the half.
    const auto gap = ct * 7 / 2;

    std::unique_lock lock(m_mutex);
    m_traffic.bytesIn += static_cast<long>(frame.size());
    // The request occupies the line from when it could start until its last
    // character, then the slave waits for the end-of-frame gap.
    const Clock::time_point requestEnd =
        std::max(arrival, m_lineFreeAt) + ct * static_cast<long>(frame.size());
    if (!recorder || !shouldAnswer()) {
        m_lineFreeAt = requestEnd + gap;
        return;
    }
    bool garble = false;
    if (m_faults.garbleNext > 0) {
        --m_faults.garbleNext;
        garble = true;
    } else if (m_faults.garbleShare > 0.0)
        garble = std::bernoulli_distribution(m_faults.garbleShare)(m_rng);
    auto late = std::chrono::milliseconds(0);
    bool twice = false;
    bool silent = false;
    answerFaultFor(frame, late, twice, silent);
    if (silent) {
        m_lineFreeAt = requestEnd + gap;
        return;
    }
    // Serving and sleeping can take long. The recorder has its own mutex, and the results of the
    // faults are already in local variables.
    lock.unlock();

    std::vector<std::uint8_t> pdu(frame.begin() + 1, frame.end() - 2);
    std::vector<std::uint8_t> answer{frame[0]};
    const std::vector<std::uint8_t> response = recorder->Serve(pdu);
    // A damaged record spoils every answer that carries it.
    garble = garble || recorder->CarriesBadRecord(pdu);
    answer.insert(answer.end(), response.begin(), response.end());
    const std::uint16_t crc = Crc16(answer.data(), answer.size());
    answer.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    answer.push_back(static_cast<std::uint8_t>(crc >> 8));
    if (garble)
        answer.back() ^= 0x5A;

    // A late answer keeps the recorder busy: requests that arrive meanwhile
    // wait, as on a real half-duplex line.
    const auto delay =
        std::chrono::microseconds(m_answerDelayMs.load() * 1000L + m_roundTripUs.load()) + late;
    const auto wire = ct * static_cast<long>(answer.size());
    // At 9600 baud a 68-word read takes 8 characters for the request, 3.5 for the gap and 141 for
    // the answer, about 175 ms plus the delay. The answer is written in one piece at the moment
    // its last character would have arrived.
    Clock::time_point answerEnd = requestEnd + gap + delay + wire;
    if (ct.count() > 0 || delay.count() > 0)
        std::this_thread::sleep_until(answerEnd);
    writeAnswer(answer);
    if (twice) {
        // The second copy follows after one more gap, so that a master sees two frames and not one
        // long one.
        answerEnd += gap + wire;
        if (ct.count() > 0)
            std::this_thread::sleep_until(answerEnd);
        writeAnswer(answer);
    }
    lock.lock();
    const int copies = twice ? 2 : 1;
    m_traffic.answers += copies;
    // Counts the serial frame, also where a Modbus TCP client was sent a different number of
    // bytes.
    m_traffic.bytesOut += copies * static_cast<long>(answer.size());
    m_lineFreeAt = answerEnd + gap;
}

} // namespace klt47sim
