#pragma once

#include "storage/Sqlite.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Records a recorder gave that were not archived as readings ("odrzucone
// rekordy"): a time the PC cannot believe (more than a day ahead of its
// clock, or 0), or a damaged block from the damaged record on. Each is kept
// raw, with where it lay, in the installation's journal file
// "<basesDir>/journal.db", table rejected_record, so that nothing a recorder
// handed out is ever lost. The same record met again is kept once. Never in
// the way of a download: a failure to use the file is logged.
struct TRejectedRow {
    static constexpr const char* kTime = "time";       // an unbelievable time
    static constexpr const char* kDamaged = "damaged"; // a damaged block from here on

    std::int64_t DeviceId = 0;
    int Address = 0;
    std::string Reason = kTime;
    // The record time as stored (recorder seconds since 2000-01-01).
    std::uint32_t RecordTime = 0;
    // The newest record handed out before it in its pass; 0 = none.
    std::uint32_t After = 0;
    // Word offset in the recorder's 68-word history block image.
    int Offset = 0;
    std::vector<std::uint8_t> Bytes;
    std::string FoundAt; // "yyyy-mm-dd hh:mm:ss"; filled when kept
};

class TRejectedRecords {
public:
    static constexpr const char* kFileName = "journal.db";

    explicit TRejectedRecords(std::string basesDir,
                              std::chrono::milliseconds busyTimeout = std::chrono::seconds(2));

    // Keeps the row (once); false when it could not be written.
    bool Keep(const TRejectedRow& row, const std::string& foundAt);
    // Every row kept for the device, oldest first.
    std::vector<TRejectedRow> ForDevice(std::int64_t deviceId);

private:
    bool open();

    std::string m_path;
    std::chrono::milliseconds m_busyTimeout;
    sqlite::Database m_db;
    bool m_failed = false;
};
