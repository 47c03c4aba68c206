#pragma once

#include <QDateEdit>
#include <QTimeEdit>

namespace ui {

// A date editor whose sections step across their neighbours: the day below
// the 1st goes to the last day of the month before, the month below January
// to December of the year before, and so on upwards. The month field, shown
// as the month's name, also takes the month's number: "12" (or "1" and then
// "2") gives December, "3" or "03" March. Names are typed as before. The day
// is kept, or moved back to the new month's last day when the month is
// shorter. A digit typed into a section replaces it, wherever the caret
// stands in it.
class TDateEdit final : public QDateEdit {
public:
    explicit TDateEdit(QWidget* parent = nullptr);

    // Wide enough for the widest month name of its locale: Qt measures only
    // the dates at both ends of the range.
    QSize sizeHint() const override;

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // A click into the text ends the number being typed.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Another locale names the months otherwise: the width is measured anew.
    void changeEvent(QEvent* event) override;

private:
    bool monthShownByName() const;
    // How much wider than the range's end dates the widest date shows.
    int widestDateExtra() const;
    void setMonth(int month);
    // The date `steps` of the current section away, or an invalid date.
    QDate stepped(int steps) const;
    bool typeMonthDigit(int value);

    // The first digit of a month number typed so far, or -1.
    int pendingDigit_ = -1;
    // The section a number is being typed into, or NoSection.
    Section typing_ = NoSection;
};

// A time-of-day editor that steps across midnight: with a date editor as its
// buddy, 00:00 minus an hour is 23:00 of the day before in the buddy, and
// the seconds and minutes carry into the minutes and hours. A digit typed
// into a section replaces it, wherever the caret stands in it.
class TTimeEdit final : public QTimeEdit {
public:
    explicit TTimeEdit(QWidget* parent = nullptr);

    // The date that this time belongs to; stepping past midnight changes it.
    void setDateBuddy(QDateEdit* date) { buddy_ = date; }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDateEdit* buddy_ = nullptr;
    Section typing_ = NoSection;
};

} // namespace ui
