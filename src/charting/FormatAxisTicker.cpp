/*
 * Labels axis ticks through FormatFloat with the stored picture, and gives the same minor tick
 * count for every step.
 */
#include "charting/FormatAxisTicker.h"

#include "charting/FormatFloat.h"

namespace charting {

TFormatAxisTicker::TFormatAxisTicker() {
    setScaleStrategy(QCPAxisTickerFixed::ssNone);
    setTickStep(1.0);
}

QString TFormatAxisTicker::getTickLabel(double tick, const QLocale& locale, QChar, int) {
    const QString point = locale.decimalPoint();
    // toLatin1 gives 0 for a character outside Latin-1; the call below then uses a point.
    const char separator = point.isEmpty() ? '.' : point.at(0).toLatin1();
    return QString::fromStdString(
        charting::FormatFloat(format_, tick, separator ? separator : '.'));
}

int TFormatAxisTicker::getSubTickCount(double) {
    return minorTicks_;
}

} // namespace charting
