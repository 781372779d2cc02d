/*
 * Works out the pixel geometry of a grid video once, from the sizes of the source frames, and
 * places single frames inside its panels. The panel size is chosen first, then shrunk if the
 * canvas would grow too large, and only then are the header and the cell rectangles derived from
 * it.
 */
#include "compose/ComposeLayout.h"

#include "annotation/FrameAnnotator.h"

#include <algorithm>
#include <cmath>

QSize evenSize(const QSize &size)
{
    // Adding the lowest bit raises an odd side by one: 641x480 becomes 642x480.
    return QSize(size.width() + (size.width() & 1), size.height() + (size.height() & 1));
}

GridGeometry gridGeometry(const GridLayout &layout, const QVector<QSize> &frameSizes, int downloadedWidth)
{
    GridGeometry geometry;
    // An invalid layout, or no usable frame size further down, gives a geometry without panels and
    // with an empty canvas.
    if (!layout.isValid())
        return geometry;
    int width = 0;
    for (const QSize &size : frameSizes) {
        if (size.isValid() && !size.isEmpty())
            width = std::max(width, size.width());
    }
    if (downloadedWidth > 0 && width > downloadedWidth)
        width = downloadedWidth;
    if (width <= 0)
        return geometry;
    int height = 0;
    // With a width of 800, a 512x300 frame needs 468.75 rows, rounded up to 469 so that its height
    // is not cut short.
    for (const QSize &size : frameSizes) {
        if (size.isValid() && !size.isEmpty())
            height = std::max(height, int(std::ceil(double(size.height()) * width / size.width())));
    }
    geometry.separator = kGridSeparatorPixels;
    const int sep = geometry.separator;
    // The largest side decides how far the panels shrink to keep the canvas in bounds.
    const double across = double(layout.columns) * width + (layout.columns - 1) * sep;
    const double down = double(layout.rows) * height + (layout.rows - 1) * sep;
    // Three columns of 2048 pixels need 6148 across, so the factor is 4032 / 6148 and the panels
    // become 1343 wide. The separators are not shrunk and the header is not counted in the height,
    // which is why 64 pixels are held back from the bound.
    const double shrink = std::min({ 1.0, (kMaxGridCanvasSide - 64) / across, (kMaxGridCanvasSide - 64) / down });
    if (shrink < 1.0) {
        width = std::max(16, int(std::floor(width * shrink)));
        height = std::max(16, int(std::floor(height * shrink)));
    }
    geometry.panel = QSize(width, height);
    const int canvasWidth = layout.columns * width + (layout.columns - 1) * sep;
    // The common time's strip is as tall as a timestamp box of an image as wide as the canvas would be, capped.
    const OverlayMetrics metrics = overlayMetrics(std::min(canvasWidth, 2 * width));
    geometry.header = metrics.baseTextSize + 2 * metrics.padY + 2 * metrics.margin;
    const QSize canvas(canvasWidth, geometry.header + layout.rows * height + (layout.rows - 1) * sep);
    geometry.canvas = evenSize(canvas);
    for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c)
            geometry.panels.append(QRect(c * (width + sep), geometry.header + r * (height + sep), width, height));
    }
    return geometry;
}

QRect fittedRect(const QSize &frame, const QRect &panel)
{
    if (frame.isEmpty() || panel.isEmpty())
        return QRect();
    // A 100x50 frame in a 60x60 panel becomes 60x30, with 15 rows left free above and below.
    const QSize fitted = frame.scaled(panel.size(), Qt::KeepAspectRatio);
    return QRect(panel.x() + (panel.width() - fitted.width()) / 2, panel.y() + (panel.height() - fitted.height()) / 2,
        fitted.width(), fitted.height());
}
