#include "acquisition/VideoQueue.h"

#include "acquisition/FinishedVideo.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/SessionRecorder.h"
#include "acquisition/TimestampedFrame.h"
#include "acquisition/VideoEncoding.h"
#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceSequence.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>

VideoQueue::VideoQueue(const AcquisitionSettings &runSettings, const RunConfiguration &runConfiguration,
    SessionRecorder *sessionRecorder, QObject *parent)
    : QObject(parent)
    , settings(runSettings)
    , configuration(runConfiguration)
    , recorder(sessionRecorder)
    , ffmpeg(new QProcess(this))
{
    ffmpeg->setObjectName(QStringLiteral("ffmpeg"));
    ffmpeg->setProcessChannelMode(QProcess::MergedChannels);
    connect(ffmpeg, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &VideoQueue::onFfmpegFinished);
    connect(ffmpeg, &QProcess::readyRead, this, &VideoQueue::onFfmpegReadyRead);
    connect(ffmpeg, &QProcess::errorOccurred, this, &VideoQueue::onFfmpegError);
}

VideoQueue::~VideoQueue()
{
    if (!active)
        return;
    active = false;
    if (ffmpeg->state() != QProcess::NotRunning) {
        ffmpeg->disconnect(this);
        ffmpeg->kill();
        ffmpeg->waitForFinished(1000);
        removeUnfinishedVideo();
    }
    removeDifferenceFrames();
}

void VideoQueue::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

int VideoQueue::videoSteps(const AcquisitionSettings &settings)
{
    // One per video: the datasource's own and, when asked for, its difference video.
    const int perSource = settings.differenceVideo == DifferenceMode::None ? 1 : 2;
    return int(settings.sources.size()) * perSource;
}

void VideoQueue::start(int requestCount)
{
    active = true;
    requests = requestCount;
    const SessionSourceTable &sources = recorder->sources();
    for (const SelectedSource &source : settings.sources) {
        const SessionSourceState state = sources.value(source.sourceId);
        log(LogSeverity::Info,
            QStringLiteral("Summary %1: accepted=%2, duplicates=%3, rejected-time=%4")
                .arg(source.nickname)
                .arg(state.accepted)
                .arg(state.duplicates)
                .arg(state.rejectedTime));
        if (state.accepted < 1) {
            log(LogSeverity::Info, QStringLiteral("No accepted frames for %1; video skipped.").arg(source.nickname));
        } else if (state.timestamped != state.accepted) {
            allVideosOk = false;
            log(LogSeverity::Warning,
                QStringLiteral("VIDEO SKIPPED %1: %2 accepted frame(s) but only %3 timestamped video frame(s). "
                               "Originals are preserved.")
                    .arg(source.nickname)
                    .arg(state.accepted)
                    .arg(state.timestamped));
        } else {
            jobs.append(source);
            jobDifferences.append(DifferenceMode::None);
            const DifferenceMode difference = settings.differenceVideo;
            if (difference == DifferenceMode::None)
                continue;
            if (DifferenceSequence::outputCount(difference, settings.differenceStep, state.accepted) < 1) {
                log(LogSeverity::Info,
                    QStringLiteral("No %1 frames for %2: %3 accepted frame(s), step %4; %1 video skipped.")
                        .arg(differenceTitle(difference), source.nickname)
                        .arg(state.accepted)
                        .arg(settings.differenceStep));
                continue;
            }
            jobs.append(source);
            jobDifferences.append(difference);
        }
    }
    videoIndex = 0;
    emit stateChanged(QStringLiteral("Encoding videos"));
    startNextVideo();
}

void VideoQueue::stop()
{
    if (!active)
        return;
    stopping = true;
    if (ffmpeg->state() != QProcess::NotRunning) {
        ffmpeg->kill();
        ffmpeg->waitForFinished(1000);
    }
}

void VideoQueue::discard()
{
    if (!active)
        return;
    active = false;
    // Difference frames cut short by a stop are not kept half made.
    if (differenceFrames)
        removeDifferenceFrames();
}

void VideoQueue::startNextVideo()
{
    if (!active || stopping)
        return;
    if (videoIndex < jobs.size()) {
        const SelectedSource job = jobs.at(videoIndex);
        const DifferenceMode difference = jobDifferences.value(videoIndex, DifferenceMode::None);
        if (difference == DifferenceMode::None) {
            startEncoding(job, difference);
            return;
        }
        // A difference video's frames are made one per turn of the event loop, then encoded.
        const QString folder = differenceFramesFolder(job);
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            skipDifferenceVideo(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder)));
            return;
        }
        differenceFrames = std::make_unique<DifferenceSequence>(
            difference, settings.differenceStep, recorder->sources().value(job.sourceId).originals);
        differenceOutput = 0;
        emit stateChanged(QStringLiteral("Making %1 frames: %2").arg(differenceTitle(difference), job.nickname));
        QTimer::singleShot(0, this, &VideoQueue::renderNextDifferenceFrame);
        return;
    }
    if (!settings.keepFrames && allVideosOk)
        removeFramesAfterVideos();
    active = false;
    emit finished();
}

QString VideoQueue::differenceFramesFolder(const SelectedSource &job) const
{
    return QDir(recorder->sources().value(job.sourceId).folder).absoluteFilePath(QStringLiteral("difference_frames"));
}

QString VideoQueue::jobName(int index) const
{
    if (index < 0 || index >= jobs.size())
        return QString();
    const DifferenceMode difference = jobDifferences.value(index, DifferenceMode::None);
    const QString nickname = jobs.at(index).nickname;
    return difference == DifferenceMode::None ? nickname
                                              : QStringLiteral("%1 %2").arg(nickname, differenceTitle(difference));
}

void VideoQueue::startEncoding(const SelectedSource &job, DifferenceMode difference)
{
    const SessionSourceState state = recorder->sources().value(job.sourceId);
    const QString archiveName
        = state.archiveName.isEmpty() ? archiveNameFor(job, settings.startUtc) : state.archiveName;
    const QString outputFile = QDir(state.folder)
                                   .absoluteFilePath(archiveName + differenceFileSuffix(difference)
                                       + videoFileExtension(settings.videoFormat));
    const QString input = difference == DifferenceMode::None ? videoFramesPattern()
                                                             : QStringLiteral("difference_frames/frame_%06d.png");
    log(LogSeverity::Info,
        QStringLiteral("ffmpeg: %1 -> %2").arg(jobName(videoIndex), QDir::toNativeSeparators(outputFile)));
    ffmpegStartFailed = false;
    ffmpeg->setWorkingDirectory(state.folder);
    VideoEncodingOptions encoding;
    encoding.format = settings.videoFormat;
    encoding.crf = settings.videoCrf;
    encoding.gifMaxWidth = settings.gifMaxWidth;
    // Read now, as curl's path is for every request: a tool replaced while a session runs is used.
    ffmpeg->start(
        ffmpegPath(), ffmpegVideoArguments(input, settings.videoFps, encoding, outputFile), QIODevice::ReadWrite);
}

void VideoQueue::renderNextDifferenceFrame()
{
    if (!active || stopping || !differenceFrames || videoIndex >= jobs.size())
        return;
    const SelectedSource job = jobs.at(videoIndex);
    const SessionSourceState state = recorder->sources().value(job.sourceId);
    QString error;
    QImage image = differenceFrames->frame(differenceOutput, &error);
    if (image.isNull()) {
        skipDifferenceVideo(error);
        return;
    }
    const int original = differenceFrames->sourceIndex(differenceOutput);
    // A frame moved onto the first frame's disk has that frame's scale.
    const QJsonObject metadata = differenceFrames->wasAligned(differenceOutput)
        ? state.originals.value(0).metadata
        : state.originals.value(original).metadata;
    const double km = settings.scaleOverlay ? kmPerPixel(metadata, image.width()) : 0.0;
    drawOverlays(image, state.originalTimes.value(original), job.nickname, true, settings.sourceOverlay,
        settings.scaleOverlay, km);
    const QString file = QDir(differenceFramesFolder(job)).absoluteFilePath(frameFileName(differenceOutput));
    if (!savePngAtomically(image, file, TIMESTAMPED_PNG_QUALITY)) {
        skipDifferenceVideo(QStringLiteral("cannot save %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    ++differenceOutput;
    if (differenceOutput < differenceFrames->outputCount()) {
        QTimer::singleShot(0, this, &VideoQueue::renderNextDifferenceFrame);
        return;
    }
    differenceFrames.reset();
    emit stateChanged(QStringLiteral("Encoding videos"));
    startEncoding(job, jobDifferences.value(videoIndex, DifferenceMode::None));
}

void VideoQueue::skipDifferenceVideo(const QString &reason)
{
    allVideosOk = false;
    log(LogSeverity::Error,
        QStringLiteral("ERROR %1: %2; video skipped. Frames are preserved.").arg(jobName(videoIndex), reason));
    removeDifferenceFrames();
    videoEnded();
    QTimer::singleShot(0, this, &VideoQueue::startNextVideo);
}

void VideoQueue::videoEnded()
{
    ++videoIndex;
    emit progressChanged(requests + videoIndex, requests + videoSteps(settings));
}

void VideoQueue::removeDifferenceFrames()
{
    differenceFrames.reset();
    if (videoIndex < jobs.size() && jobDifferences.value(videoIndex) != DifferenceMode::None)
        QDir(differenceFramesFolder(jobs.at(videoIndex))).removeRecursively();
}

void VideoQueue::removeUnfinishedVideo()
{
    // The output file is the last argument; a failed or killed encoder may have begun it, and
    // readers take an existing video file for a finished one.
    const QStringList arguments = ffmpeg->arguments();
    if (!arguments.isEmpty())
        QFile::remove(arguments.constLast());
}

void VideoQueue::onFfmpegReadyRead()
{
    // ffmpeg ends its interim progress reports with a carriage return and its final statistics with a
    // line feed: the log keeps the errors and that last line.
    static const QRegularExpression interimReport(QStringLiteral("[^\r\n]*\r(?!\n)"));
    const QString text = QString::fromLocal8Bit(ffmpeg->readAll()).remove(interimReport).trimmed();
    if (!text.isEmpty())
        log(LogSeverity::Tool, text);
}

void VideoQueue::onFfmpegFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!active || ffmpegStartFailed)
        return;
    const QString nickname = jobName(videoIndex);
    const QStringList arguments = ffmpeg->arguments();
    const QString outputFile = arguments.isEmpty() ? QString() : arguments.constLast();
    QString unfinished;
    // The difference frames served this encoding only; they are made again from the originals.
    removeDifferenceFrames();
    if (status != QProcess::NormalExit || exitCode != 0) {
        allVideosOk = false;
        removeUnfinishedVideo();
        log(LogSeverity::Error,
            QStringLiteral("FFMPEG ERROR for %1 (exit code %2). Frames are preserved.").arg(nickname).arg(exitCode));
    } else if (!isFinishedVideoFile(outputFile, settings.videoFormat, &unfinished)) {
        // ffmpeg may exit 0 although its trailer never reached the disk.
        allVideosOk = false;
        removeUnfinishedVideo();
        log(LogSeverity::Error,
            QStringLiteral("FFMPEG ERROR for %1: ffmpeg exited 0 but %2 is not a finished video (%3). Frames are "
                           "preserved.")
                .arg(nickname, QDir::toNativeSeparators(outputFile), unfinished));
    } else {
        log(LogSeverity::Success, QStringLiteral("Video completed: %1").arg(nickname));
    }
    videoEnded();
    startNextVideo();
}

void VideoQueue::onFfmpegError(QProcess::ProcessError error)
{
    if (!active || error != QProcess::FailedToStart || ffmpegStartFailed)
        return;
    allVideosOk = false;
    ffmpegStartFailed = true;
    const QString nickname = jobName(videoIndex);
    removeDifferenceFrames();
    log(LogSeverity::Error,
        QStringLiteral("FFMPEG ERROR for %1: %2. Frames are preserved.").arg(nickname, ffmpeg->errorString()));
    videoEnded();
    // QProcess still tidies up after this notification; a process started from in
    // here would lose its own notifications.
    QTimer::singleShot(0, this, &VideoQueue::startNextVideo);
}

void VideoQueue::removeFramesAfterVideos()
{
    const QStringList pattern { QStringLiteral("frame_*.png") };
    for (const SessionSourceState &state : recorder->sources()) {
        QDir folder(state.folder);
        const QStringList frames = folder.entryList(pattern, QDir::Files);
        for (const QString &name : frames)
            folder.remove(name);
        QDir videoFrames(state.videoFramesFolder);
        if (videoFrames.exists()) {
            const QStringList copies = videoFrames.entryList(pattern, QDir::Files);
            for (const QString &name : copies)
                videoFrames.remove(name);
            folder.rmdir(QStringLiteral("video_frames"));
        }
        QDir(folder.absoluteFilePath(QStringLiteral("difference_frames"))).removeRecursively();
    }
    log(LogSeverity::Info,
        QStringLiteral("Original and timestamped PNG frames removed after successful video encoding."));
}
