/*
 * Builds the made-up archive that a simulated recorder serves: two configurations and a list of
 * records whose times rise from a given start. GenerateHistory draws from one random engine in a
 * fixed order, so the same arguments give the same history with the same standard library. The
 * records refer to their configuration by stamp.
 */
#include "Klt47SimHistory.h"

#include "platform/DateTime.h"

#include <random>

namespace klt47sim {

std::uint32_t DefaultStartTime() {
    const auto epoch = DateTimeToSeconds(EncodeDateTime({2000, 1, 1, 0, 0, 0}));
    const auto start = DateTimeToSeconds(EncodeDateTime({2026, 1, 31, 12, 0, 0}));
    return static_cast<std::uint32_t>(start - epoch);
}

namespace {

SimConfig makeConfig(std::uint16_t stamp, int shift) {
    SimConfig config;
    config.stamp = stamp;
    for (int k = 0; k < 8; ++k) {
        config.words[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(1000 + k + shift);
        config.words[static_cast<std::size_t>(k + 8)] = static_cast<std::uint16_t>(2000 + k);
    }
    // Two channels share a word, the even one in the low byte. With shift 1 and k = 2, low is 3
    // and high is 0, so word 18 - 1 = 17 becomes 0x0003.
    for (int k = 0; k < 8; k += 2) {
        const int low = (k + shift) % 4;
        const int high = (k + 1 + shift) % 4;
        config.words[static_cast<std::size_t>(16 + k / 2)] =
            static_cast<std::uint16_t>(low | (high << 8));
    }
    return config;
}

} // namespace

SimHistory GenerateHistory(std::uint32_t seed, int channels, int records, std::uint32_t startTime) {
    SimHistory history;
    history.configs = {makeConfig(0x0101, 0), makeConfig(0x0102, 1)};
    std::mt19937 rng(seed);
    auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
    std::uniform_int_distribution<int> step(60, 1800);
    std::uniform_int_distribution<int> value(-3000, 30000);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    // With 300 records the first 120 carry the older stamp and the other 180 the newer one.
    const int changeAt = records * 2 / 5;
    const std::uint16_t channelBits = static_cast<std::uint16_t>((1U << channels) - 1);

    std::uint32_t time = startTime;
    for (int i = 0; i < records; ++i) {
        SimRecord r;
        r.time = time;
        // A step is at least 60 s, so times rise strictly and the recorder can tell unread records
        // by time alone.
        time += static_cast<std::uint32_t>(step(rng));
        r.stamp = history.configs[i < changeAt ? 0 : 1].stamp;
        for (int k = 0; k < channels; ++k)
            if (chance(0.9))
                r.mask |= static_cast<std::uint16_t>(1U << k);
        if (chance(0.2))
            r.mask |= 0x100;
        if (chance(0.15))
            r.mask |= 0x200;
        if (chance(0.05))
            r.mask |= 0x1000;
        for (int bit = 0; bit < 16; ++bit) {
            // Only set bits add a value, which keeps the number of values equal to the bits in the
            // mask; readers of a block depend on that to find the next record.
            if ((r.mask & (1U << bit)) == 0)
                continue;
            int v = 0;
            if (bit < 8)
                v = value(rng);
            else if (bit == 8 || bit == 9) // flags of both kinds, for real channels only
                v = word(rng) & (channelBits | (channelBits << 8));
            else
                v = word(rng);
            r.values.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
        }
        history.records.push_back(std::move(r));
    }
    return history;
}

} // namespace klt47sim
