#include "pages/LocaleNumber.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

QString FormatGeneral(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    QString text = QString::fromLatin1(buffer);
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text;
}

std::optional<double> ParseReal(const QString& text) {
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
