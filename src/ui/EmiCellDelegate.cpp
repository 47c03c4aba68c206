/*
 * Draws the cells of the string grid: paint turns the model index into grid coordinates, asks the
 * grid for the cell's final look, then fills the cell and writes its text from that.
 */
#include "ui/EmiCellDelegate.h"

#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"

#include <QPainter>

namespace ui {

TEmiCellDelegate::TEmiCellDelegate(TEmiStringGrid& grid)
    : QStyledItemDelegate(&grid), grid_(grid) {}

void TEmiCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto& model = grid_.GridModel();
    // Model indexes start after the title cells: with one title column and one title row, index
    // (0, 0) is grid cell (1, 1).
    const int col = index.column() + model.HeaderCols();
    const int row = index.row() + model.HeaderRows();
    TGridDrawState state;
    if (option.state & QStyle::State_Selected)
        state |= TGridDrawStateFlag::gdSelected;
    if (option.state & QStyle::State_HasFocus)
        state |= TGridDrawStateFlag::gdFocused;

    const TEmiStringGrid::CellLook look = grid_.ResolveCellLook(col, row, state, option.palette);

    // The view draws many cells with one painter, so the font and pen set here are put back.
    painter->save();
    painter->fillRect(option.rect, look.canvas.Brush);
    const QRect textRect = option.rect.adjusted(2, 2, -2, -2);
    int flags = static_cast<int>(ToQtAlignment(look.alignment));
    flags |= look.multiLine ? Qt::TextWordWrap : Qt::TextSingleLine;
    painter->setFont(look.canvas.Font);
    painter->setPen(look.canvas.FontColor);
    painter->drawText(textRect, flags, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace ui
