#include "reports/ChartView.h"

#include "reports/PositionTicker.h"
#include "reports/ScaleAxis.h"
#include "ui/ReportChart.h"

#include <algorithm>
#include <cmath>

namespace reports {
namespace {

const QColor kSeriesColours[TChartData::kSeries] = {
    QColor(0, 128, 0),   // green
    QColor(255, 255, 0), // yellow
    QColor(0, 255, 0),   // lime
    QColor(128, 128, 0), // olive
    QColor(128, 0, 128), // purple
};

constexpr const char* kOutOfRangeName = "OutOfRange";

QSharedPointer<TPositionTicker> PositionTickerOf(ui::TReportChart& chart) {
    auto ticker = chart.xAxis->ticker().dynamicCast<TPositionTicker>();
    if (!ticker) {
        ticker = QSharedPointer<TPositionTicker>::create();
        chart.xAxis->setTicker(ticker);
    }
    return ticker;
}

constexpr const char* kMarkersHooked = "vsPointMarkersHooked";

// The series draw their 1-pixel point markers only while the positions in
// view are fewer than the plot is wide in pixels: denser markers would all sit
// on the line, showing nothing more and costing most of the drawing time of a
// long span.
void UpdatePointMarkers(ui::TReportChart& chart) {
    const int width = std::max(chart.axisRect()->width(), chart.width());
    const bool dense = chart.xAxis->range().size() > std::max(width, 1);
    for (int series = 1; series <= TChartData::kSeries; ++series) {
        QCPGraph* g = chart.Series(series);
        const QColor colour = g->pen().color();
        g->setScatterStyle(dense ? QCPScatterStyle(QCPScatterStyle::ssNone)
                                 : QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::NoPen, colour, 1));
    }
}

void HookPointMarkers(ui::TReportChart& chart) {
    if (chart.property(kMarkersHooked).toBool())
        return;
    chart.setProperty(kMarkersHooked, true);
    QObject::connect(&chart, &QCustomPlot::beforeReplot, &chart,
                     [&chart] { UpdatePointMarkers(chart); });
}

} // namespace

QColor SeriesColour(int series) {
    return series >= 1 && series <= TChartData::kSeries ? kSeriesColours[series - 1] : QColor();
}

QCPGraph& OutOfRangeGraph(ui::TReportChart& chart) {
    for (int i = ui::TReportChart::kSeriesCount; i < chart.graphCount(); ++i)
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

void PrepareChart(ui::TReportChart& chart, const std::vector<QString>& titles) {
    QFont legendFont = chart.legend->font();
    legendFont.setPointSize(6);
    chart.legend->setFont(legendFont);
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
        g->setName(slot < titles.size() ? titles[slot] : QString());
        if (slot < titles.size())
            g->addToLegend();
    }
    OutOfRangeGraph(chart).data()->clear();
    HookPointMarkers(chart);
    PositionTickerOf(chart)->SetTimes({});
    chart.xAxis->setLabel(QStringLiteral(" "));
    chart.replot();
}

void ShowChartData(ui::TReportChart& chart, TChartData data) {
    for (int series = 1; series <= TChartData::kSeries; ++series)
        chart.Series(series)->data()->set(data.Series[static_cast<std::size_t>(series - 1)], true);
    OutOfRangeGraph(chart).data()->set(data.OutOfRange, true);
    const auto positions = static_cast<double>(data.PositionTimes.size());
    PositionTickerOf(chart)->SetTimes(std::move(data.PositionTimes));
    // The previous chart's zoom goes first: undoing it later would bring back
    // that chart's bounds over the new chart's whole range.
    chart.UndoZoom();
    chart.xAxis->setRange(0.5, std::max(1.0, positions) + 0.5);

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
        const AxisScale s = lower == upper ? ZoomAxisScale(lower, upper) : ScaleAxis(lower, upper);
        chart.SetLeftAxisScale(s.Min, s.Max, AxisStepOrDefault(s), s.Format);
    } catch (...) {
    }
    chart.UndoZoom();
    chart.replot();
}

} // namespace reports
