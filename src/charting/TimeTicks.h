#pragma once

#include "platform/DateTime.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace charting {

// Calendar ticks for the chart's time axis, which counts readings rather than
// measuring time: position i (from 1) is the time of the i-th reading, and the
// readings need not be evenly spaced (a recorder that was off leaves a gap).

// HalfMonth: the 1st and the 16th of every month.
enum class TimeUnit { Second, Minute, Hour, Day, Week, HalfMonth, Month, Year };

struct TimeStep {
    TimeUnit Unit = TimeUnit::Second;
    // 0 when no calendar step fits (fewer than two distinct times in view).
    int Count = 0;
    bool operator==(const TimeStep&) const = default;
};

struct TimeTick {
    // On the axis of positions; a tick between two readings lies between
    // their positions in proportion to its time.
    double Position = 0;
    TDateTime Time = 0;
    // UTF-8; lines separated by '\n'.
    std::string Label;
};

struct TimeTicks {
    TimeStep Step;
    std::vector<TimeTick> Ticks;
};

// Pixel width of the widest line of a label.
using LabelWidth = std::function<double(const std::string& label)>;

// Picks a calendar step (seconds up to years) for the positions from lower to
// upper shown over axisWidth pixels: at least three labels where they fit
// (five on an axis 1000 pixels wide), about one per 120 to 150 pixels on a
// wide axis, none overlapping (each label centred on its tick). The
// labels follow the step: the time of day when the view lies within one day
// (the first label with the date over it), the date over the time
// ("yyyy-mm-dd" over "hh:mm:ss") across days, the day and the Polish month
// over the year ("16 lut" over "2024") for steps of days and weeks, the
// Polish month name over the year for months, the year alone for years.
// times[i] is the time of position i + 1, in ascending order.
TimeTicks ChooseTimeTicks(std::span<const TDateTime> times, double lower, double upper,
                          double axisWidth, const LabelWidth& labelWidth);

// The month's name as it stands alone ("styczeń" … "grudzień"), month 1..12.
const char* PolishMonthName(int month);

} // namespace charting
