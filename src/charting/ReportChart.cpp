#include "charting/ReportChart.h"

#include "charting/ChartLegend.h"
#include "charting/FormatAxisTicker.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace charting {
namespace {

struct SeriesLook {
    const char* name;
    QColor colour;
};

// Order matters: the index is the series number used by the report generator.
const SeriesLook kSeries[TReportChart::kSeriesCount] = {
    {"Series10", QColor(0, 0, 0)},  {"Series2", QColor(0, 0, 160)},
    {"Series6", QColor(255, 0, 0)}, {"Series7", QColor(255, 255, 0)},
    {"Series8", QColor(0, 0, 255)}, {"Series1", QColor(0, 128, 0)},
};

const char* const kValueAxisTitle = "pomiar";
// The plot's width at least while the legend stands beside it; a narrower
// window puts the legend below the plot.
constexpr int kPlotBesideLegend = 480;

QLabel* MakeLine(QWidget* parent, const QString& name, const QString& accessibleName) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAccessibleName(accessibleName);
    label->setAutoFillBackground(true);
    label->setContentsMargins(4, 0, 4, 0);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TReportChart::TReportChart(QWidget* parent)
    : QCustomPlot(parent), leftTicker_(QSharedPointer<TFormatAxisTicker>::create()) {
    setObjectName(QStringLiteral("ShowDataChart"));
    setAccessibleName(QStringLiteral("Wykres"));
    setBackground(Qt::white);
    axisRect()->setBackground(Qt::white);
    setNoAntialiasingOnDrag(true);
    setFocusPolicy(Qt::StrongFocus);

    // The chart has no title (an empty one would only take room); a caller
    // that wants one inserts a QCPTextElement above the axis rectangle.
    axisRect()->setMinimumMargins(QMargins(0, 5, 6, 0));

    legend->setVisible(false);
    xAxis->setLabel(QStringLiteral("czas"));
    yAxis->setLabel(QStringLiteral("pomiar"));
    yAxis->setTicker(leftTicker_);
    xAxis2->setVisible(false);
    yAxis2->setVisible(false);

    for (const auto& look : kSeries) {
        QCPGraph* g = addGraph();
        g->setObjectName(QString::fromLatin1(look.name));
        g->setPen(QPen(look.colour));
        g->setLineStyle(QCPGraph::lsLine);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::NoPen, look.colour, 1));
        // Keeps a year of readings interactive; a NaN value breaks the line.
        g->setAdaptiveSampling(true);
    }

    // Before every replot (a resize replots too): the report may have put a
    // ticker of its own on the time axis since the last one.
    connect(this, &QCustomPlot::beforeReplot, this, &TReportChart::fitBottomTicks);

    realTimeAxis_ = new QAction(QStringLiteral("Oś czasu &rzeczywistego"), this);
    realTimeAxis_->setObjectName(QStringLiteral("RealTimeAxis"));
    realTimeAxis_->setCheckable(true);
    connect(realTimeAxis_, &QAction::toggled, this, &TReportChart::RealTimeAxisChanged);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("ChartMenu"));
    menu_->addAction(realTimeAxis_);

    setSelectionRectMode(QCP::srmCustom);
    connect(selectionRect(), &QCPSelectionRect::accepted, this, &TReportChart::onSelectionAccepted);

    shown_.fill(true);
    // Before the report's own handler of each replot (connected later), so
    // that it samples only the series drawn.
    connect(this, &QCustomPlot::beforeReplot, this, &TReportChart::applyLook);
    legend_ = new TChartLegend(this);
    legend_->hide();
    connect(legend_, &TChartLegend::SeriesToggled, this, &TReportChart::SetSeriesShown);
    readout_ = MakeLine(this, QStringLiteral("ChartReadout"),
                        QStringLiteral("Odczyt wartości pod kursorem"));
    readout_->setAccessibleDescription(
        QStringLiteral("Czas najbliższego pomiaru i wartości widocznych serii w miejscu kursora"));
    hint_ = MakeLine(this, QStringLiteral("ChartHint"), QStringLiteral("Wskazówka do wykresu"));
    hintText_ = QStringLiteral("Kółko lub +/−: powiększ oś czasu · Shift+kółko, prawy przycisk, "
                               "strzałki: przesuń · Esc lub dwuklik: cofnij powiększenie");
    hint_->setToolTip(hintText_);
    hint_->setAccessibleDescription(hintText_);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    setMouseTracking(true);
    layOut();
    UpdateAccessibleDescription();
}

TReportChart::~TReportChart() = default;

int TReportChart::BottomTickCount() const {
    // The axis rectangle of the last layout, or of this size when the chart
    // was resized since (the margins stay as they were).
    const QMargins margins = axisRect()->margins();
    const int width = viewport().width() - margins.left() - margins.right();
    // A label is a date over a time of day; the date is the wider line. The
    // ticker rounds its step to a readable number, which can add a third
    // more ticks, hence the room of one and a half labels per tick.
    const QFontMetrics metrics(xAxis->tickLabelFont());
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("0000-00-00"));
    const int room = labelWidth + labelWidth / 2;
    return std::clamp(width / std::max(room, 1), 1, 10);
}

void TReportChart::fitBottomTicks() {
    const int count = BottomTickCount();
    if (xAxis->ticker()->tickCount() != count)
        xAxis->ticker()->setTickCount(count);
}

void TReportChart::resizeEvent(QResizeEvent*) {
    // Instead of the base class, which takes the whole widget as its viewport.
    layOut();
    replot(rpQueuedRefresh);
    fitBottomTicks();
}

void TReportChart::layOut() {
    const int lineHeight = readout_->sizeHint().height();
    const int lines = std::min(2 * lineHeight, height() / 3);
    // Beside the plot while the plot keeps room for its time labels, else in
    // a row below it.
    const bool hasLegend = !legend_->isHidden();
    const int wanted = legend_->ColumnWidth();
    const bool beside = hasLegend && width() - wanted >= kPlotBesideLegend;
    legend_->Fit(!beside, beside ? wanted : width());
    const int legendRow = hasLegend && !beside ? legend_->sizeHint().height() : 0;
    const int right = beside ? wanted : 0;
    const int below = lines + legendRow;
    const QRect plot(0, 0, std::max(width() - right, 1), std::max(height() - below, 1));
    setViewport(plot);
    if (beside)
        legend_->setGeometry(plot.right() + 1, 0, right, plot.height());
    else
        legend_->setGeometry(0, plot.bottom() + 1, width(), legendRow);
    const int top = plot.bottom() + 1 + legendRow;
    readout_->setGeometry(0, top, width(), lines / 2);
    hint_->setGeometry(0, top + lines / 2, width(), lines - lines / 2);
    hint_->setText(
        hint_->fontMetrics().elidedText(hintText_, Qt::ElideRight, std::max(width() - 8, 0)));
}

void TReportChart::SetSeriesTitles(const std::vector<TSeriesTitle>& titles) {
    std::vector<QColor> colours;
    units_.clear();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        colours.push_back(graph(static_cast<int>(i) + 1)->pen().color());
        units_.push_back(titles[i].Unit);
    }
    shown_.fill(true);
    legend_->SetEntries(titles, colours);
    legend_->setVisible(!titles.empty());
    layOut();
    UpdateAccessibleDescription();
}

bool TReportChart::Printing() const {
    return legend->visible();
}

bool TReportChart::SeriesShown(int series) const {
    if (series < 0 || series >= kSeriesCount)
        return false;
    return Printing() || shown_[static_cast<std::size_t>(series)];
}

void TReportChart::SetSeriesShown(int series, bool shown) {
    if (series < 1 || series >= kSeriesCount || shown_[static_cast<std::size_t>(series)] == shown)
        return;
    shown_[static_cast<std::size_t>(series)] = shown;
    if (QCheckBox* entry = legend_->Entry(series)) {
        const QSignalBlocker quiet(entry);
        entry->setChecked(shown);
    }
    emit SeriesShownChanged();
    replot();
    // After the replot, which decides the red points drawn.
    UpdateAccessibleDescription();
}

QString TReportChart::ValueAxisTitle() const {
    const QString title = QString::fromLatin1(kValueAxisTitle);
    QString unit;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (!SeriesShown(static_cast<int>(i) + 1))
            continue;
        if (units_[i].isEmpty() || (!unit.isEmpty() && units_[i] != unit))
            return title;
        unit = units_[i];
    }
    return unit.isEmpty() ? title : QStringLiteral("%1 [%2]").arg(title, unit);
}

void TReportChart::applyLook() {
    for (int series = 1; series < kSeriesCount; ++series)
        graph(series)->setVisible(SeriesShown(series));
    // Printed as the window description has it.
    yAxis->setLabel(Printing() ? QString::fromLatin1(kValueAxisTitle) : ValueAxisTitle());
}

void TReportChart::SetReadout(const QString& text) {
    readout_->setText(text);
    readout_->setAccessibleDescription(text);
}

void TReportChart::SetLeftAxisScale(double min, double max, double step,
                                    const std::string& format) {
    leftTicker_->SetFormat(format);
    if (step > 0)
        leftTicker_->setTickStep(step);
    yAxis->setRange(min, max);
    UpdateAccessibleDescription();
}

void TReportChart::UpdateAccessibleDescription() {
    QStringList parts;
    for (int i = 0; i < graphCount(); ++i) {
        const QCPGraph* g = graph(i);
        const std::size_t slot = static_cast<std::size_t>(i - 1);
        const int count =
            i >= 1 && slot < seriesPointCounts_.size() ? seriesPointCounts_[slot] : g->dataCount();
        if (count == 0)
            continue;
        parts << QStringLiteral("%1: %2 punktów%3")
                     .arg(g->name().isEmpty() ? g->objectName() : g->name())
                     .arg(count)
                     .arg(i >= 1 && i < kSeriesCount && !SeriesShown(i)
                              ? QStringLiteral(" (ukryta)")
                              : QString());
    }
    if (parts.isEmpty())
        parts << QStringLiteral("brak danych");
    const QLocale locale;
    parts << QStringLiteral("oś wartości od %1 do %2")
                 .arg(locale.toString(yAxis->range().lower, 'g', 6),
                      locale.toString(yAxis->range().upper, 'g', 6));
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
}

void TReportChart::SetSeriesPointCounts(std::vector<int> counts) {
    seriesPointCounts_ = std::move(counts);
    UpdateAccessibleDescription();
}

} // namespace charting
