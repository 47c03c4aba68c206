#pragma once

#include "storage/DBMeasRec.h"
#include "storage/DamagedMonths.h"
#include "storage/StorageFailure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

enum class FlushResult {
    Stored,   // every record of the span is committed (or was already stored)
    Failed,   // some record of the span could not be stored and was dropped
    TimedOut, // the writer did not get through the span in time
};

// Rows the writer really added to the archive, per device identifier: only
// rows of committed transactions count, and a record the archive already held
// adds nothing. Shared, so that its owner can read it after the writer ended.
class StoredTally {
public:
    std::uint64_t Of(std::int16_t deviceId) const;
    std::map<std::int16_t, std::uint64_t> All() const;
    void Add(const std::map<std::int16_t, std::uint64_t>& rows);

private:
    mutable std::mutex m_mutex;
    std::map<std::int16_t, std::uint64_t> m_rows; // guarded by m_mutex
};

struct WriterOptions {
    // Records waiting at most; Enqueue refuses further ones.
    std::size_t QueueLimit = 1000;
    // A transaction is committed at the latest this long after it began while
    // records keep coming, and always when the queue runs empty.
    std::chrono::milliseconds CommitInterval{250};
    // How long Stop() waits for the thread to write its queue and end.
    std::chrono::milliseconds StopTimeout{60000};
    // How long a month file held by another program is waited for; after a
    // failed wait the records of that file are refused at once, until
    // ForgetHeldFiles.
    std::chrono::milliseconds BusyTimeout{5000};
};

// The archive writer thread. The bus thread queues records with Enqueue; the
// thread appends them to the month files "<BasesDir>/yyyy-mm.mdb", creating a
// month's file when its first record arrives. Records taken in one go are
// written in one transaction; a record counts as stored only once its
// transaction has committed.
class TDBwriteMan {
public:
    // How long the producer waits before offering a refused record again.
    static constexpr std::chrono::milliseconds kEnqueueRetryDelay{500};

    explicit TDBwriteMan(std::string basesDir, WriterOptions options = {},
                         std::shared_ptr<DamagedMonths> damaged = nullptr,
                         std::shared_ptr<StoredTally> tally = nullptr);
    // Stops the thread (see Stop). Should it not end in time, it is left to
    // finish on its own; it owns everything it still uses.
    ~TDBwriteMan();
    TDBwriteMan(const TDBwriteMan&) = delete;
    TDBwriteMan& operator=(const TDBwriteMan&) = delete;

    // Copies the record into the queue and wakes the thread: 0. With the
    // queue full, or after Stop, nothing is queued: -1 (offer it again after
    // kEnqueueRetryDelay).
    int Enqueue(const TDBMeasRec& record);

    // Waits until every record enqueued before this call (and after the
    // previous completed Flush) has been committed or dropped. A wait that
    // `cancelled` ends early returns TimedOut.
    FlushResult Flush(std::chrono::milliseconds timeout,
                      const std::function<bool()>& cancelled = {});

    // Tells the thread to terminate and waits, at most StopTimeout, until it
    // has written everything queued and ended. True when it ended in time.
    // With `abandonAfter`, what is still queued after that span is given up
    // (rolled back, never half stored): for records nobody relies on yet.
    bool Stop(std::optional<std::chrono::milliseconds> abandonAfter = std::nullopt);

    // Records that could not be stored since the writer began, and why the
    // latest of them could not.
    std::uint64_t DroppedRecords() const;
    TStorageFailure LastFailure() const;

    // Rows added per device since the writer began (or since the tally
    // passed in began).
    const StoredTally& Stored() const;

    std::size_t QueueSize() const;
    const std::string& BasesDir() const;
    // Month files found damaged; shared with whoever passed the list in.
    DamagedMonths& Damaged() const;

    // Month files found held by another program are tried again (with the
    // busy wait) from the next record on; called when a download begins.
    void ForgetHeldFiles();

    // While held the thread takes no record off the queue (the one in hand is
    // finished). Lets a producer be tested against a full queue.
    void Hold();
    void Release();

private:
    struct Core;
    std::shared_ptr<Core> m_core;
    std::thread m_thread;
};
