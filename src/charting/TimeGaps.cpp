#include "charting/TimeGaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>

namespace charting {
namespace {

// The local zone's offset from UTC at a local time, in seconds; 0 when the
// C library cannot place the time.
long LocalOffset(TDateTime t) {
    const CivilDateTime c = DecodeDateTime(t);
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    local.tm_isdst = -1;
    if (std::mktime(&local) == static_cast<std::time_t>(-1))
        return 0;
    return local.tm_gmtoff;
}

// The median step by sorting the steps.
double SortedMedianStep(std::span<const TDateTime> times) {
    std::vector<double> steps;
    steps.reserve(times.size() - 1);
    for (std::size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

} // namespace

double MedianStep(std::span<const TDateTime> times) {
    if (times.size() < 2)
        return 0;
    // Readings come every few fixed steps, so counting the distinct steps (in
    // whole seconds, as the archive keeps times) finds the median without
    // sorting; a series of many different steps is sorted after all.
    constexpr std::size_t kFewSteps = 64;
    std::vector<std::pair<std::int64_t, std::size_t>> counts;
    std::size_t last = 0;
    std::int64_t before = DateTimeToSeconds(times[0]);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::int64_t now = DateTimeToSeconds(times[i]);
        const std::int64_t step = now - before;
        before = now;
        if (last < counts.size() && counts[last].first == step) {
            ++counts[last].second;
            continue;
        }
        const auto known = std::find_if(counts.begin(), counts.end(),
                                        [step](const auto& c) { return c.first == step; });
        if (known != counts.end()) {
            ++known->second;
            last = static_cast<std::size_t>(known - counts.begin());
            continue;
        }
        if (counts.size() == kFewSteps)
            return SortedMedianStep(times);
        counts.emplace_back(step, 1);
        last = counts.size() - 1;
    }
    std::sort(counts.begin(), counts.end());
    const std::size_t middle = (times.size() - 1) / 2;
    std::size_t seen = 0;
    for (const auto& [step, count] : counts) {
        seen += count;
        if (seen > middle)
            return SecondsToDateTime(step);
    }
    return SecondsToDateTime(counts.back().first);
}

double LocalClockShift(TDateTime before, TDateTime after) {
    return static_cast<double>(LocalOffset(after) - LocalOffset(before)) / 86400.0;
}

TPauseRule::TPauseRule(std::span<const TDateTime> times, TClockShift shift)
    : median_(MedianStep(times)), shift_(std::move(shift)) {}

bool TPauseRule::IsPause(TDateTime before, TDateTime after) const {
    const double longest = kGapSteps * median_;
    if (!(median_ > 0) || !(after - before > longest))
        return false;
    // Only long steps that a clock change could explain pay for asking the
    // clock; no zone moves its clocks by more than two hours.
    constexpr double kLargestShift = 2.0 / 24;
    if (!shift_ || after - before - kLargestShift > longest)
        return true;
    return after - before - shift_(before, after) > longest;
}

std::vector<std::size_t> IndicesAfterGaps(std::span<const TDateTime> times, TClockShift shift) {
    const TPauseRule rule(times, std::move(shift));
    std::vector<std::size_t> after;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (rule.IsPause(times[i - 1], times[i]))
            after.push_back(i);
    return after;
}

std::vector<double> CommonGapKeys(std::span<const TSeriesPauses* const> series) {
    // Between positions p and p + 1 (interval p): per interval, how many
    // series have readings on both sides and how many of them pause there,
    // as changes where a count goes up or down.
    struct Counts {
        int inView = 0;
        int pausing = 0;
    };
    std::map<double, Counts> changes;
    for (const TSeriesPauses* s : series) {
        if (s == nullptr || s->Last < s->First + 1)
            continue;
        ++changes[s->First].inView;
        --changes[s->Last].inView;
        for (const auto& [before, after] : s->Pauses) {
            ++changes[before].pausing;
            --changes[after].pausing;
        }
    }
    std::vector<double> keys;
    Counts now;
    bool inRun = false;
    for (const auto& [at, change] : changes) {
        now.inView += change.inView;
        now.pausing += change.pausing;
        const bool all = now.inView > 0 && now.pausing == now.inView;
        if (all && !inRun)
            keys.push_back(at + 0.5);
        inRun = all;
    }
    return keys;
}

} // namespace charting
