/*
 * Finds pauses in ascending reading times by comparing each step with the median step of the same
 * times.
 */
#include "charting/TimeGaps.h"

#include <algorithm>

namespace charting {

double MedianStep(std::span<const TDateTime> times) {
    if (times.size() < 2)
        return 0;
    std::vector<double> steps;
    steps.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    // For an even count this is the upper middle: steps 1 and 100 give 100, so no gap.
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

std::vector<std::size_t> IndicesAfterGaps(std::span<const TDateTime> times) {
    std::vector<std::size_t> after;
    // A zero median, as when most times repeat, yields no gaps.
    const double median = MedianStep(times);
    for (std::size_t i = 1; i < times.size(); ++i)
        if (IsGap(times[i] - times[i - 1], median))
            after.push_back(i);
    return after;
}

} // namespace charting
