#pragma once

#include "events/SolarEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class QJsonObject;
class QJsonValue;

// What one events answer held: its events, or the reason it holds none that can be used.
struct EventAnswer {
    bool ok = false; // false: an error object, not JSON, or a shape of no known format
    QString error; // why not ok
    QVector<SolarEvent> events; // in answer order, each with one sighting at the query instant
    int skipped = 0; // members that were no usable event
    QString firstSkipReason; // what was wrong with the first of them
};

// Reads an events answer of any of the service's formats: flat (an array of events), tree (an array of
// {"name", "pin", "groups": [{"name", "data": [...]}]}) or simpletree ({"HEK>>Flare": [...], ...}).
// Malformed members are skipped and counted; an {"error": ...} object is an error.
EventAnswer readEventAnswer(const QByteArray &body, const QDateTime &queryUtc);
EventAnswer readEventAnswer(const QJsonValue &answer, const QDateTime &queryUtc);

// One event record; false with *reason ("no id", "no valid start", ...) when it cannot be used.
bool readEvent(const QJsonObject &member, const QDateTime &queryUtc, SolarEvent *event, QString *reason);

// The largest helioprojective coordinate taken as real: ten degrees from the Sun's centre, past any coronagraph.
constexpr double kMaxEventArcseconds = 36000.0;
