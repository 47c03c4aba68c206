#pragma once

#include <QByteArray>
#include <QString>

namespace ui {
class TEmiGridData;
}

namespace reports {

// The report table as a tab-separated text file: UTF-8 with a byte-order
// mark, lines ended by CR LF, one line per grid row. Data cells lose
// everything from the first " [" on (a value keeps its number, in the
// decimal separator it was shown with, and drops its unit); tabs and every
// line or paragraph separator inside a cell (CR, LF, VT, FF, NEL, U+2028,
// U+2029, U+001C..U+001E) become blanks so that every field stays one field.
QByteArray TableText(const ui::TEmiGridData& grid);

// The cell text as written to the file for a cell of row `row`, column `col`.
QString ExportField(const QString& cell, int row, int col);

} // namespace reports
