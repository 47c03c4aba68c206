// gateway-bench: the same history download through each kind of port: the
// simulator on a pseudo-terminal, and the simulator serving as an RTU-over-TCP
// and as a Modbus TCP gateway on 127.0.0.1, all at the same baud-rate
// throttle; the gateway runs add a network round trip (the simulator's
// answers arrive that much later). Prints each time and its ratio to the
// pseudo-terminal's.
//
//   gateway-bench [--records N] [--baud B] [--rtt-us U]... [--rounds R]
//   (default: 2000 records, 115200 baud, round trips 0 and 1000 µs, 3 rounds;
//   the best round of each counts)
#include "Klt47Simulator.h"
#include "comm/DevKLT47.h"
#include "comm/MBMaster.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using klt47sim::TKlt47Simulator;

enum class Port { Pty, RtuOverTcp, ModbusTcp };

const char* portName(Port port) {
    switch (port) {
    case Port::Pty:
        return "pty";
    case Port::RtuOverTcp:
        return "rtu+tcp";
    case Port::ModbusTcp:
        return "modbus+tcp";
    }
    return "?";
}

// Seconds for one whole download, or nothing when it failed.
std::optional<double> downloadOnce(Port port, int baud, int records, int rttUs) {
    TKlt47Simulator sim({{1, 8, 2024, records}});
    sim.SetBaud(baud);
    sim.SetRoundTrip(std::chrono::microseconds(rttUs));
    const bool started =
        port == Port::Pty ? sim.Start()
                          : sim.StartGateway(port == Port::ModbusTcp
                                                 ? TKlt47Simulator::Gateway::ModbusTcp
                                                 : TKlt47Simulator::Gateway::RtuOverTcp,
                                             0);
    if (!started)
        return std::nullopt;
    TMBMasterRTU master;
    if (!master.Open(sim.SlavePath())) {
        std::fprintf(stderr, "%s\n", master.LastErrorText().c_str());
        return std::nullopt;
    }
    master.SetTimeouts(TMBTiming{}.AnswerTimeoutMs);
    master.SetRetries(TMBTiming{}.Repetitions);
    master.SetSpeed(baud);
    Tklt47 driver;
    driver.SetAddress(1);
    driver.AttachBus(master);
    const auto start = std::chrono::steady_clock::now();
    int read = 0;
    if (driver.Channels.StartDownload() != 0)
        return std::nullopt;
    for (int rc; (rc = driver.Channels.ReadNext()) != -1; ++read)
        if (rc != 0)
            return std::nullopt;
    driver.Channels.Acknowledge();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (read != records)
        return std::nullopt;
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    int records = 2000;
    int baud = 115200;
    int rounds = 3;
    std::vector<int> rtts;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--records")
            records = std::stoi(argv[i + 1]);
        else if (arg == "--baud")
            baud = std::stoi(argv[i + 1]);
        else if (arg == "--rtt-us")
            rtts.push_back(std::stoi(argv[i + 1]));
        else if (arg == "--rounds")
            rounds = std::max(1, std::stoi(argv[i + 1]));
    }
    if (rtts.empty())
        rtts = {0, 1000};
    std::printf("%8s %8s %11s %8s %10s %7s\n", "baud", "records", "port", "rtt[us]", "time[s]",
                "ratio");
    for (int rtt : rtts) {
        double serial = 0.0;
        for (Port port : {Port::Pty, Port::RtuOverTcp, Port::ModbusTcp}) {
            // The pseudo-terminal is the serial line: no network in between.
            const int portRtt = port == Port::Pty ? 0 : rtt;
            double best = 0.0;
            for (int r = 0; r < rounds; ++r) {
                const auto seconds = downloadOnce(port, baud, records, portRtt);
                if (!seconds) {
                    std::fprintf(stderr, "download through %s failed\n", portName(port));
                    return 1;
                }
                best = r == 0 ? *seconds : std::min(best, *seconds);
            }
            if (port == Port::Pty)
                serial = best;
            std::printf("%8d %8d %11s %8d %10.3f %7.3f\n", baud, records, portName(port), portRtt,
                        best, best / serial);
            std::fflush(stdout);
        }
    }
    return 0;
}
