// Report grid cost for a large table: filling the compact rows and handing
// them to the view, against a baseline of one QStandardItem per cell built in
// the same run. Prints times and the ratio to the baseline.
// Usage: bench_ui_grid [baseline|grid]
#include "ui/EmiStringGrid.h"
#include "ui/EmiStringGridModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRows = 300000;
constexpr int kCols = 6;

QString CellText(int col, int row) {
    return col == 0 ? QStringLiteral("2024-01-01 00:00:00")
                    : QString::number(row % 1000 + col * 0.125) + QStringLiteral(" [mA]");
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // "baseline" or "grid" runs one side only, for peak-memory figures.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QElapsedTimer timer;

    timer.start();
    if (only != QLatin1String("grid")) {
        QStandardItemModel baseline(kRows, kCols);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                baseline.setItem(r, c, new QStandardItem(CellText(c, r)));
        QTableView view;
        view.setModel(&baseline);
        view.resize(600, 400);
        view.show();
        view.scrollToBottom();
        QApplication::processEvents();
    }
    const qint64 baselineMs = timer.elapsed();

    timer.restart();
    std::size_t bytes = 0;
    if (only != QLatin1String("baseline")) {
        ui::TEmiGridData data;
        data.SetColCount(kCols);
        data.SetRowCount(kRows);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                data.SetCell(c, r, CellText(c, r));
                if (r % 10 == 0)
                    data.SetTag(c, r, -1);
            }
        bytes = data.MemoryUsage();
        ui::TEmiStringGrid grid;
        grid.SetGridData(std::move(data));
        grid.resize(600, 400);
        grid.show();
        grid.scrollToBottom();
        QApplication::processEvents();
    }
    const qint64 gridMs = timer.elapsed();

    std::printf("rows %d x cols %d\n", kRows, kCols);
    std::printf("QStandardItemModel baseline: %lld ms\n", static_cast<long long>(baselineMs));
    std::printf("TEmiStringGrid:             %lld ms (ratio %.2f)\n",
                static_cast<long long>(gridMs),
                baselineMs > 0 ? static_cast<double>(gridMs) / baselineMs : 0.0);
    std::printf("compact cell storage:       %.1f bytes per cell\n",
                static_cast<double>(bytes) / (kRows * kCols));
    return 0;
}
