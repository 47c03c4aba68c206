#pragma once

#include <string>

namespace charting {

// Result of ScaleAxis: the bounds it was given, the step between labelled
// ticks and the number format of the labels ("###0.###", "###0.0", ...).
struct AxisScale {
    double Min = 0.0;
    double Max = 0.0;
    // False for ranges the rule has no step for (zero, exactly 1, 2 or 5 times a
    // power of ten, and ranges outside 5e-11..5e10); Step is 0 then and the
    // caller picks its own increment.
    bool HasStep = false;
    double Step = 0.0;
    // Decimal exponent the step was chosen for; -11 when none matched.
    int Exponent = -11;
    // Label format: the exponent's format, or for ranges without a step the
    // format of the fallback step (AxisStepOrDefault), so that an exact range
    // such as 0..100 gets "###0.###" and not twelve decimals.
    std::string Format;
};

// Picks a step and a label format for a value axis running from lower to
// upper, so that the axis gets between 4 and 10 intervals. The bounds are
// returned unchanged.
AxisScale ScaleAxis(double lower, double upper);

// The format ScaleAxis gives for a step exponent: "###0.###" for exponents of 1
// and above, otherwise "###0." followed by 1 - exponent zeros.
std::string AxisFormatForExponent(int exponent);

// The format for an axis labelled every `step`: the exponent format of the
// band the step belongs to (0.1, 0.2 or 0.5 times 10^e gives exponent e).
std::string AxisFormatForStep(double step);

// The step to use for an axis: ScaleAxis's step, or, for ranges it has no step
// for, a fifth of the range (0.5 for an empty range).
double AxisStepOrDefault(const AxisScale& scale);

// Value-axis scale after the user zoomed or undid a zoom: ScaleAxis of the
// bounds, except that bounds of 0..0 or exactly -1..1 become -1..1 with the
// format "###0.0" and a step of 0.5.
AxisScale ZoomAxisScale(double min, double max);

} // namespace charting
