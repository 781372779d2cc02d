/*
 * Writes shell scripts that take the place of external programs, either failing in a fixed way or
 * wrapping the real program. The script builders compose a body and pass it through writeScript()
 * to writeFile(), which gives an empty string when the file cannot be opened. recordingTool() and
 * recordedInvocations() depend on one log format and must change together.
 */
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ToolStandIns {

namespace {

QByteArray shellQuoted(const QByteArray &text)
{
    // Within single quotes the shell expands nothing, so the quote itself is the one special case:
    // it's becomes 'it'\''s'.
    QByteArray quoted = text;
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

QString writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDir().mkpath(QFileInfo(absolute).absolutePath());
    // A new file is made each time, so neither old permissions nor a link at this path carries
    // over.
    QFile::remove(absolute);
    QFile file(absolute);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    file.close();
    file.setPermissions(permissions);
    return absolute;
}

} // namespace

QString writeScript(const QString &path, const QByteArray &body)
{
    return writeFile(path, "#!/bin/sh\n" + body + '\n',
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

QString exitingTool(const QString &path, int exitCode, const QByteArray &standardError)
{
    QByteArray body;
    if (!standardError.isEmpty())
        body += "printf '%s\\n' " + shellQuoted(standardError) + " >&2\n";
    body += "exit " + QByteArray::number(exitCode);
    return writeScript(path, body);
}

QString silencedTool(const QString &path, const QString &realProgram)
{
    return writeScript(path, "exec " + shellQuoted(realProgram.toLocal8Bit()) + " \"$@\" 2>/dev/null");
}

QString unfinishedVideoTool(const QString &path, const QString &realFfmpeg)
{
    // When the real run fails, its exit code is passed on and nothing is cut. The empty loop
    // leaves the last argument in $last, and integer division turns 1001 bytes into 500.
    return writeScript(path,
        shellQuoted(realFfmpeg.toLocal8Bit())
            + " \"$@\" 2>/dev/null || exit $?\n"
              "for last; do :; done\n"
              "truncate -s $(( $(stat -c %s \"$last\") / 2 )) \"$last\"\n"
              "echo 'av_interleaved_write_frame(): No space left on device' >&2\n"
              "exit 0");
}

QString recordingTool(const QString &path, const QString &realProgram, const QString &logFile)
{
    // printf repeats its format for each argument, and \037 is octal for 0x1f. The arguments a and
    // b become a, 0x1f, b, 0x1f and a newline.
    return writeScript(path,
        "printf '%s\\037' \"$@\" >> " + shellQuoted(logFile.toLocal8Bit())
            + "\n"
              "printf '\\n' >> "
            + shellQuoted(logFile.toLocal8Bit())
            + "\n"
              "exec "
            + shellQuoted(realProgram.toLocal8Bit()) + " \"$@\"");
}

QList<QStringList> recordedInvocations(const QString &logFile)
{
    QList<QStringList> invocations;
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return invocations;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The newline that ends the log leaves an empty piece after the split.
        if (line.isEmpty())
            continue;
        QStringList arguments = QString::fromLocal8Bit(line).split(QChar(0x1f));
        arguments.removeLast(); // every argument ends in the separator
        invocations.append(arguments);
    }
    return invocations;
}

QString hangingTool(const QString &path)
{
    return writeScript(path, "exec sleep 600");
}

QString crashingTool(const QString &path)
{
    return writeScript(path, "kill -SEGV $$");
}

QString nonExecutableFile(const QString &path)
{
    return writeFile(path, "#!/bin/sh\nexit 0\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace ToolStandIns
