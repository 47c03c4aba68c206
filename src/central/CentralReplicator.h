#pragma once

#include "central/CentralConfig.h"
#include "central/CentralSync.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// What the status bar and the download tool say about the central server.
struct TCentralStatus {
    enum class State { Waiting, Sending, Sent, NoConnection, Failed };
    State Now = State::Waiting;
    std::string SentUpTo;     // newest reading on the server, "yyyy-mm-dd hh:mm:ss"
    std::string FailingSince; // local time of the first failure in a row
    std::string Reason;       // Polish reason of the last failure
    std::uint64_t Passes = 0; // passes finished so far
    // The Notify number (see Notify) the last finished pass began with: the
    // pass that copied what was committed before Notify n has ended once
    // this is n or more.
    std::uint64_t PassedRequest = 0;
    TSyncOutcome Last; // how the last finished pass ended

    // The Polish status line.
    std::string Text() const;
};

// Copies the archive to the central server on a thread of its own, apart from
// the bus and the archive writer: nothing they do ever waits for it. It runs a
// pass when made, after each Notify (a download has committed its records)
// and, while the server cannot be reached, again every RetryInterval.
class TCentralReplicator {
public:
    struct Options {
        std::chrono::seconds RetryInterval{60};
        std::chrono::seconds ConnectTimeout{10};
    };

    TCentralReplicator(TCentralConfig config, std::string basesDir, Options options);
    // Stops the thread: a copy in progress is abandoned (the server rolls it
    // back), a statement waiting on the server is cancelled and a connection
    // attempt given up. Waits a bounded time; a thread that has still not
    // ended is left to end on its own, owning all it uses.
    ~TCentralReplicator();
    TCentralReplicator(const TCentralReplicator&) = delete;
    TCentralReplicator& operator=(const TCentralReplicator&) = delete;

    // Asks for another pass; returns at once with the request's number,
    // which TCentralStatus::PassedRequest reaches when that pass has ended.
    std::uint64_t Notify();
    TCentralStatus Status() const;
    // Waits until a pass that began after the last Notify (or, without one,
    // the first pass) has finished.
    bool WaitPassed(std::chrono::milliseconds timeout);

    // Reads central.conf in `workDir`; null when there is none. A file that
    // cannot be used gives null with a Polish `error`.
    static std::unique_ptr<TCentralReplicator> FromWorkDir(const std::string& workDir,
                                                           const std::string& basesDir,
                                                           Options options, std::string& error);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
    std::thread m_thread;
};
