/*
 * Turns the grid's cell text into one tab-separated byte array, cleaning each cell on the way.
 */
#include "reports/TableTextExport.h"

#include "ui/EmiGridData.h"

namespace reports {

QString ExportField(const QString& cell, int row, int col) {
    QString text = cell;
    // Row 0 and column 0 keep their bracketed text; elsewhere "12,5 [V]" becomes "12,5".
    if (row >= 1 && col >= 1) {
        const qsizetype unit = text.indexOf(QStringLiteral(" ["));
        if (unit >= 0)
            text.truncate(unit);
    }
    for (QChar& ch : text)
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            ch = QLatin1Char(' ');
    return text;
}

QByteArray TableText(const ui::TEmiGridData& grid) {
    QString text;
    for (int row = 0; row < grid.RowCount(); ++row) {
        for (int col = 0; col < grid.ColCount(); ++col) {
            if (col > 0)
                text += QLatin1Char('\t');
            text += ExportField(grid.Cell(col, row), row, col);
        }
        // The last row gets a line end too; a grid without rows yields just the byte-order mark.
        text += QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace reports
