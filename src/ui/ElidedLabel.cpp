/*
 * Draws a one-line label cut with an ellipsis when its text is too wide, and offers the full text
 * as a tooltip. The stored text stays whole; shortening is worked out anew from the current width,
 * so setText and resizeEvent both refresh the tooltip.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace ui {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TElidedLabel::setText(const QString& text) {
    // QLabel::setText is not virtual: set the text through this type, or the tooltip lags behind.
    if (text != QLabel::text())
        QLabel::setText(text);
    updateToolTip();
    update();
}

QString TElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool TElidedLabel::isElided() const {
    return !text().isEmpty() && shownText() != text();
}

QSize TElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // Lets a layout shrink the label to a few characters instead of the full text.
    const int room = fontMetrics().horizontalAdvance(QStringLiteral("Ab…"));
    return {room + m.left() + m.right() + 2 * margin(), QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent* event) {
    // Skips QLabel's own painting, which would draw the uncut text as well.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

void TElidedLabel::updateToolTip() {
    const QString tip = isElided() ? text() : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace ui
