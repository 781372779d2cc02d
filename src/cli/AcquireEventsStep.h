#pragma once

#include "acquisition/AcquisitionSettings.h"

#include <QObject>
#include <QString>

class CliConsole;
class EventFetcher;
struct EventRecord;

// What "acquire --event" and "acquire --events" do before the session starts: the interval from the
// event (looked up in --start..--end, else in the last listing), then the events of that interval.
class AcquireEventsStep : public QObject {
    Q_OBJECT

public:
    AcquireEventsStep(CliConsole *console, QObject *parent);

    // marginMinutes < 0: the setting events/marginMinutes.
    void run(const AcquisitionSettings &settings, const QString &eventId, int marginMinutes);
    void interrupt();

signals:
    void ready(const AcquisitionSettings &settings);
    void failed(int exitCode, const QString &message);

private:
    void onListed(const EventRecord &record);
    void useEvent(const EventRecord &record);
    void listForMarking();

    CliConsole *console;
    EventFetcher *fetcher;
    AcquisitionSettings settings;
    QString eventId;
    int marginMinutes = 0;
    bool interrupted = false;
    bool searching = false; // the listing in flight looks for the event, not for the marks
};
