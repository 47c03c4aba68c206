#pragma once

#include "charting/GrowBuffer.h"

#include <qcustomplot.h>

#include <span>
#include <vector>

namespace charting {

// The points of one chart series as the report builds them.
using TPointBuffer = TGrowBuffer<QCPGraphData>;

// Points sorted by key, wherever they are kept.
using TPoints = std::span<const QCPGraphData>;

inline TPoints PointsOf(const QVector<QCPGraphData>& points) {
    return {points.constData(), static_cast<std::size_t>(points.size())};
}

// The part of a series a chart draws for the keys lower..upper spread over
// `columns` pixel columns. A line needs no more than the lowest and the
// highest value of each pixel column to look the same, so a view with more
// positions than pixels draws at most two points per column per series while
// the full data stays with the caller for zooming.
//
// QCustomPlot's own adaptive sampling does the same reduction while it
// draws, but it walks every point in view on every replot (a year of minutes
// in five series took 160 ms per replot here) and treats a break (NaN) by
// where it falls in a pixel column: a NaN that opens a column hides that
// column's values, one inside it is ignored. This sampling keeps a break
// exactly where a whole column has no value.
struct TViewColumns {
    double Lower = 0.0;
    double Upper = 0.0;
    int Columns = 1;
    // More positions (whole-number keys) in view than pixel columns.
    bool Dense() const { return Upper - Lower > Columns; }
};

// The points of `data` (sorted by key) in view, with the nearest point
// beyond each end so that the line runs to the edges: all of them while the
// view is not dense, otherwise per pixel column the points as they are when
// the column holds at most two, else its lowest and highest values in key
// order (one NaN when none of them has a value).
void SampleView(TPoints data, const TViewColumns& view, QVector<QCPGraphData>& out);
inline void SampleView(const QVector<QCPGraphData>& data, const TViewColumns& view,
                       QVector<QCPGraphData>& out) {
    SampleView(PointsOf(data), view, out);
}

// Stretches of a series that are broken by NaN points (the out-of-range
// stretches of a line): per pixel column the lowest and highest value in key
// order, and a NaN between two columns whenever a break lies between their
// values, so that a line through them joins only neighbouring points of a
// stretch and a lone point stays in its own column. Every value in view when
// the view is not dense.
void SampleStretches(TPoints data, const TViewColumns& view, QVector<QCPGraphData>& out);
inline void SampleStretches(const QVector<QCPGraphData>& data, const TViewColumns& view,
                            QVector<QCPGraphData>& out) {
    SampleStretches(PointsOf(data), view, out);
}

// Points of a sampled stretch line that have a break on both sides: a line
// draws nothing for them, so they need a marker.
QVector<QCPGraphData> LonePoints(const QVector<QCPGraphData>& line);

// A series kept whole for zooming, with coarser copies for wide views: each
// copy keeps per bucket of positions what SampleView keeps per pixel column,
// so sampling a view of a year walks a few thousand points, not half a
// million.
class TSampledSeries {
public:
    // Whether the coarser copies keep every break between stretches (needed
    // by SampleStretches) or only buckets without any value (SampleView).
    enum class TBreaks { WholeBuckets, Kept };

    TSampledSeries() = default;
    // Takes the points over and gives back their unused room.
    explicit TSampledSeries(TPointBuffer data, TBreaks breaks = TBreaks::WholeBuckets);
    explicit TSampledSeries(const QVector<QCPGraphData>& data,
                            TBreaks breaks = TBreaks::WholeBuckets);

    TPoints Full() const { return full_.view(); }
    // Moves every key by `map` (ascending keys to ascending keys) in place,
    // and makes the coarser copies anew from the moved keys: the series is
    // then the same as one made from the moved points, without a second
    // copy of them.
    template <class Map> void RemapKeys(Map&& map) {
        levels_.clear();
        for (qsizetype i = 0; i < full_.size(); ++i)
            full_[i].key = map(full_[i].key);
        makeLevels();
    }
    bool Empty() const { return full_.isEmpty(); }
    // SampleView or SampleStretches over the coarsest copy that still has
    // several buckets per pixel column.
    void Sample(const TViewColumns& view, QVector<QCPGraphData>& out) const;
    void SampleStretches(const TViewColumns& view, QVector<QCPGraphData>& out) const;
    std::size_t MemoryUsage() const;

private:
    TPoints levelFor(const TViewColumns& view) const;
    void makeLevels();

    TPointBuffer full_;
    bool keepBreaks_ = false;
    // (positions per bucket, points), finest first.
    std::vector<std::pair<int, QVector<QCPGraphData>>> levels_;
};

} // namespace charting
