#pragma once

#include "storage/Sqlite.h"

#include <chrono>
#include <cstdint>
#include <string>

// How many downloads in a row a recorder's history could not be read past
// the same place (a record its memory or the line always damages). Kept in
// the installation's journal file "<basesDir>/journal.db", table
// record_failure, so that the count survives from one download to the next.
// Never in the way of a download: a failure to use the file is logged and
// the count is then unknown (0).
class TRecordFailures {
public:
    static constexpr const char* kFileName = "journal.db";

    explicit TRecordFailures(std::string basesDir,
                             std::chrono::milliseconds busyTimeout = std::chrono::seconds(2));

    // A download of `deviceId` could not get past the record after
    // `stuckAfter` (recorder time of the newest record stored before it; 0
    // when this download stored none, i.e. it stopped where the last one did).
    // The number of downloads in a row that stopped there, this one included;
    // 0 when unknown. `stuckAt` receives the place.
    int NoteStuck(std::int32_t deviceId, std::uint32_t stuckAfter, std::uint32_t& stuckAt);
    // Downloads in a row that stopped at the same place so far (0 = none),
    // and that place; read only.
    int Streak(std::int32_t deviceId, std::uint32_t& stuckAfter);
    // The device's history was read to its end: its count starts again.
    void NoteRead(std::int32_t deviceId);

private:
    bool open();

    std::string m_path;
    std::chrono::milliseconds m_busyTimeout;
    sqlite::Database m_db;
    bool m_failed = false;
};
