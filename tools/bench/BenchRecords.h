#pragma once

// Pieces shared by the benchmark programs: a stopwatch and the archive record
// of an 8-channel recorder with its alarm word.
#include "platform/DateTime.h"
#include "storage/DBMeasRec.h"

#include <chrono>
#include <cstdint>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Channels 0..7 and the alarm word, as an 8-channel recorder stores them; n is
// the record's number. deviceSpread makes devices' values differ (0: alike).
inline TDBMeasRec RecorderRecord(std::int16_t device, TDateTime time, int n, int deviceSpread = 0) {
    TDBMeasRec rec;
    rec.DeviceId = device;
    rec.Mask = 0x01FF;
    rec.Time = time;
    auto put = [&](int w) {
        rec.BinData.push_back(static_cast<std::uint8_t>(w & 0xFF));
        rec.BinData.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
    };
    for (int ch = 0; ch < 8; ++ch)
        put((n * 7 + ch * 131 + device * deviceSpread) % 20000);
    put(n % 97 == 0 ? 0x0001 : 0);
    put(0x5555);
    return rec;
}

} // namespace bench
