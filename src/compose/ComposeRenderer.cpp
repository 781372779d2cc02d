/*
 * Runs one compose job as a chain of asynchronous steps. start() prepares the temporary folder
 * from the event loop, feedWorkers() hands frames to the thread pool, and onFrameStep() counts
 * them as they come back and tops the pool up until the last one leads to encode().
 * onEncodingFinished() then writes the CSV and the session entry. The counters and flags are
 * touched only by the object's own thread, since workers report through queued calls. An ending
 * run goes through end(), which cleans up before finished() is sent.
 */
#include "compose/ComposeRenderer.h"

#include "acquisition/VideoEncoding.h"
#include "acquisition/VideoRunner.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"
#include "compose/ComposeFramePass.h"
#include "compose/ComposeSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString kindTitle(ComposeKind kind)
{
    return kind == ComposeKind::Overlay ? QStringLiteral("overlay") : QStringLiteral("grid");
}

} // namespace

ComposeRenderer::ComposeRenderer(QObject *parent)
    : QObject(parent)
    , m_runner(new VideoRunner(this))
{
    // Registering the type lets finished() carry its Outcome through queued connections.
    qRegisterMetaType<ComposeRenderer::Outcome>();
    // Each worker holds the originals of one frame and its canvas; more than four gains little.
    setThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    connect(m_runner, &VideoRunner::finished, this, &ComposeRenderer::onEncodingFinished);
    connect(m_runner, &VideoRunner::outputReceived, this,
        [this](const QString &text) { emit logMessage(LogLine::tool(QStringLiteral("ffmpeg: %1").arg(text))); });
    connect(m_runner, &VideoRunner::unfinishedVideoRemoved, this, [this](const QString &outputFile) {
        emit logMessage(
            LogLine::warning(QStringLiteral("WARNING unfinished combined video removed: %1").arg(native(outputFile))));
    });
}

ComposeRenderer::~ComposeRenderer()
{
    if (!m_running)
        return;
    // The order matters: the workers must be done before the folder they write to goes and before
    // this object, which their lambdas use, is destroyed. ffmpeg reads from the same folder, so
    // the runner goes before it too.
    m_cancelRequested = true;
    m_workers.waitForDone();
    delete m_runner; // kills ffmpeg and removes what it began
    m_runner = nullptr;
    removeTemporaryFolder();
}

QString ComposeRenderer::temporaryFolderName()
{
    return QStringLiteral(".compose_frames");
}

// Nothing here checks m_running, and the later steps of a run read m_job again, so the job has to
// be set before start().
void ComposeRenderer::setJob(const ComposeJob &job)
{
    m_job = job;
}

// feedWorkers() allows twice this many frames in flight; with 0 threads its limit would be 0, no
// frame would start and the run would never end.
void ComposeRenderer::setThreadCount(int threads)
{
    m_workers.setMaxThreadCount(std::max(1, threads));
}

bool ComposeRenderer::start()
{
    if (m_running)
        return false;
    m_running = true;
    m_cancelRequested = false;
    m_encoding = false;
    m_outcome = Outcome::Completed;
    m_errorText.clear();
    m_nextFrame = 0;
    m_inFlight = 0;
    m_doneFrames = 0;
    // The work is deferred so that even an immediate failure reaches finished() after start() has
    // returned. A cancel() called in between leaves this step to run, but feedWorkers() then
    // starts nothing and the step queued by cancel() ends the run.
    QTimer::singleShot(0, this, [this] {
        if (!m_running)
            return;
        if (m_job.timeline.isEmpty() || m_job.sources.isEmpty()) {
            fail(QStringLiteral("Nothing to compose: the job has no frames."));
            return;
        }
        m_temporary = QDir(m_job.sessionDirectory).absoluteFilePath(temporaryFolderName());
        // What an interrupted earlier run left behind goes first.
        if (QFileInfo(m_temporary).isSymLink())
            QFile::remove(m_temporary);
        else
            QDir(m_temporary).removeRecursively();
        if (!QDir().mkpath(m_temporary)) {
            const QString path = m_temporary;
            // Cleared so that end() does not try to remove a folder that was not made; the path is
            // copied first for the message.
            m_temporary.clear();
            fail(QStringLiteral("Cannot create temporary directory:\n%1").arg(native(path)));
            return;
        }
        m_pass = std::make_shared<const ComposeFramePass>(m_job);
        emit logMessage(LogLine::info(QStringLiteral("Combined %1 video: %2 frame(s) of %3 datasource(s).")
                                          .arg(kindTitle(m_job.options.kind))
                                          .arg(m_job.timeline.size())
                                          .arg(m_job.sources.size())));
        feedWorkers();
    });
    return true;
}

// There are three cases: a running ffmpeg is told to stop and onEncodingFinished() ends the run;
// with frames in flight the last onFrameStep() ends it; with neither, nothing else would report
// back, so a queued step does. That step checks the state again because it may have changed by
// then.
void ComposeRenderer::cancel()
{
    if (!m_running || m_cancelRequested)
        return;
    m_cancelRequested = true;
    if (m_runner->isRunning()) {
        m_runner->cancel();
        return;
    }
    if (m_inFlight == 0) {
        QTimer::singleShot(0, this, [this] {
            if (m_running && m_inFlight == 0 && !m_runner->isRunning())
                end(Outcome::Canceled);
        });
    }
}

void ComposeRenderer::feedWorkers()
{
    // Two frames per worker keep the threads busy while the finished ones are reported.
    const int limit = 2 * m_workers.maxThreadCount();
    while (!m_cancelRequested && m_inFlight < limit && m_nextFrame < m_job.timeline.size()) {
        // With 4 threads up to 8 frames are in flight. The index is taken here, on the object's
        // thread, so no two workers draw the same frame. The pass and the folder are captured by
        // value, so a worker does not read members that end() resets.
        const int index = m_nextFrame++;
        ++m_inFlight;
        const std::shared_ptr<const ComposeFramePass> pass = m_pass;
        const QString folder = m_temporary;
        m_workers.start([this, pass, index, folder] {
            const ComposeFrameStep step = pass->renderFrame(index, folder);
            QMetaObject::invokeMethod(
                this, [this, step] { onFrameStep(step); }, Qt::QueuedConnection);
        });
    }
}

void ComposeRenderer::onFrameStep(const ComposeFrameStep &step)
{
    // Counted down before any return, because the run can end only when m_inFlight reaches 0.
    --m_inFlight;
    if (!m_running)
        return;
    for (const QString &warning : step.warnings)
        emit logMessage(LogLine::warning(warning));
    // Only the first failure is kept, and one that comes after a cancel is ignored. The cancel
    // flag also stops feedWorkers(), so m_errorText is what later tells a failed run from a
    // canceled one.
    if (step.failed && !m_cancelRequested) {
        m_cancelRequested = true; // the others in flight are let finish
        m_errorText = step.error;
    }
    if (!step.failed) {
        ++m_doneFrames;
        emit progressChanged(m_doneFrames, totalSteps());
        emit progressLabelChanged(
            QStringLiteral("Combined video\nframe %1 / %2").arg(m_doneFrames).arg(m_job.timeline.size()));
    }
    if (m_cancelRequested) {
        if (m_inFlight == 0)
            m_errorText.isEmpty() ? end(Outcome::Canceled) : fail(m_errorText);
        return;
    }
    // Frames may finish in any order, so the count of finished ones decides, not the index of this
    // step.
    if (m_doneFrames == m_job.timeline.size()) {
        encode();
        return;
    }
    feedWorkers();
}

void ComposeRenderer::encode()
{
    m_encoding = true;
    VideoEncodingOptions encoding;
    encoding.format = m_job.options.format;
    encoding.crf = m_job.options.crf;
    encoding.gifMaxWidth = m_job.options.gifMaxWidth;
    encoding.frameSize = m_job.options.kind == ComposeKind::Overlay ? m_job.overlaySize : m_job.grid.canvas;
    VideoJob job;
    job.program = ffmpegPath();
    // The frame pattern is a relative name, so it is found only because the working directory is
    // the temporary folder.
    job.arguments
        = ffmpegVideoArguments(QStringLiteral("frame_%06d.png"), m_job.options.fps, encoding, m_job.videoFile);
    job.workingDirectory = m_temporary;
    job.outputFile = m_job.videoFile;
    job.format = m_job.options.format;
    job.displayName = QStringLiteral("combined %1").arg(kindTitle(m_job.options.kind));
    emit progressLabelChanged(QStringLiteral("Encoding the combined video..."));
    emit logMessage(
        LogLine::tool(QStringLiteral("ffmpeg: %1 -> %2").arg(native(m_temporary), native(m_job.videoFile))));
    m_runner->start(job);
}

void ComposeRenderer::onEncodingFinished(bool ok, const QString &error)
{
    if (!m_running)
        return;
    m_encoding = false;
    // The result is looked at before the cancel flag: a video that was finished in spite of a late
    // cancel() still counts as completed.
    if (!ok) {
        if (m_cancelRequested) {
            end(Outcome::Canceled);
            return;
        }
        fail(QStringLiteral("FFmpeg failed for the combined video:\n\n%1").arg(error));
        return;
    }
    QString writeError;
    const QString csv = alignmentCsv(m_job.timeline, m_job.sources, m_job.choices, m_job.sessionDirectory);
    if (!writeFileAtomically(m_job.csvFile, csv.toUtf8(), &writeError)) {
        // A video whose frames cannot be traced back is not handed out.
        QFile::remove(m_job.videoFile);
        fail(QStringLiteral("Cannot write %1: %2").arg(native(m_job.csvFile), writeError));
        return;
    }
    // The video and its CSV are already complete here, so a failure to list them is only a
    // warning.
    if (!recordCombinedVideo(
            m_job.sessionDirectory, combinedVideoEntry(m_job, QDateTime::currentDateTimeUtc()), &writeError))
        emit logMessage(LogLine::warning(
            QStringLiteral("WARNING session.json does not list the combined video: %1").arg(writeError)));
    emit progressChanged(totalSteps(), totalSteps());
    emit logMessage(LogLine::success(QStringLiteral("Combined video completed: %1").arg(native(m_job.videoFile))));
    end(Outcome::Completed);
}

void ComposeRenderer::fail(const QString &text)
{
    m_errorText = text;
    end(Outcome::Failed);
}

void ComposeRenderer::end(Outcome outcome)
{
    if (!m_running)
        return;
    // Reset first and signaled last: a slot connected to finished() finds the folder gone and may
    // call start() again at once.
    m_running = false;
    m_outcome = outcome;
    removeTemporaryFolder();
    m_temporary.clear();
    m_pass.reset();
    emit finished(outcome);
}

void ComposeRenderer::removeTemporaryFolder()
{
    if (m_temporary.isEmpty())
        return;
    // A link is itself deleted, because a recursive removal through it would empty the folder it
    // points to.
    if (QFileInfo(m_temporary).isSymLink())
        QFile::remove(m_temporary);
    else
        QDir(m_temporary).removeRecursively();
}
