/*
 * Turns a reading's status and value into the text and tag of a report cell. CellFor picks the
 * form by status: the value with its unit, a fixed text, or the error text passed in, which
 * ErrorText can supply. FormatG writes the number and CellTag gives the colour tag. Nothing here
 * keeps state between calls.
 */
#include "reports/ReportCells.h"

#include "reports/ReportJob.h"

#include <charconv>

namespace reports {

QString ErrorText(const TReportChannel& channel, std::int32_t status) {
    // The device type's codes are 16 bits wide, so the status is narrowed before comparing: -1 is
    // looked up as 65535. A match here wins over the generic texts below.
    for (const auto& [code, text] : channel.Errors)
        if (code == static_cast<std::uint16_t>(status))
            return QString::fromStdString(text);
    switch (status) {
    case -1:
    case 255:
        return QStringLiteral("Urządzenie nie odpowiada");
    case -2:
        return QStringLiteral("Inny blad");
    case -3:
        return QStringLiteral("Przekroczony zakres (poniżej wartości minimalnej)");
    case -4:
        return QStringLiteral("Przekroczony zakres (powyżej wartości maksymalnej)");
    default:
        return QStringLiteral("[Nieznany blad]");
    }
}

QString FormatG(double value, QChar decimalPoint) {
    // The longest result, a sign, 15 digits, a point and an exponent such as e-308, fits well
    // within 64 characters.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (decimalPoint != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalPoint);
    return text;
}

int CellTag(std::int32_t status) {
    return status == 0 ? 0 : -1;
}

TCellContent CellFor(std::int32_t status, double value, const QString& unit,
                     const QString& errorText, QChar decimalPoint) {
    TCellContent cell;
    cell.Write = true;
    switch (status) {
    case 0:
        cell.Text = FormatG(value, decimalPoint) + QStringLiteral(" [") + unit + QLatin1Char(']');
        break;
    case kStatusBelowRange:
    case kStatusAboveRange:
        cell.Text = FormatG(value, decimalPoint) + QStringLiteral(" [") + unit + QLatin1Char(']');
        break;
    case kStatusNoRecording:
        cell.Text = QStringLiteral("Brak rejestracji");
        break;
    case kStatusNoValue:
        // Returns before the tag is set, so the caller gets Write false, an empty text and tag 0.
        cell.Write = false;
        return cell;
    default:
        cell.Text = errorText;
        break;
    }
    cell.Tag = CellTag(status);
    return cell;
}

} // namespace reports
