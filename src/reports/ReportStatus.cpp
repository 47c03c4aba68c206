/*
 * Maps a report state number to the status bar's text and gauge flag. Chart states are 1 to 5 and
 * table states are the same numbers plus 0x1000, so 2 and 0x1002 are the two reading states, which
 * put the time in the text and show the gauge.
 */
#include "reports/ReportStatus.h"

namespace reports {

std::optional<TReportStatusLine> ReportStatusLine(std::int32_t state, TDateTime when,
                                                  const QStringList& damagedMonths) {
    const QString time = QString::fromStdString(FormatDateTime(when));
    TReportStatusLine line;
    switch (state) {
    // State 0 gives an empty line, unlike an unknown value, which gives no line at all.
    case 0:
        break;
    case 1:
        line.Detail = QStringLiteral("Inicjalizacja tworzenia raportu (wykresu)");
        break;
    case 2:
        line.Detail = QStringLiteral("Generowanie wykresu [%1]").arg(time);
        line.Gauge = true;
        break;
    case 3:
        line.Detail = QStringLiteral("Wyświetlanie wykresu");
        break;
    case 4:
        line.Detail = QStringLiteral("Tworzenie raportu (wykresu) przerwano");
        break;
    case 5:
        line.Detail = QStringLiteral("Tworzenie raportu (wykresu) zakończone");
        break;
    case 0x1001:
        line.Detail = QStringLiteral("Inicjalizacja tworzenia raportu (tabeli)");
        break;
    case 0x1002:
        line.Detail = QStringLiteral("Generowanie tabeli [%1]").arg(time);
        line.Gauge = true;
        break;
    case 0x1003:
        line.Detail = QStringLiteral("Wyświetlanie tabeli");
        break;
    case 0x1004:
        line.Detail = QStringLiteral("Tworzenie raportu (tabeli) przerwano");
        break;
    case 0x1005:
        line.Detail = QStringLiteral("Tworzenie raportu (tabeli) zakończone");
        break;
    default:
        return std::nullopt;
    }
    // Cancelled reports do not name their damaged months. With two of them a finished text ends in
    // ". Nie można odczytać: 2024-01.mdb, 2024-02.mdb".
    if ((state == 5 || state == 0x1005) && !damagedMonths.isEmpty())
        line.Detail += QStringLiteral(". Nie można odczytać: %1").arg(damagedMonths.join(", "));
    return line;
}

} // namespace reports
