#pragma once

#include <QStyledItemDelegate>

namespace ui {

class TEmiStringGrid;

// Draws one cell of a titled grid: fills it with the resolved brush, then
// draws the text 2 pixels inside the cell, wrapped or single line, placed as
// the resolved alignment says.
class TEmiCellDelegate final : public QStyledItemDelegate {
public:
    explicit TEmiCellDelegate(TEmiStringGrid& grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    TEmiStringGrid& grid_;
};

} // namespace ui
