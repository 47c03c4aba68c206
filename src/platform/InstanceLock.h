#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

// Keeps two programs from working on the same installation at once: the
// desktop program and the unattended download both take it before they open
// the main database. The lock is flock(2) on "<basesDir>.vintra.lock", taken
// without waiting and held while this object lives (the kernel drops it when
// the process ends, however it ends). The holder writes its pid into the file
// so that a refused program can say who holds it.
class TInstanceLock {
public:
    enum class Result {
        Acquired, // this object holds the lock
        Held,     // another process holds it; see HolderPid
        Error,    // the lock file could not be made or locked; see ErrorText
    };

    static constexpr const char* kFileName = ".vintra.lock";

    // `basesDir` is the directory of the databases, "bases/" by default.
    explicit TInstanceLock(std::string basesDir = "bases/");
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Creates the directory and the lock file when missing and tries to take
    // the lock; never blocks. Calling it again while held returns Acquired.
    Result TryAcquire();
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

    // The pid the holder wrote, after Held; 0 when it could not be read.
    pid_t HolderPid() const { return m_holderPid; }
    // The system's own text of the last error, for the log.
    std::string ErrorText() const { return m_error; }
    std::string Path() const { return m_path; }
    // The Polish message for the user after Held or Error; empty when held.
    std::string UserMessage() const;

    // One call for a program's start: takes the lock of the installation
    // below `basesDir`; an empty string when this process holds it now,
    // otherwise the message to show (and the program should not go on).
    std::string Acquire();

    // A program that closes marks the lock it still holds for the moment its
    // port and archive take to close; a program started then waits for that
    // instead of refusing.
    void MarkClosing();
    // After Held: whether the holder has marked itself closing.
    bool HolderIsClosing() const;
    // After Held by a closing holder: tries again every `poll` until the lock
    // is taken or `limit` has passed, running `idle` between the tries (so
    // that a window stays painted). The result of the last try.
    Result WaitForClosingHolder(std::chrono::milliseconds limit, const std::function<void()>& idle,
                                std::chrono::milliseconds poll = std::chrono::milliseconds(50));

private:
    std::string m_path;
    int m_fd = -1;
    Result m_last = Result::Error;
    pid_t m_holderPid = 0;
    int m_errno = 0;
    std::string m_error;
};
