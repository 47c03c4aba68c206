/*
 * Date and time editors in which a typed number replaces the section under the caret and stepping
 * moves the whole value. Key presses keep typing_, the section being typed into, and for months
 * shown by name pendingDigit_, a first digit that may get a second. Stepping, a mouse press in the
 * text or loss of focus ends the number, so the next digit starts afresh. A time editor with a
 * buddy_ date editor carries steps past midnight into that date.
 */
#include "ui/DateEdit.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace ui {

namespace {

// Digits with Ctrl or Alt are left out, as they are shortcuts and not part of a number.
bool IsDigitKey(const QKeyEvent* event) {
    const QString text = event->text();
    return text.size() == 1 && text.front().isDigit() &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Qt inserts a typed digit at the caret, so that "5" typed before the "3" of
// a day gives "53", which is refused, and the key is lost. A number typed
// into a section replaces the section instead: its first digit selects the
// section's text, the digits after it follow as Qt takes them.
void BeginNumber(QDateTimeEdit* edit, const QKeyEvent* event, QDateTimeEdit::Section& typing) {
    if (!IsDigitKey(event)) {
        typing = QDateTimeEdit::NoSection;
        return;
    }
    // Read anew for each digit: once the caret has moved on to the next section, that section
    // differs from `typing` and is selected in turn.
    const QDateTimeEdit::Section section = edit->currentSection();
    if (section != typing)
        edit->setSelectedSection(section);
    typing = section;
}

QAbstractSpinBox::StepEnabled Enabled(bool up, bool down) {
    QAbstractSpinBox::StepEnabled enabled = QAbstractSpinBox::StepNone;
    if (up)
        enabled |= QAbstractSpinBox::StepUpEnabled;
    if (down)
        enabled |= QAbstractSpinBox::StepDownEnabled;
    return enabled;
}

} // namespace

TDateEdit::TDateEdit(QWidget* parent) : QDateEdit(parent) {
    // Mouse presses in the text go to the inner line edit, so this object sees them only through a
    // filter.
    lineEdit()->installEventFilter(this);
}

bool TDateEdit::monthShownByName() const {
    return displayFormat().contains(QStringLiteral("MMM"));
}

// Extra width for month names longer than those in the minimum and maximum dates, the two taken as
// already measured. If those need 120 pixels and the widest month 150, the result is 30; it is
// never negative. Day 28 exists in every month and has two digits.
int TDateEdit::widestDateExtra() const {
    const QFontMetrics metrics(font());
    const auto shown = [&](QDate date) {
        return metrics.horizontalAdvance(locale().toString(date, displayFormat()) + u' ');
    };
    const int measured = std::max(shown(minimumDate()), shown(maximumDate()));
    int widest = 0;
    for (int month = 1; month <= 12; ++month)
        widest = std::max(widest, shown(QDate(2000, month, 28)));
    return std::max(0, widest - measured);
}

QSize TDateEdit::sizeHint() const {
    return QDateEdit::sizeHint() + QSize(widestDateExtra(), 0);
}

// The date after the steps, or an invalid one when it leaves the allowed range or the section is
// not day, month or year. Qt shortens the day where needed: 31 January plus one month is the last
// day of February.
QDate TDateEdit::stepped(int steps) const {
    QDate moved;
    switch (currentSection()) {
    case DaySection:
        moved = date().addDays(steps);
        break;
    case MonthSection:
        moved = date().addMonths(steps);
        break;
    case YearSection:
        moved = date().addYears(steps);
        break;
    default:
        return {};
    }
    return moved >= minimumDate() && moved <= maximumDate() ? moved : QDate();
}

void TDateEdit::stepBy(int steps) {
    pendingDigit_ = -1;
    typing_ = NoSection;
    const Section section = currentSection();
    if (section != DaySection && section != MonthSection && section != YearSection) {
        QDateEdit::stepBy(steps);
        return;
    }
    // A step beyond the limits is dropped whole, not cut short: ten days up with five left changes
    // nothing.
    const QDate moved = stepped(steps);
    if (!moved.isValid())
        return;
    setDate(moved);
    // Selects the stepped section again, so that repeated steps act on the same one.
    setSelectedSection(section);
}

QAbstractSpinBox::StepEnabled TDateEdit::stepEnabled() const {
    const Section section = currentSection();
    if (isReadOnly() ||
        (section != DaySection && section != MonthSection && section != YearSection))
        return QDateEdit::stepEnabled();
    // Asks stepped() as stepBy does, so an arrow is enabled just when a single step would move the
    // date.
    return Enabled(stepped(1).isValid(), stepped(-1).isValid());
}

void TDateEdit::setMonth(int month) {
    const QDate current = date();
    const QDate first(current.year(), month, 1);
    // The day is cut to the month's length, since 31 April would be an invalid date: 31 March with
    // month 4 becomes 30 April.
    setDate(QDate(current.year(), month, std::min(current.day(), first.daysInMonth())));
    setCurrentSection(QDateTimeEdit::MonthSection);
}

// "1" sets January at once and waits; a "2" after it makes 12, December. After "1" a "5" makes 15,
// which is no month, so the 5 counts alone and sets May. "0" changes nothing until the next digit:
// "0", "7" sets July.
bool TDateEdit::typeMonthDigit(int value) {
    if (pendingDigit_ >= 0) {
        const int month = pendingDigit_ * 10 + value;
        pendingDigit_ = -1;
        if (month >= 1 && month <= 12) {
            setMonth(month);
            return true;
        }
        // "13" and the like: the second digit starts a new number.
    }
    if (value >= 1)
        setMonth(value);
    // "0" and "1" may begin a two-digit number.
    if (value <= 1)
        pendingDigit_ = value;
    return true;
}

void TDateEdit::keyPressEvent(QKeyEvent* event) {
    // A month shown by name cannot take digits as text, so they are handled here and not passed to
    // Qt. Any other key drops the waiting digit.
    if (IsDigitKey(event) && currentSection() == MonthSection && monthShownByName()) {
        event->accept();
        typing_ = MonthSection;
        typeMonthDigit(event->text().front().digitValue());
        return;
    }
    pendingDigit_ = -1;
    BeginNumber(this, event, typing_);
    QDateEdit::keyPressEvent(event);
}

void TDateEdit::changeEvent(QEvent* event) {
    QDateEdit::changeEvent(event);
    // The extra width depends on the font and on the locale's month names, so the layout must ask
    // for sizeHint() again.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
        updateGeometry();
}

void TDateEdit::focusOutEvent(QFocusEvent* event) {
    // Otherwise a "1" typed before leaving would join a "2" typed after coming back into December.
    pendingDigit_ = -1;
    typing_ = NoSection;
    QDateEdit::focusOutEvent(event);
}

bool TDateEdit::eventFilter(QObject* watched, QEvent* event) {
    // A press may leave the caret in the same section, which BeginNumber could not tell from
    // continued typing. The event itself still goes on to Qt.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
        pendingDigit_ = -1;
        typing_ = NoSection;
    }
    return QDateEdit::eventFilter(watched, event);
}

TTimeEdit::TTimeEdit(QWidget* parent) : QTimeEdit(parent) {
    lineEdit()->installEventFilter(this);
}

namespace {

// Zero marks a section that has no step here and is left to Qt.
int SecondsPerStep(QDateTimeEdit::Section section) {
    switch (section) {
    case QDateTimeEdit::HourSection:
        return 3600;
    case QDateTimeEdit::MinuteSection:
        return 60;
    case QDateTimeEdit::SecondSection:
        return 1;
    default:
        return 0;
    }
}

} // namespace

void TTimeEdit::stepBy(int steps) {
    typing_ = NoSection;
    const Section section = currentSection();
    const int unit = SecondsPerStep(section);
    if (unit == 0) {
        QTimeEdit::stepBy(steps);
        return;
    }
    // Computed in 64 bits, as a large step count times 3600 could overflow an int.
    const qint64 seconds = static_cast<qint64>(steps) * unit;
    if (buddy_ == nullptr) {
        // Without a date the time wraps at midnight: 23:30 plus one hour is 00:30. Whole days
        // change nothing, so the remainder is enough and fits an int.
        setTime(time().addSecs(static_cast<int>(seconds % 86400)));
    } else {
        // Date and time move as one: 23:30 on 31 January plus one hour is 00:30 on 1 February. If
        // the new date is outside the buddy's range, neither editor changes.
        const QDateTime moved = QDateTime(buddy_->date(), time()).addSecs(seconds);
        if (moved.date() < buddy_->minimumDate() || moved.date() > buddy_->maximumDate())
            return;
        buddy_->setDate(moved.date());
        setTime(moved.time());
    }
    setSelectedSection(section);
}

QAbstractSpinBox::StepEnabled TTimeEdit::stepEnabled() const {
    const int unit = SecondsPerStep(currentSection());
    if (isReadOnly() || unit == 0)
        return QTimeEdit::stepEnabled();
    // A wrapping time has no end, so both arrows stay enabled.
    if (buddy_ == nullptr)
        return Enabled(true, true);
    const QDateTime now(buddy_->date(), time());
    // Only the day is compared with the limits: at 23:30 on the last allowed date an hour up is
    // disabled, a minute up is not.
    return Enabled(now.addSecs(unit).date() <= buddy_->maximumDate(),
                   now.addSecs(-unit).date() >= buddy_->minimumDate());
}

void TTimeEdit::keyPressEvent(QKeyEvent* event) {
    // Must come before Qt handles the key, so that the digit replaces the selected section.
    BeginNumber(this, event, typing_);
    QTimeEdit::keyPressEvent(event);
}

void TTimeEdit::focusOutEvent(QFocusEvent* event) {
    typing_ = NoSection;
    QTimeEdit::focusOutEvent(event);
}

bool TTimeEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        typing_ = NoSection;
    return QTimeEdit::eventFilter(watched, event);
}

} // namespace ui
