#pragma once

#include <QString>

#include <cstdint>

struct TReportChannel;

namespace reports {

// Statuses the generator gives a reading besides the recorder's own codes.
inline constexpr std::int32_t kStatusNoRecording = -1;
inline constexpr std::int32_t kStatusOtherError = -2;
inline constexpr std::int32_t kStatusBelowRange = -3;
inline constexpr std::int32_t kStatusAboveRange = -4;
inline constexpr std::int32_t kStatusNoValue = -5;

// The text of a reading's error: the device type's own text for the code,
// else the generic texts by status, else "[Nieznany blad]".
QString ErrorText(const TReportChannel& channel, std::int32_t status);

// "%g": the shortest form with up to 15 significant digits, with the given
// decimal separator.
QString FormatG(double value, QChar decimalPoint);

// One table cell as written by the generator; Write is false when the cell
// stays as it is (status -5). Tag -1 paints the cell red.
struct TCellContent {
    bool Write = false;
    QString Text;
    int Tag = 0;
};
// The tag of a written cell: 0 for a valid reading, -1 (red) for everything else.
int CellTag(std::int32_t status);
TCellContent CellFor(std::int32_t status, double value, const QString& unit,
                     const QString& errorText, QChar decimalPoint);

} // namespace reports
