/*
 * Keeps raw rows in an SQLite table and reads them back for one device. Keep and ForDevice both go
 * through open(), which connects on first use and leaves the connection in m_db for later calls.
 * Trouble with the file reaches the caller as false or as a list without rows.
 */
#include "storage/RejectedRecords.h"

#include "platform/Log.h"
#include "storage/JournalTable.h"


TRejectedRecords::TRejectedRecords(std::string basesDir, std::chrono::milliseconds busyTimeout)
    : m_busyTimeout(busyTimeout) {
    // An empty directory stays empty, so the path is then the relative "journal.db" and not
    // "/journal.db"; "data" and "data/" both give "data/journal.db".
    if (!basesDir.empty() && basesDir.back() != '/')
        basesDir += '/';
    m_path = basesDir + kFileName;
}

// A failed open is final for this object: m_failed makes later calls return false without another
// wait for a busy file. Only a new object tries again.
bool TRejectedRecords::open() {
    if (m_db.isOpen())
        return true;
    if (m_failed)
        return false; // one warning per download is enough
    // The UNIQUE columns decide what counts as the same record. Address, offset and after_time are
    // not among them, so a record met again elsewhere in the history is still a duplicate.
    if (OpenJournalTable(m_db, m_path, m_busyTimeout, "rejected_record",
                         "CREATE TABLE IF NOT EXISTS rejected_record ("
                         "id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL, "
                         "address INTEGER NOT NULL, reason TEXT NOT NULL, "
                         "record_time INTEGER NOT NULL, after_time INTEGER NOT NULL, "
                         "block_offset INTEGER NOT NULL, bytes BLOB NOT NULL, "
                         "found_at TEXT NOT NULL, "
                         "UNIQUE (device_id, reason, record_time, bytes))"))
        return true;
    m_failed = true;
    return false;
}

bool TRejectedRecords::Keep(const TRejectedRow& row, const std::string& foundAt) {
    if (!open())
        return false;
    sqlite::Statement write = m_db.prepare(
        "INSERT OR IGNORE INTO rejected_record (device_id, address, reason, record_time, "
        "after_time, block_offset, bytes, found_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // The chained binds come before run(). A duplicate is skipped by OR IGNORE and still ends in
    // Done, so Keep returns true and the first row keeps its found_at.
    if (!write.valid() || !write.bind(1, row.DeviceId)
                               .bind(2, row.Address)
                               .bind(3, row.Reason)
                               .bind(4, static_cast<std::int64_t>(row.RecordTime))
                               .bind(5, static_cast<std::int64_t>(row.After))
                               .bind(6, row.Offset)
                               .bindBlob(7, row.Bytes.data(), row.Bytes.size())
                               .bind(8, foundAt)
                               .run()) {
        vlog::Warning(vlog::TCategory::Download)
            << m_path << ": cannot keep a rejected record of device " << row.DeviceId << ": "
            << m_db.error();
        return false;
    }
    return true;
}

std::vector<TRejectedRow> TRejectedRecords::ForDevice(std::int64_t deviceId) {
    std::vector<TRejectedRow> rows;
    if (!open())
        return rows;
    sqlite::Statement select =
        m_db.prepare("SELECT address, reason, record_time, after_time, block_offset, bytes, "
                     "found_at FROM rejected_record WHERE device_id = ? ORDER BY id");
    if (!select.valid())
        return rows;
    select.bind(1, deviceId);
    while (select.step() == sqlite::Statement::Step::Row) {
        TRejectedRow row;
        row.DeviceId = deviceId;
        row.Address = select.int32(0);
        row.Reason = select.text(1);
        row.RecordTime = static_cast<std::uint32_t>(select.int64(2));
        row.After = static_cast<std::uint32_t>(select.int64(3));
        row.Offset = select.int32(4);
        row.Bytes = select.blob(5);
        row.FoundAt = select.text(6);
        rows.push_back(std::move(row));
    }
    return rows;
}
