#pragma once

#include "storage/DBMeasRec.h"
#include "storage/DamagedMonths.h"
#include "storage/Sqlite.h"
#include "storage/StorageFailure.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

// Appends records to the month files, within transactions that the caller
// commits. Used by the writer thread only; it keeps at most one month file
// open, until a record of another month arrives or Close is called.
//
// A file that exists but is not a sound archive of ours is never written to or
// replaced: the record is dropped and the file is reported as damaged.
class ArchiveAppender {
public:
    enum class Result {
        Appended, // added to the open transaction (or already stored)
        Dropped,  // this record was not stored; the open transaction is intact
        Lost,     // this record and the whole open transaction were lost
    };

    ArchiveAppender(std::string basesDir, std::shared_ptr<DamagedMonths> damaged);
    ~ArchiveAppender();
    ArchiveAppender(const ArchiveAppender&) = delete;
    ArchiveAppender& operator=(const ArchiveAppender&) = delete;

    bool InTransaction() const { return m_transaction.has_value(); }
    // How long a file another program holds is waited for, and a flag that
    // ends such a wait at once.
    void SetBusyWait(std::chrono::milliseconds timeout, const std::atomic<bool>* cancel) {
        m_db.setBusyTimeout(timeout, cancel);
    }
    // True when a record of time `t` goes to the file that is open now.
    bool IsOpenMonth(TDateTime t) const;

    // Switching to another month needs the open transaction committed first;
    // with one still open the record is dropped.
    Result Append(const TDBMeasRec& record);
    // Whether the last Appended record added a row (not already stored).
    bool LastAdded() const { return m_lastAdded; }
    // Commits the open transaction; false when its records were lost.
    bool Commit();
    // Why the last record was dropped or lost, or the last commit failed.
    const TStorageFailure& LastFailure() const { return m_failure; }
    // Rolls back an open transaction and closes the file, leaving it in
    // rollback-journal mode so that readers need no side files.
    void Close();

private:
    bool EnsureMonth(TDateTime t);
    bool OpenMonth(const std::string& path);
    bool CreateMonth(const std::string& path);
    void ReportDamage(const std::string& path);
    void Discard();
    // Truncates the write-ahead log to nothing (outside a transaction).
    void ShrinkLog();
    void fail(TReason reason, const std::string& path);
    // The reason of the connection's last error (Other when it gave none).
    void failFromDb(const std::string& path);

    std::string m_basesDir;
    std::shared_ptr<DamagedMonths> m_damaged;
    sqlite::Database m_db;
    sqlite::Statement m_insert;
    std::optional<sqlite::Transaction> m_transaction;
    // The span of record times that belongs to the open file.
    TDateTime m_monthStart = 0.0;
    TDateTime m_monthEnd = 0.0;
    // Files checked (or created) during this writer's life.
    std::set<std::string> m_verified;
    TStorageFailure m_failure;
    bool m_lastAdded = false;
};
