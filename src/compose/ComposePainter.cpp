/*
 * Paints the finished output frames from pictures that are already decoded. For a grid, each
 * picture is fitted to its cell, annotated on its own and then copied onto the canvas, with the
 * common time in the strip above. For an overlay, the layers are blended in order from the base
 * up, and the annotations follow once on the blended result. In both, dimming comes before any
 * text, so labels and marks keep their full brightness.
 */
#include "compose/ComposePainter.h"

#include "acquisition/TimestampedFrame.h"
#include "annotation/FrameAnnotator.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

const QColor markColour(255, 176, 0);
const QColor separatorColour(72, 72, 72);

QImage opaqueCanvas(const QSize &size)
{
    // A new QImage has uninitialised pixels, so the fill is needed wherever no picture covers the
    // canvas.
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    return canvas;
}

// The frame brought to the panel: the decoded image itself when it already has the panel's size.
QImage panelImage(const PanelPicture &picture, const QSize &panel, double *kmPerPanelPixel)
{
    *kmPerPanelPixel = 0.0;
    if (picture.image.isNull())
        return opaqueCanvas(panel);
    if (picture.image.size() == panel) {
        *kmPerPanelPixel = picture.kmPerPixel;
        return timestampedCanvas(picture.image).convertToFormat(QImage::Format_RGB32);
    }
    QImage image = opaqueCanvas(panel);
    const QRect target = fittedRect(picture.image.size(), QRect(QPoint(0, 0), panel));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture.image);
    painter.end();
    // Shrinking a picture makes each pixel span more of the Sun: 1024 pixels at 1400 km drawn 512
    // wide give 2800 km per pixel, which keeps the scale bar true.
    if (target.width() > 0)
        *kmPerPanelPixel = picture.kmPerPixel * picture.image.width() / target.width();
    return image;
}

void dim(QImage &image, double brightness)
{
    // Darkens by laying translucent black over the picture: a brightness of 0.25 gives an alpha of
    // 191 out of 255.
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 0, 0, int(255 * (1.0 - brightness))));
}

} // namespace

void drawMissingMark(QImage &image, const QRect &area, const QString &text)
{
    const OverlayMetrics m = overlayMetrics(area.width());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = fittedOverlayFont(text, area.width());
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QSize box(metrics.horizontalAdvance(text) + 2 * m.padX, metrics.height() + 2 * m.padY);
    const QRect rect(
        area.center().x() - box.width() / 2, area.center().y() - box.height() / 2, box.width(), box.height());
    painter.fillRect(rect, QColor(0, 0, 0, 200));
    painter.setPen(QPen(markColour, std::max(1, m.barPenWidth)));
    // With a one pixel pen, drawRect reaches one pixel past the rectangle's width and height, so
    // it is made smaller to keep the frame on the box.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.drawText(rect, Qt::AlignCenter, text);
}

QImage gridFrame(const GridGeometry &geometry, const QVector<PanelPicture> &panels, const QDateTime &outputUtc,
    const OverlaySettings &settings)
{
    QImage canvas(geometry.canvas, QImage::Format_RGB32);
    // The separators are never drawn as such: they are what remains of this fill between the
    // panels, as is a row or column added to make the canvas even.
    canvas.fill(separatorColour);
    QPainter painter(&canvas);
    painter.fillRect(QRect(0, 0, canvas.width(), geometry.header), Qt::black);
    for (int i = 0; i < geometry.panels.size(); ++i) {
        const QRect cell = geometry.panels.at(i);
        // A layout may have more cells than there are sources, such as five sources in 2x3.
        if (i >= panels.size()) {
            painter.fillRect(cell, Qt::black);
            continue;
        }
        const PanelPicture &picture = panels.at(i);
        double km = 0.0;
        QImage panel = panelImage(picture, cell.size(), &km);
        // Only an earlier frame standing in for a missing one is dimmed; a panel without a picture
        // is black already.
        if (picture.missing && !picture.image.isNull())
            dim(panel, kDimmedBrightness);
        // A panel without a picture has no valid time and a scale of 0, so it gets its label but
        // neither a timestamp nor a scale bar.
        drawOverlays(panel, picture.frameUtc, picture.label, settings.drawTimestamp && picture.frameUtc.isValid(),
            settings.drawLabel, settings.drawScale && km > 0.0, km);
        if (picture.missing)
            drawMissingMark(panel, panel.rect(), picture.missingText);
        painter.drawImage(cell.topLeft(), panel);
    }
    // The one time all panels share: the output frame's.
    const QString common = overlayTimestampText(outputUtc);
    const QFont font = overlayFont(std::max(8, geometry.header - 2 * overlayMetrics(canvas.width()).padY - 4));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawText(QRect(0, 0, canvas.width(), geometry.header), Qt::AlignCenter, common);
    return canvas;
}

QImage overlayFrame(const QSize &baseSize, const QVector<LayerPicture> &layers, const QString &label,
    const QDateTime &outputUtc, double baseKmPerPixel, const OverlaySettings &settings)
{
    QImage canvas = opaqueCanvas(evenSize(baseSize));
    QStringList marks;
    {
        // This painter lives in its own block because a QImage takes only one active painter at a
        // time, and drawOverlays paints on the same canvas afterwards.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < layers.size(); ++i) {
            const LayerPicture &layer = layers.at(i);
            // Collected before the null check, so a layer with nothing to draw is still reported
            // on the frame.
            if (layer.missing)
                marks << layer.missingText;
            if (layer.image.isNull())
                continue;
            painter.setTransform(layer.transform);
            // The base ignores its opacity value and is drawn solid. An upper layer showing an
            // earlier frame is halved, from 0.4 to 0.2 for instance, so it weighs less than a
            // current one.
            painter.setOpacity(i == 0 ? 1.0 : layer.opacity * (layer.missing ? 0.5 : 1.0));
            painter.drawImage(QPointF(0, 0), layer.image);
            // The base is darkened before the layers above it are drawn, so they are not darkened
            // with it. The fill is in canvas coordinates, hence the transform reset; the next
            // layer sets its own transform and opacity.
            if (i == 0 && layer.missing) {
                painter.resetTransform();
                painter.setOpacity(1.0);
                painter.fillRect(canvas.rect(), QColor(0, 0, 0, int(255 * (1.0 - kDimmedBrightness))));
            }
        }
    }
    drawOverlays(canvas, outputUtc, label, settings.drawTimestamp, settings.drawLabel,
        settings.drawScale && baseKmPerPixel > 0.0, baseKmPerPixel);
    if (!marks.isEmpty()) {
        // Top left is the one corner the other overlays leave free.
        const OverlayMetrics m = overlayMetrics(canvas.width());
        const QFont font = overlayFont(m.scaleLabelSize);
        const QFontMetrics metrics(font);
        int y = m.margin;
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // One box per missing layer, stacked downwards with padY between them so they do not
        // overlap.
        for (const QString &text : qAsConst(marks)) {
            const QRect box(m.margin, y, metrics.horizontalAdvance(text) + 2 * m.padX, metrics.height() + 2 * m.padY);
            painter.fillRect(box, QColor(0, 0, 0, 200));
            painter.setPen(markColour);
            painter.drawRect(box.adjusted(0, 0, -1, -1));
            painter.drawText(box, Qt::AlignCenter, text);
            y += box.height() + m.padY;
        }
    }
    return canvas;
}
