#include "storage/DBwriteMan.h"

#include "platform/Log.h"
#include "storage/ArchiveAppender.h"
#include "storage/ArchiveFile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Records are numbered in the order they were queued, from 1.
struct Queued {
    std::uint64_t seq = 0;
    TDBMeasRec record;
};

} // namespace

// Everything the thread uses lives here and is shared with the thread, so that
// a thread that outlives its TDBwriteMan (Stop timed out) never touches freed
// memory.
struct TDBwriteMan::Core {
    Core(std::string basesDir, WriterOptions opts, std::shared_ptr<DamagedMonths> list,
         std::shared_ptr<StoredTally> rows)
        : BasesDir(std::move(basesDir)), options(opts), damaged(std::move(list)),
          tally(std::move(rows)), appender(BasesDir, damaged) {
        appender.SetBusyWait(options.BusyTimeout, &abandon);
    }

    void Run();
    void Drain();
    // Gives up the open transaction and everything queued.
    void Abandon();
    void Write(const Queued& item);
    // A record of a month file that another program held at the last try:
    // refused without waiting again.
    bool RefuseLocked(const Queued& item);
    void CommitTransaction();
    void Publish();
    void MarkFailed(std::uint64_t first, std::uint64_t last);
    // Counts records that could not be stored and keeps why.
    void NoteFailure(std::uint64_t records);
    bool FailedWithin(std::uint64_t after, std::uint64_t upTo) const;

    const std::string BasesDir;
    const WriterOptions options;
    const std::shared_ptr<DamagedMonths> damaged;
    const std::shared_ptr<StoredTally> tally;

    // "MeasQueue": guards everything below up to the thread-only part.
    mutable std::mutex mutex;
    std::condition_variable wake;     // the thread waits here for records
    std::condition_variable finished; // Flush and Stop wait here
    std::deque<Queued> queue;
    bool terminate = false;
    // Ends waits for a busy file and gives the queue up; set by Stop.
    std::atomic<bool> abandon{false};
    std::atomic<bool> forgetHeld{false};
    bool held = false;
    bool ended = false;
    std::uint64_t lastQueued = 0;   // number of the newest queued record
    std::uint64_t lastResolved = 0; // every record up to it is committed or dropped
    std::uint64_t flushedUpTo = 0;  // end of the span of the last completed Flush
    // Ranges [first, last] of record numbers that could not be stored.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> failed;
    TStorageFailure lastFailure;
    std::uint64_t droppedRecords = 0;

    // Used by the thread only.
    ArchiveAppender appender;
    std::uint64_t txFirst = 0; // first record of the open transaction
    std::uint64_t txLast = 0;  // newest record of the open transaction
    // Rows the open transaction added, per device.
    std::map<std::int16_t, std::uint64_t> txAdded;
    std::uint64_t processed = 0;
    Clock::time_point txStart;
    // The month file that another program held; not tried again until
    // ForgetHeldFiles.
    std::string lockedPath;
};

void TDBwriteMan::Core::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        // The predicate is checked under the lock that Enqueue appends under,
        // so a wake-up that comes just before the wait is never lost.
        wake.wait(lock, [this] { return terminate || (!held && !queue.empty()); });
        if (queue.empty() && terminate)
            break;
        lock.unlock();
        Drain();
        lock.lock();
    }
    lock.unlock();
    appender.Close();
    lock.lock();
    ended = true;
    finished.notify_all();
}

void TDBwriteMan::Core::Drain() {
    for (;;) {
        std::optional<Queued> item;
        if (abandon) {
            Abandon();
            return;
        }
        {
            std::lock_guard lock(mutex);
            if (!queue.empty() && (!held || terminate)) {
                item = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (!item)
            break;
        Write(*item);
        if (appender.InTransaction() && Clock::now() - txStart >= options.CommitInterval)
            CommitTransaction();
    }
    CommitTransaction();
}

void TDBwriteMan::Core::Abandon() {
    if (appender.InTransaction()) {
        MarkFailed(txFirst, txLast);
        txAdded.clear();
    }
    appender.Close();
    std::lock_guard lock(mutex);
    if (!queue.empty()) {
        const std::uint64_t first = queue.front().seq;
        const std::uint64_t last = queue.back().seq;
        if (!failed.empty() && first <= failed.back().second + 1)
            failed.back().second = std::max(failed.back().second, last);
        else
            failed.emplace_back(first, last);
        queue.clear();
    }
    processed = lastResolved = lastQueued;
    finished.notify_all();
}

bool TDBwriteMan::Core::RefuseLocked(const Queued& item) {
    if (forgetHeld.exchange(false))
        lockedPath.clear();
    if (lockedPath.empty() || archive::FileName(BasesDir, item.record.Time) != lockedPath)
        return false;
    MarkFailed(item.seq, item.seq);
    {
        std::lock_guard lock(mutex);
        ++droppedRecords;
        lastFailure = {TReason::Locked, lockedPath};
    }
    processed = item.seq;
    if (!appender.InTransaction())
        Publish();
    return true;
}

void TDBwriteMan::Core::Write(const Queued& item) {
    if (RefuseLocked(item))
        return;
    // A record of another month ends the open transaction.
    if (appender.InTransaction() && !appender.IsOpenMonth(item.record.Time))
        CommitTransaction();
    const bool wasInTransaction = appender.InTransaction();
    const ArchiveAppender::Result result = appender.Append(item.record);
    switch (result) {
    case ArchiveAppender::Result::Appended:
        if (!wasInTransaction) {
            txFirst = item.seq;
            txStart = Clock::now();
        }
        txLast = item.seq;
        if (appender.LastAdded())
            ++txAdded[item.record.DeviceId];
        break;
    case ArchiveAppender::Result::Dropped:
        vlog::Debug(vlog::TCategory::Archive)
            << "record " << item.seq << " dropped: " << appender.LastFailure().Path << " "
            << ReasonText(appender.LastFailure().Reason);
        MarkFailed(item.seq, item.seq);
        NoteFailure(1);
        break;
    case ArchiveAppender::Result::Lost:
        vlog::Debug(vlog::TCategory::Archive)
            << "records " << (wasInTransaction ? txFirst : item.seq) << ".." << item.seq
            << " lost: " << appender.LastFailure().Path << " "
            << ReasonText(appender.LastFailure().Reason);
        txAdded.clear();
        MarkFailed(wasInTransaction ? txFirst : item.seq, item.seq);
        NoteFailure(wasInTransaction ? item.seq - txFirst + 1 : 1);
        break;
    }
    if (result != ArchiveAppender::Result::Appended &&
        appender.LastFailure().Reason == TReason::Locked &&
        appender.LastFailure().Path != lockedPath) {
        vlog::Warning(vlog::TCategory::Archive)
            << appender.LastFailure().Path << " is still held by another connection after "
            << options.BusyTimeout.count() << " ms; its records are refused until told otherwise";
        lockedPath = appender.LastFailure().Path;
    }
    processed = item.seq;
    if (!appender.InTransaction())
        Publish();
}

void TDBwriteMan::Core::CommitTransaction() {
    if (appender.InTransaction()) {
        if (appender.Commit()) {
            // Counted before the records are published as stored, so that a
            // completed Flush always sees them.
            tally->Add(txAdded);
        } else {
            vlog::Debug(vlog::TCategory::Archive)
                << "records " << txFirst << ".." << txLast
                << " not committed: " << appender.LastFailure().Path << " "
                << ReasonText(appender.LastFailure().Reason);
            MarkFailed(txFirst, txLast);
            NoteFailure(txLast - txFirst + 1);
        }
    }
    txAdded.clear();
    Publish();
}

void TDBwriteMan::Core::NoteFailure(std::uint64_t records) {
    std::lock_guard lock(mutex);
    droppedRecords += records;
    lastFailure = appender.LastFailure();
    if (!lastFailure.Failed())
        lastFailure.Reason = TReason::Other;
}

// Makes the records processed so far count as resolved; called only when no
// transaction is open, so that nothing uncommitted is ever reported stored.
void TDBwriteMan::Core::Publish() {
    std::lock_guard lock(mutex);
    if (processed > lastResolved) {
        lastResolved = processed;
        finished.notify_all();
    }
}

void TDBwriteMan::Core::MarkFailed(std::uint64_t first, std::uint64_t last) {
    std::lock_guard lock(mutex);
    if (!failed.empty() && first <= failed.back().second + 1) {
        failed.back().second = std::max(failed.back().second, last);
        return;
    }
    failed.emplace_back(first, last);
}

bool TDBwriteMan::Core::FailedWithin(std::uint64_t after, std::uint64_t upTo) const {
    for (const auto& [first, last] : failed)
        if (last > after && first <= upTo)
            return true;
    return false;
}

std::uint64_t StoredTally::Of(std::int16_t deviceId) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_rows.find(deviceId);
    return it == m_rows.end() ? 0 : it->second;
}

std::map<std::int16_t, std::uint64_t> StoredTally::All() const {
    std::lock_guard lock(m_mutex);
    return m_rows;
}

void StoredTally::Add(const std::map<std::int16_t, std::uint64_t>& rows) {
    std::lock_guard lock(m_mutex);
    for (const auto& [device, count] : rows)
        m_rows[device] += count;
}

TDBwriteMan::TDBwriteMan(std::string basesDir, WriterOptions options,
                         std::shared_ptr<DamagedMonths> damaged, std::shared_ptr<StoredTally> tally)
    : m_core(
          std::make_shared<Core>(std::move(basesDir), options,
                                 damaged ? std::move(damaged) : std::make_shared<DamagedMonths>(),
                                 tally ? std::move(tally) : std::make_shared<StoredTally>())) {
    // The thread sleeps until the first record (or the stop) wakes it.
    m_thread = std::thread([core = m_core] { core->Run(); });
}

TDBwriteMan::~TDBwriteMan() {
    if (!m_thread.joinable())
        return;
    if (!Stop() && m_thread.joinable())
        m_thread.detach();
}

int TDBwriteMan::Enqueue(const TDBMeasRec& record) {
    Queued item{0, record};
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->terminate)
            return -1;
        if (m_core->queue.size() >= m_core->options.QueueLimit) {
            m_core->wake.notify_one();
            return -1;
        }
        item.seq = ++m_core->lastQueued;
        m_core->queue.push_back(std::move(item));
    }
    m_core->wake.notify_one();
    return 0;
}

FlushResult TDBwriteMan::Flush(std::chrono::milliseconds timeout,
                               const std::function<bool()>& cancelled) {
    // A cancellable wait looks at its flag this often.
    constexpr std::chrono::milliseconds kCancelCheck{20};
    std::unique_lock lock(m_core->mutex);
    const std::uint64_t target = m_core->lastQueued;
    const auto deadline = Clock::now() + timeout;
    const auto resolved = [&] { return m_core->lastResolved >= target; };
    for (;;) {
        const auto now = Clock::now();
        if (resolved())
            break;
        if (now >= deadline || (cancelled && cancelled()))
            return FlushResult::TimedOut;
        const auto until = cancelled ? std::min(deadline, now + kCancelCheck) : deadline;
        m_core->finished.wait_until(lock, until, resolved);
    }
    const std::uint64_t from = m_core->flushedUpTo;
    m_core->flushedUpTo = std::max(from, target);
    const bool failed = m_core->FailedWithin(from, target);
    // Failures at or before the completed span are of no further interest.
    std::erase_if(m_core->failed, [&](const auto& range) { return range.second <= target; });
    return failed ? FlushResult::Failed : FlushResult::Stored;
}

bool TDBwriteMan::Stop(std::optional<std::chrono::milliseconds> abandonAfter) {
    if (!m_thread.joinable())
        return true;
    std::unique_lock lock(m_core->mutex);
    m_core->terminate = true;
    m_core->wake.notify_all();
    const auto hasEnded = [this] { return m_core->ended; };
    if (abandonAfter && !m_core->finished.wait_for(lock, *abandonAfter, hasEnded)) {
        vlog::Warning(vlog::TCategory::Archive)
            << "archive writer stopping: " << m_core->queue.size()
            << " queued records given up (not acknowledged, the recorders keep them)";
        m_core->abandon = true;
        m_core->wake.notify_all();
    }
    const bool ended = m_core->finished.wait_for(lock, m_core->options.StopTimeout, hasEnded);
    lock.unlock();
    if (ended)
        m_thread.join();
    return ended;
}

std::uint64_t TDBwriteMan::DroppedRecords() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->droppedRecords;
}

TStorageFailure TDBwriteMan::LastFailure() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->lastFailure;
}

const StoredTally& TDBwriteMan::Stored() const {
    return *m_core->tally;
}

std::size_t TDBwriteMan::QueueSize() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->queue.size();
}

const std::string& TDBwriteMan::BasesDir() const {
    return m_core->BasesDir;
}

DamagedMonths& TDBwriteMan::Damaged() const {
    return *m_core->damaged;
}

void TDBwriteMan::ForgetHeldFiles() {
    m_core->forgetHeld = true;
}

void TDBwriteMan::Hold() {
    std::lock_guard lock(m_core->mutex);
    m_core->held = true;
}

void TDBwriteMan::Release() {
    {
        std::lock_guard lock(m_core->mutex);
        m_core->held = false;
    }
    m_core->wake.notify_one();
}
