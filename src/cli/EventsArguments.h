#pragma once

#include "cli/CliArguments.h"

// "zel-cli events": commandArguments are the program name followed by what came after "events".
CliParseResult parseEventsArguments(const QStringList &commandArguments);
QString eventsUsage();
