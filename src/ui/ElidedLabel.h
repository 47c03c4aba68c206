#pragma once

#include <QLabel>

namespace ui {

// A one-line label that never cuts its text silently: a text wider than the
// label is drawn shortened with "…" and shown whole in the tooltip. Its size
// hint is the whole text, so a layout gives it the room the text needs when
// there is room; it can shrink to a few characters.
class TElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    // Sets the whole text (QLabel::text() gives it back) and the tooltip.
    void setText(const QString& text);
    // The text as drawn now.
    QString shownText() const;
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

} // namespace ui
