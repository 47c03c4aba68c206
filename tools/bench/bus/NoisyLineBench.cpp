// noisy-bench: history downloads through the bus operation thread from the
// simulator at 115200 with a share of the answers garbled, against a clean
// download measured in the same run; and a scan of every bus address of a
// line with one slow recorder, and scan probes on a line losing frames,
// against the single quick probe a scan made before.
//
//   noisy-bench [--records N] [--runs R] [--work DIR]
#include "Klt47Simulator.h"
#include "comm/MBOpThr.h"
#include "config/MainDBParams.h"
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBaud = 115200;
constexpr int kMaxDownloads = 40;

struct NoisyRun {
    double firstSeconds = 0.0;      // the first download
    long storedAfterFirst = 0;      // records stored by it
    int downloadsToNewest = 0;      // downloads until the newest record is acknowledged
    bool everyDownloadMoved = true; // each download moved the acknowledge forward
};

long countRows(const std::string& bases) {
    long rows = 0;
    for (const auto& e : std::filesystem::directory_iterator(bases)) {
        if (e.path().extension() != ".mdb")
            continue;
        sqlite::Database db;
        if (!db.openExisting(e.path().string(), true))
            continue;
        auto st = db.prepare("select count(*) from Measure");
        if (st.step() == sqlite::Statement::Step::Row)
            rows += st.int64(0);
    }
    return rows;
}

NoisyRun runDownloads(double garble, int records, std::uint32_t seed, const std::string& work) {
    NoisyRun result;
    const std::string bases = work + "/bases-" + std::to_string(seed) + "/";
    std::filesystem::remove_all(bases);
    std::filesystem::create_directories(bases);
    klt47sim::TKlt47Simulator sim({{1, 8, 31, records}}, seed);
    sim.SetBaud(kBaud);
    sim.SetFaults({false, -1, garble, 0});
    if (!sim.Start())
        return result;
    TTypeListV4 types;
    types.Load("type.mdb");
    TMainDBParamsV4 config(&types);
    config.BasesDir = bases;
    config.Units->AddUnit(types.FindByCode(8 * 256 + 122), 1, 101);

    std::mutex mutex;
    std::condition_variable cv;
    int finished = 0;
    TMBOpThr thread(config.Units.get(), config.BasesDir);
    thread.SetMessageSink([&](unsigned, std::uintptr_t, std::intptr_t) {
        if (!thread.History.Active && (thread.History.StatusCode & 0xFF00) == 0x1000) {
            std::lock_guard lock(mutex);
            ++finished;
            cv.notify_all();
        }
    });
    if (thread.OpenPort(sim.SlavePath()) != 0)
        return result;
    thread.SetSpeed(kBaud);
    const std::uint32_t newest = sim.Recorder().Records().back().time;
    std::uint32_t acked = 0;
    for (int n = 1; n <= kMaxDownloads; ++n) {
        const auto start = Clock::now();
        thread.StartHistory();
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return finished >= n; });
        lock.unlock();
        if (n == 1) {
            result.firstSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            result.storedAfterFirst = countRows(bases);
        }
        const std::uint32_t now = sim.Recorder().AckTime();
        if (now <= acked && acked < newest)
            result.everyDownloadMoved = false;
        acked = now;
        if (acked == newest) {
            result.downloadsToNewest = n;
            break;
        }
    }
    return result;
}

// Probes addresses 1..254 with `probe`; the seconds taken and the number found.
template <class Probe> std::pair<double, int> scan(Probe&& probe, int last) {
    const auto start = Clock::now();
    int found = 0;
    for (int address = 1; address <= last; ++address) {
        std::uint16_t type = 0;
        found += probe(static_cast<std::uint8_t>(address), type) == TModbusLibrary::kTransactionOk;
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), found};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Options {
    int records = 600;
    int runs = 3;
    std::string work = (std::filesystem::temp_directory_path() / "noisy-bench").string();
};

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--records")
            o.records = std::stoi(argv[i + 1]);
        else if (arg == "--runs")
            o.runs = std::stoi(argv[i + 1]);
        else if (arg == "--work")
            o.work = argv[i + 1];
    }
    return o;
}

// Downloads with a growing share of garbled answers, against the clean one.
void reportNoisyDownloads(const Options& o) {
    std::printf("download of %d records at %d b/s, %d runs each (median)\n", o.records, kBaud,
                o.runs);
    std::printf("%8s %10s %8s %14s %14s %s\n", "garbled", "first [s]", "ratio", "stored by 1st",
                "downloads", "each moved ack");
    double clean = 0.0;
    for (double garble : {0.0, 0.05, 0.20, 0.50}) {
        std::vector<double> times;
        std::vector<double> stored;
        std::vector<double> downloads;
        bool moved = true;
        for (int r = 0; r < o.runs; ++r) {
            const NoisyRun run =
                runDownloads(garble, o.records, static_cast<std::uint32_t>(100 + r), o.work);
            times.push_back(run.firstSeconds);
            stored.push_back(static_cast<double>(run.storedAfterFirst));
            downloads.push_back(run.downloadsToNewest == 0 ? 99 : run.downloadsToNewest);
            moved = moved && run.everyDownloadMoved;
        }
        const double t = median(times);
        if (garble == 0.0)
            clean = t;
        std::printf("%7.0f%% %10.2f %8.2f %14.0f %14.0f %s\n", garble * 100, t,
                    clean > 0 ? t / clean : 0.0, median(stored), median(downloads),
                    moved ? "yes" : "no");
    }
}

// The scan probe before: one read with 4 x the wire time + 200 ms.
constexpr std::int32_t kOldMargin = 200;

void setUpMaster(TMBMasterRTU& master, const TMBTiming& timing) {
    master.SetTimeouts(timing.AnswerTimeoutMs);
    master.SetRetries(timing.Repetitions);
    master.SetSpeed(kBaud);
}

// Scan of addresses 1..253 of a line with one recorder, at 200, that
// answers 300 ms after the request (the answer time-out is 500 ms); false
// when the simulator or the port cannot be started.
bool reportSlowRecorderScan(const Options& o, TMBMasterRTU& master, const TMBTiming& timing,
                            std::int32_t margin) {
    klt47sim::TKlt47Simulator sim({{200, 8, 1, 5}});
    sim.SetBaud(kBaud);
    sim.SetAnswerDelay(std::chrono::milliseconds(300));
    if (!sim.Start())
        return false;
    if (!master.Open(sim.SlavePath()))
        return false;
    setUpMaster(master, timing);
    std::vector<double> scans;
    int found = 0;
    for (int r = 0; r < o.runs; ++r) {
        const auto [seconds, n] = scan(
            [&](std::uint8_t a, std::uint16_t& v) {
                return master.ScanHoldingRegisters(a, 33, 1, &v, margin, timing.AnswerTimeoutMs);
            },
            253);
        scans.push_back(seconds);
        found = std::min(r == 0 ? n : found, n);
    }
    // The scan probe before, over the first ten empty addresses, taken for
    // all 253; and whether it finds the slow recorder.
    std::vector<double> before;
    bool oldFound = true;
    for (int r = 0; r < o.runs; ++r) {
        before.push_back(scan(
                             [&](std::uint8_t a, std::uint16_t& v) {
                                 return master.ProbeHoldingRegisters(a, 33, 1, &v, kOldMargin,
                                                                     timing.AnswerTimeoutMs);
                             },
                             10)
                             .first *
                         25.3);
        std::uint16_t v = 0;
        oldFound = oldFound && master.ProbeHoldingRegisters(200, 33, 1, &v, kOldMargin,
                                                            timing.AnswerTimeoutMs) ==
                                   TModbusLibrary::kTransactionOk;
        std::this_thread::sleep_for(std::chrono::milliseconds(600)); // its late answer passes
    }
    master.Close();
    sim.Stop();
    std::printf("scan of addresses 1..253 at %d b/s, recorder answering after 300 ms: %.1f s "
                "(median), found in every run: %s; single quick probe as before: %.1f s, "
                "found: %s\n",
                kBaud, median(scans), found == 1 ? "yes" : "no", median(before),
                oldFound ? "yes" : "no");
    return true;
}

// A line losing 5 % of the requests (or their answers), four prompt
// recorders: each asked 50 times as a scan asks it. False when the simulator
// or the port cannot be started.
bool reportLossyLine(TMBMasterRTU& master, const TMBTiming& timing, std::int32_t margin) {
    klt47sim::TKlt47Simulator lossy({{3, 2, 1, 1}, {4, 2, 1, 1}, {120, 2, 1, 1}, {250, 2, 1, 1}},
                                    77);
    lossy.SetBaud(kBaud);
    lossy.SetLoss(0.05);
    if (!lossy.Start() || !master.Open(lossy.SlavePath()))
        return false;
    setUpMaster(master, timing);
    int asked = 0;
    int missedNew = 0;
    int missedOld = 0;
    for (int round = 0; round < 50; ++round) {
        for (const std::uint8_t a : {3, 4, 120, 250}) {
            std::uint16_t v = 0;
            ++asked;
            missedNew +=
                master.ScanHoldingRegisters(a, 33, 1, &v, margin, timing.AnswerTimeoutMs) !=
                TModbusLibrary::kTransactionOk;
            missedOld +=
                master.ProbeHoldingRegisters(a, 33, 1, &v, kOldMargin, timing.AnswerTimeoutMs) !=
                TModbusLibrary::kTransactionOk;
        }
    }
    std::printf("line losing 5 %% of the frames: recorders missed %d of %d asks (before: %d)\n",
                missedNew, asked, missedOld);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    std::filesystem::create_directories(options.work);
    reportNoisyDownloads(options);

    TMBMasterRTU master;
    const TMBTiming timing;
    const auto margin = static_cast<std::int32_t>(TMBOpThrOptions{}.ProbeAnswerMargin.count());
    if (!reportSlowRecorderScan(options, master, timing, margin))
        return 1;
    if (!reportLossyLine(master, timing, margin))
        return 1;
    return 0;
}
