#pragma once

// A program run as a child process with its output captured, for tests of
// our command-line programs. Every wait is bounded.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts `argv[0]` with the arguments; stdout and stderr go to pipes.
    explicit ChildProcess(const std::vector<std::string>& argv);
    // Kills a child still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Reads stdout up to the next newline; false on end of output or time-out.
    bool readLine(std::string& line, std::chrono::milliseconds timeout);
    // Reads both streams to their end and reaps the child: its exit code, or
    // -1 when it did not end in time (it is killed then) or died of a signal.
    int finish(std::chrono::milliseconds timeout);
    // Sends `signal` and reaps the child.
    void stop(int signal = SIGTERM);

    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

private:
    // Reads what is available from the pipes, waiting at most `timeout`;
    // false when both are at their end.
    bool pump(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::size_t m_lineStart = 0; // where readLine goes on in m_out
    std::string m_err;
};
