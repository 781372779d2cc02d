/*
 * Drives a run as a chain of short steps on the event loop. nextSource() moves to a datasource,
 * startSource() may wait for a scale lookup, startPass() sets up the frames, nextFrameStep() hands
 * them singly to the worker, and nextEncoding() runs ffmpeg ROI by ROI. endPass() then either
 * starts a second pass for difference frames or returns to nextSource(). m_sourcePosition,
 * m_phase, m_step and m_encodingPosition record where the chain stands, and between steps control
 * returns to the caller's thread. Cancel is a flag that the chain checks before it starts new
 * work; success, cancel and failure all leave through end(). setJob() has to come before start().
 */
#include "roi/RoiVideoRenderer.h"

#include "acquisition/VideoEncoding.h"
#include "acquisition/VideoRunner.h"
#include "annotation/DifferenceSequence.h"
#include "app/RuntimeSettings.h"
#include "roi/RoiFramePass.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiRendering.h"
#include "roi/RoiScaleLookup.h"
#include "roi/RoiTrack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Empty for an invalid time. The Z is literal text in the format, so the conversion to UTC has to
// come first or a local time would be labelled as UTC.
QString utcText(const QDateTime &instant)
{
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) : QString();
}

void removeFolder(const QString &path)
{
    // A link in its place is removed as a link: its target is not ours to empty.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

} // namespace

RoiVideoRenderer::RoiVideoRenderer(QObject *parent)
    : QObject(parent)
    , m_scaleLookup(new RoiScaleLookup(this))
    , m_runner(new VideoRunner(this))
{
    // Qt needs the type registered to carry finished(Outcome) over a queued connection.
    qRegisterMetaType<RoiVideoRenderer::Outcome>();
    m_worker.setMaxThreadCount(1);
    connect(m_scaleLookup, &RoiScaleLookup::lookupStarted, this, &RoiVideoRenderer::scaleLookupStarted);
    connect(m_scaleLookup, &RoiScaleLookup::logMessage, this, &RoiVideoRenderer::logMessage);
    connect(m_scaleLookup, &RoiScaleLookup::lookupFinished, this, &RoiVideoRenderer::onScaleMetadata);
    connect(m_runner, &VideoRunner::finished, this, &RoiVideoRenderer::onEncodingFinished);
    connect(m_runner, &VideoRunner::unfinishedVideoRemoved, this, [this](const QString &outputFile) {
        emit logMessage(QStringLiteral("WARNING unfinished ROI video removed: %1").arg(native(outputFile)));
    });
}

RoiVideoRenderer::~RoiVideoRenderer()
{
    // When idle there is nothing to stop: the lookup and the runner are children of this object,
    // and QObject deletes them.
    if (!m_running)
        return;
    m_cancelRequested = true;
    m_scaleLookup->abortLookup();
    // The frame being made is finished first; then nothing writes into the temporary folder.
    m_worker.waitForDone();
    // Must come before the folder is removed: ffmpeg works inside a ROI folder there and reads its
    // PNGs.
    delete m_runner; // kills ffmpeg and removes what it began
    m_runner = nullptr;
    removeTemporaryFolder();
}

// Call it only between runs, since a run holds positions into these lists. Filtering keeps the
// order and any duplicates: with three sources of which source 1 has no frames, sourceIndexes {0,
// 5, 1} becomes {0}.
void RoiVideoRenderer::setJob(const RoiRenderJob &job)
{
    m_job = job;
    // Only sources with frames and existing ROIs take part; everything counted below relies on it.
    QVector<int> sources;
    for (int index : qAsConst(m_job.sourceIndexes)) {
        if (index >= 0 && index < m_job.sources.size() && !m_job.sources.at(index).frames.isEmpty())
            sources.append(index);
    }
    m_job.sourceIndexes = sources;
    QVector<int> rois;
    for (int index : qAsConst(m_job.roiIndexes)) {
        if (index >= 0 && index < m_job.rois.size())
            rois.append(index);
    }
    m_job.roiIndexes = rois;
    // Worked out once, so that totalSteps() and the pass use the same intro length.
    m_zoomFrames = m_job.options.zoomIntro ? Roi::introFrameCount(m_job.options.zoomSeconds, m_job.options.fps) : 0;
}

int RoiVideoRenderer::zoomFrames() const
{
    return m_zoomFrames;
}

int RoiVideoRenderer::differenceOutputs(const SessionSource &source, const QVector<int> &frames) const
{
    const RoiRenderOptions &options = m_job.options;
    // A difference by step depends only on how many frames there are, so no list is built. A
    // running difference with a lag in seconds goes on to the slower way below.
    if (options.difference != DifferenceMode::Running || options.differenceLagSeconds <= 0)
        return DifferenceSequence::outputCount(options.difference, options.differenceStep, frames.size());
    // By time, the count depends on the frame times.
    QVector<DifferenceFrameSource> originals;
    // Only the time is filled in; path and metadata stay empty because frames are counted here,
    // not made.
    for (int index : frames)
        originals.append({ QString(), QJsonObject(), source.frames.value(index).actualUtc });
    return DifferenceSequence(options.difference, options.differenceStep, originals, options.differenceLagSeconds)
        .outputCount();
}

// Counts difference frames as if all originals decode. The run itself uses only m_goodFrames, so
// its real number of steps can differ when frames are skipped.
int RoiVideoRenderer::totalSteps() const
{
    QVector<int> frames;
    QVector<int> differenceFrames;
    for (int index : m_job.sourceIndexes) {
        const SessionSource &source = m_job.sources.at(index);
        const int count = source.frames.size();
        frames.append(count);
        QVector<int> all;
        for (int i = 0; i < count; ++i)
            all.append(i);
        const int outputs = differenceOutputs(source, all);
        // A source without difference frames is left out altogether, because endPass() then skips
        // its difference videos too and they must not be counted.
        if (outputs > 0)
            differenceFrames.append(outputs);
    }
    // The difference pass counts like a second run without intro over its own frames.
    const qint64 total = qint64(Roi::progressTotal(frames, m_zoomFrames, m_job.roiIndexes.size()))
        + Roi::progressTotal(differenceFrames, 0, m_job.roiIndexes.size());
    // The sum is made in 64 bits and then capped: 2,000,000,000 + 500,000,000 would overflow an
    // int and is returned as 2,147,483,647.
    return int(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

// Resets what the last run left, then defers the first step to the event loop, so finished()
// cannot arrive before the caller has the return value. A job with nothing to do still returns
// true and ends as Failed with the refusal as its error text; when both lists are empty, the ROI
// message wins.
bool RoiVideoRenderer::start()
{
    if (m_running)
        return false;
    m_running = true;
    m_cancelRequested = false;
    m_outcome = Outcome::Completed;
    m_errorText.clear();
    m_created.clear();
    m_progress = 0;
    // nextSource() increments before it reads, so -1 makes the first source position 0. The
    // cleared folder path below keeps that first call from removing anything.
    m_sourcePosition = -1;
    m_temporary.clear();
    QString refusal;
    if (m_job.roiIndexes.isEmpty())
        refusal = QStringLiteral("Create and check at least one ROI.");
    else if (m_job.sourceIndexes.isEmpty())
        refusal = QStringLiteral("No original PNG frames are available for the selected datasource(s).");
    QTimer::singleShot(0, this, [this, refusal] {
        if (refusal.isEmpty())
            nextSource();
        else
            fail(refusal);
    });
    return true;
}

// What happens depends on what is in flight. During a frame step only the flag is set, and
// nextFrameStep() sees it once the result is back. A running encoding is killed, and otherwise the
// run is ended from the event loop.
void RoiVideoRenderer::cancel()
{
    if (!m_running || m_cancelRequested)
        return;
    m_cancelRequested = true;
    // An encoding can take minutes, or hang: it ends now rather than at its own pace.
    if (m_runner->isRunning()) {
        // No end() here: the runner's finished signal leads to onEncodingFinished(), which reads
        // the flag and ends the run as Canceled.
        m_runner->cancel();
        return;
    }
    // A scale lookup may wait up to its time-out; nothing else is in flight then.
    if (!m_stepRunning) {
        m_scaleLookup->abortLookup();
        // The state is tested again when this fires, because the run may have ended or moved on by
        // then.
        QTimer::singleShot(0, this, [this] {
            if (m_running && !m_stepRunning && !m_runner->isRunning())
                end(Outcome::Canceled);
        });
    }
}

// Valid only while m_sourcePosition lies within sourceIndexes. The reference is writable so that
// onScaleMetadata() can store its result in the job.
SessionSource &RoiVideoRenderer::currentSource()
{
    return m_job.sources[m_job.sourceIndexes.at(m_sourcePosition)];
}

// Takes an index into m_job.rois, not a position in roiIndexes, and needs m_temporary to be set.
QString RoiVideoRenderer::roiFolder(int roiIndex) const
{
    return QDir(m_temporary).absoluteFilePath(Roi::roiFrameFolderName(roiIndex, roi(roiIndex).name));
}

void RoiVideoRenderer::advance(const QString &label)
{
    ++m_progress;
    emit progressChanged(m_progress);
    emit progressLabelChanged(label);
}

// The old folder goes before the position moves on, while m_temporary still names it.
void RoiVideoRenderer::nextSource()
{
    removeTemporaryFolder();
    ++m_sourcePosition;
    if (m_sourcePosition >= m_job.sourceIndexes.size()) {
        end(Outcome::Completed);
        return;
    }
    startSource();
}

void RoiVideoRenderer::startSource()
{
    if (m_cancelRequested) {
        end(Outcome::Canceled);
        return;
    }
    const SessionSource &source = currentSource();
    m_temporary = QDir(source.folder).absoluteFilePath(Roi::temporaryFramesFolderName());
    m_scaleMetadata = QJsonObject();
    if (m_job.options.drawScale) {
        // The chain pauses here; onScaleMetadata() resumes it with the first pass.
        m_scaleLookup->startLookup(source, m_job.sessionDirectory);
        return;
    }
    startPass(DifferenceMode::None);
}

// Drops an answer that comes after the run has ended or that belongs to another datasource;
// otherwise it would start a pass at the wrong moment.
void RoiVideoRenderer::onScaleMetadata(int sourceId, const QJsonObject &metadata)
{
    if (!m_running || m_sourcePosition < 0 || m_sourcePosition >= m_job.sourceIndexes.size()
        || currentSource().sourceId != sourceId)
        return;
    // An unusable answer is kept but not trusted: the next lookup asks again.
    currentSource().scaleMetadata = metadata;
    m_scaleMetadata = metadata;
    startPass(DifferenceMode::None);
}

// False means that the run has already ended through fail(), so the caller must simply return.
bool RoiVideoRenderer::prepareTemporaryFolder()
{
    // Whatever an interrupted earlier run (or the pass before) left behind goes first.
    removeFolder(m_temporary);
    if (!QDir().mkpath(m_temporary)) {
        const QString path = m_temporary;
        m_temporary.clear(); // not ours: it could not be made
        fail(QStringLiteral("Cannot create temporary directory:\n%1").arg(native(path)));
        return false;
    }
    // A folder that cannot be made shows up as the first frame that cannot be saved.
    for (int roiIndex : qAsConst(m_job.roiIndexes))
        QDir().mkpath(roiFolder(roiIndex));
    return true;
}

void RoiVideoRenderer::removeTemporaryFolder()
{
    if (!m_temporary.isEmpty())
        removeFolder(m_temporary);
}

// Makes one pass over the current datasource: the plain one over all its frames, a difference pass
// over those that decoded in the plain one. Regions are added in the order of roiIndexes, which
// nextEncoding() relies on when it asks for a size plan by position.
void RoiVideoRenderer::startPass(DifferenceMode difference)
{
    if (m_cancelRequested) {
        end(Outcome::Canceled);
        return;
    }
    if (!prepareTemporaryFolder())
        return;
    const SessionSource &source = currentSource();
    QVector<RoiFramePass::Region> regions;
    for (int roiIndex : qAsConst(m_job.roiIndexes)) {
        const RoiDefinition &region = roi(roiIndex);
        RoiTrack track(region, source, m_scaleMetadata, m_job.options.rotationLaw);
        if (track.isActive()) {
            emit logMessage(
                QStringLiteral("ROI %1 / %2 follows solar rotation from %3 (%4).")
                    .arg(source.nickname, region.name, utcText(track.referenceUtc()), rotationLawTitle(track.law())));
            for (const QString &note : track.notes())
                emit logMessage(QStringLiteral("ROI %1 / %2: %3.").arg(source.nickname, region.name, note));
        } else if (region.followRotation) {
            // Warns only if the ROI was meant to follow rotation; a fixed ROI needs no message.
            emit logMessage(
                QStringLiteral("WARNING ROI %1 / %2 cannot follow solar rotation: %3; the crop stays fixed.")
                    .arg(source.nickname, region.name, track.inactiveReason()));
        }
        regions.append({ roiIndex, region, roiFolder(roiIndex), track });
    }
    QVector<int> frames = m_goodFrames;
    if (difference == DifferenceMode::None) {
        frames.clear();
        for (int i = 0; i < source.frames.size(); ++i)
            frames.append(i);
    }
    m_passDifference = difference;
    m_pass = std::make_shared<RoiFramePass>(
        m_job.options, source, regions, m_scaleMetadata, m_zoomFrames, difference, frames);
    m_phase = Phase::Intro;
    m_step = 0;
    nextFrameStep();
}

// Starts one step and returns; onFrameStep() calls it again. Without an intro, introSteps() of 0
// falls straight through to the frames, and a finished frame phase goes on to the encodings.
void RoiVideoRenderer::nextFrameStep()
{
    if (m_cancelRequested) {
        end(Outcome::Canceled);
        return;
    }
    if (m_phase == Phase::Intro && m_step >= m_pass->introSteps()) {
        m_phase = Phase::Frames;
        m_step = 0;
    }
    if (m_phase == Phase::Frames && m_step >= m_pass->frameSteps()) {
        const QVector<qint64> lags = m_pass->differenceLags();
        if (m_passDifference == DifferenceMode::Running && m_job.options.differenceLagSeconds > 0 && !lags.isEmpty()) {
            emit logMessage(QStringLiteral("Running difference of %1 by time: lag %2 s asked, %3 to %4 s used.")
                                .arg(currentSource().nickname)
                                .arg(m_job.options.differenceLagSeconds)
                                .arg(*std::min_element(lags.cbegin(), lags.cend()))
                                .arg(*std::max_element(lags.cbegin(), lags.cend())));
        }
        for (const QString &note : m_pass->derotationNotes()) {
            const bool warning = note.startsWith(QLatin1String("not derotated"));
            emit logMessage(QStringLiteral("%1ROI %2 %3: %4.")
                                .arg(warning ? QStringLiteral("WARNING ") : QString(), currentSource().nickname,
                                    differenceTitle(m_passDifference), note));
        }
        // Only the plain pass decides which frames are good. With five frames and position 2
        // skipped, m_goodFrames becomes {0, 1, 3, 4}, and the difference pass works on these.
        if (m_passDifference == DifferenceMode::None) {
            const QVector<int> skipped = m_pass->skippedFrames();
            m_goodFrames.clear();
            for (int i = 0; i < currentSource().frames.size(); ++i) {
                if (!skipped.contains(i))
                    m_goodFrames.append(i);
            }
            if (m_goodFrames.isEmpty()) {
                fail(QStringLiteral("No frame of %1 can be decoded; its ROI videos cannot be made.")
                         .arg(currentSource().nickname));
                return;
            }
        }
        m_encodingPosition = 0;
        nextEncoding();
        return;
    }
    // The worker gets its own copies, so it reads neither m_step nor m_phase from another thread,
    // and its shared pointer keeps the pass alive until the step is done.
    const std::shared_ptr<RoiFramePass> pass = m_pass;
    const int step = m_step;
    const bool intro = m_phase == Phase::Intro;
    m_stepRunning = true;
    // Decoding, cutting and saving a 4096 px frame takes long enough to stall a window.
    m_worker.start([this, pass, step, intro] {
        const RoiFrameStep result = intro ? pass->renderIntro(step) : pass->renderFrame(step);
        // Queued, so onFrameStep() runs in this object's thread; Qt drops the call if the object
        // is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, result] { onFrameStep(result); }, Qt::QueuedConnection);
    });
}

void RoiVideoRenderer::onFrameStep(const RoiFrameStep &result)
{
    m_stepRunning = false;
    if (!m_running)
        return;
    // Logged before the failure test, so the lines of a failing step are shown too.
    for (const QString &line : result.logLines)
        emit logMessage(line);
    if (result.failed) {
        fail(result.error);
        return;
    }
    // Progress counts labels, not steps: a step that returns three labels moves the progress by 3
    // but m_step by 1.
    for (const QString &label : result.labels)
        advance(label);
    ++m_step;
    nextFrameStep();
}

void RoiVideoRenderer::nextEncoding()
{
    if (m_cancelRequested) {
        end(Outcome::Canceled);
        return;
    }
    if (m_encodingPosition >= m_job.roiIndexes.size()) {
        endPass();
        return;
    }
    const SessionSource &source = currentSource();
    const RoiRenderOptions &options = m_job.options;
    // Two kinds of index are in use: with roiIndexes {1, 3}, position 1 means ROI 3. Folder and
    // file names take the 3, while sizePlan() takes the 1.
    const int roiIndex = m_job.roiIndexes.at(m_encodingPosition);
    const RoiDefinition &region = roi(roiIndex);
    m_encodingOutput = QDir(source.folder)
                           .absoluteFilePath(Roi::roiVideoFileName(source.archiveName, roiIndex, region.name,
                               options.format, differenceFileSuffix(m_passDifference)));
    emit progressLabelChanged(QStringLiteral("Encoding %1 - %2...").arg(source.nickname, region.name));
    emit encodingStarted(m_encodingOutput);

    VideoEncodingOptions encoding;
    encoding.format = options.format;
    encoding.crf = options.crf;
    encoding.gifMaxWidth = options.gifMaxWidth;
    // Cuts of frames that differ in size were brought to one size, which ffmpeg would have done badly.
    const FrameSizePlan plan = m_pass->sizePlan(m_encodingPosition);
    if (plan.ok)
        encoding.frameSize = plan.size;
    if (plan.ok && plan.mixed)
        emit logMessage(QStringLiteral("WARNING ROI %1 / %2: %3").arg(source.nickname, region.name, plan.note));
    VideoJob job;
    job.program = ffmpegPath();
    job.arguments = Roi::roiFfmpegArguments(options.fps, encoding, m_encodingOutput);
    // ffmpeg runs inside the folder with this ROI's PNGs, which is why the output path has to be
    // absolute.
    job.workingDirectory = roiFolder(roiIndex);
    job.outputFile = m_encodingOutput;
    job.format = options.format;
    job.displayName = QStringLiteral("%1 / %2").arg(source.nickname, region.name);
    emit logMessage(QStringLiteral("ROI ffmpeg: %1").arg(native(m_encodingOutput)));
    m_runner->start(job);
}

void RoiVideoRenderer::onEncodingFinished(bool ok, const QString &error)
{
    if (!m_running)
        return;
    const SessionSource &source = currentSource();
    const RoiDefinition &region = roi(m_job.roiIndexes.at(m_encodingPosition));
    if (!ok) {
        if (m_cancelRequested) {
            end(Outcome::Canceled); // the cancel killed the encoder; what it began is gone
            return;
        }
        fail(QStringLiteral("FFmpeg failed for %1 / %2:\n\n%3").arg(source.nickname, region.name, error));
        return;
    }
    // A video that was finished despite a cancel still counts as created; nextEncoding() then sees
    // the flag and ends the run.
    m_created.append(m_encodingOutput);
    emit logMessage(QStringLiteral("ROI video completed: %1%2")
                        .arg(native(m_encodingOutput),
                            Roi::roiCompletionSuffix(m_zoomFrames, m_job.options.zoomSeconds, region.rotation)));
    emit videoCompleted(m_encodingOutput);
    ++m_progress;
    emit progressChanged(m_progress);
    ++m_encodingPosition;
    nextEncoding();
}

void RoiVideoRenderer::endPass()
{
    const RoiRenderOptions &options = m_job.options;
    // After a difference pass, or when none was asked for, the datasource is done.
    if (m_passDifference != DifferenceMode::None || options.difference == DifferenceMode::None) {
        nextSource();
        return;
    }
    // Asked again with the frames that really decoded. Too few of them skip the difference videos
    // of this datasource but do not fail the run.
    if (differenceOutputs(currentSource(), m_goodFrames) < 1) {
        emit logMessage(QStringLiteral("No %1 frames for %2: %3 frame(s), step %4; ROI %1 video(s) skipped.")
                            .arg(differenceTitle(options.difference), currentSource().nickname)
                            .arg(m_goodFrames.size())
                            .arg(options.differenceStep));
        nextSource();
        return;
    }
    // The second pass starts from empty ROI frame folders and has no zoom intro.
    startPass(options.difference);
}

// The text is set first because listeners of finished() read errorText().
void RoiVideoRenderer::fail(const QString &text)
{
    m_errorText = text;
    end(Outcome::Failed);
}

// The guard lets finished() go out once per run, however many paths lead here. m_running falls
// first, so late results from the lookup or encoder are ignored, and the signal comes last, so a
// listener may call start() at once.
void RoiVideoRenderer::end(Outcome outcome)
{
    if (!m_running)
        return;
    m_running = false;
    m_outcome = outcome;
    m_scaleLookup->abortLookup();
    removeTemporaryFolder();
    m_temporary.clear();
    m_pass.reset();
    emit finished(outcome);
}
