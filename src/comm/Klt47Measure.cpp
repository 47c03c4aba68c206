#include "comm/Klt47Measure.h"

#include <cmath>

void Tklt47measure::Compute() {
    Time = DateInterpreter.ToDateTime(RawTime);
    // Dividing by the power of ten keeps -1234 with two decimals at exactly -12.34.
    Value = RawValue / std::pow(10.0, Decimals);
    Status = RawFlags == kNoValue ? -1 : RawFlags;
}
