#include "ui/CaptionPanel.h"

#include <QGridLayout>
#include <QLabel>

namespace ui {

TCaptionPanel::TCaptionPanel(const QString& objectName, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(this)) {
    setObjectName(objectName);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    caption_->setObjectName(objectName + QStringLiteral("Caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setWordWrap(true);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_, 0, 0);
}

QString TCaptionPanel::Caption() const {
    return caption_->text();
}

void TCaptionPanel::SetCaption(const QString& caption) {
    caption_->setText(caption);
}

void TCaptionPanel::SetContent(QWidget* content) {
    // Same layout cell as the caption; the content, created later, is drawn
    // above it while visible.
    static_cast<QGridLayout*>(layout())->addWidget(content, 0, 0);
    content->raise();
}

} // namespace ui
