#pragma once

#include "cli/CliArguments.h"

// "zel-cli events": commandArguments are the program name followed by what came after "events".
CliParseResult parseEventsArguments(const QStringList &commandArguments);
QString eventsUsage();

class QCommandLineParser;
struct CliOptions;
// acquire's --event ID and --margin MIN.
bool readAcquireEvent(const QCommandLineParser &parser, CliOptions *options, QString *error);
