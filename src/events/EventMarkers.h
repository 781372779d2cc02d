#pragma once

#include "annotation/SolarRotation.h"
#include "events/SolarEvent.h"

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QVector>

class QDateTime;
class QImage;
class QJsonObject;
class QSize;

// One event's mark in one picture.
struct EventMarker {
    QString id;
    QString type;
    QString text; // beside the ring: "M1.4", "AR 13262", "CE"
    QPointF position; // picture pixels where the event lies, before it is kept inside the picture
};

// The events active at utc in a picture of this size with this metadata: the sighting nearest in time,
// converted from arcseconds with the picture's own geometry, then carried by the rotation law from the
// sighting's instant to utc (points on the disk; off the disk they stay). No markers for a picture
// whose geometry is unknown or that is not seen from the Earth, whose view the positions are given in.
QVector<EventMarker> placeEventMarkers(const QVector<SolarEvent> &events, const QJsonObject &metadata,
    const QSize &picture, const QDateTime &utc, RotationLaw law);

// Where an event lies in a picture at utc, active or not: as for placeEventMarkers. False when the
// picture's geometry is unknown or not seen from the Earth, or the event has no sighting.
bool eventPixelAt(const SolarEvent &event, const QJsonObject &metadata, const QSize &picture, const QDateTime &utc,
    RotationLaw law, QPointF *pixel);

// The ring's radius and pen width for an image width.
int eventMarkerRadius(int imageWidth);
int eventMarkerPenWidth(int imageWidth);
// The ring colour of an event type: flares magenta, regions green, CMEs cyan, others yellow.
QColor eventMarkerColor(const QString &type);

// Where a ring of this radius is drawn for a position: inside the picture and off the given boxes
// (moved straight up or down out of a box, then kept inside again).
QPointF keptMarkerCentre(const QPointF &position, int radius, const QSize &picture, const QVector<QRect> &keepClear);

// Draws each marker (a ring and its text in a dark box) into the image, clear of keepClear;
// a text with no free place beside its ring is left out.
void drawEventMarkers(QImage &image, const QVector<EventMarker> &markers, const QVector<QRect> &keepClear);
