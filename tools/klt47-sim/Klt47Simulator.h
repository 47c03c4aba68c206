#pragma once

#include "Klt47SimRecorder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace klt47sim {

// Faults the simulated line can show.
struct Faults {
    bool silent = false;            // no recorder answers
    long silenceAfterRequests = -1; // answer this many requests, then stay silent
    double garbleShare = 0.0;       // share of answers sent with a broken CRC
    long garbleNext = 0;            // the next this many answers get a broken CRC
};

// One answer that goes wrong in time: the `n`-th request (from 1) to the
// recorder at `address` that `matches` accepts (every request when empty) is
// answered `late` after its time, and/or its answer is sent twice, as an echo
// on a long line or a repeater that forwards it twice, or it is not answered
// at all. The fault strikes `times` matching requests in a row from the n-th.
struct AnswerFault {
    std::uint8_t address = 1;
    long n = 1;
    std::chrono::milliseconds late{0};
    bool twice = false;
    bool silent = false;
    long times = 1;
    std::function<bool(const std::vector<std::uint8_t>& pdu)> matches;
};

// Traffic counters: what went over the simulated wire.
struct Traffic {
    long requests = 0;
    long answers = 0;
    long bytesIn = 0;
    long bytesOut = 0;
};

// Serves one or more recorders as Modbus RTU slaves on a pseudo-terminal. The
// master opens SlavePath(); the simulator runs the other end on its own
// thread. With a baud rate set, every frame takes its wire time (11 bits per
// character) and frames keep 3.5-character gaps.
class TKlt47Simulator {
public:
    explicit TKlt47Simulator(const std::vector<RecorderSpec>& recorders,
                             std::uint32_t faultSeed = 1);
    ~TKlt47Simulator();
    TKlt47Simulator(const TKlt47Simulator&) = delete;
    TKlt47Simulator& operator=(const TKlt47Simulator&) = delete;

    // Creates a new pseudo-terminal and starts serving; false when no pty
    // could be made.
    bool Start();
    // How a gateway in front of the line is reached over TCP.
    enum class Gateway { RtuOverTcp, ModbusTcp };
    // Serves as a gateway would instead of on a pty: listens on 127.0.0.1
    // only, at `port` (0: any free port, see TcpPort), one connection at a
    // time (a new one replaces the old). RTU over TCP passes the frames as
    // they are; Modbus TCP takes MBAP requests (unit id = address) and
    // answers a garbled line answer with exception 11, as a gateway does.
    // The line behind keeps its speed and faults. False when the port
    // cannot be listened on.
    bool StartGateway(Gateway kind, int port);
    int TcpPort() const { return m_tcpPort; }
    // The network between master and gateway: each answer arrives one round
    // trip later (for benchmarks; 0 by default).
    void SetRoundTrip(std::chrono::microseconds roundTrip) {
        m_roundTripUs = static_cast<long>(roundTrip.count());
    }
    // The connection is closed once, after this many requests over it
    // (-1: never), as a gateway that drops its client.
    void SetDropAfter(long requests) { m_dropAfter = requests; }
    // Stops serving and closes the pseudo-terminal: for the master, the
    // device has vanished.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // The pty path, or for a gateway the ports.conf address
    // ("rtu+tcp://127.0.0.1:PORT", "modbus+tcp://127.0.0.1:PORT").
    const std::string& SlavePath() const { return m_slavePath; }
    TKlt47SimRecorder& Recorder(std::uint8_t address);
    TKlt47SimRecorder& Recorder() { return *m_recorders.front(); }

    void SetFaults(const Faults& faults);
    // Share of requests lost on the line: never answered.
    void SetLoss(double share);
    // 0 = as fast as the pty goes.
    void SetBaud(int baud) { m_baud = baud; }
    // How long a recorder takes to start its answer after a request ended.
    void SetAnswerDelay(std::chrono::milliseconds delay) {
        m_answerDelayMs = static_cast<int>(delay.count());
    }
    Traffic TrafficSoFar() const;
    // Adds an answer fault (before or while serving).
    void AddAnswerFault(AnswerFault fault);
    // Answer faults that have struck so far.
    int AnswerFaultsStruck() const;

private:
    void run();
    // Takes the requests of the gateway's connection out of `buf`.
    void serveMbap(std::vector<std::uint8_t>& buf, std::chrono::steady_clock::time_point arrival);
    void acceptConnection();
    void dropConnection();
    // Counts a served request; true when the connection was dropped now.
    bool dropDue();
    void writeAnswer(const std::vector<std::uint8_t>& answer);
    void serveFrame(const std::vector<std::uint8_t>& frame,
                    std::chrono::steady_clock::time_point arrival);
    bool shouldAnswer();
    // The late delay and the double answer for this request (under m_mutex).
    void answerFaultFor(const std::vector<std::uint8_t>& frame, std::chrono::milliseconds& late,
                        bool& twice, bool& silent);
    void writeAll(const std::vector<std::uint8_t>& bytes);
    std::chrono::nanoseconds charTime() const;

    std::vector<std::unique_ptr<TKlt47SimRecorder>> m_recorders;
    int m_masterFd = -1;
    int m_slaveFd = -1;
    int m_wakeFd = -1;
    int m_listenFd = -1; // a gateway's; m_masterFd is then its connection
    int m_tcpPort = 0;
    Gateway m_gateway = Gateway::RtuOverTcp;
    std::atomic<long> m_dropAfter{-1};
    std::atomic<long> m_roundTripUs{0};
    long m_connectionRequests = 0;
    bool m_dropped = false;
    std::uint16_t m_mbapTransaction = 0; // of the request being served
    std::string m_slavePath;
    std::thread m_thread;
    std::atomic<int> m_baud{0};
    std::atomic<int> m_answerDelayMs{0};

    mutable std::mutex m_mutex; // guards the faults, the random source and the traffic
    Faults m_faults;
    double m_loseShare = 0.0;
    std::mt19937 m_rng;
    Traffic m_traffic;
    struct PendingFault {
        AnswerFault fault;
        long seen = 0;
        long struck = 0;
    };
    std::vector<PendingFault> m_answerFaults;
    std::chrono::steady_clock::time_point m_lineFreeAt{};
};

// Modbus CRC-16 (polynomial 0xA001, initial 0xFFFF), low byte first on the wire.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

} // namespace klt47sim
