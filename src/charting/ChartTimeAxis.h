#pragma once

#include "charting/ChartSampling.h"
#include "platform/DateTime.h"

#include <memory>
#include <vector>

namespace charting {

// The two horizontal axes of a chart. On the axis of positions every
// distinct reading time takes the next whole number (position p is the time
// times[p - 1]); on the real-time axis key k stands for the time
// origin + (k - 1) × unit, the origin being the first reading's time and the
// unit the report's usual step, so that both axes count about one per
// reading and a gap takes its real width. Between two readings both run
// evenly; beyond the ends of the report a position counts one unit.
class TTimeAxisMap {
public:
    // `unit` in days; a non-positive one (fewer than two readings) counts
    // minutes.
    TTimeAxisMap(std::shared_ptr<const std::vector<TDateTime>> times, double unit);

    TDateTime Origin() const { return origin_; }
    double Unit() const { return unit_; }
    bool Empty() const { return !times_ || times_->empty(); }

    // The real-time key of a position, and the position of a key.
    double RealKey(double position) const;
    double Position(double realKey) const;

    // The position of a chart point's real-time key, exactly as it was before
    // RealKey: a chart's points lie at whole positions, and the breaks of its
    // lines half-way between two (a key between two positions is taken for
    // that break). A whole position's real key is the same number whichever
    // way it was computed, so the round trip gives back the very keys.
    double PointPosition(double realKey) const;
    // The same, looking on from `next`, the index of the first time whose
    // real key was not below the last key asked for: for keys that ascend
    // from call to call the walk over a whole series is linear.
    double PointPosition(double realKey, std::size_t& next) const;

    // The points with their keys moved from positions to real times.
    TPointBuffer ToRealKeys(TPoints points) const;

private:
    double keyOfTime(TDateTime t) const { return 1 + (t - origin_) / unit_; }

    std::shared_ptr<const std::vector<TDateTime>> times_;
    TDateTime origin_ = 0;
    double unit_ = 1;
};

} // namespace charting
