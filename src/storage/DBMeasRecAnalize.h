#pragma once

#include "storage/DBMeasRec.h"
#include "storage/MeasReading.h"

#include <array>
#include <cstdint>

// Decodes the BinData of one archive row. The caller fills Row and calls
// Analyze; GetReading then answers per channel.
//
// BinData: one little-endian signed word per set bit of Mask, in ascending bit
// order, then the decimals word (two bits of decimal places per channel 0..7).
// Mask bits 0..7 are the channels, bit 8 the alarm word, bit 9 and above are
// stored but not interpreted. A blob that is shorter than its mask requires is
// never read past its end: a channel whose value word is not in the blob reads
// as missing.
class TDBMeasRecAnalize {
public:
    struct Slot {
        std::int16_t value = 0;
        std::int16_t decimals = 0;
        // 0 valid, 0x40 / 0x80 alarm, -1 no value in the row.
        std::int32_t status = -1;
    };
    static constexpr int kSlotCount = 10;
    static constexpr int kAlarmSlot = 8;
    static constexpr std::int32_t kAlarmFirstKind = 0x40;
    static constexpr std::int32_t kAlarmSecondKind = 0x80;

    TDBMeasRec Row;
    std::array<Slot, kSlotCount> Slots{};

    void Analyze();

    // Fills `reading` for the channel of `channelMask` (its lowest set bit) and
    // returns 0; returns -1 with reading.Missing = -1 when the row has no value
    // for it, leaving the other fields as they were. Masks whose lowest set bit
    // is 10 or above have no slot and read as missing.
    int GetReading(std::uint16_t channelMask, MeasReading& reading) const;
};
