#pragma once

#include "charting/SeriesTitle.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QCheckBox;
class QVBoxLayout;

namespace charting {

// The chart's legend on screen, beside the plot: one entry per series with
// its colour, "Name [unit]" and the recorder's address. An entry is a check
// box: ticked while its series is shown, so a click (or Space on it) hides
// or shows the series, and a screen reader reads its state.
class TChartLegend final : public QWidget {
    Q_OBJECT
public:
    explicit TChartLegend(QWidget* parent = nullptr);

    // One entry per title, for series 1 up, all ticked.
    void SetEntries(const std::vector<TSeriesTitle>& titles, const std::vector<QColor>& colours);
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    // The entry of series `series` (from 1), or nullptr.
    QCheckBox* Entry(int series) const;

    // Lays the entries out in a column (beside the plot) or in a row (below
    // it, when the window is too narrow for both), each entry's text cut
    // with "…" to fit `width`; the whole text stays its tooltip and its
    // accessible name.
    void Fit(bool row, int width);
    bool InRow() const { return row_; }
    // The width the entries want in a column.
    int ColumnWidth() const;

    // "Name [unit] (adr:N)", or the title alone without an address.
    static QString EntryText(const TSeriesTitle& title);

signals:
    void SeriesToggled(int series, bool shown);

private:
    QVBoxLayout* layout_;
    std::vector<QCheckBox*> entries_;
    std::vector<QString> texts_;
    bool row_ = false;
};

} // namespace charting
