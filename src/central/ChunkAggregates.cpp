/*
 * Folds archive rows into per-hour totals and newest readings, and prints both as tab-separated
 * text rows with \N for null, the form COPY reads. Ranges are set first, because setting them
 * drops whatever was gathered. Each added row is unpacked into channel values, which update the
 * hour it falls in and the device's newest readings. The two row writers only read this state, so
 * a new batch starts with a clear, which keeps the ranges.
 */
#include "central/ChunkAggregates.h"

#include "platform/DateTime.h"

#include <bit>

namespace central {

namespace {

constexpr std::int64_t kMicrosPerHour = 3'600'000'000LL;
constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0};
constexpr std::int64_t kIntPowersOfTen[] = {1, 10, 100, 1000};
constexpr int kAlarmFirstKind = 64;
constexpr int kAlarmSecondKind = 128;

std::uint16_t wordAt(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                      (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

// `units` of 10^-decimals as numeric's text: "-12.30".
std::string decimalText(std::int64_t units, int decimals) {
    std::string digits = std::to_string(units < 0 ? -units : units);
    if (decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(decimals))
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return units < 0 ? "-" + digits : digits;
}

// Times are microseconds counted from the start of 2000; the fraction of a second is dropped.
std::string timeText(std::int64_t micros) {
    static const std::int64_t epoch = DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0}));
    return FormatDateTime(SecondsToDateTime(epoch + micros / 1'000'000));
}

// Nothing is escaped here, so a field must hold no tab, newline or backslash; the numbers and
// times written below have none.
void putField(std::string& out, const std::string& field, char end = '\t') {
    out += field;
    out += end;
}

} // namespace

// Brings values of different decimals to one scale for comparing: 123 with 2 decimals gives 1230,
// 5 with none gives 5000. Decimals must be 0 to 3, which the two-bit field ensures.
std::int64_t TChunkAggregates::Value::thousandths() const {
    return raw * kIntPowersOfTen[3 - decimals];
}

// Devices hold copies of their ranges and the hours hold counts made against them, so both go when
// the ranges change.
void TChunkAggregates::SetRanges(const std::map<RangeKey, Range>& ranges) {
    m_ranges = ranges;
    m_devices.clear();
    m_hours.clear();
}

// Devices stay, so their ranges need not be looked up again; only their newest readings are
// forgotten.
void TChunkAggregates::Clear() {
    m_hours.clear();
    for (auto& [id, d] : m_devices)
        d.newest = {};
}

TChunkAggregates::Device& TChunkAggregates::device(std::int64_t id) {
    auto [it, added] = m_devices.try_emplace(id);
    if (added) {
        for (int k = 0; k < 8; ++k) {
            const auto range = m_ranges.find({id, 1 << k});
            if (range == m_ranges.end())
                continue;
            it->second.ranges[static_cast<std::size_t>(k)] = range->second;
            // An empty or reversed range counts as none, so its channel never has readings
            // outside.
            it->second.ranged[static_cast<std::size_t>(k)] = range->second.Min < range->second.Max;
        }
    }
    return it->second;
}

// The bytes are little-endian words: one value for each channel bit set in the mask, then the
// alarm word if bit 0x100 is set, and the decimals word last. Mask 0x105 means channel 0 in slot
// 0, channel 2 in slot 1, alarms in slot 2 and then the decimals, 8 bytes in all.
void TChunkAggregates::Add(std::int64_t deviceId, std::uint16_t mask, std::int64_t micros,
                           std::string_view bytes) {
    const std::size_t size = bytes.size();
    const std::uint16_t decimalsWord = size >= 2 ? wordAt(bytes, size - 2) : 0;
    const std::size_t valueBytes = size >= 2 ? size - 2 : 0;
    const auto present = [&](std::size_t slot) { return 2 * slot + 2 <= valueBytes; };
    const std::size_t alarmSlot = static_cast<std::size_t>(std::popcount(mask & 0xFFu));
    const std::uint16_t alarmWord =
        (mask & 0x100u) && present(alarmSlot) ? wordAt(bytes, 2 * alarmSlot) : 0;
    // Leaving before the lookups below keeps a row without values from creating an hour of nulls.
    if ((mask & 0xFFu) == 0 || !present(0))
        return;

    // Floor, not truncation: a time before 2000 is negative.
    const std::int64_t hourStart =
        (micros >= 0 ? micros / kMicrosPerHour : (micros - kMicrosPerHour + 1) / kMicrosPerHour) *
        kMicrosPerHour;
    Hour& hour = m_hours[{deviceId, hourStart}];
    Device& d = device(deviceId);
    std::size_t slot = 0;
    for (int k = 0; k < 8 && present(slot); ++k) {
        if ((mask & (1u << k)) == 0)
            continue;
        // The word is signed, so 0xFFFF is -1. Decimals are placed by channel number, not by slot:
        // channel 2 has bits 4 and 5.
        const Value value{static_cast<std::int16_t>(wordAt(bytes, 2 * slot)),
                          (decimalsWord >> (2 * k)) & 3};
        // The high byte of the alarm word wins when both of a channel's bits are set.
        const int status = alarmWord & (1u << (k + 8)) ? kAlarmSecondKind
                           : alarmWord & (1u << k)     ? kAlarmFirstKind
                                                       : 0;
        addReading(hour.channels[static_cast<std::size_t>(k)], d, k, value, status);
        Newest& newest = d.newest[static_cast<std::size_t>(k)];
        // Rows may come in any time order; at equal times the one added first stays.
        if (!newest.known || micros > newest.micros)
            newest = {micros, value, status, true};
        ++slot;
    }
}

void TChunkAggregates::addReading(Channel& c, const Device& device, int k, Value value,
                                  int status) {
    if (c.readings == 0) {
        c.min = c.max = value;
    } else {
        if (value.thousandths() < c.min.thousandths())
            c.min = value;
        if (value.thousandths() > c.max.thousandths())
            c.max = value;
    }
    ++c.readings;
    if (status != 0)
        ++c.alarms;
    // As the server compares: the word over its power of ten in double
    // precision against the channel's double precision range.
    const auto i = static_cast<std::size_t>(k);
    if (device.ranged[i]) {
        const double v = value.raw / kPowersOfTen[value.decimals];
        if (v < device.ranges[i].Min || v > device.ranges[i].Max)
            ++c.outside;
    }
    // Sums are kept apart by decimals as whole numbers, so no rounding enters before the rows are
    // written.
    c.sums[static_cast<std::size_t>(value.decimals)] += value.raw;
    c.decimalsSeen |= 1u << value.decimals;
}

std::string TChunkAggregates::HourRows(std::int64_t installation) const {
    std::string out;
    const std::string id = std::to_string(installation);
    for (const auto& [key, hour] : m_hours) {
        putField(out, id);
        putField(out, std::to_string(key.first));
        putField(out, timeText(key.second));
        for (int k = 0; k < 8; ++k) {
            const Channel& c = hour.channels[static_cast<std::size_t>(k)];
            const char end = k == 7 ? '\n' : '\t';
            if (c.readings == 0) {
                // Six nulls, one for each column a channel with readings fills, keep the later
                // channels in their places.
                out += "\\N\t\\N\t\\N\t\\N\t\\N\t\\N";
                out += end;
                continue;
            }
            // The sum keeps the most decimals of its terms, as numeric does.
            const int scale = std::bit_width(c.decimalsSeen) - 1;
            std::int64_t sum = 0;
            for (int d = 0; d <= scale; ++d)
                sum += c.sums[static_cast<std::size_t>(d)] * kIntPowersOfTen[scale - d];
            putField(out, std::to_string(c.readings));
            putField(out, std::to_string(c.alarms));
            putField(out, std::to_string(c.outside));
            putField(out, decimalText(c.min.raw, c.min.decimals));
            putField(out, decimalText(c.max.raw, c.max.decimals));
            putField(out, decimalText(sum, scale), end);
        }
    }
    return out;
}

std::string TChunkAggregates::LatestRows(std::int64_t installation) const {
    std::string out;
    const std::string id = std::to_string(installation);
    for (const auto& [device, d] : m_devices) {
        for (int k = 0; k < 8; ++k) {
            const Newest& newest = d.newest[static_cast<std::size_t>(k)];
            if (!newest.known)
                continue;
            putField(out, id);
            putField(out, std::to_string(device));
            // The channel is written as its mask bit, the same form the range keys use, so channel
            // index 3 becomes 8.
            putField(out, std::to_string(1 << k));
            putField(out, timeText(newest.micros));
            putField(out, decimalText(newest.value.raw, newest.value.decimals));
            putField(out, std::to_string(newest.status), '\n');
        }
    }
    return out;
}

} // namespace central
