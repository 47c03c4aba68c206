#include "charting/ChartSampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace charting {
namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// Indices [begin, end) of the points in view and the nearest one beyond each
// end.
std::pair<qsizetype, qsizetype> ViewRange(TPoints data, const TViewColumns& view) {
    auto begin = std::lower_bound(data.begin(), data.end(), view.Lower,
                                  [](const QCPGraphData& d, double key) { return d.key < key; });
    auto end = std::upper_bound(begin, data.end(), view.Upper,
                                [](double key, const QCPGraphData& d) { return key < d.key; });
    if (begin != data.begin())
        --begin;
    if (end != data.end())
        ++end;
    return {static_cast<qsizetype>(begin - data.begin()),
            static_cast<qsizetype>(end - data.begin())};
}

// Walks the points of [begin, end) column by column: `column(first, last)`
// gets each run of points that share a pixel column; a point beyond either
// end of the view is a run of its own.
template <class Column>
void ForEachColumn(TPoints data, qsizetype begin, qsizetype end, const TViewColumns& view,
                   Column&& column) {
    const double scale = view.Columns / (view.Upper - view.Lower);
    auto columnOf = [&](double key) -> long long {
        if (key < view.Lower || key > view.Upper)
            return -1;
        return static_cast<long long>((key - view.Lower) * scale);
    };
    qsizetype i = begin;
    while (i < end) {
        const long long c = columnOf(data[i].key);
        qsizetype j = i + 1;
        if (c >= 0)
            while (j < end && columnOf(data[j].key) == c)
                ++j;
        column(i, j);
        i = j;
    }
}

// Indices of the lowest and highest value among the points of [first, last)
// skipping breaks; -1 when none.
std::pair<qsizetype, qsizetype> LowestAndHighest(TPoints data, qsizetype first, qsizetype last) {
    qsizetype low = -1;
    qsizetype high = -1;
    for (qsizetype k = first; k < last; ++k) {
        const double v = data[k].value;
        if (std::isnan(v))
            continue;
        if (low < 0 || v < data[low].value)
            low = k;
        if (high < 0 || v > data[high].value)
            high = k;
    }
    return {low, high};
}

// A column's lowest and highest value (-1 when none) and whether a break
// lies before its first value or after its last one.
struct TColumnBreaks {
    qsizetype Low = -1;
    qsizetype High = -1;
    bool Before = false;
    bool After = false;
};

TColumnBreaks ColumnBreaks(TPoints data, qsizetype first, qsizetype last) {
    TColumnBreaks c;
    for (qsizetype k = first; k < last; ++k) {
        const double v = data[k].value;
        if (std::isnan(v)) {
            (c.Low < 0 ? c.Before : c.After) = true;
            continue;
        }
        c.After = false;
        if (c.Low < 0 || v < data[c.Low].value)
            c.Low = k;
        if (c.High < 0 || v > data[c.High].value)
            c.High = k;
    }
    return c;
}

void AppendInKeyOrder(TPoints data, qsizetype a, qsizetype b, QVector<QCPGraphData>& out) {
    out.append(data[std::min(a, b)]);
    if (a != b)
        out.append(data[std::max(a, b)]);
}

// A column's lowest and highest value as a vertical stroke that starts at
// the end nearer the line so far: the stroke to the next column then stays
// short, which halves the pixels a wide view of a noisy series paints. The
// two points keep the column's two keys in ascending order; within one pixel
// column which key carries which value does not show.
void AppendStroke(TPoints data, qsizetype low, qsizetype high, QVector<QCPGraphData>& out) {
    if (low == high || out.isEmpty() || std::isnan(out.back().value)) {
        AppendInKeyOrder(data, low, high, out);
        return;
    }
    const double from = out.back().value;
    const bool highFirst = std::fabs(from - data[high].value) < std::fabs(from - data[low].value);
    const double firstKey = data[std::min(low, high)].key;
    const double secondKey = data[std::max(low, high)].key;
    out.append(QCPGraphData(firstKey, highFirst ? data[high].value : data[low].value));
    out.append(QCPGraphData(secondKey, highFirst ? data[low].value : data[high].value));
}

} // namespace

void SampleView(TPoints data, const TViewColumns& view, QVector<QCPGraphData>& out) {
    out.clear();
    const auto [begin, end] = ViewRange(data, view);
    if (!view.Dense()) {
        out.reserve(end - begin);
        for (qsizetype k = begin; k < end; ++k)
            out.append(data[k]);
        return;
    }
    ForEachColumn(data, begin, end, view, [&](qsizetype first, qsizetype last) {
        if (last - first <= 2) {
            for (qsizetype k = first; k < last; ++k)
                out.append(data[k]);
            return;
        }
        const auto [low, high] = LowestAndHighest(data, first, last);
        if (low < 0)
            out.append(QCPGraphData(data[first].key, kGap));
        else
            AppendStroke(data, low, high, out);
    });
}

void SampleStretches(TPoints data, const TViewColumns& view, QVector<QCPGraphData>& out) {
    out.clear();
    const auto [begin, end] = ViewRange(data, view);
    if (!view.Dense()) {
        for (qsizetype k = begin; k < end; ++k)
            if (!std::isnan(data[k].value))
                out.append(data[k]);
        return;
    }
    // Two columns are joined only when no break lies between the last value
    // of the one and the first value of the other: the values either side
    // are then neighbouring readings that are both out of range. A break
    // anywhere between them, even inside a column, keeps them apart.
    bool broken = false;
    ForEachColumn(data, begin, end, view, [&](qsizetype first, qsizetype last) {
        const TColumnBreaks c = ColumnBreaks(data, first, last);
        if (c.Low < 0) {
            broken = broken || c.Before;
            return;
        }
        if ((broken || c.Before) && !out.isEmpty() && !std::isnan(out.back().value))
            out.append(QCPGraphData(data[first].key, kGap));
        AppendInKeyOrder(data, c.Low, c.High, out);
        broken = c.After;
    });
}

QVector<QCPGraphData> LonePoints(const QVector<QCPGraphData>& line) {
    QVector<QCPGraphData> lone;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (std::isnan(line[i].value))
            continue;
        const bool brokenBefore = i == 0 || std::isnan(line[i - 1].value);
        const bool brokenAfter = i + 1 == n || std::isnan(line[i + 1].value);
        if (brokenBefore && brokenAfter)
            lone.append(line[i]);
    }
    return lone;
}

namespace {

constexpr int kBucketSizes[] = {16, 256, 4096};
// A copy is used while each pixel column spans at least this many buckets.
constexpr int kBucketsPerColumn = 4;

// Per bucket of `size` positions what SampleView keeps per column. With
// `keepBreaks` a bucket that has values also keeps a break before its first
// value and one after its last, so that stretches separated inside a bucket
// stay separate in the copy.
QVector<QCPGraphData> Coarser(TPoints data, int size, bool keepBreaks) {
    QVector<QCPGraphData> out;
    qsizetype i = 0;
    const auto n = static_cast<qsizetype>(data.size());
    while (i < n) {
        const auto bucket = static_cast<long long>(std::floor(data[i].key / size));
        qsizetype j = i + 1;
        while (j < n && static_cast<long long>(std::floor(data[j].key / size)) == bucket)
            ++j;
        if (j - i <= 2) {
            for (qsizetype k = i; k < j; ++k)
                out.append(data[k]);
        } else {
            const TColumnBreaks c = ColumnBreaks(data, i, j);
            if (c.Low < 0) {
                out.append(QCPGraphData(data[i].key, kGap));
            } else {
                if (keepBreaks && c.Before)
                    out.append(QCPGraphData(data[i].key, kGap));
                AppendInKeyOrder(data, c.Low, c.High, out);
                if (keepBreaks && c.After)
                    out.append(QCPGraphData(data[j - 1].key, kGap));
            }
        }
        i = j;
    }
    out.squeeze();
    return out;
}

} // namespace

TSampledSeries::TSampledSeries(TPointBuffer data, TBreaks breaks)
    : full_(std::move(data)), keepBreaks_(breaks == TBreaks::Kept) {
    full_.shrinkToFit();
    makeLevels();
}

TSampledSeries::TSampledSeries(const QVector<QCPGraphData>& data, TBreaks breaks)
    : keepBreaks_(breaks == TBreaks::Kept) {
    for (const QCPGraphData& point : data)
        full_.append(point);
    full_.shrinkToFit();
    makeLevels();
}

void TSampledSeries::makeLevels() {
    for (const int size : kBucketSizes) {
        // Each copy is made from the next finer one; not worth making unless
        // it holds far fewer points.
        const TPoints source = levels_.empty() ? full_.view() : PointsOf(levels_.back().second);
        if (static_cast<qsizetype>(source.size()) < 4 * kBucketsPerColumn * size)
            break;
        QVector<QCPGraphData> coarser = Coarser(source, size, keepBreaks_);
        levels_.emplace_back(size, std::move(coarser));
    }
}

TPoints TSampledSeries::levelFor(const TViewColumns& view) const {
    const double perColumn = (view.Upper - view.Lower) / std::max(view.Columns, 1);
    TPoints chosen = full_.view();
    for (const auto& [size, points] : levels_)
        if (perColumn >= static_cast<double>(size) * kBucketsPerColumn)
            chosen = PointsOf(points);
    return chosen;
}

void TSampledSeries::Sample(const TViewColumns& view, QVector<QCPGraphData>& out) const {
    SampleView(levelFor(view), view, out);
}

void TSampledSeries::SampleStretches(const TViewColumns& view, QVector<QCPGraphData>& out) const {
    charting::SampleStretches(levelFor(view), view, out);
}

std::size_t TSampledSeries::MemoryUsage() const {
    std::size_t bytes = static_cast<std::size_t>(full_.capacity()) * sizeof(QCPGraphData);
    for (const auto& level : levels_)
        bytes += static_cast<std::size_t>(level.second.capacity()) * sizeof(QCPGraphData);
    return bytes;
}

} // namespace charting
