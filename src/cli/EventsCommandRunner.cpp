/*
 * Fetches the solar events of an interval and prints those that pass the filter. run() starts the
 * fetcher, and its finished signal leads to onFinished(), which saves, filters, prints and emits
 * done(). Log lines go to standard error, so standard output can be piped as a clean listing.
 */
#include "cli/EventsCommandRunner.h"

#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "events/EventFetcher.h"
#include "events/EventList.h"
#include "events/EventSettings.h"
#include "events/EventText.h"

#include <QJsonArray>
#include <QJsonDocument>

EventsCommandRunner::EventsCommandRunner(
    const EventsCommandOptions &commandOptions, CliConsole *cliConsole, QObject *parent)
    : QObject(parent)
    , options(commandOptions)
    , console(cliConsole)
    , fetcher(new EventFetcher(this))
{
    // Standard output belongs to the listing.
    connect(fetcher, &EventFetcher::logMessage, this, [this](const LogLine &line) { console->logToErr(line); });
    connect(fetcher, &EventFetcher::finished, this, &EventsCommandRunner::onFinished);
}

void EventsCommandRunner::run()
{
    // The fetcher takes seconds: a step of 30 minutes becomes 1800.
    const int minutes = options.stepMinutes > 0 ? options.stepMinutes : eventQueryStepMinutes();
    fetcher->fetch(options.startUtc, options.endUtc, minutes * 60);
}

void EventsCommandRunner::interrupt()
{
    // Set before cancel(), so that onFinished() sees it even if the fetcher reports its end from
    // within that call. done() is emitted there, not here.
    interrupted = true;
    fetcher->cancel();
}

void EventsCommandRunner::onFinished(const EventRecord &record)
{
    // An interrupted run neither saves nor prints what it had gathered.
    if (interrupted) {
        emit done(ExitInterrupted);
        return;
    }
    // The listing is what "acquire --event" and the window look an id up in.
    QString saveError;
    // The record is saved before filtering, so an event hidden by --type or --min-class can still
    // be found by id. With no answered query the previous listing stays, and a failed save is only
    // a warning.
    if (record.answeredQueries() > 0 && !writeEventRecord(lastEventListingPath(), record, &saveError))
        console->logToErr(LogLine::warning(QStringLiteral("WARNING: %1").arg(saveError)));
    EventFilter filter;
    filter.types = options.types;
    filter.minimumFlareFlux = options.minimumFlareFlux;
    const QVector<SolarEvent> events = filteredEvents(record.events(), filter);
    if (options.json) {
        QJsonArray list;
        for (const SolarEvent &event : events)
            list.append(eventJson(event));
        // toJson() ends its text with a newline, which trimmed() removes. With no events this
        // prints an empty array, so the output is still valid JSON.
        console->printLine(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        for (const SolarEvent &event : events)
            console->printLine(eventListLine(event));
    }
    // Tells "nothing answered" from "nothing found": an answered query without matching events
    // still completes with 0.
    if (record.answeredQueries() == 0) {
        console->logToErr(LogLine::error(QStringLiteral("ERROR: no events query was answered.")));
        emit done(ExitRefused);
        return;
    }
    emit done(ExitCompleted);
}
