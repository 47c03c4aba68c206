#include "charting/ReportChart.h"

#include "charting/FormatAxisTicker.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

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

void TReportChart::resizeEvent(QResizeEvent* event) {
    // The base class takes the new size as its viewport and replots.
    QCustomPlot::resizeEvent(event);
    fitBottomTicks();
}

void TReportChart::onSelectionAccepted(const QRect& rect, QMouseEvent*) {
    // A rectangle drawn towards the left undoes the zoom.
    if (rect.width() < 0) {
        UndoZoom();
        return;
    }
    ZoomToRect(rect);
}

void TReportChart::ZoomToRect(const QRect& rect) {
    const QRect r = rect.normalized();
    if (r.width() < 2 || r.height() < 2)
        return;
    if (!zoomed_) {
        savedX_ = xAxis->range();
        savedY_ = yAxis->range();
        zoomed_ = true;
    }
    xAxis->setRange(xAxis->pixelToCoord(r.left()), xAxis->pixelToCoord(r.right()));
    yAxis->setRange(yAxis->pixelToCoord(r.bottom()), yAxis->pixelToCoord(r.top()));
    emit Zoomed();
    replot();
}

void TReportChart::UndoZoom() {
    if (zoomed_) {
        xAxis->setRange(savedX_);
        yAxis->setRange(savedY_);
        zoomed_ = false;
    }
    emit ZoomUndone();
    replot();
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
        parts << QStringLiteral("%1: %2 punktów")
                     .arg(g->name().isEmpty() ? g->objectName() : g->name())
                     .arg(count);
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

void TReportChart::contextMenuEvent(QContextMenuEvent* event) {
    // Not modal: the event loop goes on while the menu is open.
    menu_->popup(event->globalPos());
    event->accept();
}

void TReportChart::RemapTimeAxis(const std::function<double(double)>& map) {
    xAxis->setRange(map(xAxis->range().lower), map(xAxis->range().upper));
    if (zoomed_)
        savedX_ = QCPRange(map(savedX_.lower), map(savedX_.upper));
}

void TReportChart::mouseDoubleClickEvent(QMouseEvent* event) {
    UndoZoom();
    event->accept();
}

void TReportChart::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        UndoZoom();
        event->accept();
        return;
    }
    QCustomPlot::keyPressEvent(event);
}

} // namespace charting
