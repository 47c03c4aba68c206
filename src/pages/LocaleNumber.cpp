#include "pages/LocaleNumber.h"

#include <QLocale>

#include <cmath>

QString FormatGeneral(double value) {
    // The shortest text that reads back as the same number: six significant
    // digits, as "%g" has, would change a range the user never edited.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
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
