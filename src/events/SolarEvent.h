#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Where one query saw an event: helioprojective arcseconds (x to solar west, y to solar north, from the
// disk centre) as the service rotated them to the query instant.
struct EventSighting {
    QDateTime utc;
    double x = 0.0;
    double y = 0.0;
};

// One event of the Heliophysics Event Knowledgebase, merged over the queries that saw it.
struct SolarEvent {
    QString id; // kb_archivid, an ivo:// URI
    QString type; // "FL", "AR", "CE", "CH", ...
    QString concept; // "Flare", "Active Region", ...
    QString frmName;
    QString label;
    QString goesClass; // flares: "M1.4"; empty otherwise
    int noaaNumber = 0; // regions (and flares in one): the NOAA number, 0 when none
    QDateTime startUtc;
    QDateTime peakUtc; // invalid when the record gives none
    QDateTime endUtc;
    QVector<EventSighting> sightings; // ascending by time, one per query that saw it
    QJsonObject record; // the member as the first answer that held it sent it

    // The event's own time range holds the instant (both ends included, as the service selects).
    bool isActiveAt(const QDateTime &utc) const;
    // The sighting nearest in time to utc; the first one when there is a tie. Needs a sighting.
    EventSighting nearestSighting(const QDateTime &utc) const;
    bool isFlare() const { return type == QLatin1String("FL"); }
    bool isRegion() const { return type == QLatin1String("AR"); }
};
