#pragma once

// What the archive must hold for the records a simulated recorder stores.
#include "Klt47Simulator.h"
#include "storage/ArchiveTestSupport.h"

#include <cstdint>

namespace simrows {

// Recorder seconds (since 2000-01-01) as a date-time.
inline TDateTime recorderTime(std::uint32_t seconds) {
    return SecondsToDateTime(DateTimeToSeconds(36526.0) + seconds);
}

// The archive row the download must store for a record of the simulator.
inline StoredRow expectedRow(const klt47sim::SimRecord& r, const klt47sim::SimConfig& config,
                             std::int16_t id) {
    TDBMeasRec rec;
    rec.DeviceId = id;
    rec.Time = recorderTime(r.time);
    rec.Mask = r.mask;
    auto put = [&rec](std::uint16_t w) {
        rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
        rec.BinData.push_back(static_cast<std::uint8_t>(w >> 8));
    };
    for (std::int16_t v : r.values)
        put(static_cast<std::uint16_t>(v));
    std::uint16_t decimals = 0;
    for (int k = 0; k < 8; ++k)
        decimals |= static_cast<std::uint16_t>((config.decimals(k) & 3) << (2 * k));
    put(decimals);
    return rowOf(rec);
}

} // namespace simrows
