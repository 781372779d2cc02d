#pragma once

#include "cli/CliOptions.h"

#include <QString>

class CliConsole;

// The folder a SESSION argument names: the folder itself, or the folder of its session.json.
QString sessionFolderOf(const QString &argument);

// zel-cli report: reads the stored session and prints its gap report (text or JSON) on
// standard output, optionally drawing the timeline; returns the exit code.
int runReportCommand(const ReportCommandOptions &options, CliConsole *console);
