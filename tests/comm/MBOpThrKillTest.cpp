// A download killed at arbitrary moments never leaves the recorder
// acknowledged past a record that the archive does not hold.
#include "Klt47Simulator.h"
#include "storage/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

pid_t startHelper(const std::string& port, const std::string& bases) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(OPTHR_KILL_HELPER, OPTHR_KILL_HELPER, port.c_str(), bases.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int waitHelper(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::multiset<std::string> storedTimes(const std::string& bases) {
    std::multiset<std::string> times;
    for (const auto& entry : std::filesystem::directory_iterator(bases))
        if (entry.path().extension() == ".mdb")
            for (const StoredRow& row : storedRows(entry.path().string()))
                times.insert(row.MeasDate);
    return times;
}

// Waits until the simulator has answered nothing for a while.
void waitLineQuiet(klt47sim::TKlt47Simulator& sim) {
    long answers = -1;
    for (int i = 0; i < 100 && sim.TrafficSoFar().answers != answers; ++i) {
        answers = sim.TrafficSoFar().answers;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string timeText(std::uint32_t recorderSeconds) {
    return FormatDateTime(SecondsToDateTime(DateTimeToSeconds(36526.0) + recorderSeconds));
}

// Each run starts from a fresh recorder and archive and is killed at another
// moment, from the first requests to just around the final acknowledge.
TEST(OpThrKillTest, killedDownloadNeverAcknowledgesAMissingRecord) {
    TempDir dir;
    int acknowledgedRuns = 0;
    int unacknowledgedRuns = 0;
    for (int delay = 20; delay <= 1200; delay += 60) {
        SCOPED_TRACE(delay);
        const std::string bases = dir.path() + "/run" + std::to_string(delay) + "/";
        std::filesystem::create_directories(bases);
        klt47sim::TKlt47Simulator sim({{1, 8, 31, 60}}, 7);
        sim.SetBaud(38400); // a download takes long enough to be killed inside
        ASSERT_TRUE(sim.Start());
        const auto& records = sim.Recorder().Records();

        const pid_t pid = startHelper(sim.SlavePath(), bases);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(pid, SIGKILL);
        waitHelper(pid);
        const std::uint32_t acked = sim.Recorder().AckTime();
        (acked ? acknowledgedRuns : unacknowledgedRuns) += 1;
        const auto stored = storedTimes(bases);
        for (const auto& r : records) {
            if (r.time > acked)
                break;
            ASSERT_EQ(stored.count(timeText(r.time)), 1U)
                << "acknowledged record " << r.time << " is not stored exactly once";
        }

        // An undisturbed download completes the archive. It starts once the
        // recorder's answer to the killed master's last request has gone by:
        // the line has no means to tell that answer from one to a new request.
        waitLineQuiet(sim);
        ASSERT_EQ(waitHelper(startHelper(sim.SlavePath(), bases)), 0);
        const auto complete = storedTimes(bases);
        EXPECT_EQ(complete.size(), records.size());
        for (const auto& r : records)
            EXPECT_EQ(complete.count(timeText(r.time)), 1U) << r.time;
        EXPECT_EQ(sim.Recorder().AckTime(), records.back().time);
    }
    // Both sides of the final acknowledge were reached.
    EXPECT_GT(acknowledgedRuns, 0);
    EXPECT_GT(unacknowledgedRuns, 0);
}

} // namespace
