#include "charting/ChartView.h"

#include "charting/ChartSampling.h"
#include "charting/ChartTimeAxis.h"
#include "charting/PositionTicker.h"
#include "charting/ReportChart.h"
#include "charting/ScaleAxis.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace charting {
namespace {

const QColor kSeriesColours[TChartData::kSeries] = {
    QColor(0, 128, 0),   // green
    QColor(255, 255, 0), // yellow
    QColor(0, 255, 0),   // lime
    QColor(128, 128, 0), // olive
    QColor(128, 0, 128), // purple
};

constexpr const char* kOutOfRangeName = "OutOfRange";

QSharedPointer<TPositionTicker> PositionTickerOf(TReportChart& chart) {
    auto ticker = chart.xAxis->ticker().dynamicCast<TPositionTicker>();
    if (!ticker) {
        ticker = QSharedPointer<TPositionTicker>::create();
        ticker->SetAxis(chart.xAxis);
        chart.xAxis->setTicker(ticker);
    }
    return ticker;
}

constexpr const char* kStretchName = "OutOfRangeLine%1";
constexpr const char* kStoreName = "vsChartPoints";

// The report's points, kept whole for zooming; the graphs hold only what the
// current view draws (see UpdateView).
class TChartStore final : public QObject {
public:
    explicit TChartStore(TReportChart& chart) : QObject(&chart) {
        setObjectName(QLatin1String(kStoreName));
        QObject::connect(&chart, &QCustomPlot::beforeReplot, this,
                         [this, &chart] { UpdateView(chart); });
        QObject::connect(&chart, &TReportChart::RealTimeAxisChanged, this, [this, &chart](bool on) {
            SetRealTime(chart, on);
            chart.replot();
        });
        QObject::connect(&chart, &TReportChart::PointerAt, this,
                         [&chart](double key) { chart.SetReadout(ReadoutAt(chart, key)); });
    }

    // Keys are positions, or real-time keys while the real-time axis is
    // shown (the keys are moved in place, see SetRealTime).
    std::array<TSampledSeries, TChartData::kSeries> Lines;
    std::array<TSampledSeries, TChartData::kSeries> OutOfRange;
    std::array<TSeriesPauses, TChartData::kSeries> Pauses;
    // Where every series pauses; recomputed for the series drawn.
    std::vector<double> GapKeys;
    double MedianStep = 0;

    // Empties everything and goes back to the axis of positions.
    void Clear(TReportChart& chart);
    // Takes over a new report's points (keys are positions) from `data`.
    void Take(TReportChart& chart, TChartData& data);
    // Switches the axis between positions and real times, keeping the view
    // (and a zoom's saved bounds) on the same times.
    void SetRealTime(TReportChart& chart, bool on);
    // The readout at a key of the time axis (ReadoutAt).
    QString Readout(TReportChart& chart, double key) const;

private:
    void UpdateView(TReportChart& chart);
    void drawGapMarks(TReportChart& chart, const TViewColumns& view);
    // The gap keys of the series drawn (one bit per series from 1).
    const std::vector<double>& gapKeysOf(unsigned drawn);

    std::vector<double> drawnGapKeys_;
    unsigned gapKeysDrawn_ = ~0u;

    // Moves the keys of every line from positions to real times or back,
    // one series at a time; `mapOf()` gives the map for one line.
    template <class MapOf> void remapLines(MapOf&& mapOf) {
        for (std::size_t slot = 0; slot < TChartData::kSeries; ++slot) {
            Lines[slot].RemapKeys(mapOf());
            OutOfRange[slot].RemapKeys(mapOf());
        }
    }
    // The position of a key of the lines (PointPosition on the real-time
    // axis).
    double pointPosition(const TTimeAxisMap& map, double key) const {
        return realTime_ ? map.PointPosition(key) : key;
    }

    // The lines' keys are real-time keys.
    bool realTime_ = false;
};

TChartStore& StoreOf(TReportChart& chart) {
    // Only the store carries this name among the chart's children.
    QObject* found =
        chart.findChild<QObject*>(QLatin1String(kStoreName), Qt::FindDirectChildrenOnly);
    return found != nullptr ? *static_cast<TChartStore*>(found)
                            : *new TChartStore(chart); // owned by the chart
}

// The red line over the out-of-range stretches of series `series` while
// more positions than pixels are in view; created on first use.
QCPGraph& StretchGraph(TReportChart& chart, int series) {
    const QString name = QString::fromLatin1(kStretchName).arg(series);
    for (int i = TReportChart::kSeriesCount; i < chart.graphCount(); ++i)
        if (chart.graph(i)->objectName() == name)
            return *chart.graph(i);
    QCPGraph* g = chart.addGraph();
    g->setObjectName(name);
    g->setPen(QPen(kOutOfRangeColour));
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    g->removeFromLegend();
    return *g;
}

// The mark of a lone out-of-range point in a dense view: a short upright
// stroke one pixel wide, so that it stays in the point's own pixel column (a
// disc would spill into the columns of its in-range neighbours).
QCPScatterStyle LoneMark() {
    QPainterPath stroke;
    stroke.moveTo(0, -3);
    stroke.lineTo(0, 3);
    QPen pen(kOutOfRangeColour);
    pen.setWidth(1);
    pen.setCosmetic(true);
    return QCPScatterStyle(stroke, pen, Qt::NoBrush, 6);
}

// Puts into the graphs what the view draws. While more positions than pixels
// are in view, each series draws at most two points per pixel column (its
// lowest and highest), without point markers (1 pixel wide, they would all
// sit on the line), and its out-of-range stretches as a red line over it,
// joined only between neighbouring out-of-range readings, with a short red
// stroke only where a stretch is a single point, so that the
// series stays readable where most of its readings are out of range. A view
// with fewer positions than pixels draws every point with its marker and a
// red disc on every out-of-range point.
constexpr const char* kGapMarksName = "GapMarks";
// Gap marks drawn at most; a view with more gaps than this is too crowded
// for them to say anything.
constexpr std::size_t kMostGapMarks = 400;

// The dashed grey lines across the plot where time is missing from the
// report; drawn behind the series.
QCPGraph& GapMarksGraph(TReportChart& chart) {
    for (int i = TReportChart::kSeriesCount; i < chart.graphCount(); ++i)
        if (chart.graph(i)->objectName() == QLatin1String(kGapMarksName))
            return *chart.graph(i);
    QCPGraph* g = chart.addGraph();
    g->setObjectName(QLatin1String(kGapMarksName));
    g->setLayer(QStringLiteral("grid"));
    g->setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    g->setAntialiased(false);
    g->removeFromLegend();
    return *g;
}

void TChartStore::Clear(TReportChart& chart) {
    Lines = {};
    OutOfRange = {};
    GapKeys.clear();
    Pauses = {};
    gapKeysDrawn_ = ~0u;
    MedianStep = 0;
    realTime_ = false;
    PositionTickerOf(chart)->SetRealTime(false);
    GapMarksGraph(chart).data()->clear();
}

void TChartStore::Take(TReportChart& chart, TChartData& data) {
    // The new points' keys are positions, whichever axis was shown.
    realTime_ = false;
    PositionTickerOf(chart)->SetRealTime(false);
    for (std::size_t slot = 0; slot < TChartData::kSeries; ++slot) {
        Lines[slot] = TSampledSeries(std::move(data.Series[slot]));
        OutOfRange[slot] =
            TSampledSeries(std::move(data.OutOfRangeLines[slot]), TSampledSeries::TBreaks::Kept);
    }
    // The store's out-of-range lines give the red points of every view.
    data.OutOfRange = {};
    GapKeys = std::move(data.GapKeys);
    Pauses = std::move(data.Pauses);
    gapKeysDrawn_ = ~0u;
    MedianStep = data.MedianStep;
}

void TChartStore::SetRealTime(TReportChart& chart, bool on) {
    if (on == realTime_)
        return;
    const auto ticker = PositionTickerOf(chart);
    const TTimeAxisMap map(ticker->Times(), MedianStep);
    realTime_ = on;
    if (on) {
        remapLines([&map] { return [&map](double position) { return map.RealKey(position); }; });
        ticker->SetRealTime(true, map.Origin(), map.Unit());
        chart.RemapTimeAxis([&map](double position) { return map.RealKey(position); });
    } else {
        // A line's keys ascend: each line walks the times once.
        remapLines([&map] {
            return [&map, next = std::size_t{0}](double key) mutable {
                return map.PointPosition(key, next);
            };
        });
        ticker->SetRealTime(false);
        chart.RemapTimeAxis([&map](double key) { return map.Position(key); });
    }
}

const std::vector<double>& TChartStore::gapKeysOf(unsigned drawn) {
    constexpr unsigned kAll = (1u << TChartData::kSeries) - 1;
    if (drawn == kAll)
        return GapKeys;
    if (drawn != gapKeysDrawn_) {
        std::vector<const TSeriesPauses*> series;
        for (std::size_t slot = 0; slot < TChartData::kSeries; ++slot)
            if ((drawn & (1u << slot)) != 0)
                series.push_back(&Pauses[slot]);
        drawnGapKeys_ = CommonGapKeys(series);
        gapKeysDrawn_ = drawn;
    }
    return drawnGapKeys_;
}

void TChartStore::drawGapMarks(TReportChart& chart, const TViewColumns& view) {
    QCPGraph& marks = GapMarksGraph(chart);
    unsigned drawn = 0;
    for (int series = 1; series <= TChartData::kSeries; ++series)
        if (chart.SeriesShown(series))
            drawn |= 1u << (series - 1);
    const std::vector<double>& keys = gapKeysOf(drawn);
    const auto first = std::lower_bound(keys.begin(), keys.end(), view.Lower);
    const auto last = std::upper_bound(first, keys.end(), view.Upper);
    if (realTime_ || last - first > static_cast<std::ptrdiff_t>(kMostGapMarks)) {
        marks.data()->clear();
        return;
    }
    const QCPRange values = chart.yAxis->range();
    QVector<QCPGraphData> lines;
    for (auto key = first; key != last; ++key) {
        lines.append(QCPGraphData(*key, values.lower));
        lines.append(QCPGraphData(*key, values.upper));
        lines.append(QCPGraphData(*key, std::numeric_limits<double>::quiet_NaN()));
    }
    marks.data()->set(lines, true);
}

void TChartStore::UpdateView(TReportChart& chart) {
    TViewColumns view;
    view.Lower = chart.xAxis->range().lower;
    view.Upper = chart.xAxis->range().upper;
    // The widget's width until the plot has been laid out at its size.
    view.Columns = std::max({chart.axisRect()->width(), chart.width(), 1});
    const bool dense = view.Dense();

    QVector<QCPGraphData> points;
    QVector<QCPGraphData> red;
    for (int series = 1; series <= TChartData::kSeries; ++series) {
        const std::size_t slot = static_cast<std::size_t>(series - 1);
        QCPGraph* g = chart.Series(series);
        if (!chart.SeriesShown(series)) {
            // Nothing of a hidden series is sampled.
            g->data()->clear();
            StretchGraph(chart, series).setVisible(false);
            continue;
        }
        Lines[slot].Sample(view, points);
        g->data()->set(points, true);
        const QColor colour = g->pen().color();
        g->setScatterStyle(dense ? QCPScatterStyle(QCPScatterStyle::ssNone)
                                 : QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::NoPen, colour, 1));
        // A dense view is vertical strokes, one per pixel column, where
        // smoothed edges show nothing and took half of its drawing time.
        g->setAntialiased(!dense);

        QCPGraph& stretch = StretchGraph(chart, series);
        stretch.setVisible(true);
        OutOfRange[slot].SampleStretches(view, points);
        stretch.setAntialiased(!dense);
        if (dense) {
            red += LonePoints(points);
            stretch.data()->set(points, true);
        } else {
            red += points;
            stretch.data()->clear();
        }
    }
    QCPGraph& discs = OutOfRangeGraph(chart);
    discs.setScatterStyle(
        dense ? LoneMark()
              : QCPScatterStyle(QCPScatterStyle::ssDisc, kOutOfRangeColour, kOutOfRangeColour, 4));
    discs.setAntialiased(!dense);
    discs.setAntialiasedScatters(!dense);
    discs.data()->set(red, false);
    drawGapMarks(chart, view);
}

// A point of a line and its position.
struct TReading {
    const QCPGraphData* Point = nullptr;
    double Position = 0;
};

// The point of `line` (at whole positions, with breaks between them at
// halves) nearest to position `position`, whose key is `key`; `positionOf`
// gives the position of a key of the line. No point when the line has none.
template <class PositionOf>
TReading NearestReading(TPoints line, double position, double key, PositionOf&& positionOf) {
    const auto byKey = [](const QCPGraphData& p, double k) { return p.key < k; };
    const auto at = static_cast<std::ptrdiff_t>(
        std::lower_bound(line.begin(), line.end(), key, byKey) - line.begin());
    TReading best;
    // A break may sit beside the point sought; look one further.
    for (std::ptrdiff_t i = std::max<std::ptrdiff_t>(at - 2, 0);
         i < std::min<std::ptrdiff_t>(at + 2, static_cast<std::ptrdiff_t>(line.size())); ++i) {
        const QCPGraphData& p = line[static_cast<std::size_t>(i)];
        const double own = positionOf(p.key);
        if (own != std::floor(own))
            continue;
        if (best.Point == nullptr ||
            std::fabs(own - position) < std::fabs(best.Position - position))
            best = {&p, own};
    }
    return best;
}

QString ValueText(double value) {
    if (std::isnan(value))
        return QStringLiteral("brak wartości");
    return QLocale().toString(value, 'g', 15);
}

QString TChartStore::Readout(TReportChart& chart, double key) const {
    const auto ticker = PositionTickerOf(chart);
    const auto& times = ticker->Times();
    if (!times || times->empty())
        return {};
    const TTimeAxisMap map(times, MedianStep);
    const double position = realTime_ ? map.Position(key) : key;
    const auto count = static_cast<double>(times->size());
    const double nearest = std::clamp(std::round(position), 1.0, count);
    const double nearestKey = realTime_ ? map.RealKey(nearest) : nearest;
    const auto positionOf = [this, &map](double k) { return pointPosition(map, k); };
    const TDateTime time = (*times)[static_cast<std::size_t>(nearest) - 1];
    QStringList parts{QString::fromStdString(FormatDateTime(time))};
    for (int series = 1; series <= TChartData::kSeries; ++series) {
        const std::size_t slot = static_cast<std::size_t>(series - 1);
        if (!chart.SeriesShown(series) || chart.Series(series)->name().isEmpty())
            continue;
        const TReading reading =
            NearestReading(Lines[slot].Full(), nearest, nearestKey, positionOf);
        if (reading.Point == nullptr)
            continue;
        QString text = QStringLiteral("%1: %2").arg(chart.Series(series)->name(),
                                                    ValueText(reading.Point->value));
        if (reading.Position != nearest) {
            const TDateTime own = (*times)[static_cast<std::size_t>(reading.Position) - 1];
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(FormatDateTime(own)));
        }
        parts << text;
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace

QString ReadoutAt(TReportChart& chart, double key) {
    return StoreOf(chart).Readout(chart, key);
}

QColor SeriesColour(int series) {
    return series >= 1 && series <= TChartData::kSeries ? kSeriesColours[series - 1] : QColor();
}

QCPGraph& OutOfRangeGraph(TReportChart& chart) {
    for (int i = TReportChart::kSeriesCount; i < chart.graphCount(); ++i)
        if (chart.graph(i)->objectName() == QLatin1String(kOutOfRangeName))
            return *chart.graph(i);
    QCPGraph* g = chart.addGraph();
    g->setObjectName(QLatin1String(kOutOfRangeName));
    g->setName(QStringLiteral("poza zakresem"));
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssDisc, kOutOfRangeColour, kOutOfRangeColour, 4));
    g->removeFromLegend();
    return *g;
}

void PrepareChart(TReportChart& chart, const std::vector<TSeriesTitle>& titles) {
    QFont legendFont = chart.legend->font();
    legendFont.setPointSize(6);
    chart.legend->setFont(legendFont);
    TChartStore& store = StoreOf(chart);
    store.Clear(chart);
    for (int i = 0; i < chart.graphCount(); ++i) {
        QCPGraph* g = chart.graph(i);
        g->removeFromLegend();
        g->data()->clear();
    }
    for (int series = 1; series <= TChartData::kSeries; ++series) {
        QCPGraph* g = chart.Series(series);
        const QColor colour = SeriesColour(series);
        g->setPen(QPen(colour));
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::NoPen, colour, 1));
        const std::size_t slot = static_cast<std::size_t>(series - 1);
        g->setName(slot < titles.size() ? titles[slot].Title : QString());
        if (slot < titles.size())
            g->addToLegend();
        StretchGraph(chart, series).data()->clear();
    }
    // Created after the stretch lines, so that its discs are drawn over them.
    OutOfRangeGraph(chart).data()->clear();
    chart.SetSeriesTitles(titles);
    PositionTickerOf(chart)->SetTimes({});
    chart.xAxis->setLabel(QStringLiteral(" "));
    chart.replot();
}

void ShowChartData(TReportChart& chart, TChartData data) {
    TChartStore& store = StoreOf(chart);
    store.Take(chart, data);
    std::vector<int> counts(TChartData::kSeries);
    for (std::size_t slot = 0; slot < TChartData::kSeries; ++slot)
        counts[slot] = static_cast<int>(store.Lines[slot].Full().size());
    chart.SetSeriesPointCounts(counts);
    const auto positions = static_cast<double>(data.PositionTimes.size());
    PositionTickerOf(chart)->SetTimes(std::move(data.PositionTimes));
    // The previous chart's zoom goes first: undoing it later would bring back
    // that chart's bounds over the new chart's whole range.
    chart.UndoZoom();
    chart.xAxis->setRange(0.5, std::max(1.0, positions) + 0.5);
    // The axis the user has chosen; the range above is the whole report on
    // either.
    store.SetRealTime(chart, chart.RealTimeAxisAction()->isChecked());

    // A failure while scaling the value axis must not keep the chart hidden.
    try {
        chart.UndoZoom();
        double lower = data.Lowest - std::fabs(data.Lowest * 0.03);
        double upper = data.Highest + std::fabs(data.Highest * 0.03);
        // Nothing plotted, or one value of 0 only: the axis shows -1..1.
        if (!data.Plotted || lower == upper) {
            lower = 0;
            upper = 0;
        }
        const charting::AxisScale s = lower == upper ? charting::ZoomAxisScale(lower, upper)
                                                     : charting::ScaleAxis(lower, upper);
        chart.SetLeftAxisScale(s.Min, s.Max, charting::AxisStepOrDefault(s), s.Format);
    } catch (...) {
    }
    chart.UndoZoom();
    chart.replot();
}

} // namespace charting
