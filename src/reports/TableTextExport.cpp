/*
 * Turns the report grid into the bytes of a text file and proposes a name for it. TableText walks
 * the grid row by row and passes each cell through ExportField, which keeps the separators
 * unambiguous. The name is built independently, from the group or channel name and the span.
 */
#include "reports/TableTextExport.h"

#include "ui/EmiGridData.h"

namespace reports {

QString ExportField(const QString& cell, int row, int col) {
    QString text = cell;
    // Row 0 and column 0 keep their brackets; elsewhere "12,5 [kW]" becomes "12,5".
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

QString ExportFileName(const std::optional<std::string>& name, TDateTime from, TDateTime to) {
    QString base =
        name && !name->empty() ? QString::fromStdString(*name) : QStringLiteral("raport");
    const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar& ch : base)
        if (ch.isSpace() || ch.category() == QChar::Other_Control || refused.contains(ch))
            ch = QLatin1Char('_');
    // One pass only halves a run, so "____" needs two to become "_".
    while (base.contains(QStringLiteral("__")))
        base.replace(QStringLiteral("__"), QStringLiteral("_"));
    // No hidden file, no "." or "..", no blank at either end.
    const auto trimmed = [](QChar ch) { return ch == QLatin1Char('.') || ch == QLatin1Char('_'); };
    while (!base.isEmpty() && trimmed(base.front()))
        base.remove(0, 1);
    while (!base.isEmpty() && trimmed(base.back()))
        base.chop(1);
    // A name such as ".." has nothing left after the trimming and gets the default too.
    if (base.isEmpty())
        base = QStringLiteral("raport");
    const QString first = QString::fromStdString(FormatDateTime(from).substr(0, 10));
    const QString last = QString::fromStdString(FormatDateTime(to).substr(0, 10));
    base += QLatin1Char('_') + first;
    if (last != first)
        base += QLatin1Char('_') + last;
    return base + QStringLiteral(".txt");
}

QByteArray TableText(const ui::TEmiGridData& grid) {
    QString text;
    for (int row = 0; row < grid.RowCount(); ++row) {
        for (int col = 0; col < grid.ColCount(); ++col) {
            if (col > 0)
                text += QLatin1Char('\t');
            text += ExportField(grid.Cell(col, row), row, col);
        }
        text += QStringLiteral("\r\n");
    }
    // The mark is put before the encoded bytes, so even an empty grid gives three bytes.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

} // namespace reports
