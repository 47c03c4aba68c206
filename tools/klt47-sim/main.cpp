// klt47-sim: serves simulated KLT47 recorders on a pseudo-terminal.
//
//   klt47-sim [--recorder ADDR:CHANNELS]... [--records N] [--seed S]
//             [--baud B] [--garble SHARE] [--ports-conf FILE --com N]
//
// Prints the pty path (or writes "COMn=path" to FILE) and serves until
// interrupted.
#include "Klt47Simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: klt47-sim [--recorder ADDR:CHANNELS]... [--records N] [--seed S]\n"
                 "                 [--baud B] [--garble SHARE] [--ports-conf FILE --com N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<klt47sim::RecorderSpec> specs;
    int records = 300;
    unsigned seed = 1;
    int baud = 0;
    double garble = 0.0;
    std::string portsConf;
    int com = 1;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (!hasValue)
                return usage();
            const std::string value = argv[++i];
            if (arg == "--recorder") {
                const auto colon = value.find(':');
                klt47sim::RecorderSpec spec;
                spec.address = static_cast<std::uint8_t>(std::stoi(value.substr(0, colon)));
                if (colon != std::string::npos)
                    spec.channels = std::stoi(value.substr(colon + 1));
                if (spec.address < 1 || spec.address > 247 || spec.channels < 1 ||
                    spec.channels > 8)
                    return usage();
                specs.push_back(spec);
            } else if (arg == "--records") {
                records = std::stoi(value);
            } else if (arg == "--seed") {
                seed = static_cast<unsigned>(std::stoul(value));
            } else if (arg == "--baud") {
                baud = std::stoi(value);
            } else if (arg == "--garble") {
                garble = std::stod(value);
            } else if (arg == "--ports-conf") {
                portsConf = value;
            } else if (arg == "--com") {
                com = std::stoi(value);
            } else {
                return usage();
            }
        }
    } catch (const std::exception&) {
        return usage();
    }
    if (specs.empty())
        specs.push_back({});
    for (std::size_t i = 0; i < specs.size(); ++i) {
        specs[i].records = records;
        specs[i].seed = seed + static_cast<unsigned>(i);
    }

    // Block the stop signals before the serving thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    klt47sim::TKlt47Simulator sim(specs, seed);
    sim.SetBaud(baud);
    sim.SetFaults({false, -1, garble, 0});
    if (!sim.Start()) {
        std::perror("openpty");
        return 1;
    }
    if (!portsConf.empty()) {
        std::ofstream(portsConf) << "COM" << com << "=" << sim.SlavePath() << "\n";
        std::cout << "COM" << com << "=" << sim.SlavePath() << std::endl;
    } else {
        std::cout << sim.SlavePath() << std::endl;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    sim.Stop();
    return 0;
}
