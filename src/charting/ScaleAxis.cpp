#include "charting/ScaleAxis.h"

#include <cmath>

namespace charting {
namespace {

// a * 10^e, computed so that for negative e the result is the double nearest
// to the decimal value (as a literal like 5e-11 is): positive powers of ten
// up to 10^22 are exact, and one division rounds correctly.
double Scaled(double a, int e) {
    return e >= 0 ? a * std::pow(10.0, e) : a / std::pow(10.0, -e);
}

} // namespace

std::string AxisFormatForExponent(int exponent) {
    if (exponent >= 1)
        return "###0.###";
    return "###0." + std::string(static_cast<std::size_t>(1 - exponent), '0');
}

std::string AxisFormatForStep(double step) {
    if (!(step > 0) || !std::isfinite(step))
        return AxisFormatForExponent(0);
    // A step of 0.1, 0.2 or 0.5 times 10^e belongs to exponent e; the small
    // allowance keeps steps such as 1e-11 from falling one decade low.
    const int exponent = static_cast<int>(std::floor(std::log10(step) + 1e-9)) + 1;
    return AxisFormatForExponent(exponent);
}

AxisScale ScaleAxis(double lower, double upper) {
    AxisScale result;
    result.Min = lower;
    result.Max = upper;
    const double c = std::fabs(upper - lower);
    // The first exponent from 10 downwards whose band holds the range wins;
    // all comparisons are strict, so exact band edges match nothing.
    for (int e = 10; e >= -10; --e) {
        const double p1 = Scaled(1, e);
        const double p2 = Scaled(2, e);
        const double p5 = Scaled(5, e);
        double step = 0.0;
        if (p2 < c && c < p5)
            step = Scaled(5, e - 1);
        else if (p1 < c && c < p2)
            step = Scaled(2, e - 1);
        else if (Scaled(5, e - 1) < c && c < p1)
            step = Scaled(1, e - 1);
        if (step > 0) {
            result.HasStep = true;
            result.Step = step;
            result.Exponent = e;
            break;
        }
    }
    // Without a step the rule's exponent (-11) would label the axis with twelve
    // decimals; the labels follow the fallback step instead.
    result.Format = result.HasStep ? AxisFormatForExponent(result.Exponent)
                                   : AxisFormatForStep(AxisStepOrDefault(result));
    return result;
}

double AxisStepOrDefault(const AxisScale& scale) {
    if (scale.HasStep)
        return scale.Step;
    const double c = std::fabs(scale.Max - scale.Min);
    return c > 0 && std::isfinite(c) ? c / 5 : 0.5;
}

AxisScale ZoomAxisScale(double min, double max) {
    AxisScale s = ScaleAxis(min, max);
    if ((min == 0 && max == 0) || (min == -1 && max == 1)) {
        s.Min = -1;
        s.Max = 1;
        s.Format = "###0.0";
        s.HasStep = true;
        s.Step = 0.5;
    }
    return s;
}

} // namespace charting
