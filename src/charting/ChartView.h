#pragma once

#include "charting/ChartData.h"
#include "charting/SeriesTitle.h"

#include <QColor>
#include <QString>

#include <vector>

// How a report is shown in the chart; every function runs on the
// user-interface thread while the chart is hidden.
namespace charting {

class TReportChart;

// Colours of series 1 to 5 and of points outside their channel's range.
QColor SeriesColour(int series);
inline const QColor kOutOfRangeColour{255, 0, 0};

// Prepares the chart for a new report: legend entries only for the titled
// series (titles[i] belongs to series i + 1), in the kit's legend (printed)
// and in the one on screen, the series colours, all series emptied and
// shown, the bottom axis title a blank.
void PrepareChart(TReportChart& chart, const std::vector<TSeriesTitle>& titles);

// The readout under the mouse at `key` of the time axis: the time of the
// nearest position and each shown series' nearest value, with that value's
// own time when it differs; empty without readings.
QString ReadoutAt(TReportChart& chart, double key);

// Hands the built points to the chart, labels the positions with their times
// and scales the value axis to the plotted values (3 % beyond each end).
void ShowChartData(TReportChart& chart, TChartData data);

// The graph that draws out-of-range points in red over the series; created
// on first use after the six series.
QCPGraph& OutOfRangeGraph(TReportChart& chart);

} // namespace charting
