#include "platform/InstanceLock.h"

#include "platform/Log.h"
#include "platform/ReasonText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The pid written at the start of the file, 0 when there is none.
pid_t readPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    pid_t pid = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        if (pid > 99999999)
            return 0;
    }
    return pid;
}

// Written after the pid by a holder that is closing.
constexpr const char* kClosingMark = " closing";

} // namespace

TInstanceLock::TInstanceLock(std::string basesDir) {
    if (!basesDir.empty() && basesDir.back() != '/')
        basesDir += '/';
    m_path = basesDir + kFileName;
}

TInstanceLock::~TInstanceLock() {
    Release();
}

TInstanceLock::Result TInstanceLock::TryAcquire() {
    if (m_fd >= 0)
        return m_last = Result::Acquired;
    m_holderPid = 0;
    m_errno = 0;
    m_error.clear();
    const std::filesystem::path dir = std::filesystem::path(m_path).parent_path();
    std::error_code ec;
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        m_errno = errno;
        m_error = systemError(m_path, m_errno);
        vlog::Warning(vlog::TCategory::App) << "instance lock: " << m_error;
        return m_last = Result::Error;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            m_holderPid = readPid(fd);
            ::close(fd);
            return m_last = Result::Held;
        }
        ::close(fd);
        m_errno = error;
        m_error = systemError(m_path, error);
        vlog::Warning(vlog::TCategory::App) << "instance lock: " << m_error;
        return m_last = Result::Error;
    }
    // Ours now: record who holds it. The pid only serves the message of a
    // refused program, so a failed write does not fail the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    const bool pidWritten = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) ==
                                                           static_cast<ssize_t>(pid.size());
    static_cast<void>(pidWritten);
    m_fd = fd;
    return m_last = Result::Acquired;
}

void TInstanceLock::Release() {
    if (m_fd < 0)
        return;
    // The file stays: removing it would let a third process lock a new file
    // while a second one still waits on the old one.
    ::close(m_fd);
    m_fd = -1;
}

std::string TInstanceLock::UserMessage() const {
    switch (m_last) {
    case Result::Acquired:
        return {};
    case Result::Held:
        if (m_holderPid > 0)
            return "Instalacja jest używana przez inny program Vintra Soft (proces " +
                   std::to_string(m_holderPid) + ", blokada " + m_path + ").";
        return "Instalacja jest używana przez inny program Vintra Soft (blokada " + m_path + ").";
    case Result::Error:
        break;
    }
    // The system's own words go to the log; the user reads the reason in Polish.
    return "Nie można założyć blokady instalacji (plik " + m_path + "): " + ErrnoText(m_errno) +
           ".";
}

std::string TInstanceLock::Acquire() {
    TryAcquire();
    return UserMessage();
}

void TInstanceLock::MarkClosing() {
    if (m_fd < 0)
        return;
    const std::string text = std::to_string(::getpid()) + kClosingMark + "\n";
    // Only a hint to a program started meanwhile: a failed write leaves it
    // refusing as before.
    const bool written = ::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, text.data(), text.size(), 0) ==
                                                          static_cast<ssize_t>(text.size());
    static_cast<void>(written);
}

bool TInstanceLock::HolderIsClosing() const {
    if (m_fd >= 0)
        return false;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    return n > 0 && std::strstr(text, kClosingMark) != nullptr;
}

TInstanceLock::Result TInstanceLock::WaitForClosingHolder(std::chrono::milliseconds limit,
                                                          const std::function<void()>& idle,
                                                          std::chrono::milliseconds poll) {
    const auto end = std::chrono::steady_clock::now() + limit;
    Result result = TryAcquire();
    while (result == Result::Held && std::chrono::steady_clock::now() < end) {
        if (idle)
            idle();
        std::this_thread::sleep_for(poll);
        result = TryAcquire();
    }
    return result;
}
