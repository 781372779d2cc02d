/*
 * Holds the list operations of an events listing: choosing the query instants, merging the answers
 * by event id, sorting, filtering and lookup. The functions keep no state, and the ones that
 * change a list do so through the pointer they are given.
 */
#include "events/EventList.h"

#include "events/EventText.h"

#include <QHash>

#include <algorithm>

// Type, flux and text must all pass, while for the text a match in one of the fields is enough.
bool EventFilter::accepts(const SolarEvent &event) const
{
    if (!types.isEmpty() && !types.contains(event.type, Qt::CaseInsensitive))
        return false;
    // The flux limit concerns flares only; other events pass it whatever their class text says.
    if (minimumFlareFlux > 0.0 && event.isFlare() && goesClassFlux(event.goesClass) < minimumFlareFlux)
        return false;
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return true;
    for (const QString &hay : { eventTitle(event), event.label, event.type, event.id, event.concept }) {
        if (hay.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void mergeEvents(QVector<SolarEvent> *events, const QVector<SolarEvent> &more)
{
    // Maps each id to its position rather than to an address, since appending may move the
    // elements. New ids are entered as well, so a repeat within the same answer is merged too.
    QHash<QString, int> index;
    for (int i = 0; i < events->size(); ++i)
        index.insert(events->at(i).id, i);
    for (const SolarEvent &event : more) {
        const auto known = index.constFind(event.id);
        if (known == index.cend()) {
            index.insert(event.id, events->size());
            events->append(event);
            continue;
        }
        QVector<EventSighting> &sightings = (*events)[known.value()].sightings;
        for (const EventSighting &sighting : event.sightings) {
            // A sighting at an instant already present is dropped and the older one stays, so
            // merging the same answer twice changes nothing.
            const auto same = std::find_if(sightings.cbegin(), sightings.cend(),
                [&sighting](const EventSighting &seen) { return seen.utc == sighting.utc; });
            if (same == sightings.cend())
                sightings.append(sighting);
        }
        std::stable_sort(sightings.begin(), sightings.end(),
            [](const EventSighting &a, const EventSighting &b) { return a.utc < b.utc; });
    }
}

void sortEvents(QVector<SolarEvent> *events)
{
    std::stable_sort(events->begin(), events->end(), [](const SolarEvent &a, const SolarEvent &b) {
        if (a.startUtc != b.startUtc)
            return a.startUtc < b.startUtc;
        return a.id < b.id;
    });
}

QVector<SolarEvent> filteredEvents(const QVector<SolarEvent> &events, const EventFilter &filter)
{
    QVector<SolarEvent> kept;
    for (const SolarEvent &event : events) {
        if (filter.accepts(event))
            kept.append(event);
    }
    return kept;
}

// The pointer refers into the caller's list and is good only until that list changes or goes away.
const SolarEvent *findEvent(const QVector<SolarEvent> &events, const QString &id)
{
    for (const SolarEvent &event : events) {
        if (event.id == id)
            return &event;
    }
    return nullptr;
}

QVector<QDateTime> eventQueryInstants(const QDateTime &startUtc, const QDateTime &endUtc, int stepSeconds)
{
    QVector<QDateTime> instants;
    if (!startUtc.isValid() || !endUtc.isValid() || endUtc < startUtc)
        return instants;
    // Steps under a minute are raised to 60 s.
    const qint64 step = std::max(60, stepSeconds);
    const qint64 span = startUtc.secsTo(endUtc);
    // The end is excluded here and appended once below. From 00:00 to 01:00 with a step of 1500 s
    // this gives 00:00, 00:25, 00:50 and 01:00; an interval of no length gives one instant.
    for (qint64 offset = 0; offset < span; offset += step)
        instants.append(startUtc.toUTC().addSecs(offset));
    instants.append(endUtc.toUTC());
    return instants;
}
