/*
 * Tests the grid widget together with its Qt model. Calls on the widget use grid coordinates,
 * column before row, and count title rows and columns; once a row or column is fixed, it moves
 * into a Qt header and the model's indices shift, which IndexOf accounts for. The tests also cover
 * how wrapping and vertical alignment limit each other, and what survives a resize or a hand-over
 * of prepared data.
 */
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"

#include <QHeaderView>

#include <gtest/gtest.h>

using ui::TCellAlignment;
using ui::TEmiStringGrid;

// The grid is a widget, so a QApplication must exist before a test of this fixture is constructed.
class EmiStringGrid : public testing::Test {
protected:
    TEmiStringGrid grid;
};

TEST_F(EmiStringGrid, columnTitlesReplaceRowZeroAndRowTitlesColumnZero) {
    grid.SetColCount(3);
    grid.SetRowCount(3);
    // The old text sits in the column that gets no title below, which shows that setting titles
    // clears the rest of row 0.
    grid.SetCells(2, 0, "old");
    grid.SetColTitles({"Data Pomiaru", "Kanał 1"});
    EXPECT_EQ(grid.Cells(0, 0), "Data Pomiaru");
    EXPECT_EQ(grid.Cells(1, 0), QStringLiteral("Kanał 1"));
    EXPECT_EQ(grid.Cells(2, 0), ""); // fewer titles than columns leave cells empty

    grid.SetRowTitles({"R0", "R1", "R2"});
    EXPECT_EQ(grid.Cells(0, 1), "R1");
    EXPECT_EQ(grid.Cells(0, 0), "R0");
    grid.Loaded(); // column 0 first, then row 0: the corner shows the first column title
    EXPECT_EQ(grid.Cells(0, 0), "Data Pomiaru");
    EXPECT_EQ(grid.Cells(0, 2), "R2");
}

TEST_F(EmiStringGrid, gridWithoutRowsKeepsTitlesButShowsThemOnlyWhenSetAgain) {
    grid.SetColCount(2);
    grid.SetRowCount(0);
    grid.SetColTitles({"A", "B"});
    EXPECT_EQ(grid.ColTitles(), QStringList({"A", "B"}));
    // New rows start empty even though the titles are still stored; passing the stored list back
    // in is what writes it to row 0.
    grid.SetRowCount(2);
    EXPECT_EQ(grid.Cells(0, 0), "");
    grid.SetColTitles(grid.ColTitles());
    EXPECT_EQ(grid.Cells(1, 0), "B");
}

TEST_F(EmiStringGrid, alignmentAndWrapRules) {
    EXPECT_EQ(grid.DefaultCellsAlignment(), TCellAlignment::caTopLeft);
    EXPECT_FALSE(grid.DefaultMultiLineCells());

    grid.SetDefaultMultiLineCells(true);
    grid.SetDefaultCellsAlignment(TCellAlignment::caTopRight);
    EXPECT_TRUE(grid.DefaultMultiLineCells()); // a top alignment keeps wrap
    grid.SetDefaultCellsAlignment(TCellAlignment::caMiddleLeft);
    EXPECT_FALSE(grid.DefaultMultiLineCells());

    struct Case {
        TCellAlignment from;
        TCellAlignment to;
    };
    // Wrapped text needs a top alignment, so switching wrap on moves the vertical part to the top
    // and keeps the horizontal one: caBottomRight becomes caTopRight.
    const Case cases[] = {
        {TCellAlignment::caCenter, TCellAlignment::caTopCenter},
        {TCellAlignment::caBottomCenter, TCellAlignment::caTopCenter},
        {TCellAlignment::caMiddleRight, TCellAlignment::caTopRight},
        {TCellAlignment::caBottomRight, TCellAlignment::caTopRight},
        {TCellAlignment::caMiddleLeft, TCellAlignment::caTopLeft},
        {TCellAlignment::caBottomLeft, TCellAlignment::caTopLeft},
        {TCellAlignment::caTopCenter, TCellAlignment::caTopCenter},
    };
    for (const auto& c : cases) {
        // The previous case leaves wrap on. Switching it off first makes the last call a real
        // change from off to on, made with the alignment under test.
        grid.SetDefaultMultiLineCells(false);
        grid.SetDefaultCellsAlignment(c.from);
        grid.SetDefaultMultiLineCells(true);
        EXPECT_EQ(grid.DefaultCellsAlignment(), c.to) << static_cast<int>(c.from);
    }
    grid.SetDefaultMultiLineCells(false); // switching wrap off leaves the alignment
    EXPECT_EQ(grid.DefaultCellsAlignment(), TCellAlignment::caTopCenter);
}

TEST_F(EmiStringGrid, callbackSeesRowBeforeColumnAndWrapNeedsTopAlignment) {
    grid.SetColCount(3);
    grid.SetRowCount(3);
    int seenRow = -1;
    int seenCol = -1;
    // The callback takes row before column, the reverse of ResolveCellLook. The unequal indices 2
    // and 1 make a swap visible.
    grid.OnGetCellColor = [&](TEmiStringGrid&, int row, int col, ui::TGridDrawState,
                              TCellAlignment& alignment, bool& multiLine, ui::TCellCanvas& canvas) {
        seenRow = row;
        seenCol = col;
        alignment = TCellAlignment::caCenter;
        multiLine = true;
        canvas.FontColor = Qt::red;
    };
    const auto look = grid.ResolveCellLook(2, 1, {}, grid.palette());
    EXPECT_EQ(seenRow, 1);
    EXPECT_EQ(seenCol, 2);
    // Here the alignment wins and wrap is dropped, while SetDefaultMultiLineCells(true) resolves
    // the same conflict by changing the alignment.
    EXPECT_EQ(look.alignment, TCellAlignment::caCenter);
    EXPECT_FALSE(look.multiLine); // drawn single line, vertically centred
    EXPECT_EQ(look.canvas.FontColor, QColor(Qt::red));
    EXPECT_EQ(ui::ToQtAlignment(look.alignment), Qt::AlignHCenter | Qt::AlignVCenter);
}

TEST_F(EmiStringGrid, fixedFirstRowBecomesTheColumnHeader) {
    grid.SetColCount(2);
    grid.SetRowCount(3);
    grid.SetColTitles({"Data Pomiaru", "K1"});
    grid.SetCells(1, 1, "5 [mA]");
    auto& model = grid.GridModel();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(grid.horizontalHeader()->isHidden());

    // With one fixed row, three grid rows leave two model rows, and grid row 1 becomes model row
    // 0.
    grid.SetFixedRows(1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(grid.horizontalHeader()->isHidden());
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "K1");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "5 [mA]");
    EXPECT_EQ(model.IndexOf(1, 1), model.index(0, 1));
}

// A fixed first column keeps its set width, and grows when its texts are
// wider, so that a row's title is never cut.
TEST_F(EmiStringGrid, fixedFirstColumnFitsItsTexts) {
    grid.SetColCount(2);
    grid.SetRowCount(3);
    // 40 pixels is too narrow for the timestamp below, so the header has to widen itself.
    grid.SetColWidths(0, 40);
    grid.SetCells(0, 1, "15.12.2026 08:20:52");
    grid.SetCells(0, 2, "1");
    grid.SetFixedCols(1);
    const int needed =
        grid.verticalHeader()->fontMetrics().horizontalAdvance("15.12.2026 08:20:52");
    EXPECT_GE(grid.verticalHeader()->width(), needed);

    // With short texts only, the set width decides again; nothing remains of the earlier, wider
    // text.
    grid.SetCells(0, 1, "2");
    grid.SetColWidths(0, 300);
    EXPECT_EQ(grid.verticalHeader()->width(), 300);
}

TEST_F(EmiStringGrid, handedOverDataReplacesEverythingAtOnce) {
    ui::TEmiGridData data;
    data.SetColCount(3);
    data.SetRowCount(1000);
    data.SetColWidth(1, 100);
    data.SetCell(2, 999, "ostatni");
    data.SetTag(2, 999, -1);
    // The data is moved in, so the local object must not be read afterwards. Its column widths
    // come along: column 1 has 100, the others the default of 150.
    grid.SetGridData(std::move(data));
    EXPECT_EQ(grid.RowCount(), 1000);
    EXPECT_EQ(grid.Cells(2, 999), "ostatni");
    EXPECT_EQ(grid.Objects(2, 999), -1);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), 100);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 150);
}

TEST_F(EmiStringGrid, growingRowsKeepsCells) {
    grid.SetColCount(2);
    grid.SetRowCount(2);
    grid.SetCells(1, 1, "a");
    grid.SetRowCount(5);
    EXPECT_EQ(grid.GridModel().rowCount(), 5);
    EXPECT_EQ(grid.Cells(1, 1), "a");
    // Row 1 is now outside the grid, so its text is gone and reads as empty.
    grid.SetRowCount(1);
    EXPECT_EQ(grid.Cells(1, 1), "");
}
