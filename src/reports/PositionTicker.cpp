/*
 * Chooses the tick positions and labels of an axis whose coordinate is a 1-based index into a list
 * of times. generate measures the plot's width and the label font, leaves the choice to
 * ChooseTimeTicks and copies the result out; Label formats one position by itself. Without times
 * both give nothing, and generate also needs an axis.
 */
#include "reports/PositionTicker.h"

#include "reports/TimeTicks.h"

#include <QFontMetricsF>

#include <cmath>

namespace reports {

QString TPositionTicker::Label(double position) const {
    if (!times_)
        return {};
    const double index = std::round(position);
    // Position 1 is element 0. With 3 times only 1, 2 and 3 have a label; 2.4 lies between
    // readings and has none.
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
    // Emptied before the early return below, so that no ticks of an earlier call remain.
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
    // A label of two lines is as wide as its wider line.
    const auto labelWidth = [&metrics](const std::string& label) {
        double widest = 0;
        for (const QString& line : QString::fromStdString(label).split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    const TimeTicks chosen =
        ChooseTimeTicks(*times_, range.lower, range.upper, std::max(width, 1), labelWidth);
    for (const TimeTick& tick : chosen.Ticks) {
        ticks.push_back(tick.Position);
        if (tickLabels)
            tickLabels->push_back(QString::fromStdString(tick.Label));
    }
}

} // namespace reports
