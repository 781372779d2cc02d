#include "acquisition/LiveVideo.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

LiveVideo::LiveVideo(const VideoJob &job, const QSize &frameSize, QObject *parent)
    : QObject(parent)
    , m_runner(new VideoRunner(this))
    , m_outputFile(job.outputFile)
    , m_partialFile(partialFileName(job.outputFile))
    , m_frameSize(frameSize)
{
    VideoJob live = job;
    live.outputFile = m_partialFile;
    live.standardInput = true;
    connect(m_runner, &VideoRunner::outputReceived, this, &LiveVideo::logLine);
    connect(m_runner, &VideoRunner::inputTaken, this, &LiveVideo::feed);
    connect(m_runner, &VideoRunner::finished, this, &LiveVideo::onRunnerFinished);
    // A partial file of an earlier, killed run is no video of this one.
    QFile::remove(m_partialFile);
    m_runner->start(live);
}

LiveVideo::~LiveVideo()
{
    // The runner, a child, kills a running ffmpeg and removes the partial file it began.
    m_current.close();
}

QString LiveVideo::partialFileName(const QString &videoFile)
{
    const QFileInfo info(videoFile);
    return info.dir().absoluteFilePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".partial"));
}

void LiveVideo::addFrame(int number, const QString &file)
{
    if (m_state != State::Running)
        return;
    if (number != m_framesQueued) {
        giveUp(QStringLiteral("frame %1 came after frame %2").arg(number).arg(m_framesQueued - 1));
        return;
    }
    if (file.isEmpty()) {
        giveUp(QStringLiteral("frame %1 has no timestamped copy").arg(number));
        return;
    }
    // Only the header is read: one size for every frame, as the encoder was started for.
    const QSize size = QImageReader(file, "png").size();
    if (size != m_frameSize) {
        giveUp(QStringLiteral("frame %1 is %2 x %3, the first was %4 x %5")
                   .arg(number)
                   .arg(size.width())
                   .arg(size.height())
                   .arg(m_frameSize.width())
                   .arg(m_frameSize.height()));
        return;
    }
    ++m_framesQueued;
    m_waiting.append(file);
    feed();
}

void LiveVideo::endFrames(int expected)
{
    if (m_state != State::Running)
        return;
    if (expected != m_framesQueued) {
        giveUp(QStringLiteral("%1 frame(s) were taken of %2").arg(m_framesQueued).arg(expected));
        return;
    }
    m_state = State::Ending;
    feed();
}

void LiveVideo::giveUp(const QString &reason)
{
    if (m_state == State::Succeeded || m_state == State::Failed || m_state == State::GivenUp)
        return;
    m_state = State::GivenUp;
    m_reason = reason;
    m_waiting.clear();
    m_current.close();
    dropRunner();
}

void LiveVideo::dropRunner()
{
    if (!m_runner)
        return;
    // This may run inside one of the runner's own notifications: it goes from the event loop, and
    // until then nothing of it reaches this object. Its destruction removes the partial file.
    m_runner->disconnect(this);
    m_runner->cancel();
    m_runner->deleteLater();
    m_runner = nullptr;
    // Gone now rather than when the runner is: a program that exits next may not get that far.
    QFile::remove(m_partialFile);
}

void LiveVideo::feed()
{
    if (m_feeding || !m_runner || (m_state != State::Running && m_state != State::Ending))
        return;
    m_feeding = true;
    while (m_runner && m_runner->isRunning() && m_runner->inputBacklog() < INPUT_BACKLOG_BYTES) {
        if (!m_current.isOpen()) {
            if (m_waiting.isEmpty())
                break;
            m_current.setFileName(m_waiting.takeFirst());
            if (!m_current.open(QIODevice::ReadOnly)) {
                const QString reason
                    = QStringLiteral("cannot read %1: %2").arg(native(m_current.fileName()), m_current.errorString());
                m_feeding = false;
                giveUp(reason);
                return;
            }
        }
        const QByteArray chunk = m_current.read(CHUNK_BYTES);
        if (chunk.isEmpty() && !m_current.atEnd()) {
            const QString reason
                = QStringLiteral("cannot read %1: %2").arg(native(m_current.fileName()), m_current.errorString());
            m_feeding = false;
            giveUp(reason);
            return;
        }
        if (!chunk.isEmpty() && !m_runner->writeInput(chunk))
            break; // ffmpeg has ended; its finish says how
        if (chunk.size() < CHUNK_BYTES && m_current.atEnd()) {
            m_current.close();
            ++m_framesTaken;
        }
    }
    if (m_runner && m_state == State::Ending && m_waiting.isEmpty() && !m_current.isOpen())
        m_runner->closeInput();
    m_feeding = false;
}

void LiveVideo::onRunnerFinished(bool ok, const QString &error)
{
    if (m_state == State::GivenUp)
        return;
    m_current.close();
    if (ok && m_state != State::Ending) {
        // ffmpeg ended before it was given every frame: what it wrote is no video of them all.
        ok = false;
        QFile::remove(m_partialFile);
        m_reason = QStringLiteral("ffmpeg ended before its last frame");
    } else if (ok && m_framesTaken != m_framesQueued) {
        ok = false;
        QFile::remove(m_partialFile);
        m_reason = QStringLiteral("%1 of %2 frame(s) reached ffmpeg").arg(m_framesTaken).arg(m_framesQueued);
    } else if (ok) {
        // The finished video takes the name; an older file of that name was cut by a run before.
        QFile::remove(m_outputFile);
        if (!QFile::rename(m_partialFile, m_outputFile)) {
            ok = false;
            QFile::remove(m_partialFile);
            m_reason = QStringLiteral("cannot rename %1 to %2").arg(native(m_partialFile), native(m_outputFile));
        }
    } else {
        m_reason = error;
    }
    m_state = ok ? State::Succeeded : State::Failed;
    emit finished(ok);
}
