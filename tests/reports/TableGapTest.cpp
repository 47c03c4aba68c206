// The report table over readings with gaps: the row after a gap is marked on
// its time, the time column stays in view while the columns scroll sideways,
// and the text file stays as it was.
#include "ReportSlots.h"
#include "reports/ReportBuild.h"
#include "reports/TableTextExport.h"
#include "storage/ArchiveTestSupport.h"
#include "storage/MeasReading.h"
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"
#include "ui/MainForm.h"
#include "ui/MainFormMessages.h"

#include <QBrush>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Quarter-hour readings of five channels over four days from 1 June, without
// 2 June 06:00-12:00 and without 3 June.
class Readings final : public reports::IReadingSource {
public:
    Readings() {
        const TDateTime start = at(2024, 6, 1);
        for (int i = 0; i < 4 * 96; ++i) {
            const TDateTime t = start + i / 96.0;
            const bool sixHours = t >= at(2024, 6, 2, 6) - 1e-9 && t < at(2024, 6, 2, 12) - 1e-9;
            const bool day = t >= at(2024, 6, 3) - 1e-9 && t < at(2024, 6, 4) - 1e-9;
            if (!sixHours && !day)
                times_.push_back(t);
        }
    }
    void Open(const std::vector<std::int32_t>&, TDateTime, TDateTime) override {}
    int First() override {
        pos_ = 0;
        return 0;
    }
    int Read(MeasReading& r) override {
        static const std::int32_t kIds[] = {kA, kB, kC};
        r.Id = kIds[pos_ % 3];
        r.Time = times_[pos_ / 3];
        r.Value = 10 + static_cast<double>(pos_ % 7);
        r.Status = 0;
        return 0;
    }
    int Next() override { return ++pos_ < 3 * times_.size() ? 0 : -1; }
    std::size_t Rows() const { return times_.size(); }

private:
    std::vector<TDateTime> times_;
    std::size_t pos_ = 0;
};

TReportJob job() {
    TReportJob j;
    j.Slots = {slotFor(kA, "Piec 1 — temperatura spalin"), slotFor(kB, "Piec 2 — ciśnienie"),
               slotFor(kC, "Piec 3 — przepływ")};
    j.From = at(2024, 6, 1);
    j.To = at(2024, 6, 5);
    return j;
}

} // namespace

TEST(TableGaps, theRowAfterAGapIsMarkedAndNoRowIsAdded) {
    Readings source;
    auto grid = reports::BuildTable(source, job(), {}, QLatin1Char(','));
    ASSERT_TRUE(grid.has_value());
    ASSERT_EQ(grid->RowCount(), static_cast<int>(source.Rows()) + 1);
    std::vector<QString> marked;
    for (int row = 1; row < grid->RowCount(); ++row)
        if (grid->FollowsGap(0, row))
            marked.push_back(grid->Cell(0, row));
    EXPECT_EQ(marked, (std::vector<QString>{QStringLiteral("2024-06-02 12:00:00"),
                                            QStringLiteral("2024-06-04 00:00:00")}));
    // The file has its lines as always: the title row and one per row.
    const QByteArray text = reports::TableText(*grid);
    EXPECT_EQ(text.count("\r\n"), grid->RowCount());
    EXPECT_TRUE(text.contains("\r\n2024-06-04 00:00:00\t"));
}

TEST(TableGaps, theTimeStaysInViewAndShowsTheGapWhileScrollingSideways) {
    Readings source;
    auto data = reports::BuildTable(source, job(), {}, QLatin1Char(','));
    ASSERT_TRUE(data.has_value());
    ui::TMainForm form(nullptr, QSize(1920, 1080));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ui::TEmiStringGrid& grid = *form.ShowDataGrid;
    grid.SetGridData(std::move(*data));
    form.SendMessage(ui::kMsgReportState, ui::kReportTableReady);
    QCoreApplication::processEvents();

    // Sideways to the end, with a click on the scroll bar's right arrow area.
    QScrollBar* sideways = grid.horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    for (int i = 0; i < 30 && sideways->value() < sideways->maximum(); ++i)
        QTest::mouseClick(sideways, Qt::LeftButton, {},
                          QPoint(sideways->width() - 3, sideways->height() / 2));
    EXPECT_EQ(sideways->value(), sideways->maximum());
    const QModelIndex firstTime = grid.GridModel().IndexOf(0, 1);
    EXPECT_LT(grid.visualRect(firstTime).right(), grid.columnWidth(0));
    // The time column's own view lies over it, showing the times.
    auto* frozen = grid.findChild<QTableView*>(QStringLiteral("FrozenColumn"));
    ASSERT_NE(frozen, nullptr);
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_EQ(frozen->x(), grid.frameWidth());
    EXPECT_EQ(frozen->width(), grid.columnWidth(0));
    EXPECT_TRUE(frozen->visualRect(firstTime).isValid());
    EXPECT_EQ(firstTime.data().toString(), QStringLiteral("2024-06-01 00:00:00"));
    EXPECT_EQ(frozen->horizontalHeader()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Data Pomiaru"));

    // The gap's row (the first of 4 June): its time tinted, with a tooltip
    // that says why; its neighbour below is not.
    const int afterDay = static_cast<int>(source.Rows()) - 96 + 1;
    const auto tint = [&](int row, int col = 0) {
        return grid.ResolveCellLook(col, row, {}, grid.palette()).canvas.Brush.color().rgba();
    };
    EXPECT_EQ(grid.Cells(0, afterDay), QStringLiteral("2024-06-04 00:00:00"));
    EXPECT_EQ(tint(afterDay), ui::TEmiStringGridModel::kGapTint);
    EXPECT_NE(tint(afterDay + 1), ui::TEmiStringGridModel::kGapTint);
    EXPECT_TRUE(grid.GridModel()
                    .IndexOf(0, afterDay)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("przerwa")));
    // Every channel paused there, so each channel's cell is tinted too, and
    // says that its own channel paused.
    for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(tint(afterDay, col), ui::TEmiStringGridModel::kGapTint) << col;
    EXPECT_NE(tint(afterDay + 1, 2), ui::TEmiStringGridModel::kGapTint);
    EXPECT_TRUE(grid.GridModel()
                    .IndexOf(2, afterDay)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("tego kanału")));
}
