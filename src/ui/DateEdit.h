#pragma once

#include <QDateEdit>

namespace ui {

// A date editor whose month field, shown as the month's name, also takes
// the month's number: "12" (or "1" and then "2") gives December, "3" or
// "03" March. Names are typed as before. The day is kept, or moved back to
// the new month's last day when the month is shorter.
class TDateEdit final : public QDateEdit {
public:
    explicit TDateEdit(QWidget* parent = nullptr);

    // Wide enough for the widest month name of its locale: Qt measures only
    // the dates at both ends of the range.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Another locale names the months otherwise: the width is measured anew.
    void changeEvent(QEvent* event) override;

private:
    bool monthShownByName() const;
    // How much wider than the range's end dates the widest date shows.
    int widestDateExtra() const;
    void setMonth(int month);

    // The first digit of a month number typed so far, or -1.
    int pendingDigit_ = -1;
};

} // namespace ui
