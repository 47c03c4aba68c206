/*
 * Exercises the storage behind the string grid, where a cell is addressed as column, then row, and
 * holds a text and an integer tag. Cells not written read back as an empty text and tag 0, which
 * is also what coordinates outside the grid give. The tests set the size they need first, because
 * a write beyond the current size is dropped rather than growing the grid.
 */
#include "ui/EmiGridData.h"

#include <gtest/gtest.h>

#include <string>

using ui::TEmiGridData;

TEST(EmiGridData, cellsAndTagsAreWrittenAndReadAnywhereInTheGrid) {
    TEmiGridData d;
    d.SetColCount(6);
    d.SetRowCount(4);
    d.SetCell(3, 2, "12,5 [mA]");
    d.SetCell(0, 2, "2024-01-01 00:00:00");
    d.SetCell(5, 2, QStringLiteral("Brak rejestracji"));
    d.SetTag(5, 2, -1);
    EXPECT_EQ(d.Cell(0, 2), "2024-01-01 00:00:00");
    EXPECT_EQ(d.Cell(1, 2), "");
    EXPECT_EQ(d.Cell(3, 2), "12,5 [mA]");
    EXPECT_EQ(d.Cell(5, 2), QStringLiteral("Brak rejestracji"));
    EXPECT_EQ(d.Tag(5, 2), -1);
    EXPECT_EQ(d.Tag(3, 2), 0);
    EXPECT_EQ(d.Cell(3, 1), "");

    // Clearing the middle cell first shows that emptying a text does not shift or drop the cells
    // after it.
    d.SetCell(3, 2, "");
    EXPECT_EQ(d.Cell(3, 2), "");
    EXPECT_EQ(d.Cell(5, 2), QStringLiteral("Brak rejestracji"));
    d.SetCell(5, 2, "");
    d.SetCell(0, 2, "");
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(d.Cell(c, 2), "") << c;
}

TEST(EmiGridData, writesOutsideTheGridAreIgnored) {
    TEmiGridData d;
    d.SetColCount(2);
    d.SetRowCount(2);
    d.SetCell(2, 0, "x");
    d.SetCell(0, 2, "x");
    d.SetCell(-1, 0, "x");
    d.SetTag(5, 5, -1);
    EXPECT_EQ(d.Cell(2, 0), "");
    EXPECT_EQ(d.Tag(5, 5), 0);
    EXPECT_EQ(d.Cell(0, 0), "");
}

TEST(EmiGridData, separatorInsideATextDoesNotShiftCells) {
    TEmiGridData d;
    d.SetColCount(3);
    // 0x1F would split the row if stored as it is, so it comes back as a space. Only columns are
    // set here: row 0 exists by default.
    d.SetCell(0, 0, QStringLiteral("a") + QChar(0x1F) + QStringLiteral("b"));
    d.SetCell(1, 0, "c");
    EXPECT_EQ(d.Cell(0, 0), "a b");
    EXPECT_EQ(d.Cell(1, 0), "c");
}

TEST(EmiGridData, shrinkingColumnsDropsTheirCellsAndGrowingShowsThemEmpty) {
    TEmiGridData d;
    d.SetColCount(4);
    d.SetRowCount(2);
    d.SetRowTexts(1, {"a", "b", "c", "d"});
    d.SetTag(3, 1, -1);
    d.SetColCount(2);
    EXPECT_EQ(d.Cell(1, 1), "b");
    d.SetColCount(4);
    EXPECT_EQ(d.Cell(2, 1), "");
    EXPECT_EQ(d.Cell(3, 1), "");
    EXPECT_EQ(d.Tag(3, 1), 0);
    // Going through zero columns must also forget the "a" of column 0, although the row itself
    // remains.
    d.SetColCount(0);
    d.SetColCount(1);
    EXPECT_EQ(d.Cell(0, 1), "");
}

TEST(EmiGridData, rowAndColumnTextsReplaceTheWholeLine) {
    TEmiGridData d;
    d.SetColCount(3);
    d.SetRowCount(3);
    d.SetRowTexts(0, {"x", "y", "z"});
    d.SetRowTexts(0, {"Data Pomiaru"});
    EXPECT_EQ(d.Cell(0, 0), "Data Pomiaru");
    EXPECT_EQ(d.Cell(1, 0), "");
    d.SetColTexts(0, {"a", "b"});
    EXPECT_EQ(d.Cell(0, 0), "a");
    EXPECT_EQ(d.Cell(0, 1), "b");
    EXPECT_EQ(d.Cell(0, 2), "");
}

TEST(EmiGridData, columnWidthsDefaultUntilSet) {
    TEmiGridData d;
    d.SetColCount(3);
    d.SetColWidth(2, 100);
    EXPECT_EQ(d.ColWidth(0), 150);
    EXPECT_EQ(d.ColWidth(2), 100);
    // Column 1 has no width of its own, so it follows a later change of the default.
    d.DefaultColWidth = 80;
    EXPECT_EQ(d.ColWidth(1), 80);
}

TEST(EmiGridData, aYearOfHourlyRowsStaysSmall) {
    // A widget item per cell costs hundreds of bytes; the compact rows must
    // stay far below that.
    TEmiGridData d;
    d.SetColCount(6);
    constexpr int kRows = 100000;
    d.SetRowCount(kRows);
    for (int r = 0; r < kRows; ++r) {
        d.SetCell(0, r, "2024-01-01 00:00:00");
        for (int c = 1; c < 6; ++c)
            d.SetCell(c, r, "12,345 [mA]");
    }
    // 600,000 cells at 64 bytes put the limit at 38.4 million bytes for the whole grid.
    const double bytesPerCell = static_cast<double>(d.MemoryUsage()) / (kRows * 6.0);
    RecordProperty("bytes_per_cell", std::to_string(bytesPerCell));
    EXPECT_LT(bytesPerCell, 64.0);
    EXPECT_EQ(d.Cell(4, kRows - 1), "12,345 [mA]");
}
