#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Small stand-ins for the external tools, written as shell scripts where a test
// needs a tool that fails in a chosen way. Each returns the absolute path written.
namespace ToolStandIns {

// "#!/bin/sh" followed by the body, made executable.
QString writeScript(const QString &path, const QByteArray &body);
// Prints the text to standard error (when not empty) and exits with the code.
QString exitingTool(const QString &path, int exitCode, const QByteArray &standardError = QByteArray());
// Runs the real program with all arguments, standard error discarded (exit code kept).
QString silencedTool(const QString &path, const QString &realProgram);
// Appends its arguments (separated by 0x1f, one invocation per line) to logFile,
// then runs the real program with them.
QString recordingTool(const QString &path, const QString &realProgram, const QString &logFile);
// The invocations a recording tool has logged so far.
QList<QStringList> recordedInvocations(const QString &logFile);
// Runs the real ffmpeg, then cuts its output file (the last argument) to half and exits 0:
// ffmpeg on a full disk, whose trailer with the MP4 index never reached the file.
QString unfinishedVideoTool(const QString &path, const QString &realFfmpeg);
// Sleeps far longer than any test waits; exec'd, so killing it ends it.
QString hangingTool(const QString &path);
// Dies from SIGSEGV, which QProcess reports as a crash.
QString crashingTool(const QString &path);
// A file that exists but cannot be executed.
QString nonExecutableFile(const QString &path);

} // namespace ToolStandIns
