/*
 * Adds month entry by number to a date editor that shows month names. Key presses pass through a
 * small state machine held in pendingDigit_; whatever it doesn't take goes on to QDateEdit. The
 * size hint is widened separately, from the measured month names.
 */
#include "ui/DateEdit.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>

namespace ui {

TDateEdit::TDateEdit(QWidget* parent) : QDateEdit(parent) {}

bool TDateEdit::monthShownByName() const {
    return displayFormat().contains(QStringLiteral("MMM"));
}

int TDateEdit::widestDateExtra() const {
    const QFontMetrics metrics(font());
    const auto shown = [&](QDate date) {
        return metrics.horizontalAdvance(locale().toString(date, displayFormat()) + u' ');
    };
    const int measured = std::max(shown(minimumDate()), shown(maximumDate()));
    int widest = 0;
    // Day 28 exists in every month and has two digits, so mainly the month names make the
    // difference.
    for (int month = 1; month <= 12; ++month)
        widest = std::max(widest, shown(QDate(2000, month, 28)));
    return std::max(0, widest - measured);
}

QSize TDateEdit::sizeHint() const {
    return QDateEdit::sizeHint() + QSize(widestDateExtra(), 0);
}

void TDateEdit::setMonth(int month) {
    const QDate current = date();
    const QDate first(current.year(), month, 1);
    // The day is limited before the date is built, as 31 January with month 2 would be invalid; in
    // 2023 it becomes 28 February.
    setDate(QDate(current.year(), month, std::min(current.day(), first.daysInMonth())));
    setCurrentSection(QDateTimeEdit::MonthSection);
}

void TDateEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool digit = text.size() == 1 && text.front().isDigit() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!digit || currentSection() != QDateTimeEdit::MonthSection || !monthShownByName()) {
        // Any other key ends the number, so "1", an arrow key and "2" don't add up to 12.
        pendingDigit_ = -1;
        QDateEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    const int value = text.front().digitValue();
    // "1" then "2" sets January, then December. "1" then "3" makes 13, which is refused, and the 3
    // alone sets March.
    if (pendingDigit_ >= 0) {
        const int month = pendingDigit_ * 10 + value;
        pendingDigit_ = -1;
        if (month >= 1 && month <= 12) {
            setMonth(month);
            return;
        }
        // "13" and the like: the second digit starts a new number.
    }
    if (value >= 1)
        setMonth(value);
    // "0" and "1" may begin a two-digit number.
    if (value <= 1)
        pendingDigit_ = value;
}

void TDateEdit::changeEvent(QEvent* event) {
    QDateEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
        updateGeometry();
}

void TDateEdit::focusOutEvent(QFocusEvent* event) {
    pendingDigit_ = -1;
    QDateEdit::focusOutEvent(event);
}

} // namespace ui
