#pragma once

#include "platform/DateTime.h"

#include <cstdint>

// One decoded reading of one channel at one time, as handed to the reports.
struct MeasReading {
    // Device identifier in the upper 16 bits, the channel's bit in the lower 16.
    std::int32_t Id = 0;
    TDateTime Time = 0.0;
    // Already scaled by the channel's decimal places.
    double Value = 0.0;
    // 0 valid, 0x40 alarm of the first kind, 0x80 alarm of the second kind.
    std::int32_t Status = 0;
    // 0, or -1 when the row holds no value for the channel.
    std::int32_t Missing = 0;
};
