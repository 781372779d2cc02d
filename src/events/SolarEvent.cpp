/*
 * Answers whether an instant falls in an event's range and which sighting lies closest to it.
 */
#include "events/SolarEvent.h"

#include <cstdlib>
#include <limits>

bool SolarEvent::isActiveAt(const QDateTime &utc) const
{
    return startUtc.isValid() && endUtc.isValid() && utc >= startUtc && utc <= endUtc;
}

EventSighting SolarEvent::nearestSighting(const QDateTime &utc) const
{
    EventSighting best = sightings.value(0);
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const EventSighting &sighting : sightings) {
        const qint64 distance = std::llabs(sighting.utc.secsTo(utc));
        // The strict comparison keeps the earlier of two equal distances: for 12:15, sightings at
        // 12:00 and 12:30 give 12:00.
        if (distance < bestDistance) {
            best = sighting;
            bestDistance = distance;
        }
    }
    return best;
}
