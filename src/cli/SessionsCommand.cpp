/*
 * Lists the sessions under the output folder as a table or as JSON. The parser only reads the
 * --json switch; runSessionsCommand() then does the work in one call without an event loop,
 * scanning the folder once and formatting the same entries either way.
 */
#include "cli/SessionsCommand.h"

#include "acquisition/SessionLibrary.h"
#include "app/RuntimeSettings.h"
#include "cli/CliConsole.h"
#include "cli/CliParsing.h"
#include "cli/CliRunner.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

// Returns a usage error, a request for help or a command ready to run; the usage text goes into
// the result before the help test, because the caller prints it from there.
CliParseResult parseSessionsArguments(const QStringList &commandArguments)
{
    QCommandLineParser parser;
    const QStringList known = addOptions(parser, {}, { "json" });
    QString error;
    QString suggestion;
    if (!parseCommandLine(parser, known, commandArguments, &error, &suggestion))
        return usageError(error, sessionsUsage(), suggestion);
    CliParseResult result;
    result.usage = sessionsUsage();
    if (parser.isSet(QStringLiteral("help"))) {
        result.status = CliParseResult::ShowHelp;
        return result;
    }
    result.options.sessions.json = parser.isSet(QStringLiteral("json"));
    result.options.command = CliOptions::Sessions;
    result.status = CliParseResult::Run;
    return result;
}

// The JSON keys are listed here by hand, so a key changed in sessionLibraryJson has to be changed
// here too.
QString sessionsUsage()
{
    return QStringLiteral("Usage: zel-cli sessions [--json]\n"
                          "\n"
                          "Lists every session folder under the output folder (\"paths/output\" in\n"
                          "sys/zel.ini), newest first: its interval, status (completed, interrupted,\n"
                          "canceled, failed lookups left), accepted and planned frames, gaps, disk use and\n"
                          "datasources, one tab-separated line each after a header line. A killed session\n"
                          "without session.json is read from manifest.csv and resume.json (interrupted); a\n"
                          "folder whose records do not read is listed as unreadable with the reason.\n"
                          "Reads only.\n"
                          "\n"
                          "  --json       one JSON array instead: per session its folder, name, startUtc,\n"
                          "               endUtc, createdUtc, status, datasources, acceptedFrames,\n"
                          "               plannedFrames, failedLookups, gaps, diskBytes, timeline and\n"
                          "               videos\n"
                          "  -h, --help   show this help\n"
                          "\n"
                          "Exit codes: 0 listed (also when there is none), 1 the output folder cannot be\n"
                          "read, 2 bad arguments.\n");
}

// The list goes out through printLine and remarks through errorLine, so that a script reading the
// list does not have to filter them.
int runSessionsCommand(const SessionsCommandOptions &options, CliConsole *console)
{
    // Made absolute, so that the messages name the full path even when the setting is relative.
    const QString root = QDir(outputPath()).absolutePath();
    const QFileInfo rootInfo(root);
    // No output folder yet is an empty library, not a failure.
    if (rootInfo.exists() && (!rootInfo.isDir() || !rootInfo.isReadable())) {
        console->errorLine(
            QStringLiteral("zel-cli: cannot read the output folder %1.").arg(QDir::toNativeSeparators(root)));
        return ExitRefused;
    }
    // A missing folder gets this far as well and is scanned like an empty one.
    const QVector<SessionLibraryEntry> entries = scanSessionLibrary(root);
    if (options.json) {
        // toJson(Indented) ends with a newline; trimmed() takes it off and leaves the line end to
        // printLine.
        console->printLine(
            QString::fromUtf8(QJsonDocument(sessionLibraryJson(entries)).toJson(QJsonDocument::Indented)).trimmed());
    } else {
        console->printLine(sessionLibraryText(entries).trimmed());
        // Only the table gets this remark: in JSON the empty array already says it. Finding no
        // session still returns ExitCompleted.
        if (entries.isEmpty())
            console->errorLine(QStringLiteral("No session under %1.").arg(QDir::toNativeSeparators(root)));
    }
    return ExitCompleted;
}
