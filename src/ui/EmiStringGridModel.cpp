/*
 * Presents the stored grid cells to Qt views, converting between grid coordinates, which count the
 * title row and column, and view coordinates, which start after them. HeaderRows() and
 * HeaderCols() give the offset: calls from outside subtract it to find an index or header section,
 * and data(), setData() and headerData() add it back before reaching the cell. Text and tag writes
 * change the data first and then signal the affected cells or titles. Changes that can move the
 * offset run inside a model reset, because indexes held by a view would otherwise point at other
 * cells.
 */
#include "ui/EmiStringGridModel.h"

#include <QBrush>

#include <algorithm>

namespace ui {

namespace {
const QString kGapNote = QStringLiteral(" — przerwa w pomiarach przed tym wierszem");
const QString kChannelGapNote =
    QStringLiteral(" — przerwa w pomiarach tego kanału przed tym pomiarem");
} // namespace

TEmiStringGridModel::TEmiStringGridModel(QObject* parent) : QAbstractTableModel(parent) {}

// LayoutReset goes out after endResetModel(), so whoever handles it already sees the new counts.
template <typename F> void TEmiStringGridModel::reset(F&& change) {
    beginResetModel();
    change();
    endResetModel();
    emit LayoutReset();
}

void TEmiStringGridModel::SetData(TEmiGridData data) {
    reset([&] { data_ = std::move(data); });
}

// Leaves a default-constructed TEmiGridData behind, so the counts and fixed rows and columns go
// with the cells.
TEmiGridData TEmiStringGridModel::TakeData() {
    TEmiGridData taken;
    reset([&] { std::swap(taken, data_); });
    return taken;
}

void TEmiStringGridModel::SetColCount(int count) {
    if (count != data_.ColCount())
        reset([&] { data_.SetColCount(count); });
}

void TEmiStringGridModel::SetRowCount(int count) {
    count = std::max(count, 0);
    const int old = data_.RowCount();
    if (count == old)
        return;
    // Growing or shrinking below the header keeps the view's state; anything
    // touching the header row resets the model.
    const int header = HeaderRows();
    // Both counts must lie above the header. With one header row, going from 1 to 5 rows still
    // resets.
    if (old > header && count > header) {
        if (count > old) {
            // View rows exclude the header: with one header row, growing from 3 to 5 grid rows
            // inserts view rows 2 to 3.
            beginInsertRows({}, old - header, count - header - 1);
            data_.SetRowCount(count);
            endInsertRows();
        } else {
            // The mirror case: shrinking from 5 to 3 grid rows with one header row removes view
            // rows 2 to 3.
            beginRemoveRows({}, count - header, old - header - 1);
            data_.SetRowCount(count);
            endRemoveRows();
        }
        return;
    }
    reset([&] { data_.SetRowCount(count); });
}

// Needs a full reset because a change between zero and nonzero shifts every view row by one. A
// negative count is stored as 0.
void TEmiStringGridModel::SetFixedRows(int count) {
    if (count != data_.FixedRows)
        reset([&] { data_.FixedRows = std::max(count, 0); });
}

void TEmiStringGridModel::SetFixedCols(int count) {
    if (count != data_.FixedCols)
        reset([&] { data_.FixedCols = std::max(count, 0); });
}

// At most one row moves into the header, however many are fixed; further fixed rows stay ordinary
// view rows. A grid without rows gives 0, which keeps rowCount() from going negative.
int TEmiStringGridModel::HeaderRows() const {
    return data_.FixedRows > 0 && data_.RowCount() > 0 ? 1 : 0;
}

int TEmiStringGridModel::HeaderCols() const {
    return data_.FixedCols > 0 && data_.ColCount() > 0 ? 1 : 0;
}

// A title cell yields a negative row or column here, for which index() returns an invalid index.
QModelIndex TEmiStringGridModel::IndexOf(int col, int row) const {
    return index(row - HeaderRows(), col - HeaderCols());
}

void TEmiStringGridModel::cellChanged(int col, int row) {
    if (row < HeaderRows()) {
        // The top-left cell belongs to neither header, so a change to it sends no signal when both
        // headers exist.
        if (col >= HeaderCols())
            emit headerDataChanged(Qt::Horizontal, col - HeaderCols(), col - HeaderCols());
        return;
    }
    if (col < HeaderCols()) {
        emit headerDataChanged(Qt::Vertical, row - HeaderRows(), row - HeaderRows());
        return;
    }
    const QModelIndex i = IndexOf(col, row);
    if (i.isValid())
        emit dataChanged(i, i);
}

void TEmiStringGridModel::SetCell(int col, int row, const QString& text) {
    data_.SetCell(col, row, text);
    cellChanged(col, row);
}

void TEmiStringGridModel::SetTag(int col, int row, int tag) {
    data_.SetTag(col, row, tag);
    cellChanged(col, row);
}

void TEmiStringGridModel::SetRowTexts(int row, const QStringList& texts) {
    data_.SetRowTexts(row, texts);
    if (row < HeaderRows()) {
        // The lower bound of 0 keeps the last section from becoming -1 when there are no columns.
        emit headerDataChanged(Qt::Horizontal, 0, std::max(columnCount() - 1, 0));
    } else if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(row - HeaderRows(), 0),
                         index(row - HeaderRows(), columnCount() - 1));
    }
}

void TEmiStringGridModel::SetColTexts(int col, const QStringList& texts) {
    data_.SetColTexts(col, texts);
    if (col < HeaderCols()) {
        emit headerDataChanged(Qt::Vertical, 0, std::max(rowCount() - 1, 0));
    } else if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, col - HeaderCols()), index(rowCount() - 1, col - HeaderCols()));
    }
    // A grid column also runs through the title row, so its header title changed along with its
    // cells. The title column is left out, as its top cell is the corner.
    if (HeaderRows() > 0 && col >= HeaderCols())
        emit headerDataChanged(Qt::Horizontal, col - HeaderCols(), col - HeaderCols());
}

int TEmiStringGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : data_.RowCount() - HeaderRows();
}

int TEmiStringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : data_.ColCount() - HeaderCols();
}

QVariant TEmiStringGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int col = index.column() + HeaderCols();
    const int row = index.row() + HeaderRows();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return data_.Cell(col, row);
    case kTagRole:
        return data_.Tag(col, row);
    case Qt::ToolTipRole:
        // A cell after a pause in its channel's readings says so, and the
        // time of a row after a pause of every channel.
        if (data_.FollowsGap(col, row))
            return data_.Cell(col, row) + (col == 0 ? kGapNote : kChannelGapNote);
        return {};
    default:
        return {};
    }
}

// Does not look at editable_, which only decides the flags a view sees. The write goes through
// SetCell(), which also sends the change signal.
bool TEmiStringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    SetCell(index.column() + HeaderCols(), index.row() + HeaderRows(), value.toString());
    return true;
}

QVariant TEmiStringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && HeaderCols() > 0 &&
        data_.FollowsGap(0, section + HeaderRows())) {
        // A row after a pause in the readings: its title is tinted, and the
        // tooltip says why.
        if (role == Qt::BackgroundRole)
            return QBrush(QColor::fromRgba(kGapTint));
        if (role == Qt::ToolTipRole)
            return data_.Cell(0, section + HeaderRows()) + kGapNote;
    }
    // The tooltip shows a title whole where a narrow column cuts it.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    // Without a title row the result is an invalid value, not the section number that Qt's base
    // class would supply.
    if (orientation == Qt::Horizontal)
        return HeaderRows() > 0 ? QVariant(data_.Cell(section + HeaderCols(), 0)) : QVariant();
    return HeaderCols() > 0 ? QVariant(data_.Cell(0, section + HeaderRows())) : QVariant();
}

Qt::ItemFlags TEmiStringGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editable_ && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace ui
