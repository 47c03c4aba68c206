#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace central {

// The dashboard aggregates of the archive rows of one chunk, made on the way
// into the copy exactly as the server's trigger makes them from the same rows
// (vintra.device_hour, vintra.channel_latest): per device, channel and hour
// the number of readings, of alarms and of values outside the channel's
// range, the least, greatest and summed value; per channel its newest
// reading. Rows are decoded as the archive's reader decodes them: one signed
// little-endian word per set bit of the mask, then the decimals word; bit 8
// is the alarm word; a word past the blob's end is no reading.
class TChunkAggregates {
public:
    // A channel's range as the server holds it; values below Min or above
    // Max count as outside when Min < Max.
    struct Range {
        double Min = 0;
        double Max = 0;
    };
    using RangeKey = std::pair<std::int64_t, int>; // device, channel bit

    void SetRanges(const std::map<RangeKey, Range>& ranges);
    // `micros`: PostgreSQL's timestamp, microseconds since 2000-01-01.
    void Add(std::int64_t device, std::uint16_t mask, std::int64_t micros, std::string_view bytes);
    bool Empty() const { return m_hours.empty(); }
    void Clear();

    // The rows in COPY's text format, for a table like vintra.device_hour
    // (a row per device and hour, the channels' figures side by side by
    // channel bit, NULL for a channel without readings) and one like
    // vintra.channel_latest.
    std::string HourRows(std::int64_t installation) const;
    std::string LatestRows(std::int64_t installation) const;

private:
    // A value as the server keeps it: the recorder's word and its decimals.
    struct Value {
        std::int32_t raw = 0;
        int decimals = 0;
        std::int64_t thousandths() const;
    };
    struct Channel {
        std::int64_t readings = 0;
        std::int64_t alarms = 0;
        std::int64_t outside = 0;
        Value min;
        Value max;
        std::array<std::int64_t, 4> sums{}; // of the words, per decimals
        unsigned decimalsSeen = 0;          // bit d: a word with d decimals
    };
    struct Hour {
        std::array<Channel, 8> channels;
    };
    struct Newest {
        std::int64_t micros = 0;
        Value value;
        int status = 0;
        bool known = false;
    };
    // What a device's readings need: its channels' ranges (`ranged` when
    // Min < Max) and their newest readings in the chunk.
    struct Device {
        std::array<Range, 8> ranges{};
        std::array<bool, 8> ranged{};
        std::array<Newest, 8> newest{};
    };
    Device& device(std::int64_t id);
    static void addReading(Channel& c, const Device& device, int k, Value value, int status);

    std::map<RangeKey, Range> m_ranges;
    std::unordered_map<std::int64_t, Device> m_devices;
    // (device, hour's first microsecond), in the order the server's key has
    std::map<std::pair<std::int64_t, std::int64_t>, Hour> m_hours;
};

} // namespace central
