/*
 * Places time-axis marks on calendar boundaries and writes their labels, working in whole seconds.
 * FirstBoundary finds where marks begin for a step and phase, and NextBoundary moves from that
 * result to the following mark; BoundaryLabel then turns a mark into text. Steps of seconds up to
 * weeks have a fixed length and use integer arithmetic, while months and years go through a
 * running month count because their lengths vary. Half months are a case of their own. The
 * functions share constant tables but no changing state.
 */
#include "charting/CalendarSteps.h"

#include <array>
#include <cstdio>

namespace charting {
namespace {

constexpr Seconds kMinute = 60;
constexpr Seconds kHour = 60 * kMinute;
constexpr Seconds kDay = 24 * kHour;
constexpr Seconds kWeek = 7 * kDay;
// Day 0 of the date-time count is a Saturday; weeks start on Mondays.
constexpr Seconds kFirstMonday = 2 * kDay;

// From the finest step to the coarsest.
constexpr std::array kSteps = {
    TimeStep{TimeUnit::Second, 1},    TimeStep{TimeUnit::Second, 2},
    TimeStep{TimeUnit::Second, 5},    TimeStep{TimeUnit::Second, 10},
    TimeStep{TimeUnit::Second, 15},   TimeStep{TimeUnit::Second, 30},
    TimeStep{TimeUnit::Minute, 1},    TimeStep{TimeUnit::Minute, 2},
    TimeStep{TimeUnit::Minute, 5},    TimeStep{TimeUnit::Minute, 10},
    TimeStep{TimeUnit::Minute, 15},   TimeStep{TimeUnit::Minute, 30},
    TimeStep{TimeUnit::Hour, 1},      TimeStep{TimeUnit::Hour, 2},
    TimeStep{TimeUnit::Hour, 3},      TimeStep{TimeUnit::Hour, 6},
    TimeStep{TimeUnit::Hour, 12},     TimeStep{TimeUnit::Day, 1},
    TimeStep{TimeUnit::Day, 2},       TimeStep{TimeUnit::Day, 5},
    TimeStep{TimeUnit::Week, 1},      TimeStep{TimeUnit::Week, 2},
    TimeStep{TimeUnit::HalfMonth, 1}, TimeStep{TimeUnit::Month, 1},
    TimeStep{TimeUnit::Month, 2},     TimeStep{TimeUnit::Month, 3},
    TimeStep{TimeUnit::Month, 6},     TimeStep{TimeUnit::Year, 1},
    TimeStep{TimeUnit::Year, 2},      TimeStep{TimeUnit::Year, 5},
    TimeStep{TimeUnit::Year, 10},     TimeStep{TimeUnit::Year, 50},
    TimeStep{TimeUnit::Year, 100},
};

// Rounds up for a positive b. Division truncates towards zero, which already rounds a negative
// quotient up, so one is added only when the product falls short: 5 / 3 gives 2, and -5 / 3 gives
// -1.
Seconds CeilDiv(Seconds a, Seconds b) {
    const Seconds q = a / b;
    return q * b < a ? q + 1 : q;
}

CivilDateTime Civil(Seconds t) {
    return DecodeDateTime(SecondsToDateTime(t));
}

// Months counted from January of year 0.
Seconds MonthCount(const CivilDateTime& c) {
    return static_cast<Seconds>(c.year) * 12 + c.month - 1;
}

// Inverse of MonthCount, so 24289 (2024 * 12 + 1) becomes 1 February 2024. The count must not be
// negative, since the remainder would then give a month below 1.
Seconds MonthStart(Seconds months) {
    CivilDateTime c;
    c.year = static_cast<int>(months / 12);
    c.month = static_cast<int>(months % 12) + 1;
    c.day = 1;
    return DateTimeToSeconds(EncodeDateTime(c));
}

Seconds MonthsPerStep(TimeStep step) {
    return step.Unit == TimeUnit::Year ? 12 * step.Count : step.Count;
}

// Gives 0 for half months, months and years, which have no fixed length; FirstBoundary divides by
// this value, so it must deal with those units first.
Seconds FixedLength(TimeStep step) {
    switch (step.Unit) {
    case TimeUnit::Second:
        return step.Count;
    case TimeUnit::Minute:
        return step.Count * kMinute;
    case TimeUnit::Hour:
        return step.Count * kHour;
    case TimeUnit::Day:
        return step.Count * kDay;
    case TimeUnit::Week:
        return step.Count * kWeek;
    default:
        return 0;
    }
}

bool IsCalendarMonths(TimeStep step) {
    return step.Unit == TimeUnit::Month || step.Unit == TimeUnit::Year;
}

Seconds StartOfDay(int year, int month, int day) {
    return DateTimeToSeconds(EncodeDateTime({year, month, day, 0, 0, 0}));
}

// The width is a minimum: shorter numbers get leading zeros, longer ones are not cut to it.
std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::string DateText(const CivilDateTime& c) {
    return Digits(c.year, 4) + "-" + Digits(c.month, 2) + "-" + Digits(c.day, 2);
}

std::string TimeText(const CivilDateTime& c, bool seconds) {
    std::string text = Digits(c.hour, 2) + ":" + Digits(c.minute, 2);
    if (seconds)
        text += ":" + Digits(c.second, 2);
    return text;
}

constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"};

} // namespace

std::span<const TimeStep> CalendarSteps() {
    return kSteps;
}

Seconds PhaseCount(TimeStep step) {
    // A step of 5 days has phases 0 to 4. Years and units below a day keep one phase, so their
    // marks stay on round years and clock times.
    const bool phased =
        step.Unit == TimeUnit::Day || step.Unit == TimeUnit::Week || step.Unit == TimeUnit::Month;
    return phased ? step.Count : 1;
}

Seconds FirstBoundary(Seconds t, TimeStep step, Seconds phase) {
    if (step.Unit == TimeUnit::HalfMonth) {
        const CivilDateTime c = Civil(t);
        if (t <= StartOfDay(c.year, c.month, 1))
            return StartOfDay(c.year, c.month, 1);
        if (t <= StartOfDay(c.year, c.month, 16))
            return StartOfDay(c.year, c.month, 16);
        // Past the 16th, the next mark is the 1st of the following month; counting in months
        // carries December into January.
        return MonthStart(MonthCount(c) + 1);
    }
    if (IsCalendarMonths(step)) {
        const CivilDateTime c = Civil(t);
        Seconds months = MonthCount(c);
        // Any time after the month's first midnight has missed that month's start, so counting
        // goes on from the next month.
        if (c.day != 1 || c.hour != 0 || c.minute != 0 || c.second != 0)
            ++months;
        const Seconds period = MonthsPerStep(step);
        // For 10 February 2024, a step of 3 months and phase 0, the count 24289 has become 24290
        // and rounds up to 24291, which is 1 April 2024.
        return MonthStart(CeilDiv(months - phase, period) * period + phase);
    }
    const Seconds length = FixedLength(step);
    const Seconds unit = length / step.Count;
    // One phase moves the origin by a single day or week, not by the whole step. With 5-day steps
    // and phase 2, marks fall on days 2, 7 and 12, so day 10 yields day 12.
    const Seconds origin = (step.Unit == TimeUnit::Week ? kFirstMonday : 0) + phase * unit;
    return origin + CeilDiv(t - origin, length) * length;
}

// Expects a value that is already a boundary of this step, as FirstBoundary returns. The phase is
// not needed, because adding a whole step preserves it.
Seconds NextBoundary(Seconds boundary, TimeStep step) {
    if (step.Unit == TimeUnit::HalfMonth) {
        const CivilDateTime c = Civil(boundary);
        return c.day == 1 ? StartOfDay(c.year, c.month, 16) : MonthStart(MonthCount(c) + 1);
    }
    if (IsCalendarMonths(step))
        return MonthStart(MonthCount(Civil(boundary)) + MonthsPerStep(step));
    return boundary + FixedLength(step);
}

bool WithinOneDay(Seconds from, Seconds to) {
    // Equal day numbers alone would also match 1 January and 1 February, so the length is checked
    // too. Expects from <= to; a range ending at the next midnight does not count as one day.
    return Civil(from).day == Civil(to).day && to - from < kDay;
}

std::string BoundaryLabel(Seconds t, TimeStep step, bool timeOnly) {
    const CivilDateTime c = Civil(t);
    switch (step.Unit) {
    case TimeUnit::Second:
    case TimeUnit::Minute:
    case TimeUnit::Hour: {
        // The date over the time of day keeps the full form of a reading's
        // time; alone, the time shows seconds only for steps of seconds.
        if (!timeOnly)
            return DateText(c) + "\n" + TimeText(c, true);
        return TimeText(c, step.Unit == TimeUnit::Second);
    }
    case TimeUnit::Day:
    case TimeUnit::Week:
    case TimeUnit::HalfMonth:
        // "16 lut" over "2024": narrower than "2024-02-16", so that a view of
        // weeks keeps three labels on a small chart.
        return std::to_string(c.day) + " " + kMonthAbbreviations[c.month - 1] + "\n" +
               Digits(c.year, 4);
    case TimeUnit::Month:
        return std::string(PolishMonthName(c.month)) + "\n" + Digits(c.year, 4);
    case TimeUnit::Year:
        return Digits(c.year, 4);
    }
    return {};
}

const char* PolishMonthName(int month) {
    static constexpr std::array<const char*, 12> kNames = {
        "styczeń", "luty",     "marzec",   "kwiecień",    "maj",      "czerwiec",
        "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};
    return month >= 1 && month <= 12 ? kNames[static_cast<std::size_t>(month - 1)] : "";
}

} // namespace charting
