#pragma once

#include "comm/Klt47DateInterpreter.h"

#include <cstdint>

// One channel's reading of a decoded record: the raw slot, the channel's
// configuration and the computed value, status and time.
struct Tklt47measure {
    static constexpr std::uint16_t kNoValue = 0xFFFF;

    std::int16_t RawValue = 0;
    std::uint16_t RawFlags = kNoValue;
    std::uint32_t RawTime = 0;
    std::uint16_t Decimals = 0;
    std::uint16_t ConfigA = 0;
    std::uint16_t ConfigB = 0;

    double Value = 0.0;
    // -1 = no reading; otherwise a combination of 0x40, 0x80 (alarms) and
    // 0x4000, 0x8000 (status word bits).
    std::int32_t Status = -1;
    TDateTime Time = 0.0;
    Tklt47DateInterpreter DateInterpreter;

    void Compute();
};

// One of the eight measuring channels of a recorder.
struct Tklt47measChannel {
    int Index = 0;
    Tklt47measure Current;
};
