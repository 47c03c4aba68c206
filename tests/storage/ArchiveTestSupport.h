#pragma once

#include "storage/DBMeasRec.h"
#include "storage/DBwriteMan.h"
#include "storage/Sqlite.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

// Builds records the way the recorder driver does: one value word per set
// mask bit, in ascending bit order, then the decimals word.
inline TDBMeasRec makeRecord(std::int16_t device, std::uint16_t mask, TDateTime time,
                             std::initializer_list<std::int16_t> words,
                             std::uint16_t decimals = 0) {
    TDBMeasRec rec;
    rec.DeviceId = device;
    rec.Mask = mask;
    rec.Time = time;
    auto put = [&](std::uint16_t w) {
        rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
        rec.BinData.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    for (std::int16_t w : words)
        put(static_cast<std::uint16_t>(w));
    put(decimals);
    return rec;
}

inline TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDateTime({y, mo, d, h, mi, s});
}

struct StoredRow {
    std::int64_t IDDev = 0;
    std::int64_t IDCh = 0;
    std::string MeasDate;
    std::vector<std::uint8_t> BinData;
    bool operator==(const StoredRow&) const = default;
};

// All rows of a month file in storage order; empty when it cannot be read.
inline std::vector<StoredRow> storedRows(const std::string& path) {
    std::vector<StoredRow> rows;
    sqlite::Database db;
    if (!db.openExisting(path, true, sqlite::kArchiveDatabaseId))
        return rows;
    sqlite::Statement st =
        db.prepare("SELECT IDDev, IDCh, MeasDate, BinData FROM Measure ORDER BY rowid");
    while (st.step() == sqlite::Statement::Step::Row)
        rows.push_back({st.int64(0), st.int64(1), st.text(2), st.blob(3)});
    return rows;
}

inline StoredRow rowOf(const TDBMeasRec& rec) {
    return {rec.DeviceId, static_cast<std::int16_t>(rec.Mask), FormatDateTime(rec.Time),
            rec.BinData};
}

// Offers the record until the writer takes it, as the bus thread does (without
// its pause, which only matters for the bus).
inline void enqueueWaiting(TDBwriteMan& writer, const TDBMeasRec& rec) {
    while (writer.Enqueue(rec) != 0)
        std::this_thread::yield();
}
