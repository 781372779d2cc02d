/*
 * Runs an events listing as a chain of single requests. fetch() resets the record and computes the
 * instants, and askNext() sends the one at index next. onAnswer() or onFailure() appends exactly
 * one query to the record, advances next and queues askNext() through the event loop. When the
 * instants run out, or cancel() is called, finish() reports the record.
 */
#include "events/EventFetcher.h"

#include "client/HelioviewerClient.h"
#include "events/EventAnswer.h"
#include "events/EventList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

QString utcText(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

EventFetcher::EventFetcher(QObject *parent)
    : QObject(parent)
    , client(new HelioviewerClient(this))
{
    // Registering the type lets finished() carry the record over a queued connection.
    qRegisterMetaType<EventRecord>();
    // The client reports only its curl command lines; they are tool output.
    connect(client, &HelioviewerClient::logMessage, this,
        [this](const QString &text) { emit logMessage(LogLine::tool(text)); });
    connect(client, &HelioviewerClient::eventsReceived, this, &EventFetcher::onAnswer);
    connect(client, &HelioviewerClient::requestFailed, this, &EventFetcher::onFailure);
}

void EventFetcher::setApiBase(const QString &base)
{
    client->setApiBase(base);
}

void EventFetcher::setFormat(const QString &format)
{
    // The format lives in the record itself and is read again for each request, so it has to
    // survive the reset in fetch().
    record.format = format;
}

bool EventFetcher::fetch(const QDateTime &startUtc, const QDateTime &endUtc, int stepSeconds)
{
    if (running)
        return false;
    // Assigning a fresh EventRecord would wipe the chosen format, so it is set aside and put back.
    const QString format = record.format;
    record = EventRecord();
    record.format = format;
    record.startUtc = startUtc.toUTC();
    record.endUtc = endUtc.toUTC();
    record.stepSeconds = stepSeconds;
    instants = eventQueryInstants(startUtc, endUtc, stepSeconds);
    next = 0;
    running = true;
    canceling = false;
    emit logMessage(
        LogLine::info(QStringLiteral("Events: %1 query instant(s) from %2 to %3, every %4 min (events shorter than "
                                     "that can be missed).")
                          .arg(instants.size())
                          .arg(utcText(record.startUtc), utcText(record.endUtc))
                          .arg(stepSeconds / 60.0, 0, 'g', 4)));
    // With an invalid or reversed interval there are no instants, and finished() is then emitted
    // from inside this call, before fetch() returns true.
    askNext();
    return true;
}

void EventFetcher::cancel()
{
    if (!running)
        return;
    // Set before the client is told, because running is still true at this point: an answer or
    // failure reported from within the client's cancel() is ignored instead of being recorded. The
    // request under way therefore leaves no query in the record.
    canceling = true;
    client->cancel(QStringLiteral("events listing canceled"));
    finish();
}

void EventFetcher::askNext()
{
    if (!running)
        return;
    if (next >= instants.size()) {
        finish();
        return;
    }
    // next equals the number of queries already recorded, so the first report is 0 of the total.
    emit progressChanged(next, instants.size());
    client->getEvents(instants.at(next), record.format);
}

void EventFetcher::onAnswer(const QDateTime &instantUtc, const QByteArray &answer)
{
    if (!running || canceling)
        return;
    EventQueryRecord query;
    query.utc = instantUtc.toUTC();
    const EventAnswer read = readEventAnswer(answer, query.utc);
    // The verdict comes from readEventAnswer(), but the JSON itself is kept too, even when it is
    // an error object. A body that does not parse leaves query.answer unset.
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (document.isArray())
        query.answer = document.array();
    else if (document.isObject())
        query.answer = document.object();
    query.answered = read.ok;
    if (!read.ok) {
        query.message = read.error;
        emit logMessage(LogLine::warning(
            QStringLiteral("WARNING: Events at %1: %2; going on without them.").arg(utcText(query.utc), read.error)));
    } else if (read.skipped > 0) {
        emit logMessage(
            LogLine::warning(QStringLiteral("WARNING: Events at %1: %2 malformed member(s) skipped (the first: %3).")
                                 .arg(utcText(query.utc))
                                 .arg(read.skipped)
                                 .arg(read.firstSkipReason)));
    }
    record.queries.append(query);
    ++next;
    // Not from inside the client's report: it still counts as busy there.
    QTimer::singleShot(0, this, &EventFetcher::askNext);
}

void EventFetcher::onFailure(const RequestError &error)
{
    if (!running || canceling)
        return;
    EventQueryRecord query;
    // The instant is taken from next, which still points at the failed query because it is
    // advanced only below.
    query.utc = instants.value(next).toUTC();
    // The status is named only from 400 up, as in "HTTP 503: ..."; otherwise the message stands
    // alone.
    query.message = error.httpStatus >= 400 ? QStringLiteral("HTTP %1: %2").arg(error.httpStatus).arg(error.message)
                                            : error.message;
    emit logMessage(
        LogLine::warning(QStringLiteral("WARNING: Events at %1 could not be fetched (%2); going on without them.")
                             .arg(utcText(query.utc), query.message)));
    record.queries.append(query);
    ++next;
    // Not from inside the client's report: it still counts as busy there.
    QTimer::singleShot(0, this, &EventFetcher::askNext);
}

void EventFetcher::finish()
{
    if (!running)
        return;
    // Cleared before any signal goes out, so slots see isRunning() as false and a repeated
    // finish() does nothing. After a cancel the last progress stays below the total, such as 3 of
    // 10.
    running = false;
    const QVector<SolarEvent> events = record.events();
    emit progressChanged(record.queries.size(), instants.size());
    emit logMessage(LogLine::info(QStringLiteral("Events: %1 event(s) from %2 of %3 query instant(s) answered.")
                                      .arg(events.size())
                                      .arg(record.answeredQueries())
                                      .arg(instants.size())));
    emit finished(record);
}
