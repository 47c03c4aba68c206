/*
 * Keeps a row or column of check boxes in step with a chart's series, where ticking or unticking a
 * box emits the series number for the chart to act on. SetEntries rebuilds the boxes together with
 * their whole texts, held at matching indices. Fit then shortens what the boxes display, and
 * ColumnWidth measures the whole texts, so the wanted width does not shrink after a narrow fit.
 */
#include "charting/ChartLegend.h"

#include <QCheckBox>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace charting {
namespace {

// A square of the series' own colour with a dark outline, so that a pale
// colour (yellow) still shows on the window's background.
QIcon Swatch(const QColor& colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(colour);
    // A one-pixel pen draws one pixel beyond the given width and height, so 11 fills the 12-pixel
    // square with its outline inside.
    painter.drawRect(0, 0, 11, 11);
    return QIcon(pixmap);
}

} // namespace

TChartLegend::TChartLegend(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("ChartLegend"));
    setAccessibleName(QStringLiteral("Legenda wykresu"));
    setAccessibleDescription(
        QStringLiteral("Jedna pozycja na serię; kliknięcie ukrywa lub pokazuje serię"));
    setAutoFillBackground(true);
    layout_->setContentsMargins(6, 4, 4, 4);
    layout_->setSpacing(2);
    // The stretch stays last and takes the spare room, because SetEntries inserts each entry at
    // its own index before it.
    layout_->addStretch();
}

QString TChartLegend::EntryText(const TSeriesTitle& title) {
    return title.Address >= 0 ? QStringLiteral("%1 (adr:%2)").arg(title.Title).arg(title.Address)
                              : title.Title;
}

void TChartLegend::SetEntries(const std::vector<TSeriesTitle>& titles,
                              const std::vector<QColor>& colours) {
    // Deleting a widget also takes it out of the layout and its parent, so the new entries can
    // start again at index 0.
    for (QCheckBox* entry : entries_)
        delete entry;
    entries_.clear();
    texts_.clear();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const int series = static_cast<int>(i) + 1;
        auto* entry = new QCheckBox(EntryText(titles[i]), this);
        entry->setObjectName(QStringLiteral("LegendEntry%1").arg(series));
        entry->setAccessibleName(EntryText(titles[i]));
        entry->setAccessibleDescription(QStringLiteral("Pokazuje lub ukrywa serię na wykresie"));
        entry->setToolTip(EntryText(titles[i]) +
                          QStringLiteral(" — kliknij, aby ukryć lub pokazać serię"));
        entry->setIcon(Swatch(i < colours.size() ? colours[i] : QColor(Qt::black)));
        // Ticked before the signal is connected, so filling the legend emits no SeriesToggled.
        entry->setChecked(true);
        connect(entry, &QCheckBox::toggled, this,
                [this, series](bool on) { emit SeriesToggled(series, on); });
        layout_->insertWidget(static_cast<int>(i), entry);
        entries_.push_back(entry);
        texts_.push_back(EntryText(titles[i]));
    }
    adjustSize();
}

int TChartLegend::ColumnWidth() const {
    int widest = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const QCheckBox* entry = entries_[i];
        // Chrome is what the box needs besides its text, such as the tick and icon. It is taken
        // from the text now shown, which may be cut: a hint of 120 with 90 of text leaves 30, and
        // a whole text of 150 then wants 180.
        const int chrome =
            entry->sizeHint().width() - entry->fontMetrics().horizontalAdvance(entry->text());
        widest = std::max(widest, chrome + entry->fontMetrics().horizontalAdvance(texts_[i]));
    }
    const QMargins m = layout_->contentsMargins();
    return widest + m.left() + m.right();
}

void TChartLegend::Fit(bool row, int width) {
    row_ = row;
    layout_->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const QMargins m = layout_->contentsMargins();
    // At least 1, so that an empty legend does not divide by zero.
    const int count = std::max(EntryCount(), 1);
    // In a row the entries share equally what margins and gaps leave: a width of 430 with three
    // entries gives (430 - 10 - 4) / 3 = 138 each.
    const int room = row ? (width - m.left() - m.right() - layout_->spacing() * (count - 1)) / count
                         : width - m.left() - m.right();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        QCheckBox* entry = entries_[i];
        const int chrome =
            entry->sizeHint().width() - entry->fontMetrics().horizontalAdvance(entry->text());
        entry->setText(
            entry->fontMetrics().elidedText(texts_[i], Qt::ElideRight, std::max(room - chrome, 0)));
    }
}

QCheckBox* TChartLegend::Entry(int series) const {
    return series >= 1 && series <= EntryCount() ? entries_[static_cast<std::size_t>(series - 1)]
                                                 : nullptr;
}

} // namespace charting
