// How the chart answers the mouse and the keys: zoom and pan of the time
// axis, the undo of a zoom, the context menu and the readout under the mouse.
#include "charting/ReportChart.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace charting {
namespace {

// How much one notch of the wheel (or "+") zooms, and one arrow key (or a
// notch with Shift) pans, of the time axis in view.
constexpr double kZoomStep = 0.8;
constexpr double kPanStep = 0.1;
// Keys (positions) the time axis keeps in view at least.
constexpr double kNarrowest = 2.0;
// Pixels the mouse must move with the right button down to pan.
constexpr int kDragStart = 4;

} // namespace

void TReportChart::onSelectionAccepted(const QRect& rect, QMouseEvent*) {
    // A rectangle drawn towards the left undoes the zoom.
    if (rect.width() < 0) {
        UndoZoom();
        return;
    }
    ZoomToRect(rect);
}

void TReportChart::beginZoom() {
    if (!zoomed_) {
        savedX_ = xAxis->range();
        savedY_ = yAxis->range();
        zoomed_ = true;
    }
}

void TReportChart::ZoomToRect(const QRect& rect) {
    const QRect r = rect.normalized();
    if (r.width() < 2 || r.height() < 2)
        return;
    beginZoom();
    xAxis->setRange(xAxis->pixelToCoord(r.left()), xAxis->pixelToCoord(r.right()));
    yAxis->setRange(yAxis->pixelToCoord(r.bottom()), yAxis->pixelToCoord(r.top()));
    emit Zoomed();
    replot();
}

void TReportChart::ZoomTimeAxis(double factor, double centre) {
    // Zooming out of the whole report has nothing more to show.
    if (!(factor > 0) || (factor > 1 && !zoomed_))
        return;
    beginZoom();
    const QCPRange r = xAxis->range();
    centre = std::clamp(centre, r.lower, r.upper);
    double lower = centre - (centre - r.lower) * factor;
    double upper = centre + (r.upper - centre) * factor;
    if (upper - lower < kNarrowest) {
        const double share = r.size() > 0 ? (centre - r.lower) / r.size() : 0.5;
        lower = centre - share * kNarrowest;
        upper = lower + kNarrowest;
    }
    if (upper - lower >= savedX_.size() && yAxis->range() == savedY_) {
        UndoZoom();
        return;
    }
    setTimeRange(lower, upper);
}

void TReportChart::PanTimeAxis(double keys) {
    if (!zoomed_ || keys == 0)
        return;
    const QCPRange r = xAxis->range();
    setTimeRange(r.lower + keys, r.upper + keys);
}

// Sets the time axis to lower..upper moved (and narrowed) into the bounds
// saved by the zoom, then lets the window re-scale the value axis.
void TReportChart::setTimeRange(double lower, double upper) {
    const double size = std::min(upper - lower, savedX_.size());
    lower = std::clamp(lower, savedX_.lower, savedX_.upper - size);
    xAxis->setRange(lower, lower + size);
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

void TReportChart::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // The right button asks for the menu when pressed; it opens when the
    // button is let go without a drag, which pans instead.
    if (event->reason() == QContextMenuEvent::Mouse && rightDown_) {
        menuPending_ = true;
        return;
    }
    if (event->reason() == QContextMenuEvent::Mouse && rightDragged_)
        return;
    // Not modal: the event loop goes on while the menu is open.
    menu_->popup(event->globalPos());
}

void TReportChart::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const double notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        PanTimeAxis(-notches * kPanStep * xAxis->range().size());
    else
        ZoomTimeAxis(std::pow(kZoomStep, notches), xAxis->pixelToCoord(event->position().x()));
}

void TReportChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QCustomPlot::mousePressEvent(event);
        return;
    }
    rightDown_ = true;
    rightDragged_ = false;
    menuPending_ = false;
    rightFrom_ = event->pos();
    panFrom_ = xAxis->range();
    event->accept();
}

void TReportChart::mouseMoveEvent(QMouseEvent* event) {
    if (rightDown_) {
        const int dx = event->pos().x() - rightFrom_.x();
        rightDragged_ = rightDragged_ || std::abs(dx) >= kDragStart;
        if (rightDragged_ && zoomed_ && axisRect()->width() > 0) {
            const double perPixel = panFrom_.size() / axisRect()->width();
            const double lower = panFrom_.lower - dx * perPixel;
            setTimeRange(lower, lower + panFrom_.size());
        }
        event->accept();
        return;
    }
    if (axisRect()->rect().contains(event->pos()))
        emit PointerAt(xAxis->pixelToCoord(event->pos().x()));
    else
        SetReadout({});
    QCustomPlot::mouseMoveEvent(event);
}

void TReportChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QCustomPlot::mouseReleaseEvent(event);
        return;
    }
    rightDown_ = false;
    event->accept();
    if (menuPending_ && !rightDragged_)
        menu_->popup(event->globalPosition().toPoint());
    menuPending_ = false;
}

void TReportChart::leaveEvent(QEvent* event) {
    SetReadout({});
    QCustomPlot::leaveEvent(event);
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
    const QCPRange r = xAxis->range();
    switch (event->key()) {
    case Qt::Key_Escape:
        UndoZoom();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // "+" without Shift on most layouts
        ZoomTimeAxis(kZoomStep, r.center());
        break;
    case Qt::Key_Minus:
        ZoomTimeAxis(1 / kZoomStep, r.center());
        break;
    case Qt::Key_Left:
        PanTimeAxis(-kPanStep * r.size());
        break;
    case Qt::Key_Right:
        PanTimeAxis(kPanStep * r.size());
        break;
    default:
        QCustomPlot::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace charting
