#include "reports/PositionTicker.h"

#include <cmath>

namespace reports {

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

double TPositionTicker::getTickStep(const QCPRange& range) {
    // Positions are whole numbers: never step between two of them.
    return std::max(1.0, std::round(QCPAxisTicker::getTickStep(range)));
}

int TPositionTicker::getSubTickCount(double tickStep) {
    return tickStep >= 2 && tickStep <= 10 ? static_cast<int>(tickStep) - 1 : 0;
}

QString TPositionTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return Label(tick);
}

} // namespace reports
