/*
 * Converts between positions on the axis, where each reading time takes the next whole number, and
 * keys proportional to real time. RealKey and Position interpolate between neighbouring times and
 * run on one to one beyond the ends, while PointPosition puts a key between two times exactly
 * halfway. The times must ascend, since the lookups are binary searches.
 */
#include "charting/ChartTimeAxis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charting {

// A unit that is not positive falls back to one minute, as times count in days.
TTimeAxisMap::TTimeAxisMap(std::shared_ptr<const std::vector<TDateTime>> times, double unit)
    : times_(std::move(times)), unit_(unit > 0 ? unit : 1.0 / 1440) {
    if (!Empty())
        origin_ = times_->front();
}

double TTimeAxisMap::RealKey(double position) const {
    if (Empty())
        return position;
    const std::vector<TDateTime>& t = *times_;
    const auto count = static_cast<double>(t.size());
    if (position <= 1)
        return keyOfTime(t.front()) + (position - 1);
    if (position >= count)
        return keyOfTime(t.back()) + (position - count);
    // Position p is the time at index p - 1, so 2.25 lies a quarter of the way from t[1] to t[2].
    // The checks above keep index + 1 inside the list.
    const double whole = std::floor(position);
    const auto index = static_cast<std::size_t>(whole) - 1;
    const TDateTime time = t[index] + (position - whole) * (t[index + 1] - t[index]);
    return keyOfTime(time);
}

double TTimeAxisMap::Position(double realKey) const {
    if (Empty())
        return realKey;
    const std::vector<TDateTime>& t = *times_;
    const double first = keyOfTime(t.front());
    const double last = keyOfTime(t.back());
    if (realKey <= first)
        return 1 + (realKey - first);
    if (realKey >= last)
        return static_cast<double>(t.size()) + (realKey - last);
    const TDateTime time = origin_ + (realKey - 1) * unit_;
    const auto after = std::lower_bound(t.begin(), t.end(), time);
    const auto index = static_cast<std::size_t>(after - t.begin());
    if (*after <= time || index == 0)
        return static_cast<double>(index) + 1;
    // With times at 0, 10 and 40 minutes, minute 25 finds index 2 and gives 2 + 15 / 30 = 2.5.
    const TDateTime before = t[index - 1];
    return static_cast<double>(index) + (time - before) / (*after - before);
}

double TTimeAxisMap::PointPosition(double realKey) const {
    // A value beyond any size forces a fresh binary search.
    std::size_t next = std::numeric_limits<std::size_t>::max();
    return PointPosition(realKey, next);
}

double TTimeAxisMap::PointPosition(double realKey, std::size_t& next) const {
    if (Empty())
        return realKey;
    const std::vector<TDateTime>& t = *times_;
    const auto below = [this, realKey](TDateTime time) { return keyOfTime(time) < realKey; };
    // `next` is the first time not below the key, carried over between calls: ascending keys only
    // step it forward, and a key that went back searches again.
    if (next > t.size() || (next > 0 && !below(t[next - 1])))
        next =
            static_cast<std::size_t>(std::partition_point(t.begin(), t.end(), below) - t.begin());
    else
        while (next < t.size() && below(t[next]))
            ++next;
    const auto index = static_cast<double>(next);
    if (next < t.size() && keyOfTime(t[next]) == realKey)
        return index + 1;
    if (next == 0 || next == t.size())
        return Position(realKey);
    return index + 0.5;
}

TPointBuffer TTimeAxisMap::ToRealKeys(TPoints points) const {
    TPointBuffer real;
    for (const QCPGraphData& p : points)
        real.append(QCPGraphData(RealKey(p.key), p.value));
    return real;
}

} // namespace charting
