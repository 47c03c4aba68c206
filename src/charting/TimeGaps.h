#pragma once

#include "platform/DateTime.h"

#include <cstddef>
#include <span>
#include <vector>

namespace charting {

// Where readings stop for a while: a gap is longer than this many times the
// report's usual step between two readings (the median step), which a
// missing reading or two, or the hour a clock change adds, never reaches.
inline constexpr double kGapSteps = 3.0;

// The median of the steps between consecutive times (ascending); 0 with
// fewer than two times.
double MedianStep(std::span<const TDateTime> times);

// Whether two readings `step` apart have a gap between them.
inline bool IsGap(double step, double medianStep) {
    return medianStep > 0 && step > kGapSteps * medianStep;
}

// Indices i (from 1) of the times that follow a gap: times[i] - times[i - 1]
// is longer than kGapSteps median steps.
std::vector<std::size_t> IndicesAfterGaps(std::span<const TDateTime> times);

} // namespace charting
