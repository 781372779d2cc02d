/*
 * Keeps the raw service answers of an interval's queries and turns them into JSON and back. Events
 * are not stored as such: events() parses and merges the answers anew at each call, and
 * briefJson() goes through it for its summary. Saving runs through toJson() and an atomic write,
 * loading through fromJson(), which checks each claimed answer with the same parser that events()
 * uses. When loading fails, the caller's record is left as it was and *error holds the reason.
 */
#include "events/EventRecord.h"

#include "app/SafeWrite.h"
#include "client/HelioviewerResponse.h"
#include "events/EventAnswer.h"
#include "events/EventList.h"
#include "events/EventText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString utcText(const QDateTime &instant)
{
    // The Z is a quoted literal, so the conversion to UTC has to come first for it to be true of a
    // local time.
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : QString();
}

QDateTime utcFromText(const QString &text)
{
    return HelioviewerApi::parseImageDate(text);
}

} // namespace

QString eventRecordFileName()
{
    return QStringLiteral("events.json");
}

int EventRecord::answeredQueries() const
{
    int count = 0;
    for (const EventQueryRecord &query : queries)
        count += query.answered ? 1 : 0;
    return count;
}

QVector<SolarEvent> EventRecord::events() const
{
    QVector<SolarEvent> merged;
    for (const EventQueryRecord &query : queries) {
        // An unanswered query may still hold an error object, so the flag decides what is merged,
        // not the presence of an answer.
        if (query.answered)
            mergeEvents(&merged, readEventAnswer(query.answer, query.utc).events);
    }
    sortEvents(&merged);
    return merged;
}

QJsonObject EventRecord::toJson() const
{
    QJsonArray list;
    for (const EventQueryRecord &query : queries) {
        QJsonObject item { { QStringLiteral("utc"), utcText(query.utc) },
            { QStringLiteral("answered"), query.answered } };
        // A key left out here reads back as an undefined value, which this test skips again, so
        // loading and saving does not add an empty answer.
        if (!query.answer.isUndefined() && !query.answer.isNull())
            item.insert(QStringLiteral("answer"), query.answer);
        if (!query.message.isEmpty())
            item.insert(QStringLiteral("message"), query.message);
        list.append(item);
    }
    return QJsonObject {
        { QStringLiteral("source"), QStringLiteral("HEK") },
        { QStringLiteral("format"), format },
        { QStringLiteral("startUtc"), utcText(startUtc) },
        { QStringLiteral("endUtc"), utcText(endUtc) },
        { QStringLiteral("stepSeconds"), stepSeconds },
        { QStringLiteral("queries"), list },
    };
}

QJsonObject EventRecord::briefJson() const
{
    QJsonArray list;
    for (const SolarEvent &event : events()) {
        QJsonObject item { { QStringLiteral("id"), event.id }, { QStringLiteral("type"), event.type },
            { QStringLiteral("title"), eventTitle(event) }, { QStringLiteral("startUtc"), utcText(event.startUtc) },
            { QStringLiteral("endUtc"), utcText(event.endUtc) } };
        // The peak key is present only when the peak is known, while the start and end keys are
        // there even for an invalid time, with an empty text.
        if (event.peakUtc.isValid())
            item.insert(QStringLiteral("peakUtc"), utcText(event.peakUtc));
        list.append(item);
    }
    return QJsonObject { { QStringLiteral("file"), eventRecordFileName() },
        { QStringLiteral("queries"), queries.size() }, { QStringLiteral("answered"), answeredQueries() },
        { QStringLiteral("stepSeconds"), stepSeconds }, { QStringLiteral("events"), list } };
}

bool EventRecord::fromJson(const QJsonObject &object, EventRecord *record, QString *error)
{
    // The list of queries is the one thing a record must have. Other missing keys get defaults:
    // "flat" for the format, 0 for the step.
    if (!object.value(QStringLiteral("queries")).isArray()) {
        *error = QStringLiteral("no list of queries");
        return false;
    }
    EventRecord read;
    read.format = object.value(QStringLiteral("format")).toString(read.format);
    read.stepSeconds = object.value(QStringLiteral("stepSeconds")).toInt();
    read.startUtc = utcFromText(object.value(QStringLiteral("startUtc")).toString());
    read.endUtc = utcFromText(object.value(QStringLiteral("endUtc")).toString());
    for (const QJsonValue &value : object.value(QStringLiteral("queries")).toArray()) {
        const QJsonObject item = value.toObject();
        EventQueryRecord query;
        query.utc = utcFromText(item.value(QStringLiteral("utc")).toString());
        // The instant goes into reading the answer, so a query without a valid one is dropped
        // while the rest of the list is kept.
        if (!query.utc.isValid())
            continue;
        query.answered = item.value(QStringLiteral("answered")).toBool();
        query.answer = item.value(QStringLiteral("answer"));
        query.message = item.value(QStringLiteral("message")).toString();
        // An edited file may claim an answer it does not hold.
        if (query.answered && !readEventAnswer(query.answer, query.utc).ok)
            query.answered = false;
        // A query whose claim was just withdrawn is kept too, so the number of queries made
        // survives loading.
        read.queries.append(query);
    }
    *record = read;
    return true;
}

bool writeEventRecord(const QString &file, const EventRecord &record, QString *error)
{
    QString reason;
    if (!writeFileAtomically(file, QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact), &reason)) {
        *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file), reason);
        return false;
    }
    return true;
}

bool readEventRecord(const QString &file, EventRecord *record, QString *error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(file));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &parseError);
    // Stays empty when the text is not JSON or its root is no object; the bracketed reason, such
    // as "(no list of queries)", appears only when fromJson() refuses the object.
    QString problem;
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !EventRecord::fromJson(document.object(), record, &problem)) {
        *error = QStringLiteral("%1 is no events record%2")
                     .arg(QDir::toNativeSeparators(file),
                         problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem));
        return false;
    }
    return true;
}
