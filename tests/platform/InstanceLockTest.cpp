// The installation lock between processes: flock(2) locks belong to an open
// file, so the second taker must be another process to be meaningful.
#include "platform/InstanceLock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that takes the lock below `basesDir`, reports the result on
// a pipe and holds the lock until told to end (or ends at once).
class LockingChild {
public:
    LockingChild(const std::string& basesDir, bool holdUntilTold) {
        if (::pipe(m_report) != 0 || ::pipe(m_release) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the parent writes the release pipe: its end must be the
            // last one open, or the read below never sees the end.
            ::close(m_release[1]);
            TInstanceLock lock(basesDir);
            const char result = static_cast<char>('0' + static_cast<int>(lock.TryAcquire()));
            if (::write(m_report[1], &result, 1) != 1)
                ::_exit(3);
            char release = 0;
            if (holdUntilTold && ::read(m_release[0], &release, 1) < 0)
                ::_exit(4);
            ::_exit(0);
        }
        ::close(m_release[0]);
        m_release[0] = -1;
    }
    ~LockingChild() {
        tellToEnd();
        waitEnd();
        for (int fd : {m_report[0], m_report[1], m_release[0], m_release[1]})
            if (fd >= 0)
                ::close(fd);
    }

    // The child's TryAcquire result.
    TInstanceLock::Result result() {
        char c = 0;
        if (::read(m_report[0], &c, 1) != 1)
            ADD_FAILURE() << "the child reported nothing";
        return static_cast<TInstanceLock::Result>(c - '0');
    }
    void tellToEnd() {
        if (m_release[1] >= 0) {
            ::close(m_release[1]);
            m_release[1] = -1;
        }
    }
    void waitEnd() {
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            m_pid = -1;
        }
    }
    pid_t pid() const { return m_pid; }

private:
    int m_report[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
};

class InstanceLockTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string bases = dir.file("bases/");
};

TEST_F(InstanceLockTest, firstTakerGetsItAndRecordsItsPid) {
    TInstanceLock lock(bases);
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Acquired) << lock.ErrorText();
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_TRUE(lock.UserMessage().empty());
    EXPECT_EQ(lock.Path(), bases + ".vintra.lock");
    EXPECT_EQ(readFile(lock.Path()), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(lock.TryAcquire(), TInstanceLock::Result::Acquired) << "taking it again is a no-op";
}

TEST_F(InstanceLockTest, anotherProcessIsRefusedAndToldWhoHoldsIt) {
    TInstanceLock lock(bases);
    ASSERT_TRUE(lock.Acquire().empty());
    LockingChild child(bases, false);
    EXPECT_EQ(child.result(), TInstanceLock::Result::Held);
    child.waitEnd();
    EXPECT_TRUE(lock.IsHeld()) << "the refused child does not break the holder's lock";
    EXPECT_EQ(readFile(lock.Path()), std::to_string(::getpid()) + "\n");
}

TEST_F(InstanceLockTest, refusedTakerNamesTheHolderPid) {
    LockingChild child(bases, true);
    ASSERT_EQ(child.result(), TInstanceLock::Result::Acquired);
    TInstanceLock lock(bases);
    EXPECT_EQ(lock.TryAcquire(), TInstanceLock::Result::Held);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(lock.HolderPid(), child.pid());
    const std::string message = lock.Acquire();
    EXPECT_NE(message.find("używana przez inny program"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(child.pid())), std::string::npos) << message;

    // The kernel drops the lock when its holder ends, whatever its end.
    child.tellToEnd();
    child.waitEnd();
    EXPECT_EQ(lock.TryAcquire(), TInstanceLock::Result::Acquired);
}

TEST_F(InstanceLockTest, releasedLockCanBeTakenByAnotherProcess) {
    TInstanceLock lock(bases);
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Acquired);
    lock.Release();
    EXPECT_FALSE(lock.IsHeld());
    LockingChild child(bases, false);
    EXPECT_EQ(child.result(), TInstanceLock::Result::Acquired);
}

TEST_F(InstanceLockTest, unusableDirectoryIsAnErrorWithAMessage) {
    writeFile(dir.file("bases"), "a file where the directory should be");
    TInstanceLock lock(bases);
    EXPECT_EQ(lock.TryAcquire(), TInstanceLock::Result::Error);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(lock.ErrorText().empty());
    EXPECT_NE(lock.UserMessage().find("Nie można założyć blokady"), std::string::npos);
    EXPECT_EQ(lock.UserMessage().back(), '.');
}

// A lock file the user may not open (left by root, say) is refused with the
// reason in Polish, as one sentence ending in a full stop. Run as root, the
// check runs in a child that has given up root for an ordinary user.
TEST_F(InstanceLockTest, lockFileWithoutRightIsRefusedInPolish) {
    std::filesystem::create_directories(dir.file("bases"));
    writeFile(dir.file("bases/.vintra.lock"), "1\n");
    std::filesystem::permissions(dir.file("bases/.vintra.lock"), std::filesystem::perms::none);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir.file("bases"), std::filesystem::perms::all);
    // 0: as expected; 1..4: which check failed (a child cannot use gtest).
    const auto check = [this] {
        TInstanceLock lock(bases);
        if (lock.TryAcquire() != TInstanceLock::Result::Error)
            return 1;
        const std::string message = lock.UserMessage();
        if (message.find("brak uprawnień do zapisu lub odczytu.") == std::string::npos)
            return 2;
        if (message.find("Permission denied") != std::string::npos)
            return 3;
        return lock.ErrorText().find("Permission denied") == std::string::npos ? 4 : 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(5);
        ::_exit(check());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

} // namespace

namespace {

// A child that takes the lock, marks itself closing and holds the lock until
// told to end.
pid_t ClosingHolder(const std::string& basesDir, int (&release)[2], int (&report)[2]) {
    if (::pipe(release) != 0 || ::pipe(report) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(release[1]);
        TInstanceLock lock(basesDir);
        const bool taken = lock.TryAcquire() == TInstanceLock::Result::Acquired;
        lock.MarkClosing();
        const char result = taken ? '1' : '0';
        if (::write(report[1], &result, 1) != 1)
            ::_exit(3);
        char c = 0;
        if (::read(release[0], &c, 1) < 0)
            ::_exit(4);
        ::_exit(0);
    }
    ::close(release[0]);
    return pid;
}

} // namespace

// A program that is closing still holds the lock: a start then waits for it
// instead of refusing, and refuses only when it does not come in time.
TEST_F(InstanceLockTest, aStartWaitsForAHolderThatIsClosing) {
    int release[2] = {-1, -1};
    int report[2] = {-1, -1};
    const pid_t child = ClosingHolder(bases, release, report);
    ASSERT_GT(child, 0);
    char taken = 0;
    ASSERT_EQ(::read(report[0], &taken, 1), 1);
    ASSERT_EQ(taken, '1');

    TInstanceLock lock(bases);
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Held);
    EXPECT_TRUE(lock.HolderIsClosing());
    EXPECT_EQ(lock.HolderPid(), child);

    // Not released in time: held, with the usual message.
    int idles = 0;
    EXPECT_EQ(lock.WaitForClosingHolder(
                  std::chrono::milliseconds(60), [&] { ++idles; }, std::chrono::milliseconds(10)),
              TInstanceLock::Result::Held);
    EXPECT_GT(idles, 0);
    EXPECT_FALSE(lock.UserMessage().empty());

    // Released while waiting: taken.
    idles = 0;
    const auto result = lock.WaitForClosingHolder(
        std::chrono::seconds(10),
        [&] {
            if (++idles == 3) {
                ::close(release[1]);
                release[1] = -1;
            }
        },
        std::chrono::milliseconds(10));
    EXPECT_EQ(result, TInstanceLock::Result::Acquired);
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_TRUE(lock.UserMessage().empty());
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ::close(report[1]);
}

TEST_F(InstanceLockTest, aHolderAtWorkIsNotClosing) {
    LockingChild child(bases, true);
    ASSERT_EQ(child.result(), TInstanceLock::Result::Acquired);
    TInstanceLock lock(bases);
    ASSERT_EQ(lock.TryAcquire(), TInstanceLock::Result::Held);
    EXPECT_FALSE(lock.HolderIsClosing());
}
