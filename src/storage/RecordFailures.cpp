/*
 * Keeps a persistent count, per device, of downloads in a row that got stuck at the same record.
 * NoteStuck extends or restarts the count, Streak reads it and NoteRead deletes it. All three open
 * the database on first use through open(), and when that fails they log and carry on without the
 * count, so callers see 0.
 */
#include "storage/RecordFailures.h"

#include "platform/DateTime.h"
#include "platform/Log.h"
#include "storage/JournalTable.h"


TRecordFailures::TRecordFailures(std::string basesDir, std::chrono::milliseconds busyTimeout)
    : m_busyTimeout(busyTimeout) {
    if (!basesDir.empty() && basesDir.back() != '/')
        basesDir += '/';
    m_path = basesDir + kFileName;
}

bool TRecordFailures::open() {
    if (m_db.isOpen())
        return true;
    if (m_failed)
        return false; // one warning per download is enough
    // The primary key on device_id holds a device to one row, which the INSERT OR REPLACE in
    // NoteStuck relies on.
    if (OpenJournalTable(m_db, m_path, m_busyTimeout, "record_failure",
                         "CREATE TABLE IF NOT EXISTS record_failure ("
                         "device_id INTEGER PRIMARY KEY, stuck_after INTEGER NOT NULL, "
                         "downloads INTEGER NOT NULL, last_seen TEXT NOT NULL)"))
        return true;
    // Remembered for the life of this object: later calls give up at once instead of waiting out
    // the busy timeout again.
    m_failed = true;
    return false;
}

// Returns the new length of the streak, or 0 when it could not be stored. With 120 and a count of
// 2 stored, a call with 120 or with 0 sets `stuckAt` to 120 and returns 3; a call with 130
// replaces the row and returns 1.
int TRecordFailures::NoteStuck(std::int32_t deviceId, std::uint32_t stuckAfter,
                               std::uint32_t& stuckAt) {
    stuckAt = stuckAfter;
    if (!open())
        return 0;
    int downloads = 1;
    sqlite::Statement select =
        m_db.prepare("SELECT stuck_after, downloads FROM record_failure WHERE device_id = ?");
    if (select.valid()) {
        select.bind(1, static_cast<std::int64_t>(deviceId));
        if (select.step() == sqlite::Statement::Step::Row) {
            const auto before = static_cast<std::uint32_t>(select.int64(0));
            // A `stuckAfter` of 0 matches whatever position is stored and keeps it, so it
            // continues the streak rather than overwriting the position with 0.
            if (stuckAfter == 0 || stuckAfter == before) {
                stuckAt = before;
                downloads = static_cast<int>(select.int64(1)) + 1;
            }
        }
    }
    // Drops the select, which may still stand on its row, before the same row is written.
    select = sqlite::Statement();
    sqlite::Statement write = m_db.prepare(
        "INSERT OR REPLACE INTO record_failure (device_id, stuck_after, downloads, last_seen) "
        "VALUES (?, ?, ?, ?)");
    if (!write.valid() || !write.bind(1, static_cast<std::int64_t>(deviceId))
                               .bind(2, static_cast<std::int64_t>(stuckAt))
                               .bind(3, downloads)
                               .bind(4, FormatDateTime(DateTimeNow()))
                               .run()) {
        vlog::Warning(vlog::TCategory::Download)
            << m_path << ": cannot note a failing record of device " << deviceId << ": "
            << m_db.error();
        return 0;
    }
    return downloads;
}

// A result of 0 means no streak is known, whether the row is absent or the table can't be read;
// `stuckAfter` is then 0 too.
int TRecordFailures::Streak(std::int32_t deviceId, std::uint32_t& stuckAfter) {
    stuckAfter = 0;
    if (!open())
        return 0;
    sqlite::Statement select =
        m_db.prepare("SELECT stuck_after, downloads FROM record_failure WHERE device_id = ?");
    if (!select.valid())
        return 0;
    select.bind(1, static_cast<std::int64_t>(deviceId));
    if (select.step() != sqlite::Statement::Step::Row)
        return 0;
    stuckAfter = static_cast<std::uint32_t>(select.int64(0));
    return static_cast<int>(select.int64(1));
}

// With the row gone, the next NoteStuck for this device starts again at 1.
void TRecordFailures::NoteRead(std::int32_t deviceId) {
    if (!open())
        return;
    sqlite::Statement erase = m_db.prepare("DELETE FROM record_failure WHERE device_id = ?");
    if (!erase.valid() || !erase.bind(1, static_cast<std::int64_t>(deviceId)).run())
        vlog::Warning(vlog::TCategory::Download)
            << m_path << ": cannot clear the failing record of device " << deviceId << ": "
            << m_db.error();
}
