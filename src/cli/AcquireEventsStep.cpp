/*
 * Settles an acquisition's interval and its events before the session starts. A run needs up to
 * two listings through the same fetcher: one to find the named event, then one of the event's own
 * interval for the marks. The searching flag tells onListed which of them has arrived. The outcome
 * is reported by ready or failed.
 */
#include "cli/AcquireEventsStep.h"

#include "cli/CliConsole.h"
#include "cli/CliRunner.h"
#include "events/EventFetcher.h"
#include "events/EventList.h"
#include "events/EventSettings.h"
#include "events/EventText.h"

#include <QDir>

AcquireEventsStep::AcquireEventsStep(CliConsole *cliConsole, QObject *parent)
    : QObject(parent)
    , console(cliConsole)
    , fetcher(new EventFetcher(this))
{
    connect(fetcher, &EventFetcher::logMessage, this, [this](const LogLine &line) { console->logLine(line); });
    connect(fetcher, &EventFetcher::finished, this, &AcquireEventsStep::onListed);
}

void AcquireEventsStep::run(const AcquisitionSettings &acquireSettings, const QString &id, int margin)
{
    settings = acquireSettings;
    eventId = id;
    // Only a negative margin falls back to the setting; 0 means the event's exact interval.
    marginMinutes = margin >= 0 ? margin : eventMarginMinutes();
    if (eventId.isEmpty()) {
        listForMarking();
        return;
    }
    if (settings.startUtc.isValid() && settings.endUtc.isValid()) {
        searching = true;
        fetcher->fetch(settings.startUtc, settings.endUtc, eventQueryStepMinutes() * 60);
        return;
    }
    EventRecord last;
    QString error;
    if (!readEventRecord(lastEventListingPath(), &last, &error)) {
        emit failed(ExitUsage,
            QStringLiteral("No listing to look the event up in (%1): list its interval with zel-cli events first, or "
                           "give --start and --end around it.")
                .arg(error));
        return;
    }
    useEvent(last);
}

void AcquireEventsStep::interrupt()
{
    // Raised before the cancel, so that a finished signal coming during or after it is dropped in
    // onListed.
    interrupted = true;
    fetcher->cancel();
}

void AcquireEventsStep::onListed(const EventRecord &record)
{
    if (interrupted)
        return;
    if (searching) {
        // Cleared before useEvent, which may start the second listing; with the flag still set,
        // that one would be taken for another search.
        searching = false;
        useEvent(record);
        return;
    }
    settings.eventRecord = record;
    emit ready(settings);
}

void AcquireEventsStep::useEvent(const EventRecord &record)
{
    const QVector<SolarEvent> events = record.events();
    const SolarEvent *event = findEvent(events, eventId);
    if (!event) {
        emit failed(ExitUsage,
            QStringLiteral("The event %1 is not among the %2 event(s) of %3 to %4; list them with zel-cli events.")
                .arg(eventId)
                .arg(events.size())
                .arg(record.startUtc.toString(Qt::ISODate), record.endUtc.toString(Qt::ISODate)));
        return;
    }
    // With a margin of 30, an event from 12:05 to 12:35 gives 11:35 to 13:05. These instants
    // replace the search interval.
    settings.startUtc = event->startUtc.addSecs(-60 * marginMinutes);
    settings.endUtc = event->endUtc.addSecs(60 * marginMinutes);
    console->logLine(LogLine::info(QStringLiteral("Event %1 (%2): interval %3 to %4, %5 min before and after it.")
                                       .arg(eventId, eventTitle(*event), settings.startUtc.toString(Qt::ISODate),
                                           settings.endUtc.toString(Qt::ISODate))
                                       .arg(marginMinutes)));
    listForMarking();
}

void AcquireEventsStep::listForMarking()
{
    if (!settings.markEvents) {
        emit ready(settings);
        return;
    }
    // A new listing is needed here after a search too, because the search covered another interval
    // than the one to be marked.
    fetcher->fetch(settings.startUtc, settings.endUtc, eventQueryStepMinutes() * 60);
}
