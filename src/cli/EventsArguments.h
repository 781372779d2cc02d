#pragma once

#include "cli/CliArguments.h"

// "zel-cli events": commandArguments are the program name followed by what came after "events".
CliParseResult parseEventsArguments(const QStringList &commandArguments);
QString eventsUsage();

class QCommandLineParser;
struct CliOptions;
struct RoiCommandOptions;
// roi's --event ID[:WIDTHxHEIGHT] values, checked for their form.
bool readRoiEvents(const QCommandLineParser &parser, RoiCommandOptions *roi, QString *error);
// acquire's --event ID and --margin MIN.
bool readAcquireEvent(const QCommandLineParser &parser, CliOptions *options, QString *error);
