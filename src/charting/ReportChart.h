#pragma once

#include <qcustomplot.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace charting {

class TFormatAxisTicker;

// The report chart: six line series in a fixed order (their index is the
// series number the report generator fills), a value axis scaled by the
// application with a fixed step and label format, rubber-band zoom with the
// mouse and an undo of the zoom.
//
// Zoom: dragging a rectangle from left to right zooms into it; dragging from
// right to left, a double click, or the Escape key undoes the zoom. The first
// zoom saves the axis bounds, the undo restores them.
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

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onSelectionAccepted(const QRect& rect, QMouseEvent* event);
    void fitBottomTicks();

    QSharedPointer<TFormatAxisTicker> leftTicker_;
    QAction* realTimeAxis_ = nullptr;
    QMenu* menu_ = nullptr;
    bool zoomed_ = false;
    QCPRange savedX_;
    QCPRange savedY_;
    std::vector<int> seriesPointCounts_;
};

} // namespace charting
