#include "pages/LocaleNumber.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QString FormatGeneral(double value) {
    // The shortest text that reads back as the same number: six significant
    // digits, as "%g" has, would change a range the user never edited.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString shortest = locale.toString(value, 'g', QLocale::FloatingPointShortest);
    if (value == 0.0 || !std::isfinite(value))
        return shortest;
    // "%g" keeps the plain form for exponents from -4 up to below its
    // precision; the precision here is at least the six of "%g" and at least
    // the digits the value needs, so 100000 stays "100000", not "1E+05".
    const QString scientific = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    qsizetype digits = 0;
    for (qsizetype i = 0; i < e; ++i)
        digits += scientific[i].isDigit() ? 1 : 0;
    if (exponent < -4 || exponent >= std::max<qsizetype>(digits, 6))
        return shortest;
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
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
