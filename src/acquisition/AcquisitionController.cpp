#include "acquisition/AcquisitionController.h"

#include "acquisition/BlankRegionDetector.h"
#include "acquisition/CadenceStatistics.h"
#include "acquisition/FinishedVideo.h"
#include "acquisition/FrameTimeWindows.h"
#include "acquisition/ManifestReader.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/ServiceBackoff.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionReport.h"
#include "acquisition/SessionResume.h"
#include "acquisition/TimestampedFrame.h"
#include "acquisition/TimingProfile.h"
#include "acquisition/VideoEncoding.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"
#include "client/HelioviewerClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

AcquisitionController::AcquisitionController(QObject *parent)
    : QObject(parent)
    , lookupClient(new HelioviewerClient(this))
    , ffmpeg(new QProcess(this))
    , pipeline(new FramePipeline(this))
{
    ffmpeg->setProcessChannelMode(QProcess::MergedChannels);
    // Interim bridge until every line is made with its severity: the prefixes the lines are written with.
    connect(this, &AcquisitionController::logMessage, this, [this](const QString &text) {
        const auto starts = [&text](const char *prefix) { return text.startsWith(QLatin1String(prefix)); };
        LogSeverity severity = LogSeverity::Info;
        if (starts("ERROR") || starts("FFMPEG ERROR"))
            severity = LogSeverity::Error;
        else if (starts("WARNING") || starts("REJECT") || starts("DUPLICATE") || starts("GAP ")
            || starts("VIDEO SKIPPED"))
            severity = LogSeverity::Warning;
        else if (starts("OK ") || starts("Video completed") || text == QLatin1String("Session completed."))
            severity = LogSeverity::Success;
        else if (starts("curl:") || starts("ffmpeg:") || !text.contains(QLatin1Char(' ')))
            severity = text.startsWith(QLatin1String("ffmpeg: ")) ? LogSeverity::Info : LogSeverity::Tool;
        emit logLine({ severity, text });
    });
    frameClients.append(lookupClient);
    connect(pipeline, &FramePipeline::frameProcessed, this, &AcquisitionController::onFrameProcessed);

    connect(lookupClient, &HelioviewerClient::logMessage, this, &AcquisitionController::logMessage);
    connect(lookupClient, &HelioviewerClient::frameIndexReceived, this, &AcquisitionController::onFrameIndex);
    connect(lookupClient, &HelioviewerClient::closestImageReceived, this, &AcquisitionController::onClosestImage);
    connect(lookupClient, &HelioviewerClient::renderedImageDownloaded, this, &AcquisitionController::onImageDownloaded);
    connect(lookupClient, &HelioviewerClient::requestError, this, &AcquisitionController::onClientError);

    connect(ffmpeg, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &AcquisitionController::onFfmpegFinished);
    connect(ffmpeg, &QProcess::readyRead, this, &AcquisitionController::onFfmpegReadyRead);
    connect(ffmpeg, &QProcess::errorOccurred, this, &AcquisitionController::onFfmpegError);
}

AcquisitionController::~AcquisitionController()
{
    if (!running)
        return;
    // Destroyed mid-session (the window was closed): stop the tools without reports to an owner
    // that is going away, then drop what they had begun, so that the folder keeps only accepted
    // frames and finished videos.
    // The pipeline first: it waits for the frames being worked on, whose files are then removed.
    delete pipeline;
    pipeline = nullptr;
    for (HelioviewerClient *client : qAsConst(frameClients))
        delete client;
    frameClients.clear();
    lookupClient = nullptr;
    discardPendingFiles();
    if (ffmpeg->state() != QProcess::NotRunning) {
        ffmpeg->disconnect(this);
        ffmpeg->kill();
        ffmpeg->waitForFinished(1000);
        removeUnfinishedVideo();
    }
    removeDifferenceFrames();
}

void AcquisitionController::removeUnfinishedVideo()
{
    // The output file is the last argument; a failed or killed encoder may have begun it, and
    // readers take an existing video file for a finished one.
    const QStringList arguments = ffmpeg->arguments();
    if (!arguments.isEmpty())
        QFile::remove(arguments.constLast());
}

namespace {
int backoffInitialMs = 2000;
int backoffMaximumMs = 60000;
} // namespace

void AcquisitionController::setBackoffForTests(int initialMs, int maximumMs)
{
    backoffInitialMs = initialMs;
    backoffMaximumMs = maximumMs;
}

bool AcquisitionController::isRunning() const
{
    return running;
}

bool AcquisitionController::start(const AcquisitionSettings &settings, QString *errorMessage)
{
    const auto refuse = [errorMessage](const QString &text) {
        if (errorMessage)
            *errorMessage = text;
        return false;
    };

    if (running)
        return refuse(QStringLiteral("An acquisition is already running."));
    if (settings.sources.isEmpty())
        return refuse(QStringLiteral("Select at least one Helioviewer datasource."));
    if (!settings.startUtc.isValid() || !settings.endUtc.isValid() || settings.endUtc < settings.startUtc)
        return refuse(QStringLiteral("Invalid UTC time interval."));
    if (settings.cadenceSeconds <= 0)
        return refuse(QStringLiteral("Cadence must be greater than zero."));
    // The plan lives in memory: beyond a bound it would exhaust it (years at 1 s).
    const PlanEstimate estimate = PlanEstimate::forSettings(settings);
    if (estimate.exceedsMaximum())
        return refuse(estimate.tooLargeText());
    if (!QFileInfo(curlPath()).isFile())
        return refuse(QStringLiteral("./bin/curl" ZEL_EXE_SUFFIX " was not found."));
    if (settings.createVideos && !QFileInfo(ffmpegPath()).isFile())
        return refuse(QStringLiteral("./bin/ffmpeg" ZEL_EXE_SUFFIX " was not found."));

    settingsCopy = settings;
    settingsCopy.startUtc = settings.startUtc.toUTC();
    settingsCopy.endUtc = settings.endUtc.toUTC();
    resetSession();

    const QString folderName = sessionFolderName(settingsCopy.startUtc, settingsCopy.endUtc);
    const QString outputRoot = outputPath();
    if (!QDir(outputRoot).exists() && !QDir().mkpath(QFileInfo(outputRoot).absoluteFilePath()))
        return refuse(QStringLiteral("Cannot create output root directory."));

    const QString sessionPath = claimNumberedFolder(QFileInfo(outputRoot).absoluteFilePath(), folderName);
    if (sessionPath.isEmpty())
        return refuse(QStringLiteral("Cannot create session directory."));
    sessionDirectory = sessionPath;

    // Nicknames can sanitize to the same text; a later source then gets "_2", "_3", ...
    // so that no two datasources share a folder (folder names compared as a
    // case-insensitive file system would).
    const QDir session(sessionDirectory);
    QSet<QString> takenNames;
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        if (sourceStates.contains(source.sourceId))
            continue;
        const QString base = archiveNameFor(source, settingsCopy.startUtc);
        QString name = base;
        for (int n = 2; takenNames.contains(name.toLower()); ++n)
            name = numberedName(base, n);
        takenNames.insert(name.toLower());

        SourceState state;
        state.archiveName = name;
        state.folder = session.absoluteFilePath(name);
        state.videoFramesFolder = QDir(state.folder).absoluteFilePath(QStringLiteral("video_frames"));
        state.nickname = source.nickname;
        QDir().mkpath(state.folder);
        if (settingsCopy.createVideos || !settingsCopy.originalsOnly)
            QDir().mkpath(state.videoFramesFolder);
        sourceStates.insert(source.sourceId, state);
    }

    if (!manifest.open(session.absoluteFilePath(QStringLiteral("manifest.csv"))))
        return refuse(QStringLiteral("Cannot create manifest.csv."));
    resumeRecord.settings = settingsCopy;
    for (const SelectedSource &source : qAsConst(settingsCopy.sources))
        resumeRecord.archiveNames.append(sourceStates.value(source.sourceId).archiveName);
    SessionPartRecord part;
    part.kind = QStringLiteral("start");
    part.startedUtc = QDateTime::currentDateTimeUtc();
    resumeRecord.parts.append(part);

    classifySources();
    running = true;
    preflight = true;

    emit logMessage(QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(sessionDirectory)));
    saveResumeRecord();
    QStringList selected;
    for (const SelectedSource &source : qAsConst(settingsCopy.sources))
        selected << QStringLiteral("%1 [sourceId=%2]").arg(source.nickname).arg(source.sourceId);
    emit logMessage(QStringLiteral("Selected datasources (%1): %2")
                        .arg(settingsCopy.sources.size())
                        .arg(selected.join(QStringLiteral(", "))));
    int fastPathCount = 0;
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        if (fastPath.contains(source.sourceId))
            ++fastPathCount;
    }
    if (fastPathCount > 0) {
        emit logMessage(QStringLiteral("Fast path: %1 dense AIA datasource(s) will use the requested %2 s cadence "
                                       "directly; full JPX archive scan skipped.")
                            .arg(fastPathCount)
                            .arg(settingsCopy.cadenceSeconds));
    }
    if (probeTasks.isEmpty()) {
        emit logMessage(QStringLiteral("No JPX cadence probe required; starting frame acquisition immediately."));
    } else {
        emit logMessage(QStringLiteral("Quick cadence probe: %1 datasource(s), one window up to %2 per source, up "
                                       "to %3 request(s) in parallel.")
                            .arg(probeTasks.size())
                            .arg(preflightProbeSeconds())
                            .arg(preflightParallelRequests()));
    }
    if (!settingsCopy.useSourceTimingProfiles) {
        emit logMessage(QStringLiteral("Source timing profiles disabled: tolerance=%1 s for all sources.")
                            .arg(settingsCopy.maxTimeErrorSeconds));
    } else {
        emit logMessage(QStringLiteral("Source timing profiles enabled: AIA and SUVI use ./sys/zel.ini tolerances; "
                                       "other sources use the UI default."));
        for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
            emit logMessage(QStringLiteral("Timing %1: profile=%2, tolerance=%3 s")
                                .arg(source.nickname, timingProfileFor(source))
                                .arg(tolerance(source)));
        }
    }

    emit progressChanged(0, std::max(int(probeTasks.size()), 1));
    emit stateChanged(
        probeTasks.isEmpty() ? QStringLiteral("Preparing frame requests") : QStringLiteral("Quick cadence probe"));
    dispatchProbes();
    return true;
}

void AcquisitionController::stop()
{
    if (!running)
        return;
    canceled = true;
    preflight = false;
    // Their failure rows are the stop's doing, not the archive's: a resume makes them again.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it->stage != PendingRequest::Stage::Done)
            abortedRequests.append(it.key());
    }
    emit logMessage(QStringLiteral("Stop requested by user."));

    // An aborted request reports its failure inside cancel(), while the session still
    // runs, so it gets its ERROR line and manifest row. Such a report can also end the
    // session, and a receiver of finished may already have started the next one: that
    // one is not ours to stop.
    const quint64 serial = sessionSerial;
    const QList<HelioviewerClient *> frameWorkers = frameClients;
    for (HelioviewerClient *client : frameWorkers) {
        client->cancel(QStringLiteral("canceled by the user"));
        if (serial != sessionSerial)
            return;
    }
    // Frames being worked on are finished and written; those not begun are given up, as are
    // requests still waiting for a client.
    pipeline->cancel();
    if (serial != sessionSerial)
        return;
    for (PendingRequest &request : pending) {
        if (request.stage != PendingRequest::Stage::Done)
            dropPending(request);
    }
    commitReady();
    if (serial != sessionSerial)
        return;
    const QList<HelioviewerClient *> clients = probeClients;
    for (HelioviewerClient *client : clients)
        client->cancel(QStringLiteral("canceled by the user"));
    if (serial != sessionSerial)
        return;
    if (ffmpeg->state() != QProcess::NotRunning) {
        ffmpeg->kill();
        ffmpeg->waitForFinished(1000);
    }
    if (serial == sessionSerial)
        finishSession(true);
}

void AcquisitionController::resetSession()
{
    ++sessionSerial;
    running = false;
    canceled = false;
    preflight = false;
    releaseProbeClients();

    probeTasks.clear();
    nextProbe = 0;
    finishedProbes = 0;
    busyProbes.clear();
    observedFrames.clear();
    unknownWindows.clear();
    fastPath.clear();
    probeFailed.clear();
    cadenceMedian.clear();
    cadenceMin.clear();
    cadenceMax.clear();

    queue.clear();
    outcomes.clear();
    stepSeconds.clear();
    gapsLogged = false;
    abortedRequests.clear();
    resumed = false;
    resumeRecord = ResumeRecord();
    nextRequest = 0;
    nextCommit = 0;
    lookupsDone = false;
    busyStreak = 0;
    pausedUntilMs = 0;
    sessionClock.start();
    pending.clear();
    downloadsWanted.clear();
    clientRequest.clear();
    ticketRequest.clear();

    sessionDirectory.clear();
    manifest.close();
    sourceStates.clear();

    videoJobs.clear();
    videoJobDifferences.clear();
    differenceFrames.reset();
    videoIndex = 0;
    allVideosOk = true;
    ffmpegStartFailed = false;
}

void AcquisitionController::later(void (AcquisitionController::*step)(), int delayMs)
{
    const quint64 serial = sessionSerial;
    QTimer::singleShot(delayMs, this, [this, step, serial] {
        if (serial == sessionSerial)
            (this->*step)();
    });
}

int AcquisitionController::tolerance(const SelectedSource &source) const
{
    return toleranceFor(source, settingsCopy.useSourceTimingProfiles, settingsCopy.maxTimeErrorSeconds);
}

int AcquisitionController::tolerance(int sourceId) const
{
    return tolerance(selectedSource(sourceId));
}

SelectedSource AcquisitionController::selectedSource(int sourceId) const
{
    for (const SelectedSource &source : settingsCopy.sources) {
        if (source.sourceId == sourceId)
            return source;
    }
    SelectedSource unknown;
    unknown.sourceId = sourceId;
    return unknown;
}

int AcquisitionController::totalProgress() const
{
    return queue.size() + (settingsCopy.createVideos ? videoSteps() : 0);
}

int AcquisitionController::videoSteps() const
{
    // One per video: the datasource's own and, when asked for, its difference video.
    const int perSource = settingsCopy.differenceVideo == DifferenceMode::None ? 1 : 2;
    return int(settingsCopy.sources.size()) * perSource;
}

QString AcquisitionController::sessionRelative(const QString &file) const
{
    return QDir(sessionDirectory).relativeFilePath(file);
}

// ---- Cadence preflight ------------------------------------------------------

void AcquisitionController::classifySources()
{
    probeTasks.clear();
    fastPath.clear();
    const int windowSeconds = preflightProbeSeconds();
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        if (timingProfileFor(source) == QLatin1String("AIA")) {
            fastPath.insert(source.sourceId);
            continue;
        }
        ProbeTask task;
        task.sourceId = source.sourceId;
        task.nickname = source.nickname;
        task.path = source.path;
        task.windowStartUtc = settingsCopy.startUtc;
        task.windowEndUtc = std::min(settingsCopy.startUtc.addSecs(windowSeconds), settingsCopy.endUtc);
        probeTasks.append(task);
    }
}

void AcquisitionController::dispatchProbes()
{
    if (!running || !preflight)
        return;
    if (canceled) {
        finishSession(true);
        return;
    }
    if (probeTasks.isEmpty()) {
        buildPlan();
        return;
    }

    const int limit = std::min(preflightParallelRequests(), int(probeTasks.size()));
    while (probeClients.size() < limit) {
        auto *client = new HelioviewerClient(this);
        connect(client, &HelioviewerClient::logMessage, this, &AcquisitionController::logMessage);
        connect(client, &HelioviewerClient::frameIndexReceived, this, &AcquisitionController::onFrameIndex);
        connect(client, &HelioviewerClient::requestError, this, &AcquisitionController::onPreflightError);
        probeClients.append(client);
    }

    bool windingDown = false;
    const QList<HelioviewerClient *> pool = probeClients;
    for (HelioviewerClient *client : pool) {
        if (!running || !preflight)
            return;
        if (busyProbes.contains(client))
            continue;
        if (nextProbe >= probeTasks.size())
            break;
        // A curl that crashed reports before its process has wound down; asking
        // that client now would only be refused as busy.
        if (client->isBusy()) {
            windingDown = true;
            continue;
        }
        const int taskIndex = nextProbe++;
        const ProbeTask &task = probeTasks.at(taskIndex);
        busyProbes.insert(client, taskIndex);
        emit stateChanged(QStringLiteral("Analyzing %1  %2 -> %3  [%4/%5]")
                              .arg(task.nickname, utcText(task.windowStartUtc), utcText(task.windowEndUtc))
                              .arg(nextProbe)
                              .arg(probeTasks.size()));
        if (!running || !preflight)
            return;
        client->getJPX(task.sourceId, task.windowStartUtc, task.windowEndUtc, settingsCopy.cadenceSeconds);
    }

    if (finishedProbes < probeTasks.size() || !busyProbes.isEmpty()) {
        if (windingDown && busyProbes.isEmpty())
            later(&AcquisitionController::dispatchProbes, 10);
        return;
    }
    buildPlan();
}

void AcquisitionController::onFrameIndex(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc,
    const QVector<QDateTime> &framesUtc, const QString &message)
{
    if (!running || !preflight)
        return;
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!client || !busyProbes.contains(client))
        return;
    const int taskIndex = busyProbes.take(client);
    if (taskIndex < 0 || taskIndex >= probeTasks.size())
        return;
    const ProbeTask task = probeTasks.at(taskIndex);

    if (sourceId == task.sourceId && startUtc == task.windowStartUtc && endUtc == task.windowEndUtc) {
        if (!message.trimmed().isEmpty())
            emit logMessage(QStringLiteral("Preflight %1: %2").arg(task.nickname, message));
        QSet<qint64> &frames = observedFrames[task.sourceId];
        // Only the frames of the asked window are the archive's frames of the interval.
        const qint64 from = task.windowStartUtc.toSecsSinceEpoch();
        const qint64 to = task.windowEndUtc.toSecsSinceEpoch();
        for (const QDateTime &frame : framesUtc) {
            if (!frame.isValid())
                continue;
            const qint64 seconds = frame.toUTC().toSecsSinceEpoch();
            if (seconds >= from && seconds <= to)
                frames.insert(seconds);
        }
        followProbeAnswer(task, framesUtc.size(), message);
    } else if (task.firstWindow) {
        probeFailed.insert(task.sourceId);
        emit logMessage(
            QStringLiteral("WARNING preflight %1: response did not match the requested chunk.").arg(task.nickname));
    } else {
        emit logMessage(
            QStringLiteral("WARNING preflight %1: response did not match the requested chunk.").arg(task.nickname));
        windowFailed(task, QString());
    }

    ++finishedProbes;
    emit progressChanged(finishedProbes, std::max(int(probeTasks.size()), 1));
    dispatchProbes();
}

void AcquisitionController::onPreflightError(const QString &operation, const QString &message)
{
    if (!running || !preflight || operation != QLatin1String("getJPX"))
        return;
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!client || !busyProbes.contains(client))
        return;
    const int taskIndex = busyProbes.take(client);
    if (taskIndex >= 0 && taskIndex < probeTasks.size()) {
        const ProbeTask task = probeTasks.at(taskIndex);
        if (task.firstWindow) {
            probeFailed.insert(task.sourceId);
            emit logMessage(QStringLiteral("WARNING preflight %1: %2").arg(task.nickname, message));
        } else if (windowFailed(task, message)) {
            emit logMessage(QStringLiteral("WARNING preflight %1: %2").arg(task.nickname, message));
        } else {
            emit logMessage(QStringLiteral("Preflight %1: %2").arg(task.nickname, message));
        }
    }
    ++finishedProbes;
    emit progressChanged(finishedProbes, std::max(int(probeTasks.size()), 1));
    // The failure may come from inside getJPX or from the failing process's own
    // error notification; the next probe is handed out from the event loop.
    later(&AcquisitionController::dispatchProbes);
}

void AcquisitionController::followProbeAnswer(const ProbeTask &task, int frameCount, const QString &message)
{
    const int cadence = settingsCopy.cadenceSeconds;
    const qint64 length = task.windowStartUtc.secsTo(task.windowEndUtc);
    // A thinned answer hides frames: both halves are asked again, down to windows the service
    // cannot thin at the requested cadence.
    if (FrameTimeWindows::answerWasThinned(frameCount, message) && length > cadence && length >= 2) {
        ProbeTask half = task;
        half.firstWindow = false;
        half.windowEndUtc = task.windowStartUtc.addSecs(length / 2);
        probeTasks.append(half);
        half.windowStartUtc = half.windowEndUtc.addSecs(1);
        half.windowEndUtc = task.windowEndUtc;
        probeTasks.append(half);
    }
    if (!task.firstWindow || task.windowEndUtc >= settingsCopy.endUtc)
        return;

    // The rest of the interval, in windows sized from the spacing the probe window showed.
    QVector<qint64> seen(observedFrames.value(task.sourceId).cbegin(), observedFrames.value(task.sourceId).cend());
    std::sort(seen.begin(), seen.end());
    const qint64 windowSeconds
        = FrameTimeWindows::windowSeconds(cadence, FrameTimeWindows::typicalSpacingSeconds(seen), int(length));
    const auto windows = FrameTimeWindows::windowsAfter(task.windowEndUtc, settingsCopy.endUtc, windowSeconds);
    for (const auto &window : windows) {
        ProbeTask next = task;
        next.firstWindow = false;
        next.windowStartUtc = window.first;
        next.windowEndUtc = window.second;
        probeTasks.append(next);
    }
    emit logMessage(QStringLiteral("Frame times %1: reading the rest of the interval in %2 window(s) of up to %3 s.")
                        .arg(task.nickname)
                        .arg(windows.size())
                        .arg(windowSeconds));
}

bool AcquisitionController::windowFailed(const ProbeTask &task, const QString &message)
{
    // The service's answer for a range without any image: a data gap, nothing to look up there.
    if (message.contains(QLatin1String("No images were found"), Qt::CaseInsensitive))
        return false;
    unknownWindows[task.sourceId].append({ task.windowStartUtc, task.windowEndUtc });
    return true;
}

void AcquisitionController::releaseProbeClients()
{
    const QList<HelioviewerClient *> clients = probeClients;
    probeClients.clear();
    busyProbes.clear();
    for (HelioviewerClient *client : clients) {
        client->cancel();
        disconnect(client, nullptr, this, nullptr);
        // Deleted from the event loop: the client may be the sender of the signal being handled.
        client->deleteLater();
    }
}

void AcquisitionController::buildPlan()
{
    planRequests();
    recordPlan();
    startLookups();
}

void AcquisitionController::planRequests()
{
    preflight = false;
    queue.clear();
    const int c = settingsCopy.cadenceSeconds;

    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        if (fastPath.contains(source.sourceId)) {
            scheduleUniform(source);
            cadenceMedian.insert(source.sourceId, c);
            cadenceMin.insert(source.sourceId, c);
            cadenceMax.insert(source.sourceId, c);
            emit sourceTimingAnalyzed(source.sourceId, -1, c, c, c);
            emit logMessage(QStringLiteral("Fast path %1: direct %2 s sampling; no full JPX preflight.")
                                .arg(source.nickname)
                                .arg(c));
            continue;
        }
        if (probeFailed.contains(source.sourceId)) {
            emit logMessage(QStringLiteral("Cadence probe unavailable for %1: using regular %2 s sampling.")
                                .arg(source.nickname)
                                .arg(c));
            scheduleUniform(source);
            emit sourceTimingAnalyzed(source.sourceId, 0, 0, 0, 0);
            continue;
        }

        scheduleArchiveFrames(source);
    }

    std::stable_sort(queue.begin(), queue.end(), [](const FrameRequest &a, const FrameRequest &b) {
        if (a.requestedUtc != b.requestedUtc)
            return a.requestedUtc < b.requestedUtc;
        return a.sourceId < b.sourceId;
    });
    for (int i = 0; i < queue.size(); ++i)
        queue[i].requestIndex = i;
    outcomes = QVector<QString>(queue.size());
}

void AcquisitionController::startLookups()
{
    const int c = settingsCopy.cadenceSeconds;
    const qint64 nominal
        = nominalRequestCount(settingsCopy.startUtc, settingsCopy.endUtc, c) * settingsCopy.sources.size();
    emit logMessage(QStringLiteral("Acquisition plan ready: %1 image lookup(s) (%2 nominal at uniform requested "
                                   "cadence).")
                        .arg(queue.size())
                        .arg(nominal));
    emit progressChanged(0, std::max(totalProgress(), 1));
    emit stateChanged(QStringLiteral("Downloading frames"));
    const int parallel
        = settingsCopy.parallelRequests > 0 ? std::clamp(settingsCopy.parallelRequests, 1, 6) : parallelRequests();
    createFrameClients(parallel);
    pipeline->setWorkers(FramePipeline::defaultWorkers(settingsCopy.imageWidth));
    if (parallel > 1)
        emit logMessage(QStringLiteral("Frame requests: up to %1 lookups or downloads in flight.").arg(parallel));
    requestNextFrame();
}

// ---- Scheduling and lookup --------------------------------------------------

void AcquisitionController::scheduleArchiveFrames(const SelectedSource &source)
{
    const int c = settingsCopy.cadenceSeconds;
    const CadenceStatistics stats = cadenceStatistics(observedFrames.value(source.sourceId));
    cadenceMedian.insert(source.sourceId, stats.medianSeconds);
    cadenceMin.insert(source.sourceId, stats.minSeconds);
    cadenceMax.insert(source.sourceId, stats.maxSeconds);
    emit sourceTimingAnalyzed(
        source.sourceId, stats.uniqueFrames, stats.medianSeconds, stats.minSeconds, stats.maxSeconds);
    const QVector<QPair<QDateTime, QDateTime>> unknown = unknownWindows.value(source.sourceId);
    if (stats.uniqueFrames == 0 && unknown.isEmpty()) {
        scheduleUniform(source);
        emit logMessage(
            QStringLiteral("Quick probe %1: no frames returned; scheduling every %2 s with normal validation.")
                .arg(source.nickname)
                .arg(c));
        return;
    }

    // One lookup per archive frame (thinned to the cadence): no drift, and a data gap costs nothing.
    const int before = queue.size();
    const QVector<qint64> instants = FrameTimeWindows::instantsAtCadence(
        stats.framesUtc, c, settingsCopy.startUtc.toSecsSinceEpoch(), settingsCopy.endUtc.toSecsSinceEpoch());
    queue.reserve(queue.size() + instants.size());
    for (const qint64 instant : instants)
        appendRequest(source, QDateTime::fromSecsSinceEpoch(instant, Qt::UTC));
    const int spacing = FrameTimeWindows::typicalSpacingSeconds(stats.framesUtc);
    // The gap report counts a gap from twice the spacing the lookups follow.
    stepSeconds.insert(source.sourceId, std::max(c, spacing));
    const int step = FrameTimeWindows::fallbackStepSeconds(c, spacing, tolerance(source));
    for (const auto &window : unknown) {
        const QVector<QDateTime> sampled = requestedInstants(window.first, window.second, step);
        for (const QDateTime &instant : sampled)
            appendRequest(source, instant);
        emit logMessage(QStringLiteral("WARNING %1: frame times unknown %2 -> %3; sampling every %4 s there.")
                            .arg(source.nickname, utcText(window.first), utcText(window.second))
                            .arg(step));
    }

    const int lookups = queue.size() - before;
    if (stats.medianSeconds < 1) {
        emit logMessage(QStringLiteral("Quick probe %1: %2 frame(s); %3 lookup(s) at the archive's frame times.")
                            .arg(source.nickname)
                            .arg(stats.uniqueFrames)
                            .arg(lookups));
    } else {
        emit logMessage(QStringLiteral("Quick probe %1: %2 frame(s), observed median %3 s (min %4, max %5); %6 "
                                       "lookup(s) at the archive's frame times.")
                            .arg(source.nickname)
                            .arg(stats.uniqueFrames)
                            .arg(stats.medianSeconds)
                            .arg(stats.minSeconds)
                            .arg(stats.maxSeconds)
                            .arg(lookups));
    }
}

void AcquisitionController::scheduleUniform(const SelectedSource &source)
{
    scheduleRequests(source, settingsCopy.startUtc, settingsCopy.cadenceSeconds);
}

void AcquisitionController::scheduleRequests(const SelectedSource &source, const QDateTime &firstUtc, int stepSeconds)
{
    const QVector<QDateTime> instants = requestedInstants(firstUtc, settingsCopy.endUtc, stepSeconds);
    this->stepSeconds.insert(source.sourceId, stepSeconds);
    queue.reserve(queue.size() + instants.size());
    for (const QDateTime &instant : instants)
        appendRequest(source, instant);
}

void AcquisitionController::appendRequest(const SelectedSource &source, const QDateTime &requestedUtc)
{
    FrameRequest request;
    request.sourceId = source.sourceId;
    request.nickname = source.nickname;
    request.path = source.path;
    request.requestedUtc = requestedUtc;
    queue.append(request);
}

// Hands free clients their next work: downloads that wait (decode retries, images an earlier
// request held) before new lookups, and new lookups only while the frame pipeline keeps up.
// Outcomes are written strictly in request order by commitReady, whatever order they come in.
void AcquisitionController::requestNextFrame()
{
    if (!running)
        return;
    if (canceled) {
        finishSession(true);
        return;
    }
    const qint64 paused = pausedUntilMs - sessionClock.elapsed();
    if (paused > 0) {
        // The service said it is busy: nothing new starts before the wait is over.
        later(&AcquisitionController::requestNextFrame, int(paused));
        return;
    }
    skipKeptRequests();
    const quint64 serial = sessionSerial;
    bool windingDown = false;
    for (HelioviewerClient *client : qAsConst(frameClients)) {
        if (clientRequest.contains(client))
            continue;
        // Never hand a client a second request while its last curl winds down.
        if (client->isBusy()) {
            windingDown = true;
            continue;
        }
        skipKeptRequests();
        if (!downloadsWanted.isEmpty()) {
            const int index = downloadsWanted.takeFirst();
            if (pending.value(index).stage == PendingRequest::Stage::LookupWanted)
                startLookup(index, client);
            else
                startDownload(index, client);
        } else if (nextRequest < queue.size() && pipeline->pending() < 2 * pipeline->workers()
            && pending.size() < 4 * (pipeline->workers() + frameClients.size())) {
            startLookup(nextRequest++, client);
        } else {
            continue;
        }
        if (!running || serial != sessionSerial)
            return;
    }
    if (windingDown && (!downloadsWanted.isEmpty() || nextRequest < queue.size())) {
        later(&AcquisitionController::requestNextFrame, 10);
        return;
    }
    if (nextCommit < queue.size() || lookupsDone)
        return; // requests are still on their way; each one calls back when it moves on

    lookupsDone = true;
    if (resumed)
        restoreFrameOrder();
    logGapReport();
    if (settingsCopy.createVideos)
        startVideoPhase();
    else
        finishSession(false);
}

void AcquisitionController::startLookup(int index, HelioviewerClient *client)
{
    const bool again = pending.contains(index); // asked again after a busy answer: keeps its count
    PendingRequest request = pending.value(index);
    request.request = queue.at(index);
    request.stage = PendingRequest::Stage::LookingUp;
    request.client = client;
    pending.insert(index, request);
    clientRequest.insert(client, index);
    if (!again) {
        emit stateChanged(
            QStringLiteral("%1  %2").arg(request.request.nickname, utcText(request.request.requestedUtc)));
        if (!running || !pending.contains(index))
            return;
    }
    client->getClosestImage(request.request.sourceId, request.request.requestedUtc);
}

void AcquisitionController::startDownload(int index, HelioviewerClient *client)
{
    auto it = pending.find(index);
    if (it == pending.end())
        return;
    PendingRequest &request = *it;
    const SourceState &state = sourceStates[request.request.sourceId];
    // The frame gets its number when it is accepted, in request order; until then it has a
    // name of its own that no frame pattern matches.
    const QString temporary = QStringLiteral(".incoming_%1.png").arg(index);
    request.downloadFile = QDir(state.folder).absoluteFilePath(temporary);
    if (settingsCopy.createVideos || !settingsCopy.originalsOnly)
        request.copyFile = QDir(state.videoFramesFolder).absoluteFilePath(temporary);
    request.stage = PendingRequest::Stage::Downloading;
    request.client = client;
    clientRequest.insert(client, index);
    client->downloadImage(request.imageId, request.request.sourceId, request.request.requestedUtc, request.actualUtc,
        request.downloadFile, settingsCopy.imageWidth);
}

int AcquisitionController::pendingIndex(QObject *client) const
{
    auto *helioviewer = qobject_cast<HelioviewerClient *>(client);
    return helioviewer ? clientRequest.value(helioviewer, -1) : -1;
}

// A line of a request goes out at once when every earlier request is written, else with its row.
void AcquisitionController::note(int index, const QString &line)
{
    if (index == nextCommit) {
        emit logMessage(line);
        return;
    }
    auto it = pending.find(index);
    if (it != pending.end())
        it->lines.append(line);
}

void AcquisitionController::onClosestImage(int sourceId, const QDateTime &requestedUtc, qlonglong imageId,
    const QDateTime &actualUtc, const QJsonObject &metadata)
{
    const int index = pendingIndex(sender());
    auto it = pending.find(index);
    if (!running || it == pending.end() || it->stage != PendingRequest::Stage::LookingUp
        || sourceId != it->request.sourceId || requestedUtc != it->request.requestedUtc)
        return;
    PendingRequest &request = *it;
    HelioviewerClient *client = request.client;
    clientRequest.remove(client);
    request.client = nullptr;
    busyStreak = 0;

    const qlonglong delta = actualUtc.toSecsSinceEpoch() - requestedUtc.toSecsSinceEpoch();
    const int allowed = tolerance(sourceId);
    SourceState &state = sourceStates[sourceId];
    request.actualUtc = actualUtc;
    request.imageId = imageId;
    request.metadata = metadata;

    if (qAbs(delta) > allowed) {
        ++state.rejectedTime;
        note(index,
            QStringLiteral("REJECT %1: requested %2, actual %3, delta %4 s, tolerance %5 s")
                .arg(request.request.nickname, utcText(requestedUtc), utcText(actualUtc), signedDeltaText(delta))
                .arg(allowed));
        request.status = QStringLiteral("REJECTED_TIME");
        request.stage = PendingRequest::Stage::Done;
    } else if (state.acceptedIds.contains(imageId)) {
        request.status = QStringLiteral("DUPLICATE");
        request.stage = PendingRequest::Stage::Done;
    } else {
        // An earlier request still on its way with the same image is decided first: accepted,
        // it makes this one a duplicate; failed, this one downloads it.
        bool heldEarlier = false;
        for (auto earlier = pending.cbegin(); earlier != pending.cend() && earlier.key() < index; ++earlier) {
            const bool mayBeAccepted = earlier->stage == PendingRequest::Stage::Done
                ? earlier->status == QLatin1String("OK")
                : earlier->stage != PendingRequest::Stage::Dropped;
            if (earlier->request.sourceId == sourceId && earlier->imageId == imageId && mayBeAccepted)
                heldEarlier = true;
        }
        if (heldEarlier) {
            request.stage = PendingRequest::Stage::WaitingForEarlier;
        } else {
            startDownload(index, client);
            return;
        }
    }
    commitReady();
    requestNextFrame();
}

void AcquisitionController::onClientError(const QString &operation, const QString &message)
{
    const int index = pendingIndex(sender());
    auto it = pending.find(index);
    if (!running || it == pending.end())
        return;
    PendingRequest &request = *it;
    if (request.stage != PendingRequest::Stage::LookingUp && request.stage != PendingRequest::Stage::Downloading)
        return;
    clientRequest.remove(request.client);
    request.client = nullptr;
    if (waitForBusyService(index, operation, message))
        return;

    note(index, QStringLiteral("ERROR %1 [%2]: %3").arg(request.request.nickname, operation, message));
    const bool download = operation == QLatin1String("downloadImage");
    if (!request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    request.downloadFile.clear();
    request.status = download ? QStringLiteral("DOWNLOAD_ERROR") : QStringLiteral("LOOKUP_ERROR");
    request.stage = PendingRequest::Stage::Done;
    commitReady();
    // The failure may have been reported inside the call that made the request, or
    // by the failing curl process itself: going on from the event loop keeps the
    // stack flat when every request fails at once, and never restarts a process
    // from inside its own error notification.
    later(&AcquisitionController::requestNextFrame);
}

namespace {
// curl's error line comes after its retry notes; a log line holds one line.
QString lastLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}
} // namespace

// A busy service gets time: every client waits, then the request is made again, a bounded number
// of times; a stop or the last retry records the failure as usual.
bool AcquisitionController::waitForBusyService(int index, const QString &operation, const QString &message)
{
    auto it = pending.find(index);
    if (canceled || it == pending.end() || !ServiceBackoff::isBusyAnswer(operation, message)
        || it->busyRetries >= ServiceBackoff::maximumRetries)
        return false;
    PendingRequest &request = *it;
    ++request.busyRetries;
    const int wait = ServiceBackoff::delayMs(++busyStreak, backoffInitialMs, backoffMaximumMs);
    pausedUntilMs = std::max(pausedUntilMs, sessionClock.elapsed() + wait);
    note(index,
        QStringLiteral("WARNING %1 [%2]: the service is busy (%3); every request waits %4 s, then this one is "
                       "asked again (%5/%6).")
            .arg(request.request.nickname, operation, lastLine(message))
            .arg(wait / 1000.0, 0, 'g', 3)
            .arg(request.busyRetries)
            .arg(ServiceBackoff::maximumRetries));
    const bool download = operation == QLatin1String("downloadImage");
    if (download && !request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    request.stage = download ? PendingRequest::Stage::DownloadWanted : PendingRequest::Stage::LookupWanted;
    downloadsWanted.prepend(index);
    later(&AcquisitionController::requestNextFrame, wait);
    return true;
}

// ---- Download, validation and storage ---------------------------------------

void AcquisitionController::onImageDownloaded(int sourceId, const QDateTime &requestedUtc, const QDateTime &actualUtc,
    qlonglong imageId, const QString &outputFile)
{
    Q_UNUSED(actualUtc)
    Q_UNUSED(imageId)
    const int index = pendingIndex(sender());
    auto it = pending.find(index);
    if (!running || it == pending.end() || it->stage != PendingRequest::Stage::Downloading
        || sourceId != it->request.sourceId || requestedUtc != it->request.requestedUtc
        || outputFile != it->downloadFile)
        return;
    PendingRequest &request = *it;
    clientRequest.remove(request.client);
    request.client = nullptr;
    busyStreak = 0;

    // Decoding, the blank check and the timestamped copy run on the pipeline's threads while
    // this client goes on with the next request.
    FrameJob job;
    job.downloadedFile = request.downloadFile;
    job.timestampedFile = request.copyFile;
    job.actualUtc = request.actualUtc;
    job.nickname = request.request.nickname;
    job.metadata = request.metadata;
    job.sourceOverlay = settingsCopy.sourceOverlay;
    job.scaleOverlay = settingsCopy.scaleOverlay;
    job.requestedWidth = settingsCopy.imageWidth;
    request.stage = PendingRequest::Stage::Processing;
    ticketRequest.insert(pipeline->submit(job), index);
    requestNextFrame();
}

void AcquisitionController::onFrameProcessed(const FrameOutcome &outcome)
{
    const int index = ticketRequest.take(outcome.ticket);
    auto it = pending.find(index);
    if (!running || it == pending.end() || it->stage != PendingRequest::Stage::Processing)
        return;
    PendingRequest &request = *it;
    if (outcome.dropped) {
        dropPending(request);
    } else if (!outcome.rejected.isEmpty()) {
        // Downloading it again would give the same answer.
        QFile::remove(request.downloadFile);
        note(index,
            QStringLiteral("ERROR %1: downloaded image rejected (imageId %2): %3. Frame rejected.")
                .arg(request.request.nickname)
                .arg(request.imageId)
                .arg(outcome.rejected));
        request.status = QStringLiteral("CORRUPT_IMAGE");
        request.stage = PendingRequest::Stage::Done;
    } else if (!outcome.decoded) {
        QFile::remove(request.downloadFile);
        if (request.retryCount >= 2) {
            note(index,
                QStringLiteral("ERROR %1: downloaded PNG is corrupt or incomplete after 2 retries (imageId %2). Frame "
                               "rejected.")
                    .arg(request.request.nickname)
                    .arg(request.imageId));
            request.status = QStringLiteral("CORRUPT_IMAGE");
            request.stage = PendingRequest::Stage::Done;
        } else if (canceled) {
            dropPending(request);
        } else {
            ++request.retryCount;
            note(index,
                QStringLiteral("WARNING %1: downloaded PNG cannot be decoded; retry %2/2 for imageId %3.")
                    .arg(request.request.nickname)
                    .arg(request.retryCount)
                    .arg(request.imageId));
            request.stage = PendingRequest::Stage::DownloadWanted;
            downloadsWanted.prepend(index);
        }
    } else {
        request.outcome = outcome;
        request.status = QStringLiteral("OK");
        request.stage = PendingRequest::Stage::Done;
    }
    if (canceled)
        return; // stop writes what is done once every client and frame has reported
    commitReady();
    requestNextFrame();
}

void AcquisitionController::dropPending(PendingRequest &request)
{
    if (!request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    if (!request.copyFile.isEmpty())
        QFile::remove(request.copyFile);
    request.downloadFile.clear();
    request.copyFile.clear();
    request.stage = PendingRequest::Stage::Dropped;
}

void AcquisitionController::discardPendingFiles()
{
    for (PendingRequest &request : pending)
        dropPending(request);
}

// Writes the outcomes of the requests whose turn has come, in request order.
void AcquisitionController::commitReady()
{
    const quint64 serial = sessionSerial;
    while (running && serial == sessionSerial) {
        skipKeptRequests();
        auto it = pending.find(nextCommit);
        if (it == pending.end())
            return;
        const QStringList lines = it->lines;
        it->lines.clear();
        for (const QString &line : lines)
            emit logMessage(line);
        if (!running || serial != sessionSerial)
            return;
        it = pending.find(nextCommit);
        if (it == pending.end())
            return;

        if (it->stage == PendingRequest::Stage::WaitingForEarlier) {
            if (sourceStates.value(it->request.sourceId).acceptedIds.contains(it->imageId)) {
                it->status = QStringLiteral("DUPLICATE");
                it->stage = PendingRequest::Stage::Done;
            } else if (canceled) {
                dropPending(*it);
            } else {
                it->stage = PendingRequest::Stage::DownloadWanted;
                downloadsWanted.prepend(nextCommit);
                return;
            }
        }
        if (it->stage != PendingRequest::Stage::Done && it->stage != PendingRequest::Stage::Dropped)
            return;

        // Out of the table before anything is reported: a receiver may stop the session.
        PendingRequest request = pending.take(nextCommit);
        ++nextCommit;
        if (request.stage == PendingRequest::Stage::Done)
            commitFrame(request);
        if (!running || serial != sessionSerial)
            return;
        emit progressChanged(nextCommit, totalProgress());
    }
}

void AcquisitionController::commitFrame(PendingRequest &request)
{
    const FrameRequest &frame = request.request;
    SourceState &state = sourceStates[frame.sourceId];
    const qlonglong delta = request.actualUtc.isValid()
        ? request.actualUtc.toSecsSinceEpoch() - frame.requestedUtc.toSecsSinceEpoch()
        : 0;

    // An image accepted for an earlier request wins, whichever answer came first.
    if (request.status == QLatin1String("OK") && state.acceptedIds.contains(request.imageId)) {
        dropPending(request);
        request.status = QStringLiteral("DUPLICATE");
    }
    if (request.status == QLatin1String("DUPLICATE")) {
        ++state.duplicates;
        emit logMessage(QStringLiteral("DUPLICATE %1: imageId %2 already accepted; requested %3, actual %4, delta %5 s")
                            .arg(frame.nickname)
                            .arg(request.imageId)
                            .arg(utcText(frame.requestedUtc), utcText(request.actualUtc), signedDeltaText(delta)));
        appendManifestRow(
            frame, request.actualUtc, request.imageId, delta, QString(), QString(), request.status, request.metadata);
        return;
    }
    if (request.status == QLatin1String("REJECTED_TIME") || request.status == QLatin1String("CORRUPT_IMAGE")) {
        appendManifestRow(
            frame, request.actualUtc, request.imageId, delta, QString(), QString(), request.status, request.metadata);
        return;
    }
    if (request.status != QLatin1String("OK")) {
        // A failed request: the row keeps what its lookup had found, without the metadata.
        appendManifestRow(
            frame, request.actualUtc, request.imageId, delta, QString(), QString(), request.status, QJsonObject());
        return;
    }

    const FrameOutcome &outcome = request.outcome;
    const int number = state.accepted;
    const QString outputFile = QDir(state.folder).absoluteFilePath(frameFileName(number));
    QFile::remove(outputFile);
    if (!QFile::rename(request.downloadFile, outputFile)) {
        emit logMessage(QStringLiteral("ERROR %1 [downloadImage]: cannot store the downloaded PNG as %2")
                            .arg(frame.nickname, QDir::toNativeSeparators(outputFile)));
        dropPending(request);
        appendManifestRow(frame, request.actualUtc, request.imageId, delta, QString(), QString(),
            QStringLiteral("DOWNLOAD_ERROR"), QJsonObject());
        return;
    }
    request.downloadFile.clear();

    if (!outcome.blankRegion.isEmpty()) {
        emit logMessage(QStringLiteral("WARNING %1: %2. PNG decoding is valid, but the rendered image may be "
                                       "incomplete; original frame kept for inspection.")
                            .arg(frame.nickname, outcome.blankRegion));
    }
    const QString timestampedFile = QDir(state.videoFramesFolder).absoluteFilePath(frameFileName(number));
    bool haveTimestamped = false;
    if (!request.copyFile.isEmpty()) {
        QString annotationError = outcome.annotationError;
        bool copied = outcome.annotated || outcome.copiedOriginal;
        if (copied) {
            QFile::remove(timestampedFile);
            copied = QFile::rename(request.copyFile, timestampedFile);
            if (!copied) {
                QFile::remove(request.copyFile);
                annotationError = QStringLiteral("cannot save timestamped PNG");
            }
        }
        request.copyFile.clear();
        if (!outcome.annotated || !copied) {
            if (copied) {
                emit logMessage(QStringLiteral("WARNING %1: frame annotation failed (%2). Original frame copied to "
                                               "video sequence without overlay.")
                                    .arg(frame.nickname, annotationError));
            } else {
                emit logMessage(
                    QStringLiteral("ERROR %1: cannot create video frame: %2").arg(frame.nickname, annotationError));
            }
        }
        haveTimestamped = copied;
    }
    QString relativeTimestamped;
    if (haveTimestamped) {
        ++state.timestamped;
        relativeTimestamped = sessionRelative(timestampedFile);
    }
    const QString relativeFile = sessionRelative(outputFile);
    appendManifestRow(frame, request.actualUtc, request.imageId, delta, relativeFile, relativeTimestamped,
        QStringLiteral("OK"), request.metadata);
    ++state.accepted;
    state.acceptedIds.insert(request.imageId);
    state.originals.append({ QFileInfo(outputFile).absoluteFilePath(), request.metadata });
    state.originalTimes.append(request.actualUtc);
    emit logMessage(QStringLiteral("OK %1  %2  delta %3 s  -> %4")
                        .arg(frame.nickname, utcText(request.actualUtc), signedDeltaText(delta),
                            QDir::toNativeSeparators(relativeFile)));
    emit previewReady(frame.nickname, haveTimestamped ? timestampedFile : outputFile, frame.requestedUtc,
        request.actualUtc, delta, outcome.preview);
}

// ---- Clients of a session --------------------------------------------------------

void AcquisitionController::createFrameClients(int count)
{
    while (frameClients.size() < count) {
        auto *client = new HelioviewerClient(this);
        connect(client, &HelioviewerClient::logMessage, this, &AcquisitionController::logMessage);
        connect(client, &HelioviewerClient::closestImageReceived, this, &AcquisitionController::onClosestImage);
        connect(client, &HelioviewerClient::renderedImageDownloaded, this, &AcquisitionController::onImageDownloaded);
        connect(client, &HelioviewerClient::requestError, this, &AcquisitionController::onClientError);
        frameClients.append(client);
    }
}

void AcquisitionController::releaseFrameClients()
{
    // The lookup client stays; the others belong to one session.
    while (frameClients.size() > 1) {
        HelioviewerClient *client = frameClients.takeLast();
        client->cancel();
        disconnect(client, nullptr, this, nullptr);
        // Deleted from the event loop: the client may be the sender of the signal being handled.
        client->deleteLater();
    }
}

// ---- Videos and the end of a session ----------------------------------------

void AcquisitionController::startVideoPhase()
{
    videoJobs.clear();
    videoJobDifferences.clear();
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        const SourceState state = sourceStates.value(source.sourceId);
        emit logMessage(QStringLiteral("Summary %1: accepted=%2, duplicates=%3, rejected-time=%4")
                            .arg(source.nickname)
                            .arg(state.accepted)
                            .arg(state.duplicates)
                            .arg(state.rejectedTime));
        if (state.accepted < 1) {
            emit logMessage(QStringLiteral("No accepted frames for %1; video skipped.").arg(source.nickname));
        } else if (state.timestamped != state.accepted) {
            allVideosOk = false;
            emit logMessage(QStringLiteral("VIDEO SKIPPED %1: %2 accepted frame(s) but only %3 timestamped video "
                                           "frame(s). Originals are preserved.")
                                .arg(source.nickname)
                                .arg(state.accepted)
                                .arg(state.timestamped));
        } else {
            videoJobs.append(source);
            videoJobDifferences.append(DifferenceMode::None);
            const DifferenceMode difference = settingsCopy.differenceVideo;
            if (difference == DifferenceMode::None)
                continue;
            if (DifferenceSequence::outputCount(difference, settingsCopy.differenceStep, state.accepted) < 1) {
                emit logMessage(QStringLiteral("No %1 frames for %2: %3 accepted frame(s), step %4; %1 video "
                                               "skipped.")
                                    .arg(differenceTitle(difference), source.nickname)
                                    .arg(state.accepted)
                                    .arg(settingsCopy.differenceStep));
                continue;
            }
            videoJobs.append(source);
            videoJobDifferences.append(difference);
        }
    }
    videoIndex = 0;
    emit stateChanged(QStringLiteral("Encoding videos"));
    startNextVideo();
}

void AcquisitionController::startNextVideo()
{
    if (!running)
        return;
    if (canceled) {
        finishSession(true);
        return;
    }
    if (videoIndex < videoJobs.size()) {
        const SelectedSource job = videoJobs.at(videoIndex);
        const DifferenceMode difference = videoJobDifferences.value(videoIndex, DifferenceMode::None);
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
            difference, settingsCopy.differenceStep, sourceStates.value(job.sourceId).originals);
        differenceOutput = 0;
        emit stateChanged(QStringLiteral("Making %1 frames: %2").arg(differenceTitle(difference), job.nickname));
        later(&AcquisitionController::renderNextDifferenceFrame);
        return;
    }
    if (!settingsCopy.keepFrames && allVideosOk)
        removeFramesAfterVideos();
    finishSession(false);
}

QString AcquisitionController::differenceFramesFolder(const SelectedSource &job) const
{
    return QDir(sourceStates.value(job.sourceId).folder).absoluteFilePath(QStringLiteral("difference_frames"));
}

QString AcquisitionController::videoJobName(int index) const
{
    if (index < 0 || index >= videoJobs.size())
        return QString();
    const DifferenceMode difference = videoJobDifferences.value(index, DifferenceMode::None);
    const QString nickname = videoJobs.at(index).nickname;
    return difference == DifferenceMode::None ? nickname
                                              : QStringLiteral("%1 %2").arg(nickname, differenceTitle(difference));
}

void AcquisitionController::startEncoding(const SelectedSource &job, DifferenceMode difference)
{
    const SourceState state = sourceStates.value(job.sourceId);
    const QString archiveName
        = state.archiveName.isEmpty() ? archiveNameFor(job, settingsCopy.startUtc) : state.archiveName;
    const QString outputFile = QDir(state.folder)
                                   .absoluteFilePath(archiveName + differenceFileSuffix(difference)
                                       + videoFileExtension(settingsCopy.videoFormat));
    const QString input = difference == DifferenceMode::None ? videoFramesPattern()
                                                             : QStringLiteral("difference_frames/frame_%06d.png");
    emit logMessage(
        QStringLiteral("ffmpeg: %1 -> %2").arg(videoJobName(videoIndex), QDir::toNativeSeparators(outputFile)));
    ffmpegStartFailed = false;
    ffmpeg->setWorkingDirectory(state.folder);
    VideoEncodingOptions encoding;
    encoding.format = settingsCopy.videoFormat;
    encoding.crf = settingsCopy.videoCrf;
    encoding.gifMaxWidth = settingsCopy.gifMaxWidth;
    ffmpeg->start(
        ffmpegPath(), ffmpegVideoArguments(input, settingsCopy.videoFps, encoding, outputFile), QIODevice::ReadWrite);
}

void AcquisitionController::renderNextDifferenceFrame()
{
    if (!running || !differenceFrames || videoIndex >= videoJobs.size())
        return;
    if (canceled) {
        finishSession(true);
        return;
    }
    const SelectedSource job = videoJobs.at(videoIndex);
    const SourceState state = sourceStates.value(job.sourceId);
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
    const double km = settingsCopy.scaleOverlay ? kmPerPixel(metadata, image.width()) : 0.0;
    drawOverlays(image, state.originalTimes.value(original), job.nickname, true, settingsCopy.sourceOverlay,
        settingsCopy.scaleOverlay, km);
    const QString file = QDir(differenceFramesFolder(job)).absoluteFilePath(frameFileName(differenceOutput));
    if (!savePngAtomically(image, file, TIMESTAMPED_PNG_QUALITY)) {
        skipDifferenceVideo(QStringLiteral("cannot save %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    ++differenceOutput;
    if (differenceOutput < differenceFrames->outputCount()) {
        later(&AcquisitionController::renderNextDifferenceFrame);
        return;
    }
    differenceFrames.reset();
    emit stateChanged(QStringLiteral("Encoding videos"));
    startEncoding(job, videoJobDifferences.value(videoIndex, DifferenceMode::None));
}

void AcquisitionController::skipDifferenceVideo(const QString &reason)
{
    allVideosOk = false;
    emit logMessage(
        QStringLiteral("ERROR %1: %2; video skipped. Frames are preserved.").arg(videoJobName(videoIndex), reason));
    removeDifferenceFrames();
    ++videoIndex;
    emit progressChanged(queue.size() + videoIndex, queue.size() + videoSteps());
    later(&AcquisitionController::startNextVideo);
}

void AcquisitionController::removeDifferenceFrames()
{
    differenceFrames.reset();
    if (videoIndex < videoJobs.size() && videoJobDifferences.value(videoIndex) != DifferenceMode::None)
        QDir(differenceFramesFolder(videoJobs.at(videoIndex))).removeRecursively();
}

void AcquisitionController::onFfmpegReadyRead()
{
    // ffmpeg ends its interim progress reports with a carriage return and its final statistics with a
    // line feed: the log keeps the errors and that last line.
    static const QRegularExpression interimReport(QStringLiteral("[^\r\n]*\r(?!\n)"));
    const QString text = QString::fromLocal8Bit(ffmpeg->readAll()).remove(interimReport).trimmed();
    if (!text.isEmpty())
        emit logMessage(text);
}

void AcquisitionController::onFfmpegFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!running || ffmpegStartFailed)
        return;
    const QString nickname = videoJobName(videoIndex);
    const QStringList arguments = ffmpeg->arguments();
    const QString outputFile = arguments.isEmpty() ? QString() : arguments.constLast();
    QString unfinished;
    // The difference frames served this encoding only; they are made again from the originals.
    removeDifferenceFrames();
    if (status != QProcess::NormalExit || exitCode != 0) {
        allVideosOk = false;
        removeUnfinishedVideo();
        emit logMessage(
            QStringLiteral("FFMPEG ERROR for %1 (exit code %2). Frames are preserved.").arg(nickname).arg(exitCode));
    } else if (!isFinishedVideoFile(outputFile, settingsCopy.videoFormat, &unfinished)) {
        // ffmpeg may exit 0 although its trailer never reached the disk.
        allVideosOk = false;
        removeUnfinishedVideo();
        emit logMessage(QStringLiteral("FFMPEG ERROR for %1: ffmpeg exited 0 but %2 is not a finished video (%3). "
                                       "Frames are preserved.")
                            .arg(nickname, QDir::toNativeSeparators(outputFile), unfinished));
    } else {
        emit logMessage(QStringLiteral("Video completed: %1").arg(nickname));
    }
    ++videoIndex;
    emit progressChanged(queue.size() + videoIndex, queue.size() + videoSteps());
    startNextVideo();
}

void AcquisitionController::onFfmpegError(QProcess::ProcessError error)
{
    if (!running || error != QProcess::FailedToStart || ffmpegStartFailed)
        return;
    allVideosOk = false;
    ffmpegStartFailed = true;
    const QString nickname = videoJobName(videoIndex);
    removeDifferenceFrames();
    emit logMessage(
        QStringLiteral("FFMPEG ERROR for %1: %2. Frames are preserved.").arg(nickname, ffmpeg->errorString()));
    ++videoIndex;
    emit progressChanged(queue.size() + videoIndex, queue.size() + videoSteps());
    // QProcess still tidies up after this notification; a process started from in
    // here would lose its own notifications.
    later(&AcquisitionController::startNextVideo);
}

void AcquisitionController::removeFramesAfterVideos()
{
    const QStringList pattern { QStringLiteral("frame_*.png") };
    for (const SourceState &state : qAsConst(sourceStates)) {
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
    emit logMessage(QStringLiteral("Original and timestamped PNG frames removed after successful video encoding."));
}

void AcquisitionController::finishSession(bool wasCanceled)
{
    if (!running)
        return;
    running = false;
    preflight = false;
    // Requests not written by now never will be: no partial PNG or copy may stay behind.
    pipeline->cancel();
    discardPendingFiles();
    pending.clear();
    downloadsWanted.clear();
    clientRequest.clear();
    ticketRequest.clear();
    releaseFrameClients();
    // Difference frames cut short by a stop are not kept half made.
    if (differenceFrames)
        removeDifferenceFrames();

    manifest.close();
    if (!gapsLogged)
        logGapReport();
    if (!resumeRecord.parts.isEmpty()) {
        SessionPartRecord &part = resumeRecord.parts.last();
        part.endedUtc = QDateTime::currentDateTimeUtc();
        part.outcome = wasCanceled ? QStringLiteral("canceled") : QStringLiteral("completed");
        part.abortedRequests.clear();
        if (wasCanceled)
            part.abortedRequests = QVector<int>(abortedRequests.cbegin(), abortedRequests.cend());
    }
    writeSessionJson(wasCanceled);
    // After session.json: a record that says completed always has its session.json.
    saveResumeRecord();
    writeTimeline(wasCanceled);
    releaseProbeClients();
    ++sessionSerial;
    if (!wasCanceled)
        emit progressChanged(totalProgress(), std::max(totalProgress(), 1));
    emit stateChanged(wasCanceled ? QStringLiteral("Canceled") : QStringLiteral("Completed"));
    emit logMessage(wasCanceled ? QStringLiteral("Session canceled.") : QStringLiteral("Session completed."));
    emit finished(wasCanceled, sessionDirectory);
}

// ---- Session records ----------------------------------------------------------

void AcquisitionController::appendManifestRow(const FrameRequest &request, const QDateTime &actualUtc,
    qlonglong imageId, qlonglong deltaSeconds, const QString &file, const QString &videoFrame, const QString &status,
    const QJsonObject &metadata)
{
    if (!manifest.isOpen())
        return;
    ManifestRow row;
    row.sourceId = request.sourceId;
    row.nickname = request.nickname;
    row.requestIndex = request.requestIndex;
    row.requestedUtc = request.requestedUtc;
    row.actualUtc = actualUtc;
    row.deltaSeconds = deltaSeconds;
    row.toleranceSeconds = tolerance(request.sourceId);
    row.imageId = imageId;
    row.file = file;
    row.videoFrame = videoFrame;
    row.status = status;
    row.metadata = metadata;
    QString error;
    if (!manifest.append(row, &error)) {
        emit logMessage(QStringLiteral("ERROR: cannot write manifest.csv (%1); the row of request %2 (%3, %4) is "
                                       "missing from it.")
                            .arg(error)
                            .arg(request.requestIndex)
                            .arg(request.nickname, status));
    }
    if (request.requestIndex >= 0 && request.requestIndex < outcomes.size())
        outcomes[request.requestIndex] = status;
}

void AcquisitionController::writeSessionJson(bool wasCanceled)
{
    QVector<SourceRecord> records;
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        const SourceState state = sourceStates.value(source.sourceId);
        SourceRecord record;
        record.source = source;
        record.archiveName
            = state.archiveName.isEmpty() ? archiveNameFor(source, settingsCopy.startUtc) : state.archiveName;
        record.timingProfile = timingProfileFor(source);
        record.toleranceSeconds = tolerance(source);
        record.acceptedFrames = state.accepted;
        record.timestampedVideoFrames = state.timestamped;
        record.duplicateRequests = state.duplicates;
        record.rejectedTimeRequests = state.rejectedTime;
        if (fastPath.contains(source.sourceId)) {
            record.preflightMode = QStringLiteral("direct-dense-source");
        } else if (probeFailed.contains(source.sourceId)) {
            record.preflightMode = QStringLiteral("fallback");
        } else {
            record.preflightMode = QStringLiteral("quick-probe");
            record.preflightUniqueFrames = observedFrames.value(source.sourceId).size();
        }
        record.medianSeconds = cadenceMedian.value(source.sourceId);
        record.minSeconds = cadenceMin.value(source.sourceId);
        record.maxSeconds = cadenceMax.value(source.sourceId);
        records.append(record);
    }
    const SessionReport report = sessionReport(wasCanceled);
    for (int i = 0; i < records.size() && i < report.gaps.size(); ++i)
        records[i].extraMembers = gapReportMembers(report.gaps.at(i));

    SessionRecordContext context;
    context.apiBase = apiBaseUrl();
    context.preflightParallelRequests = preflightParallelRequests();
    context.preflightProbeSeconds = preflightProbeSeconds();
    context.completedUtc = QDateTime::currentDateTimeUtc();
    QJsonArray history;
    for (const SessionPartRecord &part : qAsConst(resumeRecord.parts))
        history.append(partObject(part));
    context.extraMembers.insert(QStringLiteral("history"), history);
    const QString recordPath = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("session.json"));
    QString error;
    if (!writeJsonFile(recordPath, sessionRecordObject(settingsCopy, records, wasCanceled, context), &error)) {
        emit logMessage(QStringLiteral("ERROR: cannot write %1 (%2); the session has no record.")
                            .arg(QDir::toNativeSeparators(recordPath), error));
    }
}

// ---- Gap report and timeline ----------------------------------------------------

SessionReport AcquisitionController::sessionReport(bool wasCanceled) const
{
    QVector<SessionReportSource> sources;
    QHash<int, int> position;
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        if (position.contains(source.sourceId))
            continue;
        SessionReportSource item;
        item.sourceId = source.sourceId;
        item.nickname = source.nickname;
        item.stepSeconds = stepSeconds.value(source.sourceId, settingsCopy.cadenceSeconds);
        position.insert(source.sourceId, sources.size());
        sources.append(item);
    }
    for (int i = 0; i < queue.size(); ++i) {
        const FrameRequest &request = queue.at(i);
        const int at = position.value(request.sourceId, -1);
        if (at < 0)
            continue;
        GapLookup lookup;
        lookup.requestedUtc = request.requestedUtc;
        lookup.status = outcomes.value(i);
        sources[at].lookups.append(lookup);
    }
    return makeSessionReport(sessionDirectory, settingsCopy.startUtc, settingsCopy.endUtc,
        wasCanceled ? QStringLiteral("canceled") : QStringLiteral("completed"), sources);
}

void AcquisitionController::logGapReport()
{
    gapsLogged = true;
    const SessionReport report = sessionReport(canceled);
    for (const SourceGapReport &source : report.gaps) {
        emit logMessage(gapSummaryLine(source));
        for (const SessionGap &gap : source.gaps)
            emit logMessage(gapLogLine(source.nickname, gap));
    }
}

void AcquisitionController::writeTimeline(bool wasCanceled)
{
    QString error;
    const QString file = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("timeline.png"));
    if (!writeTimelinePng(sessionReport(wasCanceled), file, 1200, &error))
        emit logMessage(QStringLiteral("WARNING: cannot write %1: %2").arg(QDir::toNativeSeparators(file), error));
}

// ---- Resume ---------------------------------------------------------------------

void AcquisitionController::saveResumeRecord()
{
    if (resumeRecord.parts.isEmpty())
        return;
    QString error;
    const QString file = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("resume.json"));
    if (!writeResumeRecord(file, resumeRecord, &error)) {
        emit logMessage(QStringLiteral("ERROR cannot write %1: %2; the session cannot be resumed from it.")
                            .arg(QDir::toNativeSeparators(file), error));
    }
}

void AcquisitionController::recordPlan()
{
    resumeRecord.planKnown = true;
    resumeRecord.plannedLookups = queue.size();
    resumeRecord.plan.clear();
    for (const SelectedSource &source : qAsConst(settingsCopy.sources)) {
        PlanSourceRecord item;
        item.sourceId = source.sourceId;
        if (fastPath.contains(source.sourceId)) {
            item.mode = QStringLiteral("direct-dense-source");
        } else if (probeFailed.contains(source.sourceId)) {
            item.mode = QStringLiteral("fallback");
        } else {
            item.mode = QStringLiteral("quick-probe");
            QVector<qint64> frames(
                observedFrames.value(source.sourceId).cbegin(), observedFrames.value(source.sourceId).cend());
            std::sort(frames.begin(), frames.end());
            item.observedFrames = frames;
            item.unknownWindows = unknownWindows.value(source.sourceId);
        }
        resumeRecord.plan.append(item);
    }
    saveResumeRecord();
}

AcquisitionController::ResumeStart AcquisitionController::resume(
    const ResumeAnalysis &analysis, bool retryFailed, QString *errorMessage)
{
    const auto refuse = [errorMessage](ResumeStart result, const QString &text) {
        if (errorMessage)
            *errorMessage = text;
        return result;
    };
    if (running)
        return refuse(ResumeStart::Refused, QStringLiteral("An acquisition is already running."));
    if (analysis.status != ResumeAnalysis::Ready)
        return refuse(ResumeStart::Contradictory, analysis.message);
    const ResumeRecord &record = analysis.record;
    if (!QFileInfo(curlPath()).isFile())
        return refuse(ResumeStart::Refused, QStringLiteral("./bin/curl" ZEL_EXE_SUFFIX " was not found."));
    if (record.settings.createVideos && !QFileInfo(ffmpegPath()).isFile())
        return refuse(ResumeStart::Refused, QStringLiteral("./bin/ffmpeg" ZEL_EXE_SUFFIX " was not found."));

    settingsCopy = record.settings;
    resetSession();
    sessionDirectory = analysis.directory;
    const QDir session(sessionDirectory);
    for (int i = 0; i < settingsCopy.sources.size(); ++i) {
        const SelectedSource &source = settingsCopy.sources.at(i);
        if (sourceStates.contains(source.sourceId))
            continue;
        SourceState state;
        state.archiveName = record.archiveNames.value(i);
        state.folder = session.absoluteFilePath(state.archiveName);
        state.videoFramesFolder = QDir(state.folder).absoluteFilePath(QStringLiteral("video_frames"));
        state.nickname = source.nickname;
        sourceStates.insert(source.sourceId, state);
    }
    classifySources();

    if (record.planKnown) {
        for (const PlanSourceRecord &item : record.plan) {
            if (item.mode == QLatin1String("fallback"))
                probeFailed.insert(item.sourceId);
            if (item.mode != QLatin1String("quick-probe"))
                continue;
            QSet<qint64> &frames = observedFrames[item.sourceId];
            for (qint64 frame : item.observedFrames)
                frames.insert(frame);
            if (!item.unknownWindows.isEmpty())
                unknownWindows.insert(item.sourceId, item.unknownWindows);
        }
        {
            // The plan is rebuilt from what the preflight saw; its reports were made the first time.
            const QSignalBlocker quiet(this);
            planRequests();
        }
        QString mismatch;
        if (queue.size() != record.plannedLookups)
            mismatch = QStringLiteral("the recorded plan has %1 lookups, rebuilt it has %2.")
                           .arg(record.plannedLookups)
                           .arg(queue.size());
        for (const ManifestRow &row : analysis.keptRows) {
            if (!mismatch.isEmpty())
                break;
            const FrameRequest request = queue.value(row.requestIndex);
            if (request.sourceId != row.sourceId || request.requestedUtc != row.requestedUtc)
                mismatch
                    = QStringLiteral("request %1 of manifest.csv is not request %1 of the plan.").arg(row.requestIndex);
        }
        if (!mismatch.isEmpty()) {
            resetSession();
            return refuse(ResumeStart::Contradictory,
                QStringLiteral("The records of %1 contradict each other: %2 Nothing was changed.")
                    .arg(QDir::toNativeSeparators(sessionDirectory), mismatch));
        }
        for (const ManifestRow &row : analysis.keptRows)
            outcomes[row.requestIndex] = row.status;
    }

    // From here on the folder changes: what the interruption left half done goes.
    for (const QString &file : analysis.staleFiles)
        QFile::remove(file);
    const QString manifestPath = session.absoluteFilePath(QStringLiteral("manifest.csv"));
    QString writeError;
    if (analysis.rewriteManifest && !writeFileAtomically(manifestPath, manifestText(analysis.keptRows), &writeError)) {
        resetSession();
        return refuse(ResumeStart::Refused, QStringLiteral("Cannot rewrite manifest.csv: %1").arg(writeError));
    }
    if (!manifest.openForAppend(manifestPath, &writeError)) {
        resetSession();
        return refuse(ResumeStart::Refused, QStringLiteral("Cannot open manifest.csv: %1").arg(writeError));
    }
    for (const ManifestRow &row : analysis.keptRows) {
        SourceState &state = sourceStates[row.sourceId];
        if (row.status == QLatin1String("OK")) {
            ++state.accepted;
            state.acceptedIds.insert(row.imageId);
            if (!row.videoFrame.isEmpty() && QFileInfo(session.absoluteFilePath(row.videoFrame)).isFile())
                ++state.timestamped;
        } else if (row.status == QLatin1String("DUPLICATE")) {
            ++state.duplicates;
        } else if (row.status == QLatin1String("REJECTED_TIME")) {
            ++state.rejectedTime;
        }
    }
    for (const SourceState &state : qAsConst(sourceStates)) {
        QDir().mkpath(state.folder);
        QDir().mkpath(state.videoFramesFolder);
    }

    resumeRecord = record;
    SessionPartRecord part;
    part.kind = QStringLiteral("resume");
    part.startedUtc = QDateTime::currentDateTimeUtc();
    part.retryFailed = retryFailed;
    resumeRecord.parts.append(part);
    running = true;
    resumed = true;
    preflight = !record.planKnown;

    emit logMessage(QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(sessionDirectory)));
    saveResumeRecord();
    emit logMessage(QStringLiteral("Resuming session: %1 of %2 lookup(s) kept, %3 to do (%4 failed lookup(s) "
                                   "redone); %5 leftover file(s) removed.")
                        .arg(analysis.keptRows.size())
                        .arg(record.planKnown ? record.plannedLookups : 0)
                        .arg(analysis.remainingLookups)
                        .arg(analysis.droppedRows)
                        .arg(analysis.staleFiles.size()));
    if (record.planKnown) {
        startLookups();
    } else {
        emit progressChanged(0, std::max(int(probeTasks.size()), 1));
        emit stateChanged(
            probeTasks.isEmpty() ? QStringLiteral("Preparing frame requests") : QStringLiteral("Quick cadence probe"));
        dispatchProbes();
    }
    return ResumeStart::Started;
}

void AcquisitionController::restoreFrameOrder()
{
    // A retried lookup that succeeds takes the next free frame number, behind frames of later
    // instants; the videos read the frames by number, so numbers and rows go back to time order.
    const QDir session(sessionDirectory);
    const QString manifestPath = session.absoluteFilePath(QStringLiteral("manifest.csv"));
    manifest.close();
    QVector<ManifestRow> rows;
    QString error;
    if (!readManifestRows(manifestPath, &rows, &error)) {
        emit logMessage(QStringLiteral("ERROR cannot read manifest.csv to order the frames: %1").arg(error));
        manifest.openForAppend(manifestPath);
        return;
    }
    bool ordered = true;
    for (int i = 1; i < rows.size() && ordered; ++i)
        ordered = rows.at(i - 1).requestIndex < rows.at(i).requestIndex;
    if (ordered) {
        manifest.openForAppend(manifestPath);
        return;
    }
    std::stable_sort(rows.begin(), rows.end(),
        [](const ManifestRow &a, const ManifestRow &b) { return a.requestIndex < b.requestIndex; });

    struct Move {
        QString from;
        QString to;
    };
    QVector<Move> moves;
    QHash<int, int> numbers;
    for (ManifestRow &row : rows) {
        if (row.status != QLatin1String("OK"))
            continue;
        const SourceState state = sourceStates.value(row.sourceId);
        const QString name = frameFileName(numbers[row.sourceId]++);
        const QString file = state.archiveName + QLatin1Char('/') + name;
        if (row.file != file) {
            moves.append({ row.file, file });
            row.file = file;
            if (!row.videoFrame.isEmpty()) {
                const QString videoFrame = state.archiveName + QStringLiteral("/video_frames/") + name;
                moves.append({ row.videoFrame, videoFrame });
                row.videoFrame = videoFrame;
            }
        }
    }
    // Two steps, so that no file is overwritten by the one taking its number.
    for (const Move &move : qAsConst(moves))
        QFile::rename(session.absoluteFilePath(move.from), session.absoluteFilePath(move.from + ".reorder"));
    for (const Move &move : qAsConst(moves))
        QFile::rename(session.absoluteFilePath(move.from + ".reorder"), session.absoluteFilePath(move.to));

    if (!writeFileAtomically(manifestPath, manifestText(rows), &error))
        emit logMessage(QStringLiteral("ERROR cannot rewrite manifest.csv in time order: %1").arg(error));
    else
        emit logMessage(QStringLiteral("Frames renumbered in time order after retried lookups (%1 file(s) moved).")
                            .arg(moves.size()));
    manifest.openForAppend(manifestPath);
}

void AcquisitionController::skipKeptRequests()
{
    // A resumed session keeps the final rows it has: those requests are neither made nor written.
    while (nextRequest < queue.size() && !outcomes.value(nextRequest).isEmpty() && !pending.contains(nextRequest))
        ++nextRequest;
    while (nextCommit < queue.size() && !outcomes.value(nextCommit).isEmpty() && !pending.contains(nextCommit))
        ++nextCommit;
}
