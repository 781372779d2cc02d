/*
 * Displays one frame in a graphics scene, with the ROI outlines and the dashed selection rectangle
 * as children of the pixmap item, so their coordinates are frame pixels at every zoom. Mouse input
 * enters through viewportEvent: the wheel goes to zoomAt, and press, move and release go to
 * handleRoiMouse while m_creatingRoi is set, otherwise to the base view, which pans. A selection
 * runs from beginRoi through press and moves to the release, which leaves the mode and emits
 * roiDrawn. The scene owns the items, so the item pointers must be reset whenever it is cleared.
 */
#include "roi/RoiCanvas.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Zooming out uses the inverse, so one step in and one step out cancel.
constexpr double kWheelZoomStep = 1.15;

} // namespace

RoiCanvas::RoiCanvas(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
{
    setObjectName(QStringLiteral("graphicsView"));
    setScene(m_scene);
    setToolTip(QStringLiteral(
        "Mouse wheel: zoom. Drag the image to pan. Press New ROI, then drag a rectangle on the full frame."));
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setMouseTracking(true);
    setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
    setFrameShape(QFrame::NoFrame);
    setCacheMode(QGraphicsView::CacheNone);
    setRenderHint(QPainter::SmoothPixmapTransform);
}

void RoiCanvas::clearFrame()
{
    // clear() deletes the items. A stale m_rubberBandItem would be deleted a second time by
    // beginRoi or leaveRoiMode. The new-ROI mode itself is not ended here.
    m_pixmapItem = nullptr;
    m_rubberBandItem = nullptr;
    m_scene->clear();
}

void RoiCanvas::showFrame(const QPixmap &pixmap, const QVector<QRect> &outlines, int currentOutline, bool fit)
{
    clearFrame();
    m_pixmapItem = m_scene->addPixmap(pixmap);
    m_pixmapItem->setZValue(0);
    // Set explicitly because a scene's automatic rectangle grows but does not shrink when a
    // smaller frame follows. fitFrame relies on it.
    m_scene->setSceneRect(0, 0, pixmap.width(), pixmap.height());

    // Outlines grow with the frame so they stay visible on 4096-pixel frames.
    const double penWidth = std::max(1.0, pixmap.width() / 1000.0);
    for (int i = 0; i < outlines.size(); ++i) {
        auto *outline = new QGraphicsRectItem(outlines.at(i), m_pixmapItem);
        QPen pen(i == currentOutline ? Qt::yellow : Qt::green);
        // A 4096-pixel frame gets a pen about 4.1 frame pixels wide; at 1000 pixels or less the
        // width is 1.
        pen.setWidthF(penWidth);
        outline->setPen(pen);
        outline->setBrush(Qt::NoBrush);
        outline->setZValue(10);
    }

    if (fit) {
        if (isVisible())
            fitFrame();
        else
            m_pendingFit = true;
    }
}

void RoiCanvas::fitFrame()
{
    if (!m_scene->items().isEmpty())
        fitInView(m_scene->sceneRect(), Qt::KeepAspectRatio);
}

void RoiCanvas::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    if (m_pendingFit) {
        // Cleared so that later shows keep the zoom the user has chosen.
        m_pendingFit = false;
        // Deferred until the layout has given the view its real size.
        QTimer::singleShot(0, this, &RoiCanvas::fitFrame);
    }
}

void RoiCanvas::beginRoi()
{
    m_creatingRoi = true;
    // Deleting an item also takes it out of the scene and from its parent; on null this does
    // nothing.
    delete m_rubberBandItem;
    m_rubberBandItem = nullptr;
    setDragMode(QGraphicsView::NoDrag);
    viewport()->setCursor(Qt::CrossCursor);
}

void RoiCanvas::leaveRoiMode()
{
    m_creatingRoi = false;
    delete m_rubberBandItem;
    m_rubberBandItem = nullptr;
    setDragMode(QGraphicsView::ScrollHandDrag);
    viewport()->unsetCursor();
}

void RoiCanvas::zoomAt(const QPoint &viewportPosition, double factor)
{
    // Keep the scene point under the mouse in place; the view's own anchor
    // depends on the global cursor, which a wheel event does not move.
    const QPointF anchor = mapToScene(viewportPosition);
    const QGraphicsView::ViewportAnchor previous = transformationAnchor();
    setTransformationAnchor(QGraphicsView::NoAnchor);
    scale(factor, factor);
    setTransformationAnchor(previous);
    // How far the anchor point has moved away from the mouse. If it lands at x 115 with the mouse
    // at 100, the drift is 15, and raising the scroll value by 15 moves the content back left by
    // 15. Scroll bars stop at their range, so near the frame's edge the point may still shift.
    const QPoint drift = mapFromScene(anchor) - viewportPosition;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + drift.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + drift.y());
}

bool RoiCanvas::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        zoomAt(wheel->position().toPoint(), wheel->angleDelta().y() > 0 ? kWheelZoomStep : 1.0 / kWheelZoomStep);
        wheel->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // Outside the new-ROI mode the view pans by itself.
        if (!m_creatingRoi)
            break;
        // Returning true keeps the event from the base view, so nothing else reacts to the drag.
        handleRoiMouse(static_cast<QMouseEvent *>(event));
        return true;
    default:
        break;
    }
    return QGraphicsView::viewportEvent(event);
}

QRectF RoiCanvas::dragRectangle(const QPoint &viewportPosition) const
{
    // The caller has checked m_pixmapItem. Normalizing lets the drag go in any direction: from
    // (100, 80) to (40, 200) gives x 40, y 80, 60 wide and 120 high, before clipping to the frame.
    const QPointF current = m_pixmapItem->mapFromScene(mapToScene(viewportPosition));
    return QRectF(m_dragStart, current).normalized().intersected(m_pixmapItem->boundingRect());
}

void RoiCanvas::handleRoiMouse(QMouseEvent *event)
{
    if (!m_pixmapItem)
        return;
    if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
        m_dragStart = m_pixmapItem->mapFromScene(mapToScene(event->pos()));
        if (!m_pixmapItem->boundingRect().contains(m_dragStart)) {
            emit roiStartedOutside();
            return;
        }
        delete m_rubberBandItem;
        m_rubberBandItem = new QGraphicsRectItem(QRectF(m_dragStart, m_dragStart), m_pixmapItem);
        // Width 0 makes a cosmetic pen, one pixel wide on screen at any zoom.
        QPen pen(Qt::yellow, 0, Qt::DashLine);
        m_rubberBandItem->setPen(pen);
        m_rubberBandItem->setBrush(Qt::NoBrush);
        m_rubberBandItem->setZValue(1000);
        m_rubberBandItem->setAcceptedMouseButtons(Qt::NoButton);
        return;
    }
    if (event->type() == QEvent::MouseMove && (event->buttons() & Qt::LeftButton)) {
        if (m_rubberBandItem)
            m_rubberBandItem->setRect(dragRectangle(event->pos()));
        return;
    }
    // A release after a press outside the frame started no rectangle: the mode stays for another try.
    if (event->type() != QEvent::MouseButtonRelease || event->button() != Qt::LeftButton || !m_rubberBandItem)
        return;
    const QRectF rectangle = dragRectangle(event->pos());
    // The mode ends before the signal, so a slot sees isCreatingRoi() as false and can call
    // beginRoi or showFrame itself. A click without movement also gets here, with an empty
    // rectangle.
    leaveRoiMode();
    emit roiDrawn(rectangle);
}
