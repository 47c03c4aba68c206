// The span pickers of the report page step and take typed numbers across
// months, years and midnight, whatever day the clock shows.
#include "ReportFixture.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

// Readable failures.
void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << t.toString(Qt::ISODate).toStdString();
}
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stay in the global
// namespace beside the Qt types; inside the unnamed namespace below they would not be found.
void PrintTo(const QDate& d, std::ostream* os) {
    *os << d.toString(Qt::ISODate).toStdString();
}

namespace {

enum class Field { StartDate, StartTime, EndDate, EndTime };

// Where a section of a shown date ("3 stycznia 2027") or time ("10:00:00")
// begins in its text.
int SectionStart(const QString& text, QDateTimeEdit::Section section) {
    // The month and year are found by the spaces, since the day has one or two digits and month
    // names differ in length: in "3 stycznia 2027" the month begins at 2 and the year at 11. The
    // fixed 3 and 6 hold for times with a two-digit hour.
    switch (section) {
    case QDateTimeEdit::MonthSection:
        return static_cast<int>(text.indexOf(u' ')) + 1;
    case QDateTimeEdit::YearSection:
        return static_cast<int>(text.lastIndexOf(u' ')) + 1;
    case QDateTimeEdit::MinuteSection:
        return 3;
    case QDateTimeEdit::SecondSection:
        return 6;
    // Day and hour come first in their texts.
    default:
        return 0;
    }
}

// Drives the pickers with mouse and key events and reads the result back from the same widgets, so
// a test sees what a user would see.
class ReportSpanSteps : public ReportTest {
protected:
    // The page anew, on a clock that shows `now`.
    void startAt(const QDateTime& now) {
        page.reset();
        // The lambda holds its own copy of the time, so the page's clock stands still and does not
        // depend on the caller's object.
        page = std::make_unique<TRaportUI>(&config, generator.get(), &form, [now] { return now; });
        logger.page = page.get();
        form.SetReportPage(page.get());
        form.show();
        QApplication::setActiveWindow(&form);
        // A fatal assertion needs a void function and leaves only this one, not the test that
        // called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QDateTimeEdit* edit(Field field) const {
        switch (field) {
        case Field::StartDate:
            return form.RepStartDate;
        case Field::StartTime:
            return form.RepStartTime;
        case Field::EndDate:
            return form.RepEndDate;
        case Field::EndTime:
            return form.RepEndTime;
        }
        return nullptr;
    }

    // A click into the section, a little right of its first character, as a
    // user puts the caret there.
    void clickInto(Field field, QDateTimeEdit::Section section) const {
        QDateTimeEdit* e = edit(field);
        auto* line = e->findChild<QLineEdit*>();
        const QString text = line->text();
        // The width of the text before the section, in the line's own font; for the year of "3
        // stycznia 2027" that is the width of "3 stycznia " with its last space.
        const int before =
            line->fontMetrics().horizontalAdvance(text.left(SectionStart(text, section)));
        const QPoint at(line->contentsRect().left() + before + 3, line->height() / 2);
        QTest::mouseClick(line, Qt::LeftButton, {}, at);
    }

    // Date and time are joined from two widgets, so a step in the time field that carries into
    // another day shows here.
    QDateTime start() const {
        return QDateTime(form.RepStartDate->date(), form.RepStartTime->time());
    }
    QDateTime end() const { return QDateTime(form.RepEndDate->date(), form.RepEndTime->time()); }
};

// One row: the page opens at `now`, `key` is pressed `presses` times in one section, and the end
// that `field` belongs to must then show `expected`.
struct StepCase {
    const char* name;
    QDateTime now;
    Field field;
    QDateTimeEdit::Section section;
    Qt::Key key;
    int presses;
    QDateTime expected;
};

// Both constants must stand before kSteps, which copies them while it is initialised.
const QDateTime kJanuary3(QDate(2027, 1, 3), QTime(10, 0, 0));
const QDateTime kLeapDay(QDate(2028, 2, 29), QTime(23, 30, 15));

// Presses are chosen to cross a border. From 3 January, 28 presses up reach the 31st and the 29th
// gives 1 February; from 10:00, ten presses down reach midnight and the eleventh gives 23:00 of
// the day before. Twelve months back from 29 February 2028 keep day 29 until the last press, which
// shortens it to 28 February 2027.
const StepCase kSteps[] = {
    {"month back twice in January", kJanuary3, Field::StartDate, QDateTimeEdit::MonthSection,
     Qt::Key_Down, 2, QDateTime(QDate(2026, 11, 3), QTime(10, 0))},
    {"day back below the 1st", kJanuary3, Field::StartDate, QDateTimeEdit::DaySection, Qt::Key_Down,
     3, QDateTime(QDate(2026, 12, 31), QTime(10, 0))},
    {"day on past the month's end", kJanuary3, Field::StartDate, QDateTimeEdit::DaySection,
     Qt::Key_Up, 29, QDateTime(QDate(2027, 2, 1), QTime(10, 0))},
    {"year back", kJanuary3, Field::StartDate, QDateTimeEdit::YearSection, Qt::Key_Down, 1,
     QDateTime(QDate(2026, 1, 3), QTime(10, 0))},
    {"page down steps ten months", kJanuary3, Field::StartDate, QDateTimeEdit::MonthSection,
     Qt::Key_PageDown, 1, QDateTime(QDate(2026, 3, 3), QTime(10, 0))},
    {"hour back past midnight", kJanuary3, Field::StartTime, QDateTimeEdit::HourSection,
     Qt::Key_Down, 11, QDateTime(QDate(2027, 1, 2), QTime(23, 0))},
    {"second back into the minute before", kJanuary3, Field::StartTime,
     QDateTimeEdit::SecondSection, Qt::Key_Down, 1, QDateTime(QDate(2027, 1, 3), QTime(9, 59, 59))},
    {"minute back past new year", QDateTime(QDate(2027, 1, 1), QTime(0, 0, 5)), Field::StartTime,
     QDateTimeEdit::MinuteSection, Qt::Key_Down, 1,
     QDateTime(QDate(2026, 12, 31), QTime(23, 59, 5))},
    {"month on from the leap day", kLeapDay, Field::StartDate, QDateTimeEdit::MonthSection,
     Qt::Key_Up, 1, QDateTime(QDate(2028, 3, 29), QTime(23, 30, 15))},
    {"a year of months back from the leap day", kLeapDay, Field::StartDate,
     QDateTimeEdit::MonthSection, Qt::Key_Down, 12,
     QDateTime(QDate(2027, 2, 28), QTime(23, 30, 15))},
    {"year on from the leap day", kLeapDay, Field::StartDate, QDateTimeEdit::YearSection,
     Qt::Key_Up, 1, QDateTime(QDate(2029, 2, 28), QTime(23, 30, 15))},
    {"day on from the leap day", kLeapDay, Field::EndDate, QDateTimeEdit::DaySection, Qt::Key_Up, 1,
     QDateTime(QDate(2028, 3, 1), QTime(23, 30, 15))},
    {"hour on past midnight of the leap day", kLeapDay, Field::EndTime, QDateTimeEdit::HourSection,
     Qt::Key_Up, 1, QDateTime(QDate(2028, 3, 1), QTime(0, 30, 15))},
};

TEST_F(ReportSpanSteps, arrowsCarryIntoTheMonthYearAndDayNextToThem) {
    for (const StepCase& c : kSteps) {
        // A new page for each row, so that no row starts from the span the previous one left.
        startAt(c.now);
        ASSERT_EQ(start(), c.now) << c.name;
        ASSERT_EQ(end(), c.now) << c.name;
        clickInto(c.field, c.section);
        // Had the click missed its section, the keys would step another one and the failure below
        // would mislead.
        ASSERT_EQ(edit(c.field)->currentSection(), c.section) << c.name;
        for (int i = 0; i < c.presses; ++i)
            QTest::keyClick(edit(c.field), c.key);
        const bool startField = c.field == Field::StartDate || c.field == Field::StartTime;
        EXPECT_EQ(startField ? start() : end(), c.expected) << c.name;
        // The ends are independent: a start stepped on to 1 February 2027 stands after an end
        // still at 3 January, and the end does not follow.
        EXPECT_EQ(startField ? end() : start(), c.now) << c.name << ": the other end moved";
        // The section stays current even when the text changes length, as from "stycznia" to
        // "grudnia", so further presses step the same one.
        EXPECT_EQ(edit(c.field)->currentSection(), c.section) << c.name;
    }
}

// Each row starts from kJanuary3, and the test compares only the start, so `field` is one of the
// two start fields.
struct TypedCase {
    const char* name;
    Field field;
    QDateTimeEdit::Section section;
    const char* typed;
    QDateTime expected;
};

TEST_F(ReportSpanSteps, typedNumbersTakeEffectWhereverTheCaretIs) {
    const TypedCase cases[] = {
        {"day", Field::StartDate, QDateTimeEdit::DaySection, "15",
         QDateTime(QDate(2027, 1, 15), QTime(10, 0))},
        {"one-digit day", Field::StartDate, QDateTimeEdit::DaySection, "7",
         QDateTime(QDate(2027, 1, 7), QTime(10, 0))},
        {"month by number", Field::StartDate, QDateTimeEdit::MonthSection, "11",
         QDateTime(QDate(2027, 11, 3), QTime(10, 0))},
        {"year", Field::StartDate, QDateTimeEdit::YearSection, "2026",
         QDateTime(QDate(2026, 1, 3), QTime(10, 0))},
        {"hour", Field::StartTime, QDateTimeEdit::HourSection, "08",
         QDateTime(QDate(2027, 1, 3), QTime(8, 0))},
        {"minute", Field::StartTime, QDateTimeEdit::MinuteSection, "45",
         QDateTime(QDate(2027, 1, 3), QTime(10, 45))},
        {"second", Field::StartTime, QDateTimeEdit::SecondSection, "30",
         QDateTime(QDate(2027, 1, 3), QTime(10, 0, 30))},
    };
    for (const TypedCase& c : cases) {
        startAt(kJanuary3);
        clickInto(c.field, c.section);
        ASSERT_EQ(edit(c.field)->currentSection(), c.section) << c.name;
        // No Tab or Enter follows: the number must count as soon as it is typed, even the single
        // "7" for the day, and "11" for a month that is shown by name.
        QTest::keyClicks(edit(c.field), c.typed);
        EXPECT_EQ(start(), c.expected) << c.name;
    }
}

// A whole date typed in one go: a full day moves on to the month by itself,
// Tab from the month to the year.
TEST_F(ReportSpanSteps, aWholeDateTypedSectionBySection) {
    // Each date on the way exists: 28 February 2028, 28 December 2028, then 28 December 2027.
    startAt(kLeapDay);
    clickInto(Field::StartDate, QDateTimeEdit::DaySection);
    QTest::keyClicks(form.RepStartDate, "28");
    // Nothing is pressed between "28" and "12", so without this move the "12" would go into the
    // day.
    ASSERT_EQ(form.RepStartDate->currentSection(), QDateTimeEdit::MonthSection);
    QTest::keyClicks(form.RepStartDate, "12");
    QTest::keyClick(form.RepStartDate, Qt::Key_Tab);
    QTest::keyClicks(form.RepStartDate, "2027");
    EXPECT_EQ(form.RepStartDate->date(), QDate(2027, 12, 28));
}

} // namespace
