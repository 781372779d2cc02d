/*
 * Keeps a session's event record and the marking built from it in step inside AcquisitionSettings,
 * and carries the record through a file in the session folder. Only the record is stored; a load
 * rebuilds the marking from it with eventRotationLaw(). File trouble comes back to the caller as
 * text.
 */
#include "acquisition/SessionEvents.h"

#include "acquisition/AcquisitionSettings.h"
#include "events/EventSettings.h"

#include <QDir>

void prepareEventMarking(AcquisitionSettings *settings)
{
    settings->eventMarking = EventMarking::fromRecord(settings->eventRecord, eventRotationLaw());
}

LogLine saveSessionEvents(const QString &directory, const AcquisitionSettings &settings)
{
    const QString file = QDir(directory).absoluteFilePath(eventRecordFileName());
    QString error;
    if (!writeEventRecord(file, settings.eventRecord, &error))
        return LogLine::warning(QStringLiteral("WARNING: Events not recorded (%1); a resume of this session will "
                                               "not mark them.")
                                    .arg(error));
    // The count comes from the marking, not from the record, so prepareEventMarking has to run
    // before the save. isOn() is asked first because events is dereferenced only for a marking
    // that is on.
    const int count = settings.eventMarking.isOn() ? settings.eventMarking.events->size() : 0;
    return LogLine::info(QStringLiteral("Events: %1 event(s) from %2 of %3 query instant(s) marked on the frames, "
                                        "recorded in %4")
                             .arg(count)
                             .arg(settings.eventRecord.answeredQueries())
                             .arg(settings.eventRecord.queries.size())
                             .arg(QDir::toNativeSeparators(file)));
}

bool loadSessionEvents(const QString &directory, AcquisitionSettings *settings, QString *warning)
{
    const QString file = QDir(directory).absoluteFilePath(eventRecordFileName());
    QString error;
    EventRecord record;
    if (!readEventRecord(file, &record, &error)) {
        *warning = QStringLiteral("WARNING: Events of the session cannot be read (%1); the frames are not marked.")
                       .arg(error);
        // Both are cleared together, so that a marking already in settings cannot outlive the
        // record it was built from.
        settings->eventRecord = EventRecord();
        settings->eventMarking = EventMarking();
        return false;
    }
    settings->eventRecord = record;
    prepareEventMarking(settings);
    return true;
}
