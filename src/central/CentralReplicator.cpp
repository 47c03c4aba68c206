/*
 * Runs copy passes one after another on a worker thread and publishes how each ended. Notify
 * raises a flag and a request number under the mutex; Core::Run takes both, releases the mutex for
 * the pass itself, then writes the status and wakes those waiting on `passed`. The handle and the
 * thread share one Core, whose mutex guards the numbers, the flag and the status, while `stop` is
 * atomic because a running pass reads it without the lock.
 */
#include "central/CentralReplicator.h"

#include "platform/DateTime.h"
#include "platform/SystemConfig.h"

#include <atomic>
#include <exception>

std::string TCentralStatus::Text() const {
    switch (Now) {
    case State::Waiting:
        return "Serwer centralny: łączenie…";
    case State::Sending:
        return SentUpTo.empty()
                   ? "Serwer centralny: przesyłanie danych…"
                   : "Serwer centralny: przesyłanie danych (przesłane do " + SentUpTo + ")…";
    case State::Sent:
        return SentUpTo.empty() ? "Serwer centralny: brak danych do przesłania"
                                : "Serwer centralny: dane przesłane do " + SentUpTo;
    case State::NoConnection:
        return "Serwer centralny: brak połączenia z serwerem centralnym od " + FailingSince + " (" +
               Reason + ")";
    case State::Failed:
        return "Serwer centralny: błąd od " + FailingSince + " (" + Reason + ")";
    }
    return {};
}

struct TCentralReplicator::Core {
    Core(TCentralConfig config, std::string basesDir, Options opts)
        : sync(std::move(config), std::move(basesDir)), options(opts) {
        sync.ConnectTimeout = options.ConnectTimeout;
    }

    void Run();

    TCentralSync sync;
    const Options options;
    std::atomic<bool> stop{false};

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable passed;
    bool requested = true; // the first pass runs at once
    std::uint64_t requestNo = 1;
    std::uint64_t startedNo = 0;  // request number the running or last pass began with
    std::uint64_t finishedNo = 0; // request number the last finished pass began with
    TCentralStatus status;
};

void TCentralReplicator::Core::Run() {
    std::unique_lock lock(mutex);
    while (!stop) {
        const bool failing = status.Now == TCentralStatus::State::NoConnection ||
                             status.Now == TCentralStatus::State::Failed;
        // The result of the wait is not looked at: after a failure, a timeout without a request
        // also goes on to a pass, and that is the retry. A Notify cuts the interval short.
        if (failing)
            wake.wait_for(lock, options.RetryInterval, [this] { return stop || requested; });
        else
            wake.wait(lock, [this] { return stop || requested; });
        if (stop)
            break;
        requested = false;
        // Requests made during a pass are served together by the next one. If a pass began with 4
        // and Notify then gave 5, 6 and 7, the next begins with 7 and its end answers all three.
        startedNo = requestNo;
        // A failing state stays shown during the retry, so the status line keeps its reason and
        // start time until a pass succeeds.
        if (!failing)
            status.Now = status.Passes == 0 ? TCentralStatus::State::Waiting
                                            : TCentralStatus::State::Sending;
        lock.unlock();
        TSyncOutcome outcome;
        try {
            outcome = sync.Run(&stop);
        } catch (const std::exception& e) {
            // Nothing of a pass may end the program; the next pass starts over.
            outcome.Result = TSyncOutcome::Kind::LocalError;
            outcome.Reason = "błąd wewnętrzny programu";
            outcome.Detail = e.what();
        }
        lock.lock();
        status.Last = outcome;
        if (!outcome.NewestSent.empty())
            status.SentUpTo = outcome.NewestSent;
        switch (outcome.Result) {
        case TSyncOutcome::Kind::Done:
            status.Now = TCentralStatus::State::Sent;
            status.FailingSince.clear();
            status.Reason.clear();
            break;
        // A stopped pass is neither success nor failure: state, reason and start of failure stay,
        // but the pass is still counted and the waiters are woken.
        case TSyncOutcome::Kind::Stopped:
            break;
        default:
            // Set only by the first failure in a row: failures at 10:00, 10:01 and 10:02 keep
            // 10:00, even if the kind of failure changes. Done clears it.
            if (status.FailingSince.empty())
                status.FailingSince = FormatDateTime(DateTimeNow());
            status.Now = outcome.Result == TSyncOutcome::Kind::NoConnection
                             ? TCentralStatus::State::NoConnection
                             : TCentralStatus::State::Failed;
            status.Reason = outcome.Reason;
            break;
        }
        ++status.Passes;
        finishedNo = startedNo;
        status.PassedRequest = finishedNo;
        passed.notify_all();
    }
}

TCentralReplicator::TCentralReplicator(TCentralConfig config, std::string basesDir, Options options)
    : m_core(std::make_shared<Core>(std::move(config), std::move(basesDir), options)) {
    m_thread = std::thread([core = m_core] { core->Run(); });
}

TCentralReplicator::~TCentralReplicator() {
    {
        // Set under the mutex, or the worker could test its condition, miss the change and fall
        // asleep just after the wake-up.
        std::lock_guard lock(m_core->mutex);
        m_core->stop = true;
    }
    m_core->wake.notify_all();
    // A pass notices the stop before each statement and between pieces of a
    // copy; a statement it waits for on the server is cancelled, again until
    // the pass has ended, for one may begin just after a cancel.
    std::unique_lock lock(m_core->mutex);
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        // The worker needs the mutex to publish the end of its pass, so it is free while Cancel
        // runs.
        lock.unlock();
        m_core->sync.Cancel();
        lock.lock();
        ended = m_core->passed.wait_for(lock, std::chrono::milliseconds(200),
                                        [this] { return m_core->startedNo == m_core->finishedNo; });
    }
    lock.unlock();
    // A std::thread destroyed while joinable ends the program, so one of the two must happen. A
    // detached thread still has its Core through the shared_ptr its lambda holds.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

std::uint64_t TCentralReplicator::Notify() {
    std::uint64_t number = 0;
    {
        // Flag and number change under one lock, so the worker cannot take one without the other.
        // The number starts at 1 for the first pass, so the first Notify returns 2.
        std::lock_guard lock(m_core->mutex);
        m_core->requested = true;
        number = ++m_core->requestNo;
    }
    m_core->wake.notify_all();
    return number;
}

TCentralStatus TCentralReplicator::Status() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->status;
}

bool TCentralReplicator::WaitPassed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_core->mutex);
    // Fixed at the time of the call: a Notify made during the wait does not lengthen it. False
    // means the time ran out.
    const std::uint64_t target = m_core->requestNo;
    return m_core->passed.wait_for(lock, timeout, [&] { return m_core->finishedNo >= target; });
}

std::unique_ptr<TCentralReplicator> TCentralReplicator::FromWorkDir(const std::string& workDir,
                                                                    const std::string& basesDir,
                                                                    Options options,
                                                                    std::string& error) {
    auto config =
        TCentralConfig::Load(ConfigFileFor(workDir, TCentralConfig::kFileName).string(), error);
    if (!config)
        return nullptr;
    return std::make_unique<TCentralReplicator>(std::move(*config), basesDir, options);
}
