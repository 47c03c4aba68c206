#include "storage/ArchiveAppender.h"

#include "platform/Log.h"
#include "storage/ArchiveFile.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

// A reason that means the file itself is not a sound archive of ours (a
// passing condition, a missing right or a full disk is none).
bool isFileDamage(TReason reason) {
    return reason == TReason::Damaged || reason == TReason::NotADatabase ||
           reason == TReason::ForeignDatabase || reason == TReason::EmptyFile ||
           reason == TReason::IsDirectory || reason == TReason::MissingTable ||
           reason == TReason::Other;
}

// A symbolic link whose file is not there: never opened (SQLite would make
// the file it points at), never replaced.
bool isDanglingLink(const std::string& path) {
    std::error_code ec;
    const auto link = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_symlink(link))
        return false;
    return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

} // namespace

ArchiveAppender::ArchiveAppender(std::string basesDir, std::shared_ptr<DamagedMonths> damaged)
    : m_basesDir(std::move(basesDir)), m_damaged(std::move(damaged)) {}

ArchiveAppender::~ArchiveAppender() {
    Close();
}

bool ArchiveAppender::IsOpenMonth(TDateTime t) const {
    return m_db.isOpen() && t >= m_monthStart && t < m_monthEnd;
}

ArchiveAppender::Result ArchiveAppender::Append(const TDBMeasRec& record) {
    if (!IsOpenMonth(record.Time)) {
        if (m_transaction) {
            fail(TReason::Other, archive::FileName(m_basesDir, record.Time));
            return Result::Dropped;
        }
        if (!EnsureMonth(record.Time))
            return Result::Dropped;
    }
    if (!m_transaction) {
        m_transaction.emplace(m_db);
        if (!m_transaction->active()) {
            m_transaction.reset();
            failFromDb(m_db.path());
            return Result::Dropped;
        }
    }
    m_insert.reset();
    m_insert.bind(1, static_cast<int>(record.DeviceId))
        .bind(2, static_cast<int>(static_cast<std::int16_t>(record.Mask)))
        .bind(3, FormatDateTime(record.Time))
        .bindBlob(4, record.BinData.data(), record.BinData.size());
    m_lastAdded = false;
    if (m_insert.run()) {
        m_lastAdded = sqlite3_changes(m_db.handle()) > 0;
        return Result::Appended;
    }

    const int code = sqlite3_extended_errcode(m_db.handle());
    const bool lost = sqlite3_get_autocommit(m_db.handle()) != 0;
    failFromDb(m_db.path());
    if (archive::IsDamage(code)) {
        ReportDamage(m_db.path());
        Discard();
        return Result::Lost;
    }
    if (lost) {
        // SQLite rolled the whole transaction back (for example on a full disk).
        m_transaction.reset();
        ShrinkLog();
        return Result::Lost;
    }
    return Result::Dropped;
}

bool ArchiveAppender::Commit() {
    if (!m_transaction)
        return true;
    const bool ok = m_transaction->commit();
    m_transaction.reset();
    if (!ok)
        failFromDb(m_db.path());
    if (!ok && archive::IsDamage(sqlite3_extended_errcode(m_db.handle()))) {
        ReportDamage(m_db.path());
        Discard();
    } else if (!ok && m_failure.Reason != TReason::Locked) {
        ShrinkLog();
    }
    return ok;
}

void ArchiveAppender::ShrinkLog() {
    if (!m_db.isOpen() || m_transaction)
        return;
    // After a failed write the log may hold the space the disk lacks: its
    // committed pages go into the file and the log is cut to nothing, so
    // that no failed download leaves a large log behind.
    sqlite::Statement checkpoint = m_db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    const bool ran = checkpoint.valid() && checkpoint.step() == sqlite::Statement::Step::Row;
    if (!ran)
        vlog::Warning(vlog::TCategory::Archive)
            << m_db.path()
            << ": write-ahead log not truncated after a failed write: " << m_db.error();
    else if (checkpoint.int64(0) != 0)
        vlog::Warning(vlog::TCategory::Archive)
            << m_db.path() << ": write-ahead log not truncated after a failed write: "
            << "another connection keeps it busy";
}

void ArchiveAppender::Close() {
    m_transaction.reset();
    m_insert = sqlite::Statement();
    if (!m_db.isOpen())
        return;
    if (m_failure.Failed() && m_failure.Reason != TReason::Locked)
        ShrinkLog();
    // Back to a rollback journal: the file is complete in itself again, so a
    // read-only reader never has to create the write-ahead log's side files.
    m_db.exec("PRAGMA journal_mode=DELETE");
    m_db.close();
}

void ArchiveAppender::Discard() {
    m_transaction.reset();
    m_insert = sqlite::Statement();
    m_db.close();
}

void ArchiveAppender::fail(TReason reason, const std::string& path) {
    m_failure = {reason == TReason::None ? TReason::Other : reason, path};
}

void ArchiveAppender::failFromDb(const std::string& path) {
    // The connection keeps the reason of its last failed operation; SQLite's
    // own code may already be that of a rollback after it.
    const TReason kept = m_db.reason();
    fail(kept != TReason::None ? kept
                               : sqlite::ReasonOf(sqlite3_extended_errcode(m_db.handle()),
                                                  sqlite3_system_errno(m_db.handle())),
         path);
}

void ArchiveAppender::ReportDamage(const std::string& path) {
    m_verified.erase(path);
    if (m_damaged)
        m_damaged->Add(path);
}

bool ArchiveAppender::EnsureMonth(TDateTime t) {
    Close();
    m_failure = {};
    const std::string path = archive::FileName(m_basesDir, t);
    // An existing file that could not be opened is left exactly as it is.
    const bool open =
        OpenMonth(path) || (!fileExists(path) && CreateMonth(path) && OpenMonth(path));
    if (!open && !m_failure.Failed())
        fail(TReason::Other, path);
    if (open) {
        m_monthStart = archive::FirstDayOfMonth(t);
        m_monthEnd = archive::FirstDayOfNextMonth(t);
    }
    return open;
}

bool ArchiveAppender::OpenMonth(const std::string& path) {
    if (!fileExists(path))
        return false;
    if (isDanglingLink(path)) {
        fail(TReason::DanglingLink, path);
        return false;
    }
    if (!m_db.openExisting(path, false, sqlite::kArchiveDatabaseId)) {
        fail(m_db.reason(), path);
        if (!archive::IsLockMessage(m_db.error()) && isFileDamage(m_db.reason()))
            ReportDamage(path);
        return false;
    }
    m_insert = m_db.prepare(archive::kInsertSql);
    if (!m_insert.valid()) {
        const bool noTable = m_db.error().find("no such table") != std::string::npos;
        fail(noTable ? TReason::MissingTable : m_db.reason(), path);
        if (!archive::IsLockMessage(m_db.error()) && isFileDamage(m_failure.Reason))
            ReportDamage(path);
        Discard();
        return false;
    }
    // A whole-file check once per file and writer life: a truncated or
    // damaged file must not be written to.
    if (!m_verified.contains(path)) {
        sqlite::Statement check = m_db.prepare("PRAGMA quick_check(1)");
        const bool sound =
            check.valid() && check.step() == sqlite::Statement::Step::Row && check.text(0) == "ok";
        if (!sound) {
            const bool locked = archive::IsLockMessage(m_db.error());
            fail(locked ? TReason::Locked : TReason::Damaged, path);
            check = sqlite::Statement();
            if (!locked)
                ReportDamage(path);
            Discard();
            return false;
        }
        m_verified.insert(path);
    }
    // A file made before the record check gets it now: without it, a record
    // read again after its recorder's decimals changed would be stored twice.
    if (!archive::AddRecordCheck(m_db)) {
        vlog::Warning(vlog::TCategory::Archive)
            << path << ": record check not added: " << m_db.error();
        failFromDb(path);
        Discard();
        return false;
    }
    // Room for the pages of the table and its four indexes that a batch touches.
    m_db.exec("PRAGMA cache_size=-16384");
    // The write-ahead log is copied into the file after every commit and cut
    // back to 32 KiB when it is reused, so that the log never holds committed
    // pages the file still lacks for long: when a transaction fails on a full
    // disk, its pages in the log are all that is left there, and the log can
    // be cut to nothing without the file having to grow (it could not). The
    // file is checkpointed in full and the log removed when it is closed.
    m_db.exec("PRAGMA wal_autocheckpoint=1");
    m_db.exec("PRAGMA journal_size_limit=32768");
    // Write-ahead logging lets the reader read while rows are appended.
    sqlite::Statement wal = m_db.prepare("PRAGMA journal_mode=WAL");
    if (!wal.valid() || wal.step() != sqlite::Statement::Step::Row || wal.text(0) != "wal") {
        wal = sqlite::Statement();
        failFromDb(path);
        Discard();
        return false;
    }
    return true;
}

bool ArchiveAppender::CreateMonth(const std::string& path) {
    TReason reason = TReason::None;
    if (!sqlite::createDatabaseAtomically(path, sqlite::kArchiveDatabaseId, archive::CreateSchema,
                                          nullptr, &reason)) {
        fail(reason, path);
        return false;
    }
    m_verified.insert(path);
    return true;
}
