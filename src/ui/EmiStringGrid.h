#pragma once

#include "ui/EmiGridData.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QTableView>

#include <functional>

class QAbstractButton;

namespace ui {

class TEmiStringGridModel;

enum class TCellAlignment {
    caTopLeft,
    caTopCenter,
    caTopRight,
    caMiddleLeft,
    caCenter,
    caMiddleRight,
    caBottomLeft,
    caBottomCenter,
    caBottomRight,
};

bool IsTopAlignment(TCellAlignment a);
Qt::Alignment ToQtAlignment(TCellAlignment a);

enum class TGridDrawStateFlag { gdSelected = 0x1, gdFocused = 0x2, gdFixed = 0x4 };
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)

// What a cell is drawn with; the colour callback changes it in place.
struct TCellCanvas {
    QBrush Brush;
    QFont Font;
    QColor FontColor;
};

class TEmiStringGrid;

// Asked once per cell drawing with the grid row before the column.
using TColorEvent =
    std::function<void(TEmiStringGrid& grid, int row, int col, TGridDrawState state,
                       TCellAlignment& alignment, bool& multiLine, TCellCanvas& canvas)>;

// Titled string grid: a string grid whose row 0 carries column titles and
// column 0 row titles, with a default alignment and word wrap for every cell
// and a per-cell colour callback. Cells live in a compact model
// (TEmiGridData); no widget or item object exists per cell.
// Coordinates are (column, row) as in Cells[ACol, ARow]; callers fill data
// from row 1 down.
class TEmiStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TEmiStringGrid(QWidget* parent = nullptr);
    ~TEmiStringGrid() override;

    int ColCount() const;
    void SetColCount(int count);
    int RowCount() const;
    void SetRowCount(int count);
    int FixedRows() const;
    void SetFixedRows(int count);
    int FixedCols() const;
    void SetFixedCols(int count);
    int DefaultColWidth() const;
    void SetDefaultColWidth(int width);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    // The "object" stored with a cell; the report paints tag -1 in red.
    int Objects(int col, int row) const;
    void SetObjects(int col, int row, int tag);

    const QStringList& ColTitles() const { return colTitles_; }
    void SetColTitles(const QStringList& titles);
    const QStringList& RowTitles() const { return rowTitles_; }
    void SetRowTitles(const QStringList& titles);
    // Writes both title lists into the grid, column 0 first and then row 0, so
    // that the top-left cell shows the first column title. Run once after the
    // grid has been set up.
    void Loaded();

    TCellAlignment DefaultCellsAlignment() const { return defaultAlignment_; }
    void SetDefaultCellsAlignment(TCellAlignment alignment);
    bool DefaultMultiLineCells() const { return defaultMultiLine_; }
    void SetDefaultMultiLineCells(bool multiLine);

    TColorEvent OnGetCellColor;

    // Keeps the first column in view while the others scroll sideways: a
    // view of that column alone lies over it (the grid's own column stays,
    // so the grid's cells, titles and what assistive tools read are as
    // before). For a grid whose first column is not fixed (FixedCols 0).
    void SetFrozenFirstColumn(bool frozen);
    // Scrolling to a cell of the frozen column scrolls only the rows.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // Lets the user edit cells (the report grid is read-only). Tab and
    // Shift+Tab walk the cells only while editing, and leave the grid past
    // its last cell or before its first; a read-only grid leaves at once
    // (arrows and Page keys walk its cells). Ctrl+Tab and Ctrl+Shift+Tab
    // always leave.
    void SetEditing(bool editing);

    // Hands over cells prepared elsewhere (for example by a worker thread) in
    // one move; call on the user-interface thread.
    void SetGridData(TEmiGridData data);
    const TEmiGridData& GridData() const;
    TEmiStringGridModel& GridModel() const { return *model_; }

    // Final alignment, wrap and canvas of a cell as it will be drawn: the
    // defaults, the callback, then wrap kept only for top alignments.
    struct CellLook {
        TCellAlignment alignment;
        bool multiLine;
        TCellCanvas canvas;
    };
    CellLook ResolveCellLook(int col, int row, TGridDrawState state, const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void applyColumnWidths();
    // Whether the current cell is the last (next) or the first (previous) of
    // the cells Tab walks.
    bool atTabEnd(bool next) const;
    // Draws the top-left cell's text on the view's corner, where the title
    // row meets the title column.
    void paintCorner();

    TEmiStringGridModel* model_;        // owned by this view as its QObject child
    QAbstractButton* corner_ = nullptr; // the view's own corner button
    QTableView* frozen_ = nullptr;      // the first column's view, while frozen
    void placeFrozenColumn();
    QStringList colTitles_;
    QStringList rowTitles_;
    TCellAlignment defaultAlignment_ = TCellAlignment::caTopLeft;
    bool defaultMultiLine_ = false;
};

} // namespace ui
