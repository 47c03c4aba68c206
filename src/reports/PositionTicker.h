#pragma once

#include "platform/DateTime.h"

#include <qcustomplot.h>

#include <memory>
#include <vector>

namespace reports {

// Ticker of the chart's horizontal axis, which counts reading times rather
// than measuring time: ticks sit on whole positions and each is labelled with
// the date and, on a second line, the time of day of its reading. Labels are
// made when drawn, so a year of positions costs one number each.
class TPositionTicker final : public QCPAxisTicker {
public:
    void SetTimes(std::vector<TDateTime> times) {
        times_ = std::make_shared<const std::vector<TDateTime>>(std::move(times));
    }
    std::size_t Count() const { return times_ ? times_->size() : 0; }
    // "yyyy-mm-dd\nhh:mm:ss" for a position from 1, empty elsewhere.
    QString Label(double position) const;

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    std::shared_ptr<const std::vector<TDateTime>> times_;
};

} // namespace reports
