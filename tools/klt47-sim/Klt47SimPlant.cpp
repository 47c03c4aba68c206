// A plant's history for the demo: signals a technician recognises on a chart.
#include "Klt47SimPlant.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace klt47sim {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::array<int, 8> kDecimals = {1, 1, 3, 1, 2, 1, 1, 2};
constexpr int kPauseRecords = static_cast<int>(kPlantPause / kPlantStep);
// Histories long enough for a pause keep at least this many records.
constexpr int kRecordsForPause = 800;

// Where in the record sequence something happens: a share of the records.
struct Episode {
    double at;   // share of the records where it starts
    int records; // how long it lasts
};
constexpr Episode kOverheat[] = {{0.18, 12}, {0.77, 16}};
constexpr Episode kPressureDrop = {0.41, 8};
constexpr double kPauseAt = 0.55;

bool within(const Episode& e, int index, int records) {
    const int first = static_cast<int>(e.at * records);
    return index >= first && index < first + e.records;
}

// How far into an episode a record lies, 0..1.
double phase(const Episode& e, int index, int records) {
    return (index - static_cast<int>(e.at * records) + 0.5) / e.records;
}

// The recorder's local time of day in hours, its weekday (0 = Monday) and the
// season: 1 in mid-January, -1 in mid-July.
struct PlantClock {
    double hour;
    bool weekend;
    double season;

    explicit PlantClock(std::uint32_t time) {
        const std::uint32_t day = time / 86400;
        hour = (time % 86400) / 3600.0;
        weekend = (day + 5) % 7 >= 5; // 2000-01-01 was a Saturday
        const double year = 365.2425;
        const double dayOfYear = std::fmod(day, year);
        season = std::cos(kTwoPi * (dayOfYear - 15.0) / year);
    }
};

// Morning and evening demand, in °C above the night.
double demand(double hour) {
    return 5.0 * std::exp(-(hour - 7.0) * (hour - 7.0) / 4.0) +
           3.0 * std::exp(-(hour - 19.0) * (hour - 19.0) / 5.0);
}

double shiftFlow(const PlantClock& c) {
    if (c.weekend)
        return 12.0;
    if (c.hour >= 6.0 && c.hour < 14.0)
        return 48.0;
    if (c.hour >= 14.0 && c.hour < 22.0)
        return 40.0;
    return 14.0;
}

class PlantSignals {
public:
    PlantSignals(std::uint32_t seed, int records) : m_rng(seed), m_records(records) {}

    // The eight channel values of record `index` at `time`, in their units.
    std::array<double, 8> At(int index, std::uint32_t time) {
        const PlantClock c(time);
        // Slow drifts: a pull back to the middle, so they wander for days.
        m_pressureDrift += -m_pressureDrift / 300.0 + noise(0.0012);
        m_steamDrift += -m_steamDrift / 500.0 + noise(0.004);
        double supply = 62.0 + 10.0 * c.season + demand(c.hour) - (c.weekend ? 9.0 : 0.0);
        for (const Episode& e : kOverheat)
            if (within(e, index, m_records))
                supply = 96.0 + 2.5 * std::sin(std::numbers::pi * phase(e, index, m_records));
        supply += noise(0.3);
        double pressure = 0.45 + m_pressureDrift + (c.weekend ? -0.01 : 0.0) + noise(0.002);
        if (within(kPressureDrop, index, m_records))
            pressure =
                0.28 - 0.015 * std::sin(std::numbers::pi * phase(kPressureDrop, index, m_records));
        return {
            supply,
            supply - 14.0 - 0.6 * demand(c.hour) + noise(0.3),
            std::clamp(pressure, 0.2, 0.7),
            shiftFlow(c) + noise(0.6),
            12.0 + 6.0 * std::sin(kTwoPi * (c.hour - 2.0) / 24.0) + noise(0.08),
            supply - 3.0 + noise(0.4),
            8.0 - 12.0 * c.season + 4.0 * std::sin(kTwoPi * (c.hour - 9.0) / 24.0) + noise(0.3),
            std::clamp(1.2 + m_steamDrift + noise(0.01), 0.8, 1.6),
        };
    }

private:
    double noise(double amplitude) {
        return std::uniform_real_distribution<double>(-amplitude, amplitude)(m_rng);
    }

    std::mt19937 m_rng;
    int m_records;
    double m_pressureDrift = 0.0;
    double m_steamDrift = 0.0;
};

SimConfig plantConfig() {
    SimConfig config;
    config.stamp = 0x0201;
    for (int k = 0; k < 8; ++k) {
        config.words[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(1000 + k);
        config.words[static_cast<std::size_t>(k + 8)] = static_cast<std::uint16_t>(2000 + k);
    }
    for (int k = 0; k < 8; k += 2)
        config.words[static_cast<std::size_t>(16 + k / 2)] =
            static_cast<std::uint16_t>(kDecimals[k] | (kDecimals[k + 1] << 8));
    return config;
}

// The alarm word of a record: bit k for a channel below its threshold, bit
// k + 8 for one above; only the supply temperatures and the pressure have
// thresholds.
std::uint16_t alarmWord(const std::array<double, 8>& v, int channels) {
    std::uint16_t word = 0;
    for (int k : {0, 5})
        if (k < channels && v[static_cast<std::size_t>(k)] > kPlantSupplyAlarm)
            word |= static_cast<std::uint16_t>(1U << (k + 8));
    if (channels > 2 && v[2] < kPlantPressureAlarm)
        word |= 1U << 2;
    return word;
}

} // namespace

int PlantRecordsFor(std::int64_t span) {
    // With the pause, the last record still falls within the span.
    const auto records = static_cast<int>(span / kPlantStep);
    return records - kPauseRecords > kRecordsForPause ? records - kPauseRecords
                                                      : std::min(records, kRecordsForPause);
}

SimHistory GeneratePlantHistory(std::uint32_t seed, int channels, int records,
                                std::uint32_t startTime) {
    SimHistory history;
    history.configs = {plantConfig()};
    PlantSignals signals(seed, records);
    const int pauseAt = records > kRecordsForPause ? static_cast<int>(kPauseAt * records) : -1;
    std::uint32_t time = startTime;
    for (int i = 0; i < records; ++i) {
        if (i == pauseAt)
            time += kPlantPause;
        std::array<double, 8> v = signals.At(i, time);
        SimRecord r;
        r.time = time;
        r.stamp = history.configs.front().stamp;
        r.mask = static_cast<std::uint16_t>((1U << channels) - 1);
        for (int k = 0; k < channels; ++k) {
            // The alarm compares what is stored, as the recorder does.
            double& value = v[static_cast<std::size_t>(k)];
            const double scale = std::pow(10.0, kDecimals[static_cast<std::size_t>(k)]);
            const auto stored = static_cast<std::int16_t>(std::lround(value * scale));
            value = stored / scale;
            r.values.push_back(stored);
        }
        if (const std::uint16_t alarms = alarmWord(v, channels)) {
            r.mask |= 0x100;
            r.values.push_back(static_cast<std::int16_t>(alarms));
        }
        history.records.push_back(std::move(r));
        time += kPlantStep;
    }
    return history;
}

SimHistory GenerateHistoryOfShape(HistoryShape shape, std::uint32_t seed, int channels, int records,
                                  std::uint32_t startTime) {
    return shape == HistoryShape::Plant ? GeneratePlantHistory(seed, channels, records, startTime)
                                        : GenerateHistory(seed, channels, records, startTime);
}

} // namespace klt47sim
