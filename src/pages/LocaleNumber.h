#pragma once

#include <QString>

#include <optional>

// Numbers as the user reads and types them: the general form of "%g" with the
// decimal separator of the user's locale (QLocale's default), with as many
// significant digits as the value needs to read back unchanged.
QString FormatGeneral(double value);
// A real number typed with the locale's decimal separator, blanks around it
// allowed; nothing when the text is not such a number (a full stop under a
// comma locale, digit grouping, trailing garbage, infinities, NaN).
std::optional<double> ParseReal(const QString& text);
