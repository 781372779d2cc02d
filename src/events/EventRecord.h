#pragma once

#include "events/SolarEvent.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVector>

class QJsonObject;

// One query of the events of an interval: its instant and what the service answered.
struct EventQueryRecord {
    QDateTime utc;
    bool answered = false; // false: the request failed or the answer was an error or unreadable
    QJsonValue answer; // the answer as it came, when it was JSON (kept also for an error object)
    QString message; // why it is not answered
};

// The events a session (or a listing) used: every query with its answer, so that the same events
// come back without the service. Saved as "events.json" in the session folder.
struct EventRecord {
    QString format = QStringLiteral("flat"); // the answer format asked for
    int stepSeconds = 0; // between two query instants
    QDateTime startUtc;
    QDateTime endUtc;
    QVector<EventQueryRecord> queries; // ascending by instant

    bool isEmpty() const { return queries.isEmpty(); }
    int answeredQueries() const;
    // Every event of the answered queries, de-duplicated by id, sorted by start.
    QVector<SolarEvent> events() const;

    QJsonObject toJson() const;
    // What session.json says of it: the file, the queries made and answered, each event in a line.
    QJsonObject briefJson() const;
    // false with *error when the object is no events record; unreadable queries are dropped.
    static bool fromJson(const QJsonObject &object, EventRecord *record, QString *error);
};

Q_DECLARE_METATYPE(EventRecord)

// "events.json"
QString eventRecordFileName();
// Through a QSaveFile; false with *error ("cannot write %1") when any step fails.
bool writeEventRecord(const QString &file, const EventRecord &record, QString *error);
// false with *error when the file is missing, not JSON or no events record.
bool readEventRecord(const QString &file, EventRecord *record, QString *error);
