#include "storage/ArchiveAppender.h"

#include "storage/ArchiveFile.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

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
        if (m_transaction)
            return Result::Dropped;
        if (!EnsureMonth(record.Time))
            return Result::Dropped;
    }
    if (!m_transaction) {
        m_transaction.emplace(m_db);
        if (!m_transaction->active()) {
            m_transaction.reset();
            return Result::Dropped;
        }
    }
    m_insert.reset();
    m_insert.bind(1, static_cast<int>(record.DeviceId))
        .bind(2, static_cast<int>(static_cast<std::int16_t>(record.Mask)))
        .bind(3, FormatDateTime(record.Time))
        .bindBlob(4, record.BinData.data(), record.BinData.size());
    if (m_insert.run())
        return Result::Appended;

    const int code = sqlite3_extended_errcode(m_db.handle());
    const bool lost = sqlite3_get_autocommit(m_db.handle()) != 0;
    if (archive::IsDamage(code)) {
        ReportDamage(m_db.path());
        Discard();
        return Result::Lost;
    }
    if (lost) {
        // SQLite rolled the whole transaction back (for example on a full disk).
        m_transaction.reset();
        return Result::Lost;
    }
    return Result::Dropped;
}

bool ArchiveAppender::Commit() {
    if (!m_transaction)
        return true;
    const bool ok = m_transaction->commit();
    m_transaction.reset();
    if (!ok && archive::IsDamage(sqlite3_extended_errcode(m_db.handle()))) {
        ReportDamage(m_db.path());
        Discard();
    }
    return ok;
}

void ArchiveAppender::Close() {
    m_transaction.reset();
    m_insert = sqlite::Statement();
    if (!m_db.isOpen())
        return;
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

void ArchiveAppender::ReportDamage(const std::string& path) {
    m_verified.erase(path);
    if (m_damaged)
        m_damaged->Add(path);
}

bool ArchiveAppender::EnsureMonth(TDateTime t) {
    Close();
    const std::string path = archive::FileName(m_basesDir, t);
    // An existing file that could not be opened is left exactly as it is.
    const bool open =
        OpenMonth(path) || (!fileExists(path) && CreateMonth(path) && OpenMonth(path));
    if (open) {
        m_monthStart = archive::FirstDayOfMonth(t);
        m_monthEnd = archive::FirstDayOfNextMonth(t);
    }
    return open;
}

bool ArchiveAppender::OpenMonth(const std::string& path) {
    if (!fileExists(path))
        return false;
    if (!m_db.openExisting(path, false, sqlite::kArchiveDatabaseId)) {
        if (!archive::IsLockMessage(m_db.error()))
            ReportDamage(path);
        return false;
    }
    m_insert = m_db.prepare(archive::kInsertSql);
    if (!m_insert.valid()) {
        if (!archive::IsLockMessage(m_db.error()))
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
            check = sqlite::Statement();
            if (!locked)
                ReportDamage(path);
            Discard();
            return false;
        }
        m_verified.insert(path);
    }
    // Room for the pages of the table and its four indexes that a batch touches.
    m_db.exec("PRAGMA cache_size=-16384");
    // Fewer, larger checkpoints while a download streams in; the file is
    // checkpointed in full when it is closed.
    m_db.exec("PRAGMA wal_autocheckpoint=8192");
    // Write-ahead logging lets the reader read while rows are appended.
    sqlite::Statement wal = m_db.prepare("PRAGMA journal_mode=WAL");
    if (!wal.valid() || wal.step() != sqlite::Statement::Step::Row || wal.text(0) != "wal") {
        wal = sqlite::Statement();
        Discard();
        return false;
    }
    return true;
}

bool ArchiveAppender::CreateMonth(const std::string& path) {
    if (!sqlite::createDatabaseAtomically(path, sqlite::kArchiveDatabaseId, archive::CreateSchema))
        return false;
    m_verified.insert(path);
    return true;
}
