// The real program under a virtual X server, talking to a simulated recorder
// on a pseudo-terminal: it starts, opens (and locks) the port, and ends in
// order when its window is closed or the session sends SIGTERM.
#include "model/TypeListV4.h"
#include "model/UnitListV4.h"
#include "storage/MainDB.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Starts argv[0] (searched on PATH) in `cwd` in a process group of its own,
// stdout and stderr going to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& log,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        // The test runner's offscreen platform is not for the program, nor
        // the user's remembered window places.
        ::unsetenv("QT_QPA_PLATFORM");
        ::setenv("XDG_CONFIG_HOME", (cwd + "/xdg-config").c_str(), 1);
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Polls `done` until it holds or the time is up.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Exit status of `pid` if it ends within `limit`; -1 when it is still running.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended)
        return -1;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ::testing::Test::RecordProperty("exit_ms", static_cast<int>(took.count()));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the process has ended (a zombie has: only its parent has not
// looked yet).
bool gone(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return true;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Whether another process holds the device's lock (the program locks the
// port it opened).
bool locked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("xvfb-run"))
            GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the end-to-end "
                            "test of the program is skipped";
        prepareDatabase();
        simPid =
            spawn({VS_SIM_BINARY, "--recorder", "3:4", "--ports-conf", "ports.conf", "--com", "1"},
                  dir.path(), dir.file("sim.log"));
        ASSERT_TRUE(waitUntil(
            [&] { return readFile(dir.file("ports.conf")).find("COM1=") != std::string::npos; },
            10s))
            << readFile(dir.file("sim.log"));
        const std::string conf = firstLine(readFile(dir.file("ports.conf")));
        ptyPath = conf.substr(conf.find('=') + 1);
        ASSERT_FALSE(locked(ptyPath));
    }

    void TearDown() override {
        if (appGroup > 0) {
            ::kill(-appGroup, SIGKILL);
            waitExit(appGroup, 5s);
        }
        if (simPid > 0) {
            ::kill(simPid, SIGTERM);
            if (waitExit(simPid, 5s) < 0) {
                ::kill(simPid, SIGKILL);
                waitExit(simPid, 5s);
            }
        }
    }

    void prepareDatabase() {
        TTypeListV4 types;
        ASSERT_EQ(types.Load("type.mdb"), 0);
        TmainDBoper db;
        ASSERT_EQ(db.Create(dir.file("bases/main.mdb")), 0) << db.ErrorText();
        ASSERT_EQ(db.UpdateParam("WasInstall", 1), 0);
        ASSERT_EQ(db.UpdateParam("COMPort", 1), 0);
        ASSERT_EQ(db.UpdateParam("BaudRate", 115200), 0);
        TUnitListV4 units(&db, &types);
        ASSERT_NE(units.AddUnitByCode(0x047A, 3), nullptr);
        units.SaveAll();
        db.Close();
    }

    // Starts the program under a virtual X server; returns once its main
    // window is shown and it holds the port.
    void startProgram() {
        appGroup = spawnProgram();
        int status = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                return readFile(dir.file("app.log")).find("VINTRA_READY") != std::string::npos ||
                       ::waitpid(appGroup, &status, WNOHANG) == appGroup;
            },
            30s))
            << readFile(dir.file("app.log"));
        ASSERT_NE(readFile(dir.file("app.log")).find("VINTRA_READY"), std::string::npos)
            << "the program ended before its window was shown:\n"
            << readFile(dir.file("app.log"));
        appPid = std::stoi(readFile(dir.file("app.pid")));
        ASSERT_TRUE(waitUntil([&] { return locked(ptyPath); }, 15s))
            << "the program did not open COM1 (" << ptyPath << ")\n"
            << readFile(dir.file("app.log"));
    }

    // The program under a virtual X server of its own, writing its output
    // into app.log.
    pid_t spawnProgram() {
        // The shell records the display and its own pid, then becomes the program.
        const std::string script = "echo \"$DISPLAY\" > x-display; echo \"$XAUTHORITY\" > "
                                   "x-auth; echo $$ > app.pid; exec \"$0\"";
        return spawn({"xvfb-run", "-a", "sh", "-c", script, VS_APP_BINARY}, dir.path(),
                     dir.file("app.log"), {{"VINTRA_TEST_READY", "1"}});
    }

    // Asks the program's window to close, as the window manager's close box.
    void closeWindow() {
        const std::string display = firstLine(readFile(dir.file("x-display")));
        const std::string auth = firstLine(readFile(dir.file("x-auth")));
        const pid_t closer =
            spawn({VS_XCLOSE_BINARY, "Vintra Soft"}, dir.path(), dir.file("close.log"),
                  {{"DISPLAY", display}, {"XAUTHORITY", auth}});
        ASSERT_EQ(waitExit(closer, 10s), 0) << readFile(dir.file("close.log"));
    }

    TempDir dir;
    pid_t simPid = -1;
    pid_t appGroup = -1; // xvfb-run, leader of the program's process group
    pid_t appPid = -1;
    std::string ptyPath;
};

TEST_F(EndToEndTest, ClosingTheWindowEndsTheProgramAndFreesThePort) {
    startProgram();
    closeWindow();
    // The program itself ends within a second of its window (its virtual X
    // server takes longer to go).
    const auto closed = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return gone(appPid); }, 10s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed);
    RecordProperty("program_exit_ms", static_cast<int>(took.count()));
    EXPECT_LE(took, 1000ms);

    // No download runs, so no question is asked.
    const int status = waitExit(appGroup, 10s);
    EXPECT_EQ(status, 0) << readFile(dir.file("app.log"));
    if (status >= 0)
        appGroup = -1;
    EXPECT_FALSE(locked(ptyPath));
}

// A start right after the window was closed comes up instead of being
// refused while the first program still closes.
TEST_F(EndToEndTest, AStartRightAfterClosingComesUp) {
    startProgram();
    closeWindow();
    const pid_t first = appGroup;
    std::filesystem::remove(dir.file("app.log"));
    appGroup = spawnProgram();
    ASSERT_EQ(waitExit(first, 15s), 0);
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(dir.file("app.log")).find("VINTRA_READY") != std::string::npos; },
        30s))
        << readFile(dir.file("app.log"));
    EXPECT_EQ(readFile(dir.file("app.log")).find("używana przez inny"), std::string::npos);
    appPid = std::stoi(readFile(dir.file("app.pid")));
    EXPECT_TRUE(waitUntil([&] { return locked(ptyPath); }, 15s));
    ASSERT_EQ(::kill(appPid, SIGTERM), 0);
    EXPECT_EQ(waitExit(appGroup, 10s), 0);
    appGroup = -1;
}

TEST_F(EndToEndTest, SigtermEndsTheProgramInOrder) {
    startProgram();
    ASSERT_EQ(::kill(appPid, SIGTERM), 0);
    const int status = waitExit(appGroup, 10s);
    EXPECT_EQ(status, 0) << readFile(dir.file("app.log"));
    if (status >= 0)
        appGroup = -1;
    EXPECT_FALSE(locked(ptyPath));
}

// SIGTERM at each second of the first ten after start, with the port missing
// (its error box comes up on the way): the program ends every time within
// 2 s, and ending never opens the port or another box.
TEST_F(EndToEndTest, SigtermAtAnySecondOfTheStartWithThePortMissingEndsTheProgram) {
    writeFile(dir.file("ports.conf"), "COM1=" + dir.file("no-such-tty") + "\n");
    for (int second = 0; second < 10; ++second) {
        SCOPED_TRACE(second);
        std::filesystem::remove(dir.file("app.pid"));
        std::filesystem::remove(dir.file("app.log"));
        const auto started = Clock::now();
        appGroup = spawnProgram();
        ASSERT_TRUE(waitUntil(
            [&] { return readFile(dir.file("app.pid")).find('\n') != std::string::npos; }, 30s));
        appPid = std::stoi(readFile(dir.file("app.pid")));
        std::this_thread::sleep_until(started + std::chrono::seconds(second));
        ASSERT_EQ(::kill(appPid, SIGTERM), 0);
        const auto signalled = Clock::now();
        ASSERT_TRUE(waitUntil([&] { return gone(appPid); }, 10s)) << readFile(dir.file("app.log"));
        EXPECT_LE(Clock::now() - signalled, 2s) << readFile(dir.file("app.log"));
        EXPECT_GE(waitExit(appGroup, 20s), 0);
        appGroup = -1;
    }
}

} // namespace
