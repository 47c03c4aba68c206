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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool monthShownByName() const;
    void setMonth(int month);

    // The first digit of a month number typed so far, or -1.
    int pendingDigit_ = -1;
};

} // namespace ui
