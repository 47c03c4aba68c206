#pragma once

#include <QFrame>

class QLabel;

namespace ui {

// Panel with a lowered bevel whose caption is the text shown while its
// content (a grid or a chart filling the panel) is hidden. The caption is a
// real label, so screen readers read it.
class TCaptionPanel final : public QFrame {
    Q_OBJECT
public:
    explicit TCaptionPanel(const QString& objectName, QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& caption);
    // Puts the content over the caption, filling the panel.
    void SetContent(QWidget* content);

    // A line shown over the content while it is shown, in the middle of the
    // panel (e.g. that a report has no readings); empty hides it. Clicks go
    // through it to the content.
    QString Notice() const;
    void SetNotice(const QString& notice);

private:
    QLabel* caption_;
    QLabel* notice_;
};

} // namespace ui
