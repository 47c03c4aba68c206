#pragma once

#include "platform/DateTime.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace charting {

// Where a series' readings stop for a while: a pause is longer than this many
// times the series' own usual step between two readings (its median step),
// which a missing reading or two never reaches. Each series has its own
// step, so recorders whose clocks differ by minutes, or that read at other
// intervals, never make each other's steps look like pauses.
inline constexpr double kGapSteps = 3.0;

// The median of the steps between consecutive times (ascending); 0 with
// fewer than two times.
double MedianStep(std::span<const TDateTime> times);

// How far the local clock moved between two local times, in days: +1/24 over
// the night when summer time starts, -1/24 when it ends, else 0.
using TClockShift = std::function<double(TDateTime before, TDateTime after)>;
// The clock changes of the computer's own time zone.
double LocalClockShift(TDateTime before, TDateTime after);

// The pause rule of one series, from the times of all its readings.
class TPauseRule {
public:
    explicit TPauseRule(std::span<const TDateTime> times, TClockShift shift = LocalClockShift);
    double Median() const { return median_; }
    // Whether the series paused between two of its consecutive readings. A
    // step that the hour put forward at the start of summer time lengthens
    // is no pause when the time that really passed is a usual one.
    bool IsPause(TDateTime before, TDateTime after) const;

private:
    double median_ = 0;
    TClockShift shift_;
};

// Indices i (from 1) of the times that follow a pause of a series with these
// reading times: times[i - 1]..times[i] is a pause by the series' own rule.
std::vector<std::size_t> IndicesAfterGaps(std::span<const TDateTime> times,
                                          TClockShift shift = LocalClockShift);

// One series on an axis of positions (a chart's positions, a table's rows):
// the positions of its first and last readings and its pauses, each from the
// position of the reading before to that of the reading after.
struct TSeriesPauses {
    double First = 0;
    double Last = -1; // before First: no readings
    std::vector<std::pair<double, double>> Pauses;
};

// Where every series pauses at once: between positions p and p + 1 every
// series with readings on both sides pauses, and at least one has readings
// there. One key p + 0.5 per run of such neighbouring positions, ascending.
std::vector<double> CommonGapKeys(std::span<const TSeriesPauses* const> series);

} // namespace charting
