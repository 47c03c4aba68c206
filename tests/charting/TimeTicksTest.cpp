#include "charting/TimeTicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using charting::ChooseTimeTicks;
using charting::TimeStep;
using charting::TimeTicks;
using charting::TimeUnit;

namespace charting {
void PrintTo(const TimeStep& step, std::ostream* out) {
    static const char* const kUnits[] = {"s", "min", "h", "d", "wk", "half-month", "mon", "yr"};
    *out << step.Count << " " << kUnits[static_cast<int>(step.Unit)];
}
} // namespace charting

namespace {

TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeDateTime({year, month, day, hour, minute, second});
}

// Readings from `from` to `to` (inclusive) every `seconds`.
std::vector<TDateTime> Readings(TDateTime from, TDateTime to, int seconds) {
    std::vector<TDateTime> times;
    for (std::int64_t t = DateTimeToSeconds(from); t <= DateTimeToSeconds(to); t += seconds)
        times.push_back(SecondsToDateTime(t));
    return times;
}

// Seven pixels per character of the widest line, as a small screen font.
double CharacterWidth(const std::string& label) {
    std::size_t widest = 0;
    std::size_t line = 0;
    for (const char c : label) {
        if (c == '\n') {
            line = 0;
            continue;
        }
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) // one per UTF-8 character
            widest = std::max(widest, ++line);
    }
    return 7.0 * static_cast<double>(widest);
}

// All positions in view, with half a position to spare at both ends, as the
// chart shows a report.
TimeTicks WholeView(const std::vector<TDateTime>& times, double width) {
    return ChooseTimeTicks(times, 0.5, static_cast<double>(times.size()) + 0.5, width,
                           CharacterWidth);
}

std::vector<std::string> LabelsOf(const TimeTicks& ticks) {
    std::vector<std::string> labels;
    for (const auto& tick : ticks.Ticks)
        labels.push_back(tick.Label);
    return labels;
}

struct Case {
    const char* span;
    std::vector<TDateTime> times;
    double width;
    TimeStep step;
    std::vector<std::string> labels;
};

} // namespace

TEST(TimeTicks, stepAndLabelsFollowTheSpanAndTheAxisWidth) {
    const auto minute = Readings(At(2024, 2, 1, 10), At(2024, 2, 1, 10, 1), 1);
    const auto day = Readings(At(2024, 2, 1), At(2024, 2, 1, 23, 59), 60);
    const auto twoMonths = Readings(At(2024, 2, 1, 3, 30), At(2024, 3, 31, 23, 59), 25 * 60);
    const auto year = Readings(At(2024, 1, 1), At(2024, 12, 31, 23), 3600);
    // 300 pixels is about the axis of the main window's first size.
    // clang-format off
    const std::vector<Case> cases = {
        // The last second's label would stand out of the plot's right end.
        {"a minute", minute, 380, {TimeUnit::Second, 15},
         {"2024-02-01\n10:00:00", "10:00:15", "10:00:30", "10:00:45"}},
        {"a minute", minute, 1200, {TimeUnit::Second, 10},
         {"2024-02-01\n10:00:00", "10:00:10", "10:00:20", "10:00:30", "10:00:40", "10:00:50"}},
        {"a day", day, 380, {TimeUnit::Hour, 6},
         {"2024-02-01\n00:00:00", "06:00", "12:00", "18:00"}},
        {"a day", day, 1200, {TimeUnit::Hour, 3},
         {"2024-02-01\n00:00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}},
        {"two months", twoMonths, 300, {TimeUnit::HalfMonth, 1},
         {"16 lut\n2024", "1 mar\n2024", "16 mar\n2024"}},
        {"two months", twoMonths, 380, {TimeUnit::HalfMonth, 1},
         {"16 lut\n2024", "1 mar\n2024", "16 mar\n2024"}},
        {"two months", twoMonths, 1200, {TimeUnit::Week, 1},
         {"5 lut\n2024", "12 lut\n2024", "19 lut\n2024", "26 lut\n2024", "4 mar\n2024",
          "11 mar\n2024", "18 mar\n2024", "25 mar\n2024"}},
        // Quarters: "październik" fits beside the shorter "lipiec" (labels
        // are centred on their ticks, so two need half of each one's width).
        {"a year", year, 300, {TimeUnit::Month, 3},
         {"styczeń\n2024", "kwiecień\n2024", "lipiec\n2024", "październik\n2024"}},
        {"a year", year, 380, {TimeUnit::Month, 3},
         {"styczeń\n2024", "kwiecień\n2024", "lipiec\n2024", "październik\n2024"}},
        {"a year", year, 1200, {TimeUnit::Month, 2},
         {"styczeń\n2024", "marzec\n2024", "maj\n2024", "lipiec\n2024", "wrzesień\n2024",
          "listopad\n2024"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const TimeTicks ticks = WholeView(c.times, c.width);
        EXPECT_EQ(ticks.Step, c.step) << c.span << " at " << c.width;
        EXPECT_EQ(LabelsOf(ticks), c.labels) << c.span << " at " << c.width;
    }
}

TEST(TimeTicks, ticksLieAtTheirTimesBetweenReadings) {
    // Readings every 25 minutes from 03:30: midnight lies between 23:55 and
    // 00:20, a fifth of the way.
    const auto times = Readings(At(2024, 2, 1, 3, 30), At(2024, 2, 4), 25 * 60);
    const TimeTicks ticks = WholeView(times, 380);
    ASSERT_EQ(ticks.Step, (TimeStep{TimeUnit::Day, 1}));
    ASSERT_FALSE(ticks.Ticks.empty());
    const auto& first = ticks.Ticks.front();
    EXPECT_EQ(first.Label, "2 lut\n2024");
    EXPECT_EQ(DateTimeToSeconds(first.Time), DateTimeToSeconds(At(2024, 2, 2)));
    const auto before = static_cast<std::size_t>(first.Position) - 1;
    EXPECT_EQ(DateTimeToSeconds(times[before]), DateTimeToSeconds(At(2024, 2, 1, 23, 55)));
    EXPECT_NEAR(first.Position - static_cast<double>(before + 1), 0.2, 1e-9);
}

// Readings a minute apart on two days ten days apart: the midnights in between
// share the pixel of the gap and get no label; both days keep theirs.
TEST(TimeTicks, labelsInAGapBetweenReadingsDoNotOverlap) {
    auto times = Readings(At(2024, 3, 1), At(2024, 3, 1, 23, 59), 60);
    const auto later = Readings(At(2024, 3, 12), At(2024, 3, 12, 23, 59), 60);
    times.insert(times.end(), later.begin(), later.end());
    for (const double width : {380.0, 1200.0}) {
        const TimeTicks ticks = WholeView(times, width);
        ASSERT_GE(ticks.Ticks.size(), 3U) << width;
        EXPECT_EQ(ticks.Ticks.front().Label.substr(0, 10), "2024-03-01") << width;
        EXPECT_EQ(ticks.Ticks.back().Label.substr(0, 10), "2024-03-12") << width;
        const double pixels = width / static_cast<double>(times.size());
        double widest = 0;
        for (const auto& tick : ticks.Ticks)
            widest = std::max(widest, CharacterWidth(tick.Label));
        for (std::size_t i = 1; i < ticks.Ticks.size(); ++i)
            EXPECT_GT((ticks.Ticks[i].Position - ticks.Ticks[i - 1].Position) * pixels, widest)
                << width << ": " << ticks.Ticks[i - 1].Label << " / " << ticks.Ticks[i].Label;
    }
}

TEST(TimeTicks, aZoomedViewCountsOnlyTheTimesInView) {
    // A week of minutes zoomed to two hours: a step of minutes, with the date
    // over the first label only; 12:00 would stand out of the plot's end.
    const auto times = Readings(At(2024, 2, 1), At(2024, 2, 7), 60);
    const double from = 600 + 1; // 10:00 on the first day
    const TimeTicks ticks = ChooseTimeTicks(times, from, from + 120, 380, CharacterWidth);
    EXPECT_EQ(ticks.Step, (TimeStep{TimeUnit::Minute, 30}));
    EXPECT_EQ(LabelsOf(ticks),
              (std::vector<std::string>{"2024-02-01\n10:00:00", "10:30", "11:00", "11:30"}));
}

TEST(TimeTicks, fewReadingsOrNoneInView) {
    // One reading: its own date and time.
    const std::vector<TDateTime> one = {At(2024, 5, 6, 7, 8, 9)};
    EXPECT_EQ(LabelsOf(WholeView(one, 380)), std::vector<std::string>{"2024-05-06\n07:08:09"});
    // None, or a view beside the readings: no ticks.
    EXPECT_TRUE(WholeView({}, 380).Ticks.empty());
    EXPECT_TRUE(ChooseTimeTicks(one, 5, 9, 380, CharacterWidth).Ticks.empty());
    // An axis with no width yet.
    EXPECT_TRUE(WholeView(one, 0).Ticks.empty());
}

TEST(TimeTicks, decadesGetYears) {
    const auto times = Readings(At(2001, 1, 1), At(2024, 12, 31), 86400);
    // Every fifth year on a narrow axis; a wide one shows at least five
    // labels, so every second year.
    const TimeTicks narrow = WholeView(times, 500);
    EXPECT_EQ(narrow.Step, (TimeStep{TimeUnit::Year, 5}));
    EXPECT_EQ(LabelsOf(narrow), (std::vector<std::string>{"2005", "2010", "2015", "2020"}));
    const TimeTicks wide = WholeView(times, 1200);
    EXPECT_EQ(wide.Step, (TimeStep{TimeUnit::Year, 2}));
    EXPECT_EQ(wide.Ticks.size(), 12u);
    EXPECT_EQ(wide.Ticks.front().Label, "2002");
}

namespace {

// Whether every label lies on the axis and keeps the room of two digits from
// its neighbours, each label centred on its tick.
::testing::AssertionResult LabelsApart(const TimeTicks& ticks, double lower, double upper,
                                       double width) {
    const double pixels = width / (upper - lower);
    const double gap = CharacterWidth("00");
    for (std::size_t i = 0; i < ticks.Ticks.size(); ++i) {
        const double x = (ticks.Ticks[i].Position - lower) * pixels;
        const double half = CharacterWidth(ticks.Ticks[i].Label) / 2;
        if (x + half > width)
            return ::testing::AssertionFailure() << ticks.Ticks[i].Label << " beyond the end";
        if (i == 0)
            continue;
        const double before = (ticks.Ticks[i - 1].Position - lower) * pixels;
        const double room = CharacterWidth(ticks.Ticks[i - 1].Label) / 2 + half + gap;
        if (x - before < room)
            return ::testing::AssertionFailure()
                   << ticks.Ticks[i - 1].Label << " and " << ticks.Ticks[i].Label << " overlap";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// From an hour to ten years: at least three labels on the axis of the first
// window size and five on a maximised window 1280 pixels wide, none
// overlapping.
TEST(TimeTicks, everySpanGetsThreeLabelsSmallAndFiveMaximised) {
    struct Span {
        const char* name;
        std::vector<TDateTime> times;
        TimeStep small; // the step at 300 pixels
    };
    // clang-format off
    const std::vector<Span> spans = {
        {"an hour", Readings(At(2024, 6, 15, 8), At(2024, 6, 15, 9), 60), {TimeUnit::Minute, 15}},
        {"six hours", Readings(At(2024, 6, 15, 6), At(2024, 6, 15, 12), 60), {TimeUnit::Hour, 2}},
        {"a day", Readings(At(2024, 6, 15), At(2024, 6, 15, 23, 45), 900), {TimeUnit::Hour, 6}},
        {"a week", Readings(At(2024, 6, 10), At(2024, 6, 16, 23, 45), 900), {TimeUnit::Day, 2}},
        {"a month", Readings(At(2024, 6, 1), At(2024, 6, 30, 23, 45), 900), {TimeUnit::Week, 1}},
        {"a year", Readings(At(2023, 1, 1), At(2023, 12, 31, 23, 45), 900), {TimeUnit::Month, 3}},
        {"ten years", Readings(At(2014, 6, 15), At(2024, 6, 14), 86400), {TimeUnit::Year, 2}},
    };
    // clang-format on
    for (const Span& s : spans) {
        const double upper = static_cast<double>(s.times.size()) + 0.5;
        for (const auto& [width, fewest] : {std::pair{300.0, 3U}, std::pair{1040.0, 5U}}) {
            const TimeTicks ticks = WholeView(s.times, width);
            EXPECT_GE(ticks.Ticks.size(), fewest) << s.name << " at " << width;
            EXPECT_TRUE(LabelsApart(ticks, 0.5, upper, width)) << s.name << " at " << width;
            if (width == 300.0) {
                EXPECT_EQ(ticks.Step, s.small) << s.name;
            }
        }
    }
    // A day at the first size: a label every six hours, the first with its date.
    const TimeTicks day = WholeView(spans[2].times, 300);
    EXPECT_EQ(LabelsOf(day),
              (std::vector<std::string>{"2024-06-15\n00:00:00", "06:00", "12:00", "18:00"}));
}
