/*
 * Stacks caption, content and notice in one grid cell, so visibility and stacking order decide
 * what is seen. SetContent and SetNotice each raise their own widget and the later call ends on
 * top; a notice meant to cover the content is therefore set after it.
 */
#include "ui/CaptionPanel.h"

#include <QGridLayout>
#include <QLabel>

namespace ui {

TCaptionPanel::TCaptionPanel(const QString& objectName, QWidget* parent)
    : QFrame(parent), caption_(new QLabel(this)), notice_(new QLabel(this)) {
    setObjectName(objectName);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    caption_->setObjectName(objectName + QStringLiteral("Caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setWordWrap(true);
    notice_->setObjectName(objectName + QStringLiteral("Notice"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    // The content is a sibling of the notice, not its parent, so without this a click on the
    // notice would not reach it.
    notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice_->setAutoFillBackground(true);
    notice_->setFrameStyle(QFrame::Box | QFrame::Plain);
    notice_->setMargin(8);
    notice_->hide();
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_, 0, 0);
    // The alignment keeps the notice at its own size; without it the label would fill the cell and
    // hide the content.
    layout->addWidget(notice_, 0, 0, Qt::AlignCenter);
}

QString TCaptionPanel::Notice() const {
    // isHidden() reports only the notice's own state; isVisible() would also be false while the
    // panel itself is not shown.
    return notice_->isHidden() ? QString() : notice_->text();
}

void TCaptionPanel::SetNotice(const QString& notice) {
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    notice_->raise();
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
