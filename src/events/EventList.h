#pragma once

#include "events/SolarEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// Which events a listing keeps.
struct EventFilter {
    QStringList types; // "FL", "AR", ...; empty: every type
    double minimumFlareFlux = 0.0; // W/m^2 (goesClassFlux); flares below it, or without a class, are left out
    QString text; // case-insensitive part of the title, label, type or id; empty: any

    bool accepts(const SolarEvent &event) const;
};

// Adds the events of one answer to a list: an id seen before gains the sighting (kept in time order),
// a new id is appended. The record of the first sighting stays.
void mergeEvents(QVector<SolarEvent> *events, const QVector<SolarEvent> &more);
// By start, then by id, so that equal listings print equally.
void sortEvents(QVector<SolarEvent> *events);
QVector<SolarEvent> filteredEvents(const QVector<SolarEvent> &events, const EventFilter &filter);
// The event with this id; nullptr when the list holds none.
const SolarEvent *findEvent(const QVector<SolarEvent> &events, const QString &id);

// The instants an interval is listed at: start, every step after it, and the end (each once).
// Events shorter than the step can fall between two of them.
QVector<QDateTime> eventQueryInstants(const QDateTime &startUtc, const QDateTime &endUtc, int stepSeconds);
