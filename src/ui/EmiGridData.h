#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace ui {

// Rows of a grid whose texts are made when asked for, for grids too large to
// hold every text (a year of readings is millions of cells while a screen or a
// printed page shows a few hundred). Read-only, so copies of a grid share them.
// Rows and columns are counted as in the grid, from the first of these rows.
class IGridRows {
public:
    virtual ~IGridRows() = default;
    virtual int RowCount() const = 0;
    virtual QString Cell(int col, int row) const = 0;
    virtual int Tag(int col, int row) const = 0;
    // Whether the cell comes after a pause: in a channel's column a pause of
    // that channel's readings, in column 0 (the row's title) a pause of
    // every column at once. The grid tints such cells.
    virtual bool FollowsGap(int /*col*/, int /*row*/) const { return false; }
    // Heap bytes held, for measurements.
    virtual std::size_t MemoryUsage() const = 0;
};

// Cells of a titled string grid as plain data, cheap enough for hundreds of
// thousands of rows: each row keeps its texts in one string (cells separated
// by a unit separator) and its cell tags only when one of them is not 0.
// Holds no widgets, so a worker thread may build it and hand it to the grid on
// the user-interface thread in one move (TEmiStringGrid::SetGridData).
// Coordinates are (column, row) as in Cells[ACol, ARow].
class TEmiGridData {
public:
    static constexpr int kDefaultColWidth = 150;

    int ColCount() const { return colCount_; }
    int RowCount() const { return storedRows() + (computed_ ? computed_->RowCount() : 0); }
    // Changing the counts keeps the cells that stay inside the grid; cells of
    // removed columns are dropped.
    void SetColCount(int count);
    void SetRowCount(int count);
    void AddRow() { SetRowCount(RowCount() + 1); }

    // Appends rows whose texts are made on demand below the rows held as
    // text. A change of the counts or of a cell in them turns them into
    // stored texts first, so every operation keeps its meaning.
    void AppendComputedRows(std::shared_ptr<const IGridRows> rows);

    int FixedRows = 0;
    int FixedCols = 0;
    int DefaultColWidth = kDefaultColWidth;

    // Width of a column in pixels; DefaultColWidth unless set.
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);

    // Empty / 0 outside the grid; writes outside the grid are ignored. A unit
    // separator inside a text is stored as a blank.
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    int Tag(int col, int row) const;
    void SetTag(int col, int row, int tag);
    // Whether a computed cell follows a pause (IGridRows::FollowsGap).
    bool FollowsGap(int col, int row) const;

    // Replaces a whole row or column by the texts, emptying the cells beyond
    // them (the tags stay).
    void SetRowTexts(int row, const QStringList& texts);
    void SetColTexts(int col, const QStringList& texts);

    // Removes all rows and columns' contents, keeping the counts.
    void ClearCells();

    // Approximate heap bytes held by the cells, for measurements.
    std::size_t MemoryUsage() const;

private:
    struct Row {
        QString texts;         // cell texts joined by kSeparator; trailing empty cells omitted
        std::vector<int> tags; // empty while every tag of the row is 0
    };
    static constexpr QChar kSeparator = QChar(0x1F);

    bool inside(int col, int row) const;
    static void trimRow(Row& r, int colCount);
    int storedRows() const { return static_cast<int>(rows_.size()); }
    // Stores the computed rows' texts and tags and drops the computed rows.
    void storeComputedRows();

    int colCount_ = 1;
    std::vector<Row> rows_ = std::vector<Row>(1);
    std::shared_ptr<const IGridRows> computed_;
    std::vector<int> colWidths_;
};

} // namespace ui
