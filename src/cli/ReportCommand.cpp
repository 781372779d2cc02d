/*
 * Prints the gap report of a stored session and, on request, draws its timeline, all within one
 * call that returns the exit code and needs no event loop. The session argument is first turned
 * into a folder by sessionFolderOf(), which the resume command uses too.
 */
#include "cli/ReportCommand.h"

#include "acquisition/SessionReport.h"
#include "cli/CliConsole.h"
#include "cli/CliRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

QString sessionFolderOf(const QString &argument)
{
    const QFileInfo info(argument);
    // /data/s1/session.json gives /data/s1, but /data/s1/notes.txt stays as it is and then fails
    // the folder test in runReportCommand().
    if (info.isFile() && info.fileName() == QLatin1String("session.json"))
        return info.absolutePath();
    return info.absoluteFilePath();
}

int runReportCommand(const ReportCommandOptions &options, CliConsole *console)
{
    const QString folder = sessionFolderOf(options.sessionPath);
    if (!QFileInfo(folder).isDir()) {
        console->errorLine(QStringLiteral("zel-cli: %1 is not a folder.").arg(QDir::toNativeSeparators(folder)));
        return ExitRefused;
    }
    SessionReport report;
    QString error;
    if (!readSessionReport(folder, &report, &error)) {
        console->errorLine(QStringLiteral("zel-cli: cannot read the session: %1").arg(error));
        return ExitRefused;
    }
    if (options.json) {
        const QByteArray json = QJsonDocument(sessionReportJson(report)).toJson(QJsonDocument::Indented);
        console->printLine(QString::fromUtf8(json).trimmed());
    } else {
        console->printLine(sessionReportText(report).trimmed());
    }
    if (!options.pngFile.isEmpty()) {
        const QString file = QFileInfo(options.pngFile).absoluteFilePath();
        // The report is already printed here, so a failed picture leaves it on standard output and
        // still exits 1.
        if (!writeTimelinePng(report, file, 1200, &error)) {
            console->errorLine(
                QStringLiteral("zel-cli: cannot write %1: %2").arg(QDir::toNativeSeparators(file), error));
            return ExitRefused;
        }
    }
    return ExitCompleted;
}
