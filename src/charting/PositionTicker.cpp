#include "charting/PositionTicker.h"

#include "charting/TimeTicks.h"

#include <QFontMetricsF>

#include <cmath>

namespace charting {

QString TPositionTicker::Label(double position) const {
    if (!times_)
        return {};
    const double index = std::round(position);
    if (std::fabs(position - index) > 1e-6 || index < 1 ||
        index > static_cast<double>(times_->size()))
        return {};
    const std::string text = FormatDateTime((*times_)[static_cast<std::size_t>(index) - 1]);
    // "yyyy-mm-dd hh:mm:ss": the date over the time of day.
    QString label = QString::fromStdString(text);
    const qsizetype blank = label.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        label[blank] = QLatin1Char('\n');
    return label;
}

void TPositionTicker::generate(const QCPRange& range, const QLocale&, QChar, int,
                               QVector<double>& ticks, QVector<double>* subTicks,
                               QVector<QString>* tickLabels) {
    ticks.clear();
    if (subTicks)
        subTicks->clear();
    if (tickLabels)
        tickLabels->clear();
    if (!times_ || !axis_)
        return;
    // The width of the plot being drawn: the viewport is the page's while the
    // chart is printed, and the margins are those of the last layout.
    const QMargins margins = axis_->axisRect()->margins();
    const int width = axis_->parentPlot()->viewport().width() - margins.left() - margins.right();
    const QFontMetricsF metrics(axis_->tickLabelFont());
    const LabelWidth labelWidth = [&metrics](const std::string& label) {
        double widest = 0;
        for (const QString& line : QString::fromStdString(label).split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    if (realTime_) {
        generateRealTime(range.lower, range.upper, std::max(width, 1), labelWidth, ticks,
                         tickLabels);
        return;
    }
    const TimeTicks chosen =
        ChooseTimeTicks(*times_, range.lower, range.upper, std::max(width, 1), labelWidth);
    for (const TimeTick& tick : chosen.Ticks) {
        ticks.push_back(tick.Position);
        if (tickLabels)
            tickLabels->push_back(QString::fromStdString(tick.Label));
    }
}

} // namespace charting

namespace charting {

void TPositionTicker::SetRealTime(bool on, TDateTime origin, double unit) {
    realTime_ = on;
    origin_ = origin;
    unit_ = unit > 0 ? unit : 1;
}

void TPositionTicker::generateRealTime(double lower, double upper, int width,
                                       const LabelWidth& labelWidth, QVector<double>& ticks,
                                       QVector<QString>* tickLabels) const {
    if (!(upper > lower) || times_->empty())
        return;
    // Calendar ticks over an evenly running time: as for readings one pixel
    // apart from the view's start to its end, limited to the report's span.
    const double first = std::max(lower, KeyOfTime(times_->front()));
    const double last = std::min(upper, KeyOfTime(times_->back()));
    if (!(last >= first))
        return;
    const auto count = static_cast<std::size_t>(width) + 1;
    const double keysPerPixel = (upper - lower) / width;
    std::vector<TDateTime> even(count);
    for (std::size_t i = 0; i < count; ++i)
        even[i] = TimeOfKey(lower + static_cast<double>(i) * keysPerPixel);
    // Positions of the even times that lie within the report's span.
    const double from = 1 + (first - lower) / keysPerPixel;
    const double to = 1 + (last - lower) / keysPerPixel;
    const TimeTicks chosen =
        ChooseTimeTicks(even, from, to, (to - from) / (count - 1) * width, labelWidth);
    for (const TimeTick& tick : chosen.Ticks) {
        ticks.push_back(lower + (tick.Position - 1) * keysPerPixel);
        if (tickLabels)
            tickLabels->push_back(QString::fromStdString(tick.Label));
    }
}

} // namespace charting
