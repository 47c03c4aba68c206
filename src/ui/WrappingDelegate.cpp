#include "ui/WrappingDelegate.h"

#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

namespace ui {

TWrappingDelegate::TWrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), m_view(view) {
    view->setWordWrap(true);
    view->setUniformRowHeights(false);
    view->setItemDelegate(this);
    // The row heights follow the column widths.
    connect(view->header(), &QHeaderView::sectionResized, view,
            [view] { QTimer::singleShot(0, view, [view] { view->doItemsLayout(); }); });
}

QSize TWrappingDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The first column (the tree's names) keeps one line and the width of
    // its text; the columns after it wrap within their width.
    const int width = m_view->columnWidth(index.column());
    if (index.column() == 0 || width <= 0)
        return QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem wrapped(option);
    wrapped.rect = QRect(0, 0, width, option.fontMetrics.height());
    return QStyledItemDelegate::sizeHint(wrapped, index);
}

} // namespace ui
