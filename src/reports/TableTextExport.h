#pragma once

#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace ui {
class TEmiGridData;
}

namespace reports {

// The report table as a tab-separated text file: UTF-8 with a byte-order
// mark, lines ended by CR LF, one line per grid row. Data cells lose
// everything from the first " [" on (a value keeps its number, in the
// decimal separator it was shown with, and drops its unit); tabs and line
// breaks inside a cell become blanks so that every field stays one field.
QByteArray TableText(const ui::TEmiGridData& grid);

// The cell text as written to the file for a cell of row `row`, column `col`.
QString ExportField(const QString& cell, int row, int col);

// The file name "Do pliku" proposes for a report of this group or channel
// over from..to: "<name>_<first day>_<last day>.txt" ("<name>_<day>.txt"
// for a span within one day; "raport" without a name). Characters that
// cannot stand in a file name (path separators, control characters, and
// those the desktop's file systems refuse) and blanks become one "_", so the
// name never leads out of the folder the user picks.
QString ExportFileName(const std::optional<std::string>& name, TDateTime from, TDateTime to);

} // namespace reports
