#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace ui {

// Lets the long texts of a tree's second and later columns wrap onto more
// lines instead of being cut: rows get the height their wrapped text needs,
// and the rows are laid out again whenever a column changes its width.
class TWrappingDelegate final : public QStyledItemDelegate {
public:
    // Installs itself on `view` and switches its word wrap on.
    explicit TWrappingDelegate(QTreeView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTreeView* m_view;
};

} // namespace ui
