#include "install/NameEditRules.h"

#include <QDateTime>
#include <QRegularExpression>

namespace nameedit {

bool MayEdit(RowKind kind, int col) {
    return kind == RowKind::In || col == kColName;
}

Action Classify(RowKind kind, int col, const QString& text, const QLocale& locale) {
    if (kind == RowKind::Out)
        return col == kColName ? Action::Save : Action::Keep;
    if (text.isEmpty())
        return Action::Keep;
    if (col == kColMin || col == kColMax) {
        // A lone minus sign is the start of a negative number; saving it
        // leaves the value as it was, since it does not convert.
        if (text == QStringLiteral("-"))
            return Action::Save;
        return ParseNumber(text, locale) ? Action::Save : Action::Reject;
    }
    if (col == kColName || col == kColUnit)
        return Action::Save;
    return Action::Keep;
}

std::optional<double> ParseNumber(const QString& text, const QLocale& locale) {
    // Thousands separators are not part of a typed number: "1.000" under a
    // Polish locale is no number at all.
    QLocale strict = locale;
    strict.setNumberOptions(strict.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString FormatNumber(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 15);
}

QString FormatDateTime(TDateTime value, const QLocale& locale) {
    const CivilDateTime c = DecodeDateTime(value);
    const QDate date(c.year, c.month, c.day);
    const QTime time(c.hour, c.minute, c.second);
    // The long time form may name a time zone, which a plain local time has not.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time, timeFormat.trimmed());
}

} // namespace nameedit
