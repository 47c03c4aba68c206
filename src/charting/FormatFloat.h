#pragma once

#include <string>

namespace charting {

// Formats a value with a picture of the form "###0.###" / "###0.00": the
// number of '0' before the point is the minimum count of integer digits, the
// '0' after it are decimals always shown and the '#' after them decimals shown
// only when not zero. The value is rounded half away from zero to the largest
// number of decimals. No thousands grouping; a result that rounds to zero
// carries no minus sign.
std::string FormatFloat(const std::string& picture, double value, char decimalSeparator = '.');

} // namespace charting
