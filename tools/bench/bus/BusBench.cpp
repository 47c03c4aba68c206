// bus-bench: reads a recorder's history through the driver from the simulator
// throttled to a baud rate and reports the time as a ratio to the wire-time
// floor: the characters the protocol moved (11 bits each) plus the
// 3.5-character gap after every frame.
//
//   bus-bench [--records N] [--baud B]...   (default: 10000 records, 115200 and 9600)
#include "Klt47Simulator.h"
#include "comm/DevKLT47.h"
#include "comm/MBMaster.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Figures of one download at one baud rate; frames and characters count both directions, requests
// and answers together.
struct Run {
    int baud = 0;
    int records = 0;
    long frames = 0;
    long characters = 0;
    double seconds = 0.0;
    double floorSeconds = 0.0;
};

bool runOnce(int baud, int records, Run& run) {
    klt47sim::TKlt47Simulator sim({{1, 8, 2024, records}});
    sim.SetBaud(baud);
    if (!sim.Start())
        return false;
    TMBMasterRTU master;
    if (!master.Open(sim.SlavePath())) {
        std::fprintf(stderr, "%s\n", master.LastErrorText().c_str());
        return false;
    }
    master.SetTimeouts(TMBTiming{}.AnswerTimeoutMs);
    master.SetRetries(TMBTiming{}.Repetitions);
    master.SetSpeed(baud);
    Tklt47 driver;
    driver.SetAddress(1);
    driver.AttachBus(master);

    // Opening the port and setting up the driver are left out of the measured time; starting the
    // download and acknowledging it are included.
    const auto start = std::chrono::steady_clock::now();
    int read = 0;
    if (driver.Channels.StartDownload() != 0)
        return false;
    // ReadNext gives 0 for a record and -1 at the end of the history; any other code ends the run
    // as failed.
    for (int rc; (rc = driver.Channels.ReadNext()) != -1;) {
        if (rc != 0)
            return false;
        ++read;
    }
    driver.Channels.Acknowledge();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const klt47sim::Traffic traffic = sim.TrafficSoFar();
    run.baud = baud;
    run.records = read;
    run.frames = traffic.requests + traffic.answers;
    run.characters = traffic.bytesIn + traffic.bytesOut;
    const double charSeconds = 11.0 / baud;
    // Each frame's gap counts as 3.5 more characters. At 9600 baud, 1000 characters in 10 frames
    // make 1035 x 11 / 9600, about 1.19 s.
    run.floorSeconds = (run.characters + 3.5 * run.frames) * charSeconds;
    // A download that ends normally but with a different number of records still counts as failed.
    return read == records;
}

} // namespace

int main(int argc, char** argv) {
    int records = 10000;
    std::vector<int> bauds;
    // Arguments are taken in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--records")
            records = std::stoi(argv[i + 1]);
        else if (arg == "--baud")
            bauds.push_back(std::stoi(argv[i + 1]));
    }
    // Any --baud given replaces both defaults instead of adding to them.
    if (bauds.empty())
        bauds = {115200, 9600};
    std::printf("%8s %8s %8s %10s %10s %10s %7s\n", "baud", "records", "frames", "chars",
                "floor[s]", "time[s]", "ratio");
    for (int baud : bauds) {
        Run run;
        if (!runOnce(baud, records, run)) {
            std::fprintf(stderr, "run at %d baud failed after %d records\n", baud, run.records);
            return 1;
        }
        // A ratio of 1.000 would mean the time equals the wire floor; 1.200 means 20 % longer.
        std::printf("%8d %8d %8ld %10ld %10.2f %10.2f %7.3f\n", run.baud, run.records, run.frames,
                    run.characters, run.floorSeconds, run.seconds, run.seconds / run.floorSeconds);
        // Shows each row as soon as its run ends, even when the output goes to a pipe.
        std::fflush(stdout);
    }
    return 0;
}
