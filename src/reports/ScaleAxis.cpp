/*
 * Derives an axis's tick step and label format from its range, with fallbacks for ranges that no
 * band matches.
 */
#include "reports/ScaleAxis.h"

#include <cmath>

namespace reports {

std::string AxisFormatForExponent(int exponent) {
    // Exponent -1 gives two decimals, "###0.00", enough for its smallest step, 0.01.
    if (exponent >= 1)
        return "###0.###";
    return "###0." + std::string(static_cast<std::size_t>(1 - exponent), '0');
}

AxisScale ScaleAxis(double lower, double upper) {
    AxisScale result;
    result.Min = lower;
    result.Max = upper;
    const double c = std::fabs(upper - lower);
    // The first exponent from 10 downwards whose band holds the range wins;
    // all comparisons are strict, so exact band edges match nothing.
    for (int e = 10; e >= -10; --e) {
        const double p = std::pow(10.0, e);
        double step = 0.0;
        // A width of 30 first matches at e = 1, since 20 < 30 < 50, and gets step 5.
        if (2 * p < c && c < 5 * p)
            step = 0.5 * p;
        else if (p < c && c < 2 * p)
            step = 0.2 * p;
        else if (5 * std::pow(10.0, e - 1) < c && c < p)
            step = 0.1 * p;
        if (step > 0) {
            result.HasStep = true;
            result.Step = step;
            result.Exponent = e;
            break;
        }
    }
    result.Format = AxisFormatForExponent(result.Exponent);
    return result;
}

double AxisStepOrDefault(const AxisScale& scale) {
    if (scale.HasStep)
        return scale.Step;
    // A width of 10, a band edge, gives 2; zero, infinite or NaN widths give 0.5.
    const double c = std::fabs(scale.Max - scale.Min);
    return c > 0 && std::isfinite(c) ? c / 5 : 0.5;
}

AxisScale ZoomAxisScale(double min, double max) {
    AxisScale s = ScaleAxis(min, max);
    // The width 2 of -1 to 1 is a band edge without a step, so 0.5 is set here.
    if ((min == 0 && max == 0) || (min == -1 && max == 1)) {
        s.Min = -1;
        s.Max = 1;
        s.Format = "###0.0";
        s.HasStep = true;
        s.Step = 0.5;
    }
    return s;
}

} // namespace reports
