/*
 * Sets up a temporary folder holding zel-cli and its settings, runs the tool there and collects
 * the outcome in a CliRun. The constructor places the executable, writeIni is called before a run
 * that needs settings, and run joins start and finish. A test that has to act while the tool is
 * running calls those two itself and keeps the QProcess.
 */
#include "cli/CliProcess.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <unistd.h>

QStringList CliRun::outLines() const
{
    // Empty lines are dropped, so "a\n\nb\n" gives two entries and the closing line break adds
    // none.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList CliRun::errLines() const
{
    return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

CliPortable::CliPortable()
    // Beside this test program, so that a hard link to zel-cli stays on one file system.
    : m_dir(std::make_unique<QTemporaryDir>(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("portable-XXXXXX"))))
{
    // m_valid stays false here, so callers should ask isValid before using the folder.
    if (!m_dir->isValid())
        return;
    // The hard link is tried first; a copy follows if it fails.
    const QString source = QStringLiteral(ZEL_CLI_EXECUTABLE);
    const QString target = executable();
    // The tool finds sys/ beside its real file, so a symbolic link would not do.
    m_valid = ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0
        || QFile::copy(source, target);
}

// Destroying m_dir deletes the folder with all its contents, so runs have to be finished by then.
CliPortable::~CliPortable() = default;

QString CliPortable::path(const QString &relative) const
{
    return relative.isEmpty() ? m_dir->path() : QDir(m_dir->path()).absoluteFilePath(relative);
}

void CliPortable::writeIni(const QString &apiBase, const QVariantMap &values) const
{
    QDir(path()).mkpath(QStringLiteral("sys"));
    QSettings settings(path(QStringLiteral("sys/zel.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("paths/curl"), TestEnvironment::portableCurl());
    settings.setValue(QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg());
    settings.setValue(QStringLiteral("network/apiBase"), apiBase);
    // These come after the three fixed keys, so an entry such as paths/curl in values replaces the
    // default one.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // The file has to be on disk before the tool is started.
    settings.sync();
}

void CliPortable::start(QProcess *process, const QStringList &arguments, const QString &program) const
{
    // No display and no platform: the tool has to pick the offscreen platform itself.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process->setProcessEnvironment(environment);
    // The working directory lies outside the portable folder, so the tool cannot find sys/ through
    // it by chance.
    process->setWorkingDirectory(QDir::tempPath());
    if (program.isEmpty())
        process->start(executable(), arguments);
    else
        process->start(program, QStringList { executable() } + arguments);
}

CliRun CliPortable::finish(QProcess *process, int timeoutMs)
{
    CliRun run;
    // A process that has already ended sends no further finished signal, and waiting for one would
    // use up the whole time-out.
    if (process->state() != QProcess::NotRunning) {
        QSignalSpy finished(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        run.finished = finished.wait(timeoutMs);
        if (!run.finished) {
            // The process is gone before its exit code and remaining output are read; finished
            // stays false to mark the time-out.
            process->kill();
            process->waitForFinished(5000);
        }
    } else {
        run.finished = process->error() != QProcess::FailedToStart;
    }
    run.exitCode = process->exitCode();
    run.exitStatus = process->exitStatus();
    run.out = QString::fromUtf8(process->readAllStandardOutput());
    run.err = QString::fromUtf8(process->readAllStandardError());
    return run;
}

CliRun CliPortable::run(const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    start(&process, arguments);
    return finish(&process, timeoutMs);
}
