/*
 * Makes a session's videos one after the other: start() fills two lists kept in step, the jobs and
 * their difference modes, and startNextVideo() walks them by videoIndex until it emits finished().
 * A plain job goes to startEncoding(), which waits for a run begun during the downloads or hands
 * an ffmpeg command to the runner; a difference job renders its PNGs first and then takes the same
 * path. A job that ends, well or not, passes through videoEnded(), which advances videoIndex, so
 * whatever needs the current job's name or folder must come before it. Signal receivers may call
 * stop() at once, hence the repeated tests of active and stopping.
 */
#include "acquisition/VideoQueue.h"

#include "acquisition/FinishedVideo.h"
#include "acquisition/LiveVideo.h"
#include "acquisition/LiveVideos.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/SessionRecorder.h"
#include "acquisition/TimestampedFrame.h"
#include "acquisition/VideoEncoding.h"
#include "acquisition/VideoFormat.h"
#include "acquisition/VideoRunner.h"
#include "annotation/DifferenceSequence.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QImage>
#include <QTimer>

VideoQueue::VideoQueue(const AcquisitionSettings &settingsOfRun, const RunConfiguration &configurationOfRun,
    SessionRecorder *sessionRecorder, QObject *parent)
    : QObject(parent)
    , settings(settingsOfRun)
    , configuration(configurationOfRun)
    , recorder(sessionRecorder)
    , runner(new VideoRunner(this))
{
    // The flag marks the time in which the runner is still on the call stack. A receiver of
    // logLine may call stop() from there, and deleting the runner at that point would pull it from
    // under its own signal.
    connect(runner, &VideoRunner::outputReceived, this, [this](const QString &text) {
        forwardingOutput = true;
        log(LogSeverity::Tool, text);
        forwardingOutput = false;
    });
    connect(runner, &VideoRunner::finished, this, &VideoQueue::onVideoFinished);
}

VideoQueue::~VideoQueue()
{
    if (!active)
        return;
    // Cleared before the runner goes, so that an end it reports while being deleted is ignored by
    // onVideoFinished().
    active = false;
    // The runner kills ffmpeg and removes what it began; then the difference frames go.
    delete runner;
    runner = nullptr;
    removeDifferenceFrames();
}

void VideoQueue::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

// Counted from the selected datasources, not from the jobs, so the maximum is the same whatever
// start() skips: three datasources with a difference mode give 3 * 2 = 6.
int VideoQueue::videoSteps(const AcquisitionSettings &settings)
{
    // One per video: the datasource's own and, when asked for, its difference video.
    const int perSource = settings.differenceVideo == DifferenceMode::None ? 1 : 2;
    return int(settings.sources.size()) * perSource;
}

// The archive name already recorded for the datasource wins; only without one is it derived from
// the session's start. A datasource's two videos share folder and archive name, so the suffix of
// the difference mode is what keeps them apart.
QString VideoQueue::videoFileFor(const SelectedSource &source, const SessionSourceState &state,
    const AcquisitionSettings &settings, DifferenceMode difference)
{
    const QString archiveName
        = state.archiveName.isEmpty() ? archiveNameFor(source, settings.startUtc) : state.archiveName;
    return QDir(state.folder)
        .absoluteFilePath(archiveName + differenceFileSuffix(difference) + videoFileExtension(settings.videoFormat));
}

// frameSize stays invalid and mixedSizes false here. Used as it is, the result gives neither
// scaling to a common size nor memory limits for ffmpeg; startEncoding() lets
// planSequenceEncoding() work on it first.
VideoEncodingOptions VideoQueue::encodingFor(const AcquisitionSettings &settings)
{
    VideoEncodingOptions encoding;
    encoding.format = settings.videoFormat;
    encoding.crf = settings.videoCrf;
    encoding.gifMaxWidth = settings.gifMaxWidth;
    return encoding;
}

// One queue serves one start(): the job lists are appended to, and neither stopping nor
// allVideosOk is reset here.
void VideoQueue::start(int requestCount)
{
    active = true;
    requests = requestCount;
    // The runs begun during the downloads finish their files meanwhile; their ends are taken in turn.
    if (live)
        live->endFrames();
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
            // One incomplete datasource keeps the frames of all of them, since startNextVideo()
            // removes frames only while this flag holds. With 100 accepted and 98 timestamped
            // frames, the video would silently lack two. A datasource without accepted frames
            // leaves the flag alone.
            allVideosOk = false;
            log(LogSeverity::Warning,
                QStringLiteral("VIDEO SKIPPED %1: %2 accepted frame(s) but only %3 timestamped video frame(s). "
                               "Originals are preserved.")
                    .arg(source.nickname)
                    .arg(state.accepted)
                    .arg(state.timestamped));
        } else {
            // Both lists grow together, so one index serves both, and a datasource's own video
            // comes right before its difference video.
            jobs.append(source);
            jobDifferences.append(DifferenceMode::None);
            const DifferenceMode difference = settings.differenceVideo;
            if (difference == DifferenceMode::None)
                continue;
            // A throwaway sequence, made for its count only. Testing it here keeps empty
            // difference videos out of the planned jobs, and having none is not a failure:
            // allVideosOk stays as it is.
            if (DifferenceSequence(difference, settings.differenceStep, state.originals, settings.differenceLagSeconds)
                    .outputCount()
                < 1) {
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
    QVector<int> planned;
    for (const SelectedSource &job : qAsConst(jobs))
        planned.append(job.sourceId);
    // A datasource with a difference video is listed twice in a row: sources 4 and 7, only the
    // first with difference frames, give 4, 4, 7.
    emit jobsPlanned(planned);
    // Without jobs this goes straight to the end of the phase, so finished() may be emitted before
    // start() returns.
    startNextVideo();
}

// Leaves active set, so that discard() can still clean up, and finished() is not emitted after a
// stop.
void VideoQueue::stop()
{
    if (!active)
        return;
    stopping = true;
    if (awaitedLive) {
        // The run being waited for is given up (ffmpeg killed, its partial file removed).
        awaitedLive = nullptr;
        if (live)
            live->stop();
        log(LogSeverity::Info,
            QStringLiteral("FFMPEG ERROR for %1 (exit code -1). Frames are preserved.").arg(jobName(videoIndex)));
        videoEnded(false);
        return;
    }
    // While difference frames are being rendered no ffmpeg runs. The next queued turn sees
    // stopping and returns, and discard() removes the frames made so far.
    if (!runner->isRunning())
        return;
    // The session ends now, not when ffmpeg has wound down: the runner goes at once, killing
    // ffmpeg and removing its unfinished video, and the end is reported here.
    const QString nickname = jobName(videoIndex);
    // Cuts both connections, so neither late output nor the runner's own end reaches the queue;
    // the end is logged and counted once, below.
    runner->disconnect(this);
    if (forwardingOutput) {
        // Stopped by a receiver of ffmpeg's own output: the runner is on the stack, so it is only
        // told to end and goes from the event loop, taking the cut file with it.
        runner->cancel();
        runner->deleteLater();
    } else {
        delete runner;
    }
    runner = nullptr;
    // Has to precede videoEnded(): the folder is found through videoIndex, which that call
    // advances.
    removeDifferenceFrames();
    log(LogSeverity::Info, QStringLiteral("FFMPEG ERROR for %1 (exit code -1). Frames are preserved.").arg(nickname));
    videoEnded(false);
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
        emit jobStarted(job.sourceId);
        // A receiver of jobStarted may have stopped the session.
        if (!active || stopping)
            return;
        const DifferenceMode difference = jobDifferences.value(videoIndex, DifferenceMode::None);
        if (difference == DifferenceMode::None) {
            startEncoding(job, difference);
            return;
        }
        // A difference video's frames are made one per turn of the event loop, then encoded.
        const QString folder = differenceFramesFolder(job);
        // Frames left from an earlier, longer attempt would continue the new numbering: with 60
        // old and 40 new ones, numbers 40 to 59 would end up in the video.
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder)) {
            skipDifferenceVideo(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder)));
            return;
        }
        differenceFrames = std::make_unique<DifferenceSequence>(difference, settings.differenceStep,
            recorder->sources().value(job.sourceId).originals, settings.differenceLagSeconds, settings.rotationLaw);
        // One lag is appended per saved frame, so the list must start empty for entry n to belong
        // to frame n.
        recorder->sources()[job.sourceId].differenceLags.clear();
        differenceOutput = 0;
        emit stateChanged(QStringLiteral("Making %1 frames: %2").arg(differenceTitle(difference), job.nickname));
        QTimer::singleShot(0, this, &VideoQueue::renderNextDifferenceFrame);
        return;
    }
    if (!settings.keepFrames && allVideosOk)
        removeFramesAfterVideos();
    // Cleared before the signal, so a stop() or discard() called by a receiver finds nothing to
    // do.
    active = false;
    emit finished();
}

// The folder's name is also spelled out in startEncoding()'s input pattern and in
// removeFramesAfterVideos(); the three must change together.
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

// Reached from startNextVideo() for a plain video, from renderNextDifferenceFrame() once all
// frames are saved, and from onLiveVideoFinished() when the awaited run failed.
void VideoQueue::startEncoding(const SelectedSource &job, DifferenceMode difference)
{
    emit stateChanged(QStringLiteral("Encoding %1").arg(jobName(videoIndex)));
    if (!active || stopping)
        return;
    if (difference == DifferenceMode::None && takeLiveVideo(job))
        return;
    const SessionSourceState state = recorder->sources().value(job.sourceId);
    const QString outputFile = videoFileFor(job, state, settings, difference);
    // Both patterns are relative to state.folder, which becomes ffmpeg's working directory below.
    // Its numbering starts at 0, as differenceOutput does.
    const QString input = difference == DifferenceMode::None ? videoFramesPattern()
                                                             : QStringLiteral("difference_frames/frame_%06d.png");
    VideoEncodingOptions encoding = encodingFor(settings);
    // The service may answer some frames at another width: they are brought to the most common size
    // (or the video is refused), and the size bounds ffmpeg's memory.
    QString sizeNote;
    QString refusal;
    if (!planSequenceEncoding(state.folder, input, &encoding, &sizeNote, &refusal)) {
        // Serves plain videos too, in spite of its name: for them removeDifferenceFrames() leaves
        // the disk alone.
        skipDifferenceVideo(refusal);
        return;
    }
    if (!sizeNote.isEmpty())
        log(LogSeverity::Warning, QStringLiteral("WARNING %1: %2").arg(jobName(videoIndex), sizeNote));
    log(LogSeverity::Info,
        QStringLiteral("ffmpeg: %1 -> %2").arg(jobName(videoIndex), QDir::toNativeSeparators(outputFile)));
    VideoJob video;
    // Read now, as curl's path is for every request: a tool replaced while a session runs is used.
    video.program = ffmpegPath();
    video.arguments = ffmpegVideoArguments(input, settings.videoFps, encoding, outputFile);
    video.workingDirectory = state.folder;
    video.outputFile = outputFile;
    video.format = settings.videoFormat;
    video.displayName = jobName(videoIndex);
    runner->start(video);
}

// The datasource's run from the downloads, when there is one to wait for; false leaves the
// video to be encoded from all frames.
bool VideoQueue::takeLiveVideo(const SelectedSource &job)
{
    LiveVideo *video = live ? live->video(job.sourceId) : nullptr;
    if (!video)
        return false;
    switch (video->state()) {
    case LiveVideo::State::Running:
    case LiveVideo::State::Ending:
        awaitedLive = video;
        // A repeated call for the same run must not deliver its end twice. Qt can detect the
        // duplicate because the slot is a member function; it could not with a lambda.
        connect(video, &LiveVideo::finished, this, &VideoQueue::onLiveVideoFinished, Qt::UniqueConnection);
        return true;
    case LiveVideo::State::Succeeded:
        // Set although the run is over: onLiveVideoFinished() returns without it, and a stop()
        // before the timer fires clears it.
        awaitedLive = video;
        // Its end is taken from the event loop, as an encoding's is.
        QTimer::singleShot(0, this, [this] { onLiveVideoFinished(true); });
        return true;
    case LiveVideo::State::Failed:
        log(LogSeverity::Warning,
            QStringLiteral("WARNING %1: encoding during the downloads failed (%2); the video is made from all frames.")
                .arg(jobName(videoIndex), video->reason()));
        // allVideosOk is left alone, as the encoding from all frames decides whether this video
        // succeeds.
        return false;
    case LiveVideo::State::GivenUp:
        log(LogSeverity::Info,
            QStringLiteral("%1: encoding during the downloads was given up (%2); the video is made from all frames.")
                .arg(jobName(videoIndex), video->reason()));
        return false;
    }
    return false;
}

void VideoQueue::onLiveVideoFinished(bool ok)
{
    if (!active || stopping || !awaitedLive)
        return;
    // Cleared first, because startEncoding() or startNextVideo() below may set it again.
    awaitedLive = nullptr;
    if (!ok) {
        // The frames are all on disk: one more encoding of them may still make the video.
        startEncoding(jobs.at(videoIndex), DifferenceMode::None);
        return;
    }
    log(LogSeverity::Success, QStringLiteral("Video completed: %1").arg(jobName(videoIndex)));
    videoEnded(true);
    startNextVideo();
}

// Makes one frame and queues itself for the next, so the event loop can deliver a stop() in
// between.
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
    drawOverlays(image, state.originalTimes.value(original), job.nickname, settings.timestampOverlay,
        settings.sourceOverlay, settings.scaleOverlay, km);
    const QString file = QDir(differenceFramesFolder(job)).absoluteFilePath(frameFileName(differenceOutput));
    // One unsaved frame ends the whole video, since ffmpeg reads the sequence by consecutive
    // numbers.
    if (!savePngAtomically(image, file, TIMESTAMPED_PNG_QUALITY)) {
        skipDifferenceVideo(QStringLiteral("cannot save %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    recorder->sources()[job.sourceId].differenceLags.append(differenceFrames->lagSeconds(differenceOutput));
    ++differenceOutput;
    // With three outputs, frames 0 and 1 queue another turn; after frame 2 the counter is 3 and
    // the encoding follows.
    if (differenceOutput < differenceFrames->outputCount()) {
        QTimer::singleShot(0, this, &VideoQueue::renderNextDifferenceFrame);
        return;
    }
    for (const QString &note : differenceFrames->derotationNotes()) {
        // The severity hangs on how the note begins, so rewording that text in DifferenceSequence
        // would turn the warning into plain information.
        const bool warning = note.startsWith(QLatin1String("not derotated"));
        log(warning ? LogSeverity::Warning : LogSeverity::Info,
            QStringLiteral("%1%2: %3.")
                .arg(warning ? QStringLiteral("WARNING ") : QString(), jobName(videoIndex), note));
    }
    // Marks the rendering as over; the PNGs stay on disk for ffmpeg until onVideoFinished()
    // removes them.
    differenceFrames.reset();
    startEncoding(job, jobDifferences.value(videoIndex, DifferenceMode::None));
}

void VideoQueue::skipDifferenceVideo(const QString &reason)
{
    allVideosOk = false;
    log(LogSeverity::Error,
        QStringLiteral("ERROR %1: %2; video skipped. Frames are preserved.").arg(jobName(videoIndex), reason));
    removeDifferenceFrames();
    videoEnded(false);
    // Queued rather than called, so a row of failing jobs does not nest startNextVideo() within
    // itself.
    QTimer::singleShot(0, this, &VideoQueue::startNextVideo);
}

void VideoQueue::videoEnded(bool ok)
{
    if (videoIndex < jobs.size())
        emit jobEnded(jobs.at(videoIndex).sourceId, ok);
    ++videoIndex;
    // After 100 requests, with two datasources and difference videos, the first video's end
    // reports 101 of 104.
    emit progressChanged(requests + videoIndex, requests + videoSteps(settings));
}

void VideoQueue::removeDifferenceFrames()
{
    differenceFrames.reset();
    if (videoIndex < jobs.size() && jobDifferences.value(videoIndex) != DifferenceMode::None)
        QDir(differenceFramesFolder(jobs.at(videoIndex))).removeRecursively();
}

void VideoQueue::onVideoFinished(bool ok, const QString &error)
{
    if (!active || stopping)
        return;
    const QString nickname = jobName(videoIndex);
    // The difference frames served this encoding only; they are made again from the originals.
    removeDifferenceFrames();
    switch (runner->failure()) {
    case VideoRunner::Failure::None:
        log(LogSeverity::Success, QStringLiteral("Video completed: %1").arg(nickname));
        break;
    case VideoRunner::Failure::ExitCode:
    case VideoRunner::Failure::Crashed:
    case VideoRunner::Failure::Canceled:
        log(LogSeverity::Error,
            QStringLiteral("FFMPEG ERROR for %1 (exit code %2). Frames are preserved.")
                .arg(nickname)
                .arg(runner->exitCode()));
        break;
    case VideoRunner::Failure::FailedToStart:
        log(LogSeverity::Error, QStringLiteral("FFMPEG ERROR for %1: %2. Frames are preserved.").arg(nickname, error));
        break;
    case VideoRunner::Failure::Unfinished:
        // ffmpeg may exit 0 although its trailer never reached the disk.
        log(LogSeverity::Error, QStringLiteral("FFMPEG ERROR for %1: %2 Frames are preserved.").arg(nickname, error));
        break;
    }
    // The runner's failure() chose only the wording above; ok decides whether the video counts as
    // made.
    if (!ok)
        allVideosOk = false;
    videoEnded(ok);
    startNextVideo();
}

// Covers every datasource in the recorder's table, including those that got no video.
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
            // rmdir() removes only an empty folder, so video_frames stays if it holds anything
            // besides the copies.
            folder.rmdir(QStringLiteral("video_frames"));
        }
        QDir(folder.absoluteFilePath(QStringLiteral("difference_frames"))).removeRecursively();
    }
    log(LogSeverity::Info,
        QStringLiteral("Original and timestamped PNG frames removed after successful video encoding."));
}
