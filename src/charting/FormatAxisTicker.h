#pragma once

#include <qcustomplot.h>

#include <string>

namespace charting {

// Ticks at a fixed step, labelled with a "###0.###"-style picture and the
// locale's decimal separator, with a fixed number of minor ticks between them.
class TFormatAxisTicker final : public QCPAxisTickerFixed {
public:
    TFormatAxisTicker();

    const std::string& Format() const { return format_; }
    void SetFormat(std::string format) { format_ = std::move(format); }
    int MinorTickCount() const { return minorTicks_; }
    void SetMinorTickCount(int count) { minorTicks_ = count; }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    int getSubTickCount(double tickStep) override;

private:
    std::string format_ = "###0.###";
    int minorTicks_ = 2;
};

} // namespace charting
