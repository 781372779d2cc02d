#pragma once

#include "cli/CliOptions.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The outcome of reading zel-cli's arguments: run a command, print a usage
// text (asked for with --help), or refuse with a one-line message and usage.
struct CliParseResult {
    enum Status {
        Run = 0,
        ShowHelp = 1,
        UsageError = 2,
    };

    Status status = UsageError;
    CliOptions options;
    QString message; // the one-line reason of a UsageError
    QString suggestion; // "--cadence" when a mistyped option is close to that one, else empty
    QString helpCommand; // "zel-cli acquire --help": where a UsageError points to for the options
    QString usage; // usage of the command concerned (or of the program)
};

// arguments as QCoreApplication::arguments() gives them, program name first.
CliParseResult parseCliArguments(const QStringList &arguments);

// ISO 8601 date and time ("2024-05-01T12:00:00Z"); a missing zone means UTC,
// an explicit offset is converted. The result is a UTC QDateTime.
bool parseUtcInstant(const QString &text, QDateTime *utc);

// The one known option within a small edit distance of the mistyped one, as "--name"; empty
// when none or several are that close, so that a guess is never a coin toss.
QString closestOption(const QString &typed, const QStringList &known);

QString programUsage();
QString sourcesUsage();
QString acquireUsage();
QString roiUsage();
QString reportUsage();
QString resumeUsage();

// One --roi value, "NAME:x,y,w,h[:rotation][:track]": fractions of the full frame, a
// rotation the ROI window offers, and whether it follows solar rotation. The name
// may be empty; the caller names it.
bool parseRoiSpec(const QString &text, RoiDefinition *roi, QString *error);
