#pragma once

#include "charting/TimeTicks.h"
#include "platform/DateTime.h"

#include <qcustomplot.h>

#include <QPointer>

#include <memory>
#include <vector>

namespace charting {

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
    const std::shared_ptr<const std::vector<TDateTime>>& Times() const { return times_; }
    // "yyyy-mm-dd\nhh:mm:ss" for a position from 1, empty elsewhere.
    QString Label(double position) const;

    // The real-time axis: key k stands for the time origin + (k - 1) × unit
    // (unit in days), so that readings lie at their real times and gaps show
    // as empty space. Ticks sit at the same calendar steps as on the axis of
    // positions. Off: keys are positions again.
    void SetRealTime(bool on, TDateTime origin = 0, double unit = 1);
    bool RealTime() const { return realTime_; }
    double KeyOfTime(TDateTime time) const { return 1 + (time - origin_) / unit_; }
    TDateTime TimeOfKey(double key) const { return origin_ + (key - 1) * unit_; }

    // The axis whose width and label font the ticks are fitted to.
    void SetAxis(QCPAxis* axis) { axis_ = axis; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

private:
    // Ticks of the real-time axis for keys lower..upper over `width` pixels.
    void generateRealTime(double lower, double upper, int width, const LabelWidth& labelWidth,
                          QVector<double>& ticks, QVector<QString>* tickLabels) const;

    std::shared_ptr<const std::vector<TDateTime>> times_;
    bool realTime_ = false;
    TDateTime origin_ = 0;
    double unit_ = 1;
    QPointer<QCPAxis> axis_;
};

} // namespace charting
