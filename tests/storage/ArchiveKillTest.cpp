/*
 * Kills a separate writer process after different amounts of work and checks what its archive
 * files still hold. The counts it prints come back through a pipe, and the highest one is what the
 * files are held to: records below it must be there, later ones may be. The month files are
 * scanned directly with SQLite first, which fills the set of record numbers that the reader's
 * count and the new writer's next record are then taken from.
 */
#include "ArchiveTestSupport.h"
#include "storage/DBreadMan.h"
#include "storage/DBwriteMan.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the helper writing into `dir`, waits until it has reported at least
// `atLeast` records as flushed, kills it with SIGKILL and returns the highest
// count it reported.
std::uint32_t runAndKill(const std::string& dir, std::uint32_t atLeast) {
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(ARCHIVE_KILL_HELPER, ARCHIVE_KILL_HELPER, dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now, so a helper that exits early gives end
    // of file here instead of a full minute's wait.
    FILE* out = ::fdopen(fds[0], "r");
    std::uint32_t flushed = 0;
    char line[64];
    while (flushed < atLeast) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 60'000) <= 0 || !std::fgets(line, sizeof line, out))
            break;
        unsigned n = 0;
        if (std::sscanf(line, "flushed %u", &n) == 1)
            flushed = n;
    }
    ::kill(pid, SIGKILL);
    // Once the child is reaped, its file handles and locks are gone, and the caller can open the
    // archive.
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(out);
    return flushed;
}

// Rebuilds the record number from the value words of channels 0 and 1, low byte first: 01 00 01 00
// gives 65537.
std::uint32_t numberOf(const std::vector<std::uint8_t>& bin) {
    return static_cast<std::uint32_t>(bin[0] | bin[1] << 8 | bin[2] << 16 | bin[3] << 24);
}

class KillTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(KillTest, killedWriterLeavesReadableMonthsWithEveryFlushedRecordOnce) {
    TempDir dir;
    const std::uint32_t flushed = runAndKill(dir.path(), GetParam());
    ASSERT_GE(flushed, GetParam()) << "the helper did not get far enough";

    const TDateTime start = at(2011, 1, 1);
    std::set<std::uint32_t> seen;
    int monthFiles = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string path = e.path().string();
        // SQLite may leave side files such as a write-ahead log next to a month; they are not
        // databases to open.
        if (e.path().extension() != ".mdb")
            continue;
        ++monthFiles;
        sqlite::Database db;
        ASSERT_TRUE(db.openExisting(path, true, sqlite::kArchiveDatabaseId)) << db.error();
        sqlite::Statement check = db.prepare("PRAGMA integrity_check");
        ASSERT_EQ(check.step(), sqlite::Statement::Step::Row);
        EXPECT_EQ(check.text(0), "ok") << path;
        check = sqlite::Statement();
        db.close();
        for (const StoredRow& row : storedRows(path)) {
            ASSERT_EQ(row.BinData.size(), 6u) << path;
            const std::uint32_t i = numberOf(row.BinData);
            EXPECT_EQ(row.MeasDate, FormatDateTime(start + SecondsToDateTime(600LL * i)));
            EXPECT_EQ(path,
                      dir.file(FormatYearMonth(start + SecondsToDateTime(600LL * i)) + ".mdb"));
            EXPECT_TRUE(seen.insert(i).second) << "record " << i << " stored twice";
        }
    }
    EXPECT_GE(monthFiles, 1);
    for (std::uint32_t i = 0; i < flushed; ++i)
        ASSERT_TRUE(seen.contains(i)) << "flushed record " << i << " is missing";

    // The reader gets the same records from the files as the crash left them.
    TDBreadMan reader(dir.path());
    // Device 1, mask bit 0: the helper sets that bit in each record, so one reading per stored
    // record is expected.
    reader.Open({65536 + 1}, start, at(2099, 1, 1));
    std::size_t readings = 0;
    for (int rc = reader.First(); rc == 0; rc = reader.Next())
        ++readings;
    EXPECT_EQ(readings, seen.size());
    EXPECT_TRUE(reader.Damaged().Paths().empty());

    // A new writer carries on in the last month file.
    const std::uint32_t next = *seen.rbegin() + 1;
    TDBwriteMan writer(dir.path());
    ASSERT_EQ(writer.Enqueue(makeRecord(1, 3, start + SecondsToDateTime(600LL * next), {1, 2})), 0);
    EXPECT_EQ(writer.Flush(30s), FlushResult::Stored);
    EXPECT_TRUE(writer.Damaged().Paths().empty());
}

// At ten minutes a record, 250 records stay within two days, 5000 reach into February and 20000
// into May.
INSTANTIATE_TEST_SUITE_P(Archive, KillTest, testing::Values(250u, 5000u, 20000u));

} // namespace
