#include "acquisition/VideoRunner.h"

#include "acquisition/FinishedVideo.h"
#include "app/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kKillWaitMs = 1000;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

VideoRunner::VideoRunner(QObject *parent)
    : QObject(parent)
{
}

VideoRunner::~VideoRunner()
{
    if (!m_running)
        return;
    // Destroyed mid-run (its owner is going away): nobody is left to tell, but the cut file must go.
    if (m_process) {
        m_process->disconnect(this);
        killProcess();
    }
    removeUnfinishedVideo(false);
}

QString VideoRunner::logText(const QString &output)
{
    // ffmpeg ends its interim progress reports with a carriage return and its final statistics with a
    // line feed: the log keeps the errors and that last line.
    static const QRegularExpression interimReport(QStringLiteral("[^\r\n]*\r(?!\n)"));
    QString text = output;
    return text.remove(interimReport).trimmed();
}

bool VideoRunner::start(const VideoJob &job)
{
    if (m_running)
        return false;
    m_job = job;
    m_running = true;
    m_canceled = false;
    m_failure = Failure::None;
    m_exitCode = -1;
    m_outputTail.clear();
    m_pendingOutput.clear();

    // A link under the output name would have ffmpeg overwrite its target, wherever that is;
    // the name belongs to this video, so the link goes and a file takes its place.
    if (QFileInfo(m_job.outputFile).isSymLink())
        QFile::remove(m_job.outputFile);
    rememberOutputFile();

    if (QDir::isAbsolutePath(m_job.program) && !QFileInfo(m_job.program).isFile()) {
        const QString reason = QStringLiteral("ffmpeg not found: %1").arg(native(m_job.program));
        QTimer::singleShot(0, this, [this, reason] { end(Failure::FailedToStart, reason); });
        return true;
    }

    // A process of its own per run: the notifications of the last one cannot reach this one.
    m_process = new ChildProcess(this);
    m_process->setObjectName(QStringLiteral("ffmpeg"));
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_job.workingDirectory);
    connect(m_process, &QProcess::readyRead, this, &VideoRunner::onReadyRead);
    connect(
        m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &VideoRunner::onProcessFinished);
    connect(m_process, &QProcess::errorOccurred, this, &VideoRunner::onProcessError);
    if (m_job.standardInput)
        connect(m_process, &QProcess::bytesWritten, this, &VideoRunner::inputTaken);
    m_process->start(m_job.program, m_job.arguments, QIODevice::ReadWrite);
    return true;
}

void VideoRunner::cancel()
{
    if (!m_running || m_canceled)
        return;
    m_canceled = true;
    // An encoding can take minutes, or hang: it ends now rather than at its own pace.
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

bool VideoRunner::writeInput(const QByteArray &data)
{
    if (!m_running || m_canceled || !m_process || !m_job.standardInput || m_process->state() == QProcess::NotRunning)
        return false;
    return m_process->write(data) == data.size();
}

qint64 VideoRunner::inputBacklog() const
{
    return m_process ? m_process->bytesToWrite() : 0;
}

void VideoRunner::closeInput()
{
    if (m_process && m_job.standardInput)
        m_process->closeWriteChannel();
}

void VideoRunner::onReadyRead()
{
    if (!m_process)
        return;
    m_pendingOutput += QString::fromLocal8Bit(m_process->readAll());
    // Only whole reports are judged; a carriage return at the very end may be the first half of a line end.
    auto lastBreak = [this](int before) {
        if (before < 0)
            return -1;
        return std::max(m_pendingOutput.lastIndexOf(QLatin1Char('\n'), before),
            m_pendingOutput.lastIndexOf(QLatin1Char('\r'), before));
    };
    int cut = lastBreak(m_pendingOutput.size() - 1);
    if (cut == m_pendingOutput.size() - 1 && m_pendingOutput.at(cut) == QLatin1Char('\r'))
        cut = lastBreak(cut - 1);
    if (cut < 0)
        return;
    takeOutput(m_pendingOutput.left(cut + 1));
    m_pendingOutput.remove(0, cut + 1);
}

void VideoRunner::takeOutput(const QString &output)
{
    const QString text = logText(output);
    if (text.isEmpty())
        return;
    m_outputTail
        = (m_outputTail.isEmpty() ? text : m_outputTail + QLatin1Char('\n') + text).right(OUTPUT_TAIL_CHARACTERS);
    emit outputReceived(text);
}

void VideoRunner::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    onReadyRead();
    takeOutput(m_pendingOutput);
    m_pendingOutput.clear();
    const QString said = m_outputTail;
    if (m_canceled) {
        end(Failure::Canceled, QStringLiteral("canceled"));
    } else if (status != QProcess::NormalExit) {
        end(Failure::Crashed, said.isEmpty() ? m_process->errorString() : said);
    } else if (exitCode != 0) {
        m_exitCode = exitCode;
        end(Failure::ExitCode, said.isEmpty() ? QStringLiteral("ffmpeg exited with code %1.").arg(exitCode) : said);
    } else {
        m_exitCode = 0;
        // ffmpeg may exit 0 although its trailer never reached the disk.
        QString unfinished;
        if (isFinishedVideoFile(m_job.outputFile, m_job.format, &unfinished))
            end(Failure::None, QString());
        else
            end(Failure::Unfinished,
                QStringLiteral("ffmpeg exited 0 but %1 is not a finished video (%2).")
                    .arg(native(m_job.outputFile), unfinished));
    }
}

void VideoRunner::onProcessError(QProcess::ProcessError error)
{
    // Every other error is followed by finished().
    if (error != QProcess::FailedToStart || !m_process)
        return;
    const QString reason = m_process->errorString();
    // QProcess still tidies up after this notification, which may come inside start().
    QProcess *process = m_process;
    QTimer::singleShot(0, this, [this, process, reason] {
        if (m_process == process)
            end(m_canceled ? Failure::Canceled : Failure::FailedToStart, reason);
    });
}

void VideoRunner::end(Failure failure, const QString &error)
{
    if (!m_running)
        return;
    m_failure = failure;
    if (failure != Failure::None)
        removeUnfinishedVideo(true);
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_running = false;
    emit finished(failure == Failure::None, error);
}

void VideoRunner::rememberOutputFile()
{
    const QFileInfo before(m_job.outputFile);
    m_outputExisted = before.exists();
    m_outputSize = before.size();
    m_outputModified = before.lastModified();
}

bool VideoRunner::outputWasWritten() const
{
    const QFileInfo after(m_job.outputFile);
    if (!after.exists() && !after.isSymLink())
        return false;
    return !m_outputExisted || after.size() != m_outputSize || after.lastModified() != m_outputModified;
}

void VideoRunner::removeUnfinishedVideo(bool tell)
{
    // ffmpeg -y has already cut an older video of that name, so what is left is no video at all;
    // a file it never touched (it failed before opening its output) stays as it was.
    if (m_job.outputFile.isEmpty() || !outputWasWritten())
        return;
    if (QFile::remove(m_job.outputFile) && tell)
        emit unfinishedVideoRemoved(m_job.outputFile);
}

void VideoRunner::killProcess()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kKillWaitMs);
    }
}
