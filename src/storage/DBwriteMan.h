#pragma once

#include "storage/DBMeasRec.h"
#include "storage/DamagedMonths.h"
#include "storage/StorageFailure.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

enum class FlushResult {
    Stored,   // every record of the span is committed (or was already stored)
    Failed,   // some record of the span could not be stored and was dropped
    TimedOut, // the writer did not get through the span in time
};

struct WriterOptions {
    // Records waiting at most; Enqueue refuses further ones.
    std::size_t QueueLimit = 1000;
    // A transaction is committed at the latest this long after it began while
    // records keep coming, and always when the queue runs empty.
    std::chrono::milliseconds CommitInterval{250};
    // How long Stop() waits for the thread to write its queue and end.
    std::chrono::milliseconds StopTimeout{60000};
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
                         std::shared_ptr<DamagedMonths> damaged = nullptr);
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
    // previous completed Flush) has been committed or dropped.
    FlushResult Flush(std::chrono::milliseconds timeout);

    // Tells the thread to terminate and waits, at most StopTimeout, until it
    // has written everything queued and ended. True when it ended in time.
    bool Stop();

    // Records that could not be stored since the writer began, and why the
    // latest of them could not.
    std::uint64_t DroppedRecords() const;
    TStorageFailure LastFailure() const;

    std::size_t QueueSize() const;
    const std::string& BasesDir() const;
    // Month files found damaged; shared with whoever passed the list in.
    DamagedMonths& Damaged() const;

    // While held the thread takes no record off the queue (the one in hand is
    // finished). Lets a producer be tested against a full queue.
    void Hold();
    void Release();

private:
    struct Core;
    std::shared_ptr<Core> m_core;
    std::thread m_thread;
};
