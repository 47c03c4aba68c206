#pragma once

#include "charting/SeriesTitle.h"

#include <qcustomplot.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;

namespace charting {

class TChartLegend;
class TFormatAxisTicker;

// The report chart: six line series in a fixed order (their index is the
// series number the report generator fills), a value axis scaled by the
// application with a fixed step and label format, rubber-band zoom with the
// mouse and an undo of the zoom.
//
// Zoom: dragging a rectangle from left to right zooms into it; the wheel (or
// "+" and "-") zooms the time axis around the mouse (the middle of the view);
// dragging with the right button, Shift with the wheel, or the arrow keys
// pan it. Dragging from right to left, a double click, or the Escape key
// undoes the zoom. The first zoom saves the axis bounds, the undo restores
// them.
//
// On screen the plot leaves room for a legend beside it (an entry per series
// that hides or shows it), and below it for a readout of the values under
// the mouse and a one-line hint. The plot itself, as printed or painted
// elsewhere (toPainter), is the kit's alone: while its own legend is shown
// (only for printing) every series is drawn and the value axis carries no
// unit, whatever the screen shows.
class TReportChart final : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int kSeriesCount = 6;

    explicit TReportChart(QWidget* parent = nullptr);
    ~TReportChart() override;

    QCPGraph* Series(int index) const { return graph(index); }
    TFormatAxisTicker& LeftTicker() const { return *leftTicker_; }

    // Zooms both axes to a rectangle in widget pixels, as the mouse does.
    void ZoomToRect(const QRect& rect);
    // Restores the bounds saved by the first zoom, if zoomed, and always tells
    // the window (ZoomUndone) so that it re-scales the value axis.
    void UndoZoom();
    bool IsZoomed() const { return zoomed_; }

    // Sets the value axis: bounds, tick step and label format; no automatic
    // scaling follows.
    void SetLeftAxisScale(double min, double max, double step, const std::string& format);

    // Accessible description: series names, their point counts and the value
    // axis range. Called after each change the window makes.
    void UpdateAccessibleDescription();
    // Point counts of series 1 up for the description, for series whose
    // graphs hold only the points the current view draws; empty: the graphs'
    // own counts.
    void SetSeriesPointCounts(std::vector<int> counts);

    // The series' titles for the legend on screen (titles[i] is series
    // i + 1); every series is shown again.
    void SetSeriesTitles(const std::vector<TSeriesTitle>& titles);
    TChartLegend& Legend() const { return *legend_; }
    // Whether series `series` (1 to 5) is drawn: shown on screen, or printing.
    bool SeriesShown(int series) const;
    // Hides or shows a series on screen, as its legend entry does.
    void SetSeriesShown(int series, bool shown);
    // While the kit's own legend is shown: the chart is being printed.
    bool Printing() const;
    // "pomiar", with " [unit]" when every shown series has that one unit.
    QString ValueAxisTitle() const;

    // The line under the plot with the time and the values under the mouse.
    QLabel& Readout() const { return *readout_; }
    void SetReadout(const QString& text);
    QLabel& Hint() const { return *hint_; }

    // Zooms the time axis by `factor` (below 1: in) around `centre` (a key),
    // and moves it by `keys`; both stay inside the bounds a zoom saved.
    void ZoomTimeAxis(double factor, double centre);
    void PanTimeAxis(double keys);

    // As many ticks on the time axis as its date labels fit side by side:
    // one per this many pixels at least.
    int BottomTickCount() const;

    // "Oś czasu rzeczywistego" of the context menu (right mouse button, or
    // the menu key): off by default; when ticked, the report places its
    // points at their real times (see RealTimeAxisChanged).
    QAction* RealTimeAxisAction() const { return realTimeAxis_; }
    // Maps the time axis's range and the bounds saved by a zoom to another
    // scale, when the report changes what the axis counts.
    void RemapTimeAxis(const std::function<double(double)>& map);

signals:
    void Zoomed();
    void ZoomUndone();
    void RealTimeAxisChanged(bool on);
    // The mouse is over the plot at this key of the time axis.
    void PointerAt(double key);
    void SeriesShownChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void onSelectionAccepted(const QRect& rect, QMouseEvent* event);
    void fitBottomTicks();
    void applyLook();
    void layOut();
    void beginZoom();
    void setTimeRange(double lower, double upper);

    QSharedPointer<TFormatAxisTicker> leftTicker_;
    QAction* realTimeAxis_ = nullptr;
    QMenu* menu_ = nullptr;
    bool zoomed_ = false;
    QCPRange savedX_;
    QCPRange savedY_;
    std::vector<int> seriesPointCounts_;

    TChartLegend* legend_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* hint_ = nullptr;
    QString hintText_;
    std::array<bool, kSeriesCount> shown_{};
    std::vector<QString> units_; // per titled series
    // A drag with the right button pans; a click without moving opens the
    // context menu when the button is let go.
    bool rightDown_ = false;
    bool rightDragged_ = false;
    bool menuPending_ = false;
    QPoint rightFrom_;
    QCPRange panFrom_;
};

} // namespace charting
