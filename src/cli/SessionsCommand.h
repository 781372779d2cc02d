#pragma once

#include "cli/CliArguments.h"

#include <QString>
#include <QStringList>

class CliConsole;

// Reads "zel-cli sessions [--json]"; commandArguments are the program name and what follows the command word.
CliParseResult parseSessionsArguments(const QStringList &commandArguments);

QString sessionsUsage();

// Prints every session, newest first, as a table or one JSON array; returns the exit code.
int runSessionsCommand(const SessionsCommandOptions &options, CliConsole *console);
