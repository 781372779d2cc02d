#pragma once

#include "cli/EventsCommandOptions.h"

#include <QObject>

class CliConsole;
class EventFetcher;
struct EventRecord;

// Runs "zel-cli events": asks the service at each query instant of the interval, then prints the
// events (standard output) with the warnings and curl lines on standard error.
class EventsCommandRunner : public QObject {
    Q_OBJECT

public:
    EventsCommandRunner(const EventsCommandOptions &options, CliConsole *console, QObject *parent);

    void run();
    void interrupt();

signals:
    void done(int exitCode);

private:
    void onFinished(const EventRecord &record);

    EventsCommandOptions options;
    CliConsole *console;
    EventFetcher *fetcher;
    bool interrupted = false;
};
