/*
 * Places solar events on a picture and draws them as labelled rings. placeEventMarkers() keeps the
 * events active at the picture's time and lets eventPixelAt() carry each position from its
 * sighting to that time. drawEventMarkers() works on the resulting markers alone, sizing
 * everything by the image width. It moves rings off the keepClear boxes with keptMarkerCentre()
 * and puts a label only where there is room.
 */
#include "events/EventMarkers.h"

#include "annotation/FrameAnnotator.h"
#include "annotation/SolarView.h"
#include "events/EventGeometry.h"
#include "events/EventText.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace {

bool intersectsAny(const QRect &box, const QVector<QRect> &keepClear)
{
    return std::any_of(keepClear.cbegin(), keepClear.cend(), [&box](const QRect &r) { return r.intersects(box); });
}

QPointF clampedInside(const QPointF &centre, int extent, const QSize &picture)
{
    // std::clamp needs its lower bound not above the upper, which the max ensures for a picture
    // narrower than two extents: width 30 with extent 20 gives 20 to 20 instead of 20 to 10.
    const double x = std::clamp(centre.x(), double(extent), double(std::max(extent, picture.width() - extent)));
    const double y = std::clamp(centre.y(), double(extent), double(std::max(extent, picture.height() - extent)));
    return QPointF(x, y);
}

QRect boxAround(const QPointF &centre, int extent)
{
    // The odd side length puts the centre's pixel in the middle: x 50.7 with extent 3 covers
    // columns 47 to 53.
    return QRect(
        int(std::floor(centre.x())) - extent, int(std::floor(centre.y())) - extent, 2 * extent + 1, 2 * extent + 1);
}

} // namespace

bool eventPixelAt(const SolarEvent &event, const QJsonObject &metadata, const QSize &picture, const QDateTime &utc,
    RotationLaw law, QPointF *pixel)
{
    SolarViewNotes notes;
    const SolarView now = solarView(metadata, picture, utc, &notes);
    const double scale = arcsecondsPerPixel(metadata, now, picture.width());
    // Written as a negated comparison so that a NaN scale is refused as well. *pixel stays
    // untouched on this path.
    if (!now.isValid() || !notes.problem.isEmpty() || !(scale > 0.0) || event.sightings.isEmpty())
        return false;
    // The sighting nearest in time keeps the rotation to be applied short.
    const EventSighting sighting = event.nearestSighting(utc);
    *pixel = pixelFromHelioprojective(now, scale, sighting.x, sighting.y);
    if (sighting.utc != utc.toUTC()) {
        // The same picture geometry at the sighting's instant: only the Sun and the observer move.
        SolarViewNotes thenNotes;
        const SolarView then = solarView(metadata, picture, sighting.utc, &thenNotes);
        // Moves the point from where it was at the sighting to where solar rotation has taken it
        // by utc. If tracking gives no valid point, the unrotated position is kept and the call
        // still succeeds.
        const TrackedPoint tracked = SolarRotation::track(*pixel, then, now, law);
        if (tracked.valid)
            *pixel = tracked.position;
    }
    return true;
}

QVector<EventMarker> placeEventMarkers(const QVector<SolarEvent> &events, const QJsonObject &metadata,
    const QSize &picture, const QDateTime &utc, RotationLaw law)
{
    QVector<EventMarker> markers;
    for (const SolarEvent &event : events) {
        EventMarker marker;
        // The position is filled in by the condition itself; an event that cannot be placed is
        // left out without a report.
        if (!event.isActiveAt(utc) || !eventPixelAt(event, metadata, picture, utc, law, &marker.position))
            continue;
        marker.id = event.id;
        marker.type = event.type;
        marker.text = eventMarkerText(event);
        markers.append(marker);
    }
    return markers;
}

int eventMarkerRadius(int imageWidth)
{
    // A picture 1024 wide gets radius 11, one 4096 wide gets 45; the floor keeps rings visible on
    // thumbnails.
    return std::max(5, imageWidth / 90);
}

int eventMarkerPenWidth(int imageWidth)
{
    return std::max(2, imageWidth / 400);
}

QColor eventMarkerColor(const QString &type)
{
    // The comparison is case-sensitive, which suits the upper-case types that readEvent() stores.
    if (type == QLatin1String("FL"))
        return QColor(255, 60, 255);
    if (type == QLatin1String("AR"))
        return QColor(60, 255, 90);
    if (type == QLatin1String("CE"))
        return QColor(60, 220, 255);
    return QColor(255, 255, 60);
}

QPointF keptMarkerCentre(const QPointF &position, int radius, const QSize &picture, const QVector<QRect> &keepClear)
{
    // radius is the whole room the ring needs, pen included; drawEventMarkers() passes its extent
    // here.
    QPointF centre = clampedInside(position, radius, picture);
    // A box may push the ring into another (the label above the timestamp): a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (const QRect &box : keepClear) {
            if (!boxAround(centre, radius).intersects(box))
                continue;
            // The ring leaves towards the middle of the picture: up from a box in the lower half,
            // down from one in the upper half. Leaving towards the edge could let the clamp push
            // it back onto the box.
            const bool below = box.center().y() > picture.height() / 2;
            // With radius 13 and a box whose top is 900, the centre goes to 886 and the ring
            // covers rows 873 to 899. Below a box, bottom() is its last row, so the extra 2 leaves
            // one free row.
            centre.setY(below ? box.top() - radius - 1.0 : box.bottom() + radius + 2.0);
            centre = clampedInside(centre, radius, picture);
            moved = true;
        }
        if (!moved)
            break;
    }
    return centre;
}

void drawEventMarkers(QImage &image, const QVector<EventMarker> &markers, const QVector<QRect> &keepClear)
{
    if (image.isNull() || markers.isEmpty())
        return;
    QPainter painter(&image);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int radius = eventMarkerRadius(image.width());
    const int pen = eventMarkerPenWidth(image.width());
    // The dark ring is pen + 2 wide and centred on the radius, so it reaches radius + pen / 2 + 1.
    // As pen is at least 2, that stays within this extent.
    const int extent = radius + pen;
    const OverlayMetrics metrics = overlayMetrics(image.width());
    const QFont font = overlayFont(std::max(MIN_FITTED_TEXT_SIZE + 3, metrics.scaleLabelSize));
    const QFontMetrics fontMetrics(font);
    painter.setFont(font);

    for (const EventMarker &marker : markers) {
        const QPointF centre = keptMarkerCentre(marker.position, extent, image.size(), keepClear);
        // A dark ring under the coloured one keeps it visible on bright and dark pixels alike.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0, 170), pen + 2));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(QPen(eventMarkerColor(marker.type), pen));
        painter.drawEllipse(centre, radius, radius);

        if (marker.text.isEmpty())
            continue;
        const QSize textSize(
            fontMetrics.horizontalAdvance(marker.text) + 2 * metrics.padX, fontMetrics.height() + metrics.padY);
        const int gap = pen + 2;
        const QPoint c(int(std::lround(centre.x())), int(std::lround(centre.y())));
        // Listed in order of preference. With centre x 100, extent 13 and gap 4, the label on the
        // right starts at 117.
        const QRect places[] = {
            QRect(QPoint(c.x() + extent + gap, c.y() - textSize.height() / 2), textSize), // right
            QRect(QPoint(c.x() - extent - gap - textSize.width(), c.y() - textSize.height() / 2), textSize), // left
            QRect(QPoint(c.x() - textSize.width() / 2, c.y() - extent - gap - textSize.height()), textSize), // above
            QRect(QPoint(c.x() - textSize.width() / 2, c.y() + extent + gap), textSize), // below
        };
        for (const QRect &place : places) {
            // A place must lie wholly inside the image and touch no kept box. The first that fits
            // is used; if none does, the ring stands without its text.
            if (!image.rect().contains(place) || intersectsAny(place, keepClear))
                continue;
            painter.fillRect(place, QColor(0, 0, 0, 150));
            painter.setPen(Qt::white);
            painter.drawText(place, Qt::AlignCenter, marker.text);
            break;
        }
    }
}
