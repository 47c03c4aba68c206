#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace klt47sim {

// One record as the recorder stores it.
struct SimRecord {
    std::uint32_t time = 0;  // seconds since 2000-01-01 00:00:00
    std::uint16_t stamp = 0; // configuration stamp it was stored under
    std::uint16_t mask = 0;
    std::vector<std::int16_t> values; // one per set mask bit, ascending
};

// One configuration of the recorder: the 20-word configuration image (two
// per-channel words, then one decimals byte per channel) and its stamp.
struct SimConfig {
    std::uint16_t stamp = 0;
    std::array<std::uint16_t, 20> words{};

    int decimals(int channel) const {
        const std::uint16_t w = words[static_cast<std::size_t>(16 + channel / 2)];
        return channel % 2 == 0 ? (w & 0xFF) : (w >> 8);
    }
};

struct SimHistory {
    std::vector<SimRecord> records; // ascending times
    std::vector<SimConfig> configs; // in the order they were in force; the last is current
};

// Recorder seconds of 2026-01-31 12:00:00: a history from there crosses the
// end of January within a few hundred records.
std::uint32_t DefaultStartTime();

// A deterministic history: missing channels, alarm words of both kinds,
// status words, extra words, negative values, decimals 0 to 3 and a change of
// configuration after 40 % of the records.
SimHistory GenerateHistory(std::uint32_t seed, int channels, int records, std::uint32_t startTime);

} // namespace klt47sim
