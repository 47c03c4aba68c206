#pragma once

#include "charting/ChartSampling.h"
#include "charting/TimeGaps.h"
#include "platform/DateTime.h"

#include <qcustomplot.h>

#include <array>
#include <vector>

namespace charting {

// The points of a chart as plain data, built by the worker and handed to the
// chart on the user-interface thread in one go. Every distinct reading time
// takes the next whole-number position on the horizontal axis.
struct TChartData {
    static constexpr int kSeries = 5;
    // Series 1 to 5 (index 0 is series 1). A NaN value breaks the line.
    std::array<TPointBuffer, kSeries> Series;
    // Points outside their channel's range, drawn again in red on top.
    QVector<QCPGraphData> OutOfRange;
    // The same per series as a line of the out-of-range stretches: the
    // out-of-range points, and a NaN at the first point after each stretch.
    std::array<TPointBuffer, kSeries> OutOfRangeLines;
    // Time of position p at index p - 1.
    std::vector<TDateTime> PositionTimes;
    // Where each series pauses (its own readings stop for more than kGapSteps
    // of its own usual steps), on the axis of positions. Each series and its
    // out-of-range line is broken (a NaN point) in each of its pauses.
    std::array<TSeriesPauses, kSeries> Pauses;
    // Where every series of the report pauses at once (CommonGapKeys): the
    // axis marks these, ascending.
    std::vector<double> GapKeys;
    // The usual step between two positions' times (their median), in days.
    double MedianStep = 0;
    // Bounds of the plotted values; unchanged when nothing was plotted.
    double Lowest = 2147483647.0;
    double Highest = -2147483648.0;
    bool Plotted = false;
};

} // namespace charting
