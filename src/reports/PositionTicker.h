#pragma once

#include "platform/DateTime.h"

#include <qcustomplot.h>

#include <QPointer>

#include <memory>
#include <vector>

namespace reports {

// Ticker of the chart's horizontal axis, which counts reading times rather
// than measuring time: ticks sit at calendar steps (seconds to years, see
// ChooseTimeTicks) fitted to the span in view and to the axis's width in
// pixels, the one it is drawn at, on screen or on paper. Labels are made
// when drawn, so a year of positions costs one number each.
class TPositionTicker final : public QCPAxisTicker {
public:
    void SetTimes(std::vector<TDateTime> times) {
        times_ = std::make_shared<const std::vector<TDateTime>>(std::move(times));
    }
    std::size_t Count() const { return times_ ? times_->size() : 0; }
    // "yyyy-mm-dd\nhh:mm:ss" for a position from 1, empty elsewhere.
    QString Label(double position) const;

    // The axis whose width and label font the ticks are fitted to.
    void SetAxis(QCPAxis* axis) { axis_ = axis; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

private:
    std::shared_ptr<const std::vector<TDateTime>> times_;
    QPointer<QCPAxis> axis_;
};

} // namespace reports
