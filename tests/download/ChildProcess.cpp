/*
 * Runs a program with its stdout and stderr on two pipes and gathers both as text. Reading goes
 * through pump, which readLine and finish repeat until a newline, the end of the streams or a
 * deadline; both pipes are drained together, so a child does not block on a full stderr while
 * stdout is awaited. A positive m_pid means a child not yet reaped; finish and stop reset it, so a
 * later stop or the destructor does not signal it again.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 as 1 and 2
    // stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The path is used as given, without a PATH search. On failure started() is false.
    if (::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        m_pid = -1;
    // The parent's write ends must be closed too, or the pipes would never report their end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
}

ChildProcess::~ChildProcess() {
    stop(SIGKILL);
    for (int fd : {m_outFd, m_errFd})
        if (fd >= 0)
            ::close(fd);
}

bool ChildProcess::pump(std::chrono::milliseconds timeout) {
    // poll skips negative descriptors, so a stream already closed needs no special case.
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    if (m_outFd < 0 && m_errFd < 0)
        return false;
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR)
        return false;
    int* fd[2] = {&m_outFd, &m_errFd};
    std::string* text[2] = {&m_out, &m_err};
    for (int i = 0; i < 2; ++i) {
        // A hang-up is read as well: it may leave data in the pipe, and the final read of 0 closes
        // our end.
        if (*fd[i] < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(*fd[i], buffer, sizeof buffer);
        if (n > 0) {
            text[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*fd[i]);
            *fd[i] = -1;
        }
    }
    return m_outFd >= 0 || m_errFd >= 0;
}

bool ChildProcess::readLine(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Text already gathered is searched before the deadline is checked.
        const auto end = m_out.find('\n', m_lineStart);
        if (end != std::string::npos) {
            line = m_out.substr(m_lineStart, end - m_lineStart);
            m_lineStart = end + 1;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_outFd < 0 || !pump(left))
            return false;
    }
}

int ChildProcess::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stop(SIGKILL);
            return -1;
        }
        if (!pump(left))
            break;
    }
    if (m_pid <= 0)
        return -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop(int signal) {
    // Also protects kill: a pid of -1 would signal every process we may signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}
