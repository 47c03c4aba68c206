// Feeds the archive record decoder arbitrary rows: the first two bytes are the
// channel mask, the rest is BinData. The decoder must never read past the
// blob, and a channel must read exactly when its value word is in the blob.
#include "storage/DBMeasRecAnalize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    TDBMeasRecAnalize decoder;
    decoder.Row.DeviceId = 12;
    decoder.Row.Mask = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    // An exact-size copy, so that AddressSanitizer sees any read beyond it.
    decoder.Row.BinData.assign(data + 2, data + size);
    decoder.Row.BinData.shrink_to_fit();
    decoder.Analyze();

    const std::size_t blob = size - 2;
    const std::size_t valueBytes = blob >= 2 ? blob - 2 : 0;
    int word = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const auto channel = static_cast<std::uint16_t>(1u << bit);
        const bool inMask = (decoder.Row.Mask & channel) != 0;
        const bool present = inMask && static_cast<std::size_t>(2 * word + 2) <= valueBytes;
        MeasReading reading;
        const int rc = decoder.GetReading(channel, reading);
        const bool expected = present && bit < TDBMeasRecAnalize::kSlotCount;
        if ((rc == 0) != expected || (rc != 0 && reading.Missing != -1))
            std::abort();
        if (rc == 0 && bit < 8 &&
            (reading.Status != 0 && reading.Status != TDBMeasRecAnalize::kAlarmFirstKind &&
             reading.Status != TDBMeasRecAnalize::kAlarmSecondKind))
            std::abort();
        if (inMask)
            ++word;
    }
    MeasReading none;
    decoder.GetReading(0, none);
    return 0;
}
