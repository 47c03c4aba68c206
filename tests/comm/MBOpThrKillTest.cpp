// A download killed at arbitrary moments never leaves the recorder
// acknowledged past a record that the archive does not hold.
#include "Klt47Simulator.h"
#include "storage/ArchiveTestSupport.h"
#include "support/SqlPeek.h"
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
    for (const auto& entry : std::filesystem::directory_iterator(bases)) {
        if (entry.path().extension() != ".mdb")
            continue;
        const std::string path = entry.path().string();
        // A month left in write-ahead mode by a killed writer is recovered
        // first, as the next start of the program does; a read-only
        // connection cannot do that.
        EXPECT_TRUE(execSql(path, "PRAGMA quick_check"));
        for (const std::string& row : rowsOf(path, "SELECT MeasDate FROM Measure")) {
            EXPECT_NE(row.front(), '<') << row;
            times.insert(row);
        }
    }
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
// moment, spread from the first requests to past the final acknowledge of an
// undisturbed download.
TEST(OpThrKillTest, killedDownloadNeverAcknowledgesAMissingRecord) {
    using Clock = std::chrono::steady_clock;
    TempDir dir;
    const klt47sim::RecorderSpec spec{1, 8, 31, 60};
    Clock::duration whole{};
    {
        const std::string bases = dir.path() + "/whole/";
        std::filesystem::create_directories(bases);
        klt47sim::TKlt47Simulator sim({spec}, 7);
        sim.SetBaud(38400); // a download takes long enough to be killed inside
        ASSERT_TRUE(sim.Start());
        const auto begin = Clock::now();
        ASSERT_EQ(waitHelper(startHelper(sim.SlavePath(), bases)), 0);
        whole = Clock::now() - begin;
    }
    int acknowledgedRuns = 0;
    int unacknowledgedRuns = 0;
    for (int step = 1; step <= 14; ++step) {
        const auto delay = whole * step / 12;
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
        const std::string bases = dir.path() + "/run" + std::to_string(step) + "/";
        std::filesystem::create_directories(bases);
        klt47sim::TKlt47Simulator sim({spec}, 7);
        sim.SetBaud(38400);
        ASSERT_TRUE(sim.Start());
        const auto& records = sim.Recorder().Records();

        const pid_t pid = startHelper(sim.SlavePath(), bases);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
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

// Records stored by a download that was killed before its acknowledge are
// read again by the next download; the recorder's decimals changed in
// between, and still each record is one row.
TEST(OpThrKillTest, recordsReadAgainAfterAKillAndADecimalsChangeAreStoredOnce) {
    TempDir dir;
    const std::string bases = dir.path() + "/bases/";
    std::filesystem::create_directories(bases);
    klt47sim::TKlt47Simulator sim({{1, 8, 31, 60}}, 7);
    sim.SetBaud(38400);
    ASSERT_TRUE(sim.Start());
    const auto& records = sim.Recorder().Records();
    // Nothing is acknowledged, so the kill comes after rows were stored and
    // before the recorder forgot them.
    sim.Recorder().RefuseAcknowledges(1000);
    const pid_t pid = startHelper(sim.SlavePath(), bases);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 600 && storedTimes(bases).size() < records.size() / 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGKILL);
    waitHelper(pid);
    const std::size_t before = storedTimes(bases).size();
    ASSERT_GT(before, 0U);
    ASSERT_EQ(sim.Recorder().AckTime(), 0U);

    auto changed = sim.Recorder().CurrentConfig();
    changed.stamp = static_cast<std::uint16_t>(changed.stamp + 0x100);
    for (std::size_t w = 16; w < 20; ++w)
        changed.words[w] = static_cast<std::uint16_t>(changed.words[w] ^ 0x0101);
    sim.Recorder().SetConfiguration(changed);
    sim.Recorder().RefuseAcknowledges(0);
    waitLineQuiet(sim);
    ASSERT_EQ(waitHelper(startHelper(sim.SlavePath(), bases)), 0);
    const auto complete = storedTimes(bases);
    EXPECT_EQ(complete.size(), records.size());
    for (const auto& r : records)
        EXPECT_EQ(complete.count(timeText(r.time)), 1U) << r.time;
    EXPECT_EQ(sim.Recorder().AckTime(), records.back().time);
}

} // namespace
