#pragma once

#include <QGraphicsView>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QVector>

class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QMouseEvent;

// The ROI tool's preview: one frame in a graphics view that zooms with the wheel and pans by dragging; in the
// new-ROI mode a drag draws a dashed rectangle on the frame instead, and its release reports the rectangle.
class RoiCanvas : public QGraphicsView {
    Q_OBJECT

public:
    explicit RoiCanvas(QWidget *parent = nullptr);

    // Shows the frame with the ROI outlines (frame pixels): the current one yellow, the others green. A fit
    // asked for while the view is hidden waits until it is shown with its real size.
    void showFrame(const QPixmap &pixmap, const QVector<QRect> &outlines, int currentOutline, bool fit);
    void clearFrame();
    void fitFrame();

    void beginRoi();
    void leaveRoiMode();
    bool isCreatingRoi() const { return m_creatingRoi; }

signals:
    // The left button was released in the new-ROI mode: the rectangle in frame pixels, clipped to the frame.
    // The mode has ended; the caller decides whether the rectangle makes a ROI.
    void roiDrawn(const QRectF &framePixels);
    // A drag began outside the frame; the mode stays for another try.
    void roiStartedOutside();

protected:
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void zoomAt(const QPoint &viewportPosition, double factor);
    void handleRoiMouse(QMouseEvent *event);
    QRectF dragRectangle(const QPoint &viewportPosition) const;

    QGraphicsScene *m_scene = nullptr;
    QGraphicsPixmapItem *m_pixmapItem = nullptr;
    QGraphicsRectItem *m_rubberBandItem = nullptr;
    bool m_creatingRoi = false;
    bool m_pendingFit = false;
    QPointF m_dragStart;
};
