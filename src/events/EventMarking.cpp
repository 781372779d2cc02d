/*
 * Builds a marking from a stored record, then places and draws its events on a frame.
 */
#include "events/EventMarking.h"

#include "events/EventMarkers.h"
#include "events/EventRecord.h"

#include <QImage>

EventMarking EventMarking::fromRecord(const EventRecord &record, RotationLaw law)
{
    EventMarking marking;
    // Merging parses the stored answers, so it is done once here; copies of the marking share the
    // result.
    marking.events = std::make_shared<const QVector<SolarEvent>>(record.events());
    marking.law = law;
    return marking;
}

void drawEventMarking(QImage &image, const EventMarking &marking, const QJsonObject &metadata, const QDateTime &utc,
    const QVector<QRect> &keepClear)
{
    if (!marking.isOn() || image.isNull())
        return;
    drawEventMarkers(image, placeEventMarkers(*marking.events, metadata, image.size(), utc, marking.law), keepClear);
}
