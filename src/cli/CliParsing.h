#pragma once

#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "app/ValueLimits.h"
#include "cli/CliArguments.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QCommandLineParser;

// The pieces every command's argument reader shares, so that each command can keep its own file.

// A refusal of the arguments: the reason, the usage of the command and a close option name.
CliParseResult usageError(const QString &message, const QString &usage, const QString &suggestion = QString());

// Registers a command's options, those taking a value and the switches; returns every name.
QStringList addOptions(QCommandLineParser &parser, std::initializer_list<const char *> valued,
    std::initializer_list<const char *> switches);

// Parses the arguments that follow the command word; the parser does the option syntax, the
// caller the meaning. More than positionalArguments positional arguments are refused.
bool parseCommandLine(QCommandLineParser &parser, const QStringList &known, const QStringList &commandArguments,
    QString *error, QString *suggestion, int positionalArguments = 0);

// A whole number option within its range; untouched when the option is absent.
bool readInt(const QCommandLineParser &parser, const QString &name, IntLimits range, int *value, QString *error);
bool readFormat(const QCommandLineParser &parser, VideoFormat *format, QString *error);
bool readDifference(const QCommandLineParser &parser, DifferenceMode *mode, QString *error);

// A required ISO 8601 instant (parseUtcInstant).
bool readInstant(const QCommandLineParser &parser, const QString &name, QDateTime *value, QString *error);

// The SESSION positional argument.
bool readSessionPath(const QCommandLineParser &parser, QString *path, QString *error);
