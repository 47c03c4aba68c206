/*
 * Turns a number into text shaped by a picture string. The picture is reduced to three digit
 * counts; the value is rounded and printed with the largest number of decimals, then surplus zeros
 * are cut and missing leading ones added. The sign goes on last, so zero padding stays behind it.
 */
#include "charting/FormatFloat.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

namespace charting {

std::string FormatFloat(const std::string& picture, double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");

    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
    bool afterPoint = false;
    // A '#' before the point and any other character change nothing.
    for (char ch : picture) {
        if (ch == '.') {
            afterPoint = true;
        } else if (ch == '0') {
            if (afterPoint) {
                // A '0' after a '#' still counts as shown: digits are filled
                // from the left.
                ++maxDec;
                minDec = maxDec;
            } else {
                ++minInt;
            }
        } else if (ch == '#' && afterPoint) {
            ++maxDec;
        }
    }

    const double scale = std::pow(10.0, maxDec);
    double rounded = std::round(std::fabs(value) * scale) / scale;
    if (!std::isfinite(rounded)) // too large to scale: nothing left to round
        rounded = std::fabs(value);
    // Tested after rounding: -0.0004 with three decimals becomes 0 and loses its sign.
    const bool negative = value < 0 && rounded != 0.0;

    std::ostringstream out;
    // The classic locale prints '.' without grouping, which the split below relies on.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(maxDec) << rounded;
    const std::string text = out.str();

    std::string intPart = text;
    std::string decPart;
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        intPart = text.substr(0, dot);
        decPart = text.substr(dot + 1);
    }
    // For "###0.0##", 2.500 is cut to 2.5 and 2.000 stops at 2.0.
    while (static_cast<int>(decPart.size()) > minDec && !decPart.empty() && decPart.back() == '0')
        decPart.pop_back();
    // Without a '0' before the point, 0.5 becomes ".5"; a plain 0 keeps its digit.
    if (intPart == "0" && minInt == 0 && !decPart.empty())
        intPart.clear();
    while (static_cast<int>(intPart.size()) < minInt)
        intPart.insert(intPart.begin(), '0');

    std::string result = negative ? "-" : "";
    result += intPart;
    if (!decPart.empty()) {
        result += decimalSeparator;
        result += decPart;
    }
    if (result.empty() || result == "-")
        return std::string(1, '0');
    return result;
}

} // namespace charting
