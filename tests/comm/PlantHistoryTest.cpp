// The demo's plant history: the shapes a technician is to recognise on the
// first chart, read back from the generated records as a program would.
#include "Klt47SimPlant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace klt47sim;

// Checks a generated year of plant records for the patterns a chart should show: daily, weekly and
// seasonal temperature, flow steps, slow pressure drift and marked alarm episodes. The fixture
// generates the history, readBack scales its raw values to units and derives hour and weekend from
// the time, and the tests compare averages that mean takes over chosen readings. Readings with an
// alarm stay out of those averages, so the episodes cannot distort them; the alarm test walks the
// readings itself. The last test calls the generators directly and compares raw values.
constexpr std::int64_t kYear = 365 * 86400;
// 2026-01-05 00:00:00, a Monday, in recorder seconds.
constexpr std::uint32_t kMonday = 9501 * 86400;

struct Reading {
    std::uint32_t time;
    double hour;
    bool weekend;
    std::vector<double> value; // per channel, in its unit
    std::uint16_t alarms;      // the alarm word, 0 when the record has none
};

std::vector<Reading> readBack(const SimHistory& h, int channels) {
    std::vector<Reading> out;
    // One configuration scales all records, so the readings are right only while its decimals hold
    // for the whole history.
    const SimConfig& config = h.configs.back();
    for (const SimRecord& r : h.records) {
        // Day 0 of recorder time is a Saturday, so adding 5 makes Monday 0 and the weekend 5 and
        // 6: day 9501 gives 9506 % 7 = 0.
        Reading x{r.time, (r.time % 86400) / 3600.0, (r.time / 86400 + 5) % 7 >= 5, {}, 0};
        // Value k is taken as channel k without a look at the mask, so a record must hold these
        // channels without a gap.
        for (int k = 0; k < channels; ++k)
            x.value.push_back(r.values[static_cast<std::size_t>(k)] /
                              std::pow(10.0, config.decimals(k)));
        // The last value is the alarm word only while a record stores nothing after it.
        if (r.mask & 0x100)
            x.alarms = static_cast<std::uint16_t>(r.values.back());
        out.push_back(std::move(x));
    }
    return out;
}

double mean(const std::vector<Reading>& rs, int channel,
            const std::function<bool(const Reading&)>& take) {
    double sum = 0;
    int n = 0;
    for (const Reading& r : rs)
        if (r.alarms == 0 && take(r)) {
            sum += r.value[static_cast<std::size_t>(channel)];
            ++n;
        }
    // An empty selection gives NAN, which fails the comparisons in the tests instead of passing as
    // a mean of zero.
    return n ? sum / n : NAN;
}

class PlantHistoryTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, and history needs records as rs needs history, so
    // the order must stay.
    const int records = PlantRecordsFor(kYear);
    const SimHistory history = GeneratePlantHistory(7, 8, records, kMonday);
    const std::vector<Reading> rs = readBack(history, 8);
};

TEST_F(PlantHistoryTest, aQuarterHourStepWithOneTwoDayPauseInsideTheSpan) {
    ASSERT_EQ(static_cast<int>(rs.size()), records);
    std::vector<std::size_t> pauses;
    for (std::size_t i = 1; i < rs.size(); ++i) {
        const std::uint32_t gap = rs[i].time - rs[i - 1].time;
        if (gap != kPlantStep) {
            EXPECT_EQ(gap, kPlantStep + kPlantPause) << "record " << i;
            pauses.push_back(i);
        }
    }
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GT(pauses[0], rs.size() / 2);
    EXPECT_LT(pauses[0], rs.size() * 3 / 5);
    EXPECT_LE(rs.back().time, kMonday + kYear) << "the pause pushed the history past its end";
    // With the check above, the last record lies less than two steps before the year's end, so the
    // record count has to allow for the pause.
    EXPECT_GT(rs.back().time + 2 * kPlantStep, kMonday + kYear);
    // A short history has no pause and no more records than it asks for.
    EXPECT_EQ(PlantRecordsFor(3 * 86400), 288);
    const SimHistory shortOne = GeneratePlantHistory(7, 2, 288, kMonday);
    // 288 records have 287 gaps, at 900 s a span of 258300 s; a pause would make it longer.
    EXPECT_EQ(shortOne.records.back().time - shortOne.records.front().time, 287 * kPlantStep);
}

TEST_F(PlantHistoryTest, boilerTemperaturesFollowTheDayTheWeekAndTheSeason) {
    // The bounds are captured by copy because the returned predicate outlives the call. The window
    // is half open: 6.5 to 7.5 takes 6:30 up to 7:15.
    auto weekday = [](double from, double to) {
        return [=](const Reading& r) { return !r.weekend && r.hour >= from && r.hour < to; };
    };
    const double morning = mean(rs, 0, weekday(6.5, 7.5));
    const double night = mean(rs, 0, weekday(2.0, 3.0));
    const double evening = mean(rs, 0, weekday(18.5, 19.5));
    EXPECT_GT(morning - night, 4.0);
    EXPECT_GT(evening - night, 2.0);
    const double weekendNoon =
        mean(rs, 0, [](const Reading& r) { return r.weekend && r.hour >= 11 && r.hour < 13; });
    EXPECT_GT(mean(rs, 0, weekday(11, 13)) - weekendNoon, 7.0) << "no weekend dip";
    // January runs hotter than July; the return is below the supply.
    auto month = [](int first, int last) {
        return [=](const Reading& r) {
            // Days count from the history's start on 5 January, so 0 to 24 end on 29 January and
            // 180 to 204 run from 4 to 28 July.
            const int day = static_cast<int>((r.time - kMonday) / 86400);
            return day >= first && day < last;
        };
    };
    EXPECT_GT(mean(rs, 0, month(0, 25)) - mean(rs, 0, month(180, 205)), 15.0);
    EXPECT_GT(mean(rs, 0, month(0, 365)) - mean(rs, 1, month(0, 365)), 12.0);
}

TEST_F(PlantHistoryTest, flowStepsWithTheShiftsAndPressureDriftsSlowly) {
    struct Case {
        double from, to;
        bool weekend;
        double flow;
    };
    // The weekday windows leave out 5 to 7, 13 to 15 and 21 to 24, so the exact moments of the
    // steps are not pinned down here.
    for (const Case& c : {Case{7, 13, false, 48}, Case{15, 21, false, 40}, Case{0, 5, false, 14},
                          Case{8, 20, true, 12}})
        EXPECT_NEAR(mean(rs, 3,
                         [&](const Reading& r) {
                             return r.weekend == c.weekend && r.hour >= c.from && r.hour < c.to;
                         }),
                    c.flow, 1.0)
            << c.from << ".." << c.to << (c.weekend ? " weekend" : "");
    // Daily means of the pressure wander around 0.45 MPa, slowly: two
    // neighbouring days differ far less than the year's spread.
    std::map<std::uint32_t, std::pair<double, int>> days;
    for (const Reading& r : rs)
        if (r.alarms == 0) {
            auto& d = days[r.time / 86400];
            d.first += r.value[2];
            ++d.second;
        }
    // The start values lie outside the expected pressures, so the first day replaces both low and
    // high; a negative previous means there is no earlier day to compare with.
    double low = 1, high = 0, step = 0, previous = -1;
    for (const auto& [day, d] : days) {
        const double m = d.first / d.second;
        low = std::min(low, m);
        high = std::max(high, m);
        if (previous >= 0)
            step = std::max(step, std::abs(m - previous));
        previous = m;
    }
    EXPECT_GT(low, 0.33);
    EXPECT_LT(high, 0.57);
    EXPECT_GT(high - low, 0.02) << "no drift";
    // The limit scales with the spread: if the daily means span 0.10 MPa, neighbouring days must
    // differ by less than 0.05.
    EXPECT_LT(step, (high - low) / 2) << "the drift is not slow";
}

TEST_F(PlantHistoryTest, outOfRangeEpisodesAreRealAndMarkedByTheAlarmWord) {
    // A run keeps the alarm word of its first record; a different nonzero word in a later
    // adjoining record only lengthens it.
    struct Run {
        std::size_t first, length;
        std::uint16_t alarms;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < rs.size(); ++i) {
        const Reading& r = rs[i];
        // The mark follows the value: above 95 °C is "-HI-", below 0.30 MPa "-LO-".
        EXPECT_EQ((r.alarms & 0x100) != 0, r.value[0] > kPlantSupplyAlarm) << i;
        // Low alarms use bit k and high alarms bit 8 + k for channel k, so channel 5 above its
        // limit is 0x100 << 5 = 0x2000.
        EXPECT_EQ((r.alarms & 0x2000) != 0, r.value[5] > kPlantSupplyAlarm) << i;
        EXPECT_EQ((r.alarms & 0x4) != 0, r.value[2] < kPlantPressureAlarm) << i;
        if (r.alarms == 0)
            continue;
        // Adjoining means by index, not by time: records 10, 11 and 12 become one run with first
        // 10 and length 3, and record 14 starts another.
        if (!runs.empty() && runs.back().first + runs.back().length == i)
            ++runs.back().length;
        else
            runs.push_back({i, 1, r.alarms});
    }
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].alarms, 0x100);
    EXPECT_EQ(runs[1].alarms, 0x4);
    EXPECT_EQ(runs[2].alarms, 0x100);
    for (const Run& run : runs) {
        EXPECT_GE(run.length, 8u); // two hours and more: an episode, not a spike
        EXPECT_LE(run.length, 16u);
    }
}

TEST(PlantHistory, deterministicPerSeedAndTheTestHistoryUnchanged) {
    auto values = [](const SimHistory& h) {
        std::vector<std::int16_t> v;
        for (const SimRecord& r : h.records)
            v.insert(v.end(), r.values.begin(), r.values.end());
        return v;
    };
    const SimHistory a = GeneratePlantHistory(3, 4, 2000, kMonday);
    EXPECT_EQ(values(a), values(GeneratePlantHistory(3, 4, 2000, kMonday)));
    EXPECT_NE(values(a), values(GeneratePlantHistory(4, 4, 2000, kMonday)));
    for (const SimRecord& r : a.records)
        EXPECT_EQ(r.mask & 0xFF, 0x0F); // every channel of a 4-channel recorder, no other
    // The shape argument must only choose the generator: the same seed, channels, count and start
    // give the same values as the direct call.
    const SimHistory test = GenerateHistoryOfShape(HistoryShape::Test, 3, 4, 300, kMonday);
    EXPECT_EQ(values(test), values(GenerateHistory(3, 4, 300, kMonday)));
    EXPECT_EQ(values(GenerateHistoryOfShape(HistoryShape::Plant, 3, 4, 2000, kMonday)), values(a));
}

} // namespace
