/*
 * Draws and edits the naming grid and builds its row titles. An edit begins in the delegate, which
 * asks the grid's callback before opening an editor; the open editor then writes each keystroke
 * straight into the cell, so the model's change signal follows the typing. A refusal is reported
 * later from the event loop, through a second callback. Row titles come from a proxy model that
 * only the vertical header uses, so labels never enter the cells. Model indexes leave out the
 * header rows and columns, and the code converts between the two numberings wherever they meet.
 */
#include "install/NameGrid.h"

#include "ui/EmiStringGridModel.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Paints through the grid's own cell delegate; creates the editors itself.
class NameGridDelegate final : public QStyledItemDelegate {
public:
    // The painter is borrowed, not owned; the grid is the parent and deletes this delegate.
    NameGridDelegate(TNameGrid& grid, QAbstractItemDelegate* painter)
        : QStyledItemDelegate(&grid), m_grid(grid), m_painter(painter) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (m_painter)
            m_painter->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return m_painter ? m_painter->sizeHint(option, index)
                         : QStyledItemDelegate::sizeHint(option, index);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const int col = m_grid.GridCol(index);
        const int row = m_grid.GridRow(index);
        // With no callback set, no cell is refused here.
        if (m_grid.MayOpenEditor && !m_grid.MayOpenEditor(col, row)) {
            // One click may ask twice (cursor change, then the click itself):
            // the user hears about it once.
            if (m_refusalPending)
                return nullptr;
            // Stays set until the queued call runs, so further refusals before then are dropped
            // and the first refused cell is the one reported.
            m_refusalPending = true;
            QPointer<TNameGrid> grid(&m_grid);
            QMetaObject::invokeMethod(
                &m_grid,
                [this, grid, col, row] {
                    if (!grid)
                        return;
                    // Cleared before the callback: a message box there runs its own event loop,
                    // and a new refusal inside it must be able to queue again.
                    m_refusalPending = false;
                    if (grid->OnEditRefused)
                        grid->OnEditRefused(col, row);
                },
                Qt::QueuedConnection);
            return nullptr;
        }
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            TNameGrid* grid = &m_grid;
            // textEdited fires for the user's typing but not for setText, so a cell refreshing its
            // editor is not written back. The editor is the context object, so the connection ends
            // with it.
            QObject::connect(
                line, &QLineEdit::textEdited, line,
                [grid, col, row](const QString& text) { grid->SetCells(col, row, text); });
        }
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The cell follows the editor keystroke by keystroke; writing the same
        // text back would move the editor's cursor to the end.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            if (line->text() == index.data(Qt::EditRole).toString())
                return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

private:
    TNameGrid& m_grid;
    QAbstractItemDelegate* m_painter;
    // Mutable because createEditor is const.
    mutable bool m_refusalPending = false;
};

} // namespace

// The grid's model as the row titles see it: each title is led by the row's
// label. Only the vertical header reads through it.
class TNameGrid::RowLabels final : public QIdentityProxyModel {
public:
    RowLabels(ui::TEmiStringGridModel& grid, QObject* parent)
        : QIdentityProxyModel(parent), m_grid(grid) {
        setSourceModel(&grid);
    }

    void SetLabels(const QStringList& labels) {
        m_labels = labels;
        // An empty model would give the range 0 to -1, so no signal is sent then.
        if (rowCount() > 0)
            emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const QVariant title = QIdentityProxyModel::headerData(section, orientation, role);
        if (orientation != Qt::Vertical ||
            (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole))
            return title;
        // Labels are indexed by grid row, sections by model row: with one header row, section 0
        // takes m_labels[1].
        const int row = section + m_grid.HeaderRows();
        if (row < 0 || row >= m_labels.size() || m_labels[row].isEmpty())
            return title;
        const QString text = title.toString();
        return text.isEmpty() ? m_labels[row] : m_labels[row] + QStringLiteral(" — ") + text;
    }

private:
    ui::TEmiStringGridModel& m_grid;
    QStringList m_labels;
};

TNameGrid::TNameGrid(QWidget* parent) : ui::TEmiStringGrid(parent) {
    // itemDelegate() is read before the call replaces it. The view does not delete a replaced
    // delegate, so it can go on painting.
    setItemDelegate(new NameGridDelegate(*this, itemDelegate()));
    m_rowLabels = new RowLabels(GridModel(), this);
    verticalHeader()->setModel(m_rowLabels);
}

void TNameGrid::SetRowLabels(const QStringList& labels) {
    m_rowLabels->SetLabels(labels);
    // The fixed column grows with its titles.
    verticalHeader()->setFixedWidth(std::max(ColWidths(0), verticalHeader()->sizeHint().width()));
}

QString TNameGrid::RowTitleShown(int row) const {
    return m_rowLabels->headerData(row - GridModel().HeaderRows(), Qt::Vertical, Qt::DisplayRole)
        .toString();
}

int TNameGrid::GridCol(const QModelIndex& index) const {
    return index.column() + GridModel().HeaderCols();
}

int TNameGrid::GridRow(const QModelIndex& index) const {
    return index.row() + GridModel().HeaderRows();
}

void TNameGrid::SetCurrentCell(int col, int row) {
    // A position without a valid index leaves the cursor where it is.
    const QModelIndex index = GridModel().IndexOf(col, row);
    if (index.isValid())
        setCurrentIndex(index);
}
