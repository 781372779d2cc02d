/*
 * Turns the body of an events answer into SolarEvent values, accepting three JSON layouts. The
 * byte overload parses and hands the root to the QJsonValue overload, which recognises the layout
 * by its shape and passes each member through readMember() to readEvent(). A bad member costs only
 * itself: it is counted in the shared EventAnswer while reading goes on. Only a failure of the
 * whole answer sets its error and leaves ok false.
 */
#include "events/EventAnswer.h"

#include "client/HelioviewerResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

// A value that is not a JSON string reads as empty here, so it counts as absent just like blank
// text, and the fallback key is tried.
QString firstText(const QJsonObject &member, const char *key, const char *fallback = nullptr)
{
    QString text = member.value(QLatin1String(key)).toString().trimmed();
    if (text.isEmpty() && fallback)
        text = member.value(QLatin1String(fallback)).toString().trimmed();
    return text;
}

// Numbers as they are, numeric text parsed (HEK records carry both); anything else is absent.
bool numberOf(const QJsonValue &value, double *number)
{
    // The text "nan" or "inf" can parse as a number, hence the finite check at the end. *number is
    // written only on success, so a caller's default survives a failure.
    double parsed = 0.0;
    bool ok = value.isDouble();
    if (ok)
        parsed = value.toDouble();
    else if (value.isString())
        parsed = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    *number = parsed;
    return true;
}

// Absent or blank text under both keys gives an invalid QDateTime, which readEvent() refuses for
// start and end but tolerates for the peak.
QDateTime timeOf(const QJsonObject &member, const char *key, const char *fallback)
{
    const QString text = firstText(member, key, fallback);
    return text.isEmpty() ? QDateTime() : HelioviewerApi::parseImageDate(text);
}

// Only the first reason is kept, while the count covers them all.
void skip(EventAnswer *answer, const QString &reason)
{
    if (answer->skipped == 0)
        answer->firstSkipReason = reason;
    ++answer->skipped;
}

void readMember(const QJsonValue &value, const QDateTime &queryUtc, EventAnswer *answer)
{
    if (!value.isObject()) {
        skip(answer, QStringLiteral("not an object"));
        return;
    }
    SolarEvent event;
    QString reason;
    if (readEvent(value.toObject(), queryUtc, &event, &reason))
        answer->events.append(event);
    else
        skip(answer, reason);
}

// A value that is no list counts as one skipped member; an empty list adds neither events nor
// skips.
void readMembers(const QJsonValue &list, const QDateTime &queryUtc, EventAnswer *answer)
{
    if (!list.isArray()) {
        skip(answer, QStringLiteral("a group without a list of events"));
        return;
    }
    for (const QJsonValue &value : list.toArray())
        readMember(value, queryUtc, answer);
}

} // namespace

bool readEvent(const QJsonObject &member, const QDateTime &queryUtc, SolarEvent *event, QString *reason)
{
    // The record is built in a local and copied to *event only after the last check, so a refused
    // member leaves the caller's event untouched. *reason is written only on refusal.
    SolarEvent read;
    read.id = firstText(member, "id", "kb_archivid");
    if (read.id.isEmpty()) {
        *reason = QStringLiteral("no id");
        return false;
    }
    read.type = firstText(member, "type", "event_type").toUpper();
    if (read.type.isEmpty()) {
        *reason = QStringLiteral("no type");
        return false;
    }
    read.startUtc = timeOf(member, "start", "event_starttime");
    read.endUtc = timeOf(member, "end", "event_endtime");
    if (!read.startUtc.isValid() || !read.endUtc.isValid()) {
        *reason = QStringLiteral("no valid start or end time");
        return false;
    }
    // An event that ends at the very instant it starts is accepted.
    if (read.endUtc < read.startUtc) {
        *reason = QStringLiteral("ends before it starts");
        return false;
    }
    read.peakUtc = timeOf(member, "event_peaktime", "peak");
    EventSighting sighting;
    // The position belongs to the instant that was asked about, not to the event's start, so the
    // sighting carries the query time.
    sighting.utc = queryUtc.toUTC();
    if (!numberOf(member.value(QLatin1String("hv_hpc_x")), &sighting.x)
        || !numberOf(member.value(QLatin1String("hv_hpc_y")), &sighting.y)) {
        *reason = QStringLiteral("no position");
        return false;
    }
    // The limit itself is still accepted: 36000 passes, 36000.5 does not. The test applies to x
    // and y separately, not to their distance from the centre.
    if (std::abs(sighting.x) > kMaxEventArcseconds || std::abs(sighting.y) > kMaxEventArcseconds) {
        *reason = QStringLiteral("position out of range");
        return false;
    }
    read.sightings.append(sighting);
    read.concept = firstText(member, "concept");
    read.frmName = firstText(member, "frm_name");
    read.label = firstText(member, "label");
    read.goesClass = firstText(member, "fl_goescls").toUpper();
    double noaa = 0.0;
    // The bounds drop 0 and keep the conversion within int. A number outside them does not refuse
    // the event; noaaNumber just keeps its default.
    if (numberOf(member.value(QLatin1String("ar_noaanum")), &noaa) && noaa >= 1.0 && noaa < 1e6)
        read.noaaNumber = int(noaa);
    read.record = member;
    *event = read;
    return true;
}

EventAnswer readEventAnswer(const QJsonValue &root, const QDateTime &queryUtc)
{
    EventAnswer answer;
    if (root.isObject()) {
        const QJsonObject object = root.toObject();
        const QString error = HelioviewerApi::serviceError(object);
        // This must come before the loop over the lists, or an "error" member would be taken for a
        // malformed group and the answer would still end as ok.
        if (!error.isEmpty() || object.contains(QLatin1String("error"))) {
            answer.error = error.isEmpty() ? QStringLiteral("the service answered an error") : error;
            return answer;
        }
        // simpletree: one list per event kind, empty ones kept.
        for (auto bucket = object.constBegin(); bucket != object.constEnd(); ++bucket)
            readMembers(bucket.value(), queryUtc, &answer);
        // An object without lists, or with only empty or malformed ones, is still ok; events is
        // then empty and skipped tells the difference.
        answer.ok = true;
        return answer;
    }
    if (!root.isArray()) {
        answer.error = QStringLiteral("neither a list nor an object of events");
        return answer;
    }
    for (const QJsonValue &value : root.toArray()) {
        // The layout is decided for each element, so an array may mix kinds with plain events. A
        // non-object gives an empty object here and is reported by readMember().
        const QJsonObject object = value.toObject();
        if (value.isObject() && object.contains(QLatin1String("groups"))) {
            // tree: kinds holding groups (one per detection method) holding the events.
            const QJsonValue groups = object.value(QLatin1String("groups"));
            if (!groups.isArray()) {
                skip(&answer, QStringLiteral("a kind without a list of groups"));
                continue;
            }
            for (const QJsonValue &group : groups.toArray()) {
                // A group object without "data" yields an undefined value, which readMembers()
                // counts as a group without a list.
                if (!group.isObject())
                    skip(&answer, QStringLiteral("a group that is not an object"));
                else
                    readMembers(group.toObject().value(QLatin1String("data")), queryUtc, &answer);
            }
            continue;
        }
        readMember(value, queryUtc, &answer);
    }
    answer.ok = true;
    return answer;
}

EventAnswer readEventAnswer(const QByteArray &body, const QDateTime &queryUtc)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        EventAnswer answer;
        answer.error = QStringLiteral("Invalid JSON: %1").arg(parseError.errorString());
        return answer;
    }
    return readEventAnswer(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), queryUtc);
}
