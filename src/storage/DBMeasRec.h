#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <vector>

// One archive record: what a recorder stored at one time for one device.
// BinData holds one little-endian signed 16-bit word per set bit of Mask (in
// ascending bit order) followed by the decimals word.
struct TDBMeasRec {
    TDateTime Time = 0.0;
    std::int16_t DeviceId = 0;
    std::uint16_t Mask = 0;
    std::vector<std::uint8_t> BinData;

    bool operator==(const TDBMeasRec&) const = default;
};
