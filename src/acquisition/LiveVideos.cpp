/*
 * Decides which datasources get a video encoded during the download and passes their committed
 * frames on. Frame 0 is the sole chance to start a run: startVideo measures it, checks the memory
 * budget and builds the ffmpeg job, and the LiveVideo then lives in a table keyed by source id.
 * Later frames go to the run found there, or nowhere. endFrames compares the recorder's counts
 * before it lets a run finish, and stop gives the runs up. Entries stay in the table after a run
 * ends, so its state can still be asked for.
 */
#include "acquisition/LiveVideos.h"

#include "acquisition/LiveVideo.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/SessionRecorder.h"
#include "acquisition/VideoFormat.h"
#include "acquisition/VideoQueue.h"
#include "app/RuntimeSettings.h"

#include <QDir>
#include <QImageReader>

LiveVideos::LiveVideos(const AcquisitionSettings &settingsOfRun, SessionRecorder *sessionRecorder, QObject *parent)
    : QObject(parent)
    , settings(settingsOfRun)
    , recorder(sessionRecorder)
{
}

bool LiveVideos::suits(const AcquisitionSettings &settings)
{
    return settings.createVideos && settings.videoFormat != VideoFormat::Gif;
}

// The limit is tested per frame and then for the sum: 1920 x 1080 is 2073600 pixels and goes on to
// the budget check, 2048 x 2048 is 4194304 and is refused whatever else runs.
bool LiveVideos::fits(const QSize &frameSize, qint64 busyBytes)
{
    // A file whose PNG header cannot be read yields an invalid size and ends here, before any
    // arithmetic on it.
    if (!frameSize.isValid() || frameSize.isEmpty())
        return false;
    // One factor is widened first, so the product of two large ints cannot overflow.
    if (qint64(frameSize.width()) * frameSize.height() > LARGEST_FRAME_PIXELS)
        return false;
    return busyBytes + encoderMemoryBytes(frameSize) <= ENCODER_BUDGET_BYTES;
}

void LiveVideos::frameCommitted(int sourceId, int number, const QString &file)
{
    // A datasource's run begins with its first frame, or not at all.
    if (number == 0 && !file.isEmpty() && !videos.contains(sourceId))
        startVideo(sourceId, file);
    // Frame 0 passes here too, right after its run was started, so the run's own count begins at 0
    // as addFrame demands.
    if (LiveVideo *video = videos.value(sourceId))
        video->addFrame(number, file);
}

void LiveVideos::startVideo(int sourceId, const QString &firstFile)
{
    const QSize size = QImageReader(firstFile, "png").size();
    qint64 busy = 0;
    for (const LiveVideo *video : qAsConst(videos)) {
        // Runs given up or failed have no encoder any more and free their share of the budget.
        if (video->state() != LiveVideo::State::GivenUp && video->state() != LiveVideo::State::Failed)
            busy += encoderMemoryBytes(video->frameSize());
    }
    // Nothing is inserted on this way out, so later frames of the datasource find no run and are
    // passed over.
    if (!fits(size, busy))
        return;
    const SessionSourceState state = recorder->sources().value(sourceId);
    SelectedSource source;
    for (const SelectedSource &candidate : settings.sources) {
        if (candidate.sourceId == sourceId)
            source = candidate;
    }
    const QString outputFile = VideoQueue::videoFileFor(source, state, settings, DifferenceMode::None);
    VideoEncodingOptions encoding = VideoQueue::encodingFor(settings);
    encoding.frameSize = size;
    VideoJob job;
    // Read now, as curl's path is for every request: a tool replaced while a session runs is used.
    job.program = ffmpegPath();
    // ffmpeg's arguments name the partial file while job.outputFile keeps the final name;
    // LiveVideo derives the same partial name from it and renames at the end, so both must come
    // from partialFileName.
    job.arguments = ffmpegPipeArguments(settings.videoFps, encoding, LiveVideo::partialFileName(outputFile));
    job.workingDirectory = state.folder;
    job.outputFile = outputFile;
    job.format = settings.videoFormat;
    job.displayName = source.nickname;
    auto *video = new LiveVideo(job, size, this);
    connect(video, &LiveVideo::logLine, this, [this](const QString &text) {
        emit logLine({ LogSeverity::Tool, text });
    });
    videos.insert(sourceId, video);
    emit logLine({ LogSeverity::Info,
        QStringLiteral("ffmpeg: %1 -> %2").arg(source.nickname, QDir::toNativeSeparators(outputFile)) });
}

void LiveVideos::endFrames()
{
    const SessionSourceTable &sources = recorder->sources();
    for (auto it = videos.cbegin(); it != videos.cend(); ++it) {
        // With 120 frames accepted and 119 copies the run is given up; with 120 of each it is told
        // to expect 120, which it checks against what it queued.
        const SessionSourceState state = sources.value(it.key());
        // A frame without its copy keeps the datasource from any video; the run has nothing to end.
        if (state.timestamped != state.accepted)
            it.value()->giveUp(QStringLiteral("not every frame has a timestamped copy"));
        else
            it.value()->endFrames(state.timestamped);
    }
}

void LiveVideos::stop()
{
    // giveUp leaves a run that already succeeded or failed as it is, so a finished video survives
    // the stop.
    for (LiveVideo *video : qAsConst(videos))
        video->giveUp(QStringLiteral("stopped"));
}
