/*
 * Drives one acquisition run through its phases: cadence probe, request plan, lookups with
 * downloads, then videos, each started when the one before reports its end. begin() opens a new
 * folder and starts with the probe; beginResume() continues an analysed folder and goes straight
 * to the lookups when its plan is on record. The recorder holds the plan and the request outcomes
 * that later steps read back, and progress gathers the displayed figures on the time base of
 * clock. A completed run, a stop and a lost service all end in finish(), whose clearing of running
 * keeps late reports from moving the run on.
 */
#include "acquisition/AcquisitionSession.h"

#include "acquisition/CadenceProbe.h"
#include "acquisition/FrameFetcher.h"
#include "acquisition/LiveVideos.h"
#include "acquisition/RequestPlanner.h"
#include "acquisition/SessionEvents.h"
#include "acquisition/SessionRecorder.h"
#include "acquisition/SessionResume.h"
#include "acquisition/TimingProfile.h"
#include "acquisition/VideoQueue.h"
#include "app/RuntimeSettings.h"
#include "app/SessionLock.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// The datasources the cadence probe measures: all but the dense ones.
QSet<int> probedSources(const AcquisitionSettings &settings, const ProbeResult &result)
{
    // The probe's constructor fills fastPath, so this set is already right before the probe
    // starts, which is when both callers need it.
    QSet<int> probed;
    for (const SelectedSource &source : settings.sources) {
        if (!result.fastPath.contains(source.sourceId))
            probed.insert(source.sourceId);
    }
    return probed;
}

} // namespace

AcquisitionSession::AcquisitionSession(const AcquisitionSettings &runSettings, const RunConfiguration &runConfiguration,
    int initialBackoffMs, int maximumBackoffMs, QObject *parent)
    : QObject(parent)
    , settings(runSettings)
    , configuration(runConfiguration)
    , backoffInitialMs(initialBackoffMs)
    , backoffMaximumMs(maximumBackoffMs)
    , recorder(new SessionRecorder(runSettings, runConfiguration, this))
{
    connect(recorder, &SessionRecorder::logLine, this, &AcquisitionSession::logLine);
}

AcquisitionSession::~AcquisitionSession()
{
    // A run that has ended, or never began, leaves its helpers to QObject's deletion of children.
    // Mid-run they are deleted by hand, because that deletion comes only after the members of this
    // class are gone, and with them this session's hold on the folder lock. finish() is not called
    // here, so the destructor itself writes no closing records.
    if (!running)
        return;
    // The frames first: the pipeline waits for the frames being worked on, whose files are then
    // removed; then ffmpeg and the difference frames.
    delete fetcher;
    fetcher = nullptr;
    delete videos;
    videos = nullptr;
}

void AcquisitionSession::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

int AcquisitionSession::totalProgress() const
{
    // Lookups and video steps share one scale: 120 queued requests and 3 video steps give 123, or
    // 120 when no videos are made. The plan must be set before the value means anything.
    return int(recorder->plan().queue.size()) + (settings.createVideos ? VideoQueue::videoSteps(settings) : 0);
}

bool AcquisitionSession::begin(QString *error)
{
    // A failure here or at the lock returns while running is still false, so finish() would do
    // nothing and no ended signal follows: the caller learns of it from the return value and the
    // message alone.
    if (!recorder->createSession(error))
        return false;
    // The lock is taken on the session folder, so it can only follow createSession(), which
    // settles what directory() returns.
    writerLock = std::make_shared<SessionLock>();
    if (!writerLock->acquire(recorder->directory(), QStringLiteral("acquisition"), error))
        return false;
    recorder->beginPart(QStringLiteral("start"), false);
    // Created ahead of the log header and the progress set-up, which both read its fast-path
    // sources and task count although it is not started yet.
    probe = new CadenceProbe(settings, configuration, this, backoffInitialMs, backoffMaximumMs);
    running = true;

    log(LogSeverity::Info, QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(recorder->directory())));
    recorder->saveResumeRecord();
    if (settings.markEvents)
        emit logLine(saveSessionEvents(recorder->directory(), settings));
    logHeader();
    beginProgress(probedSources(settings, probe->result()));
    // This comes last because a probe without tasks finishes inside the call: the plan is then
    // made and the lookups are started before begin() returns, which needs running set and
    // progress begun.
    startProbe();
    return true;
}

void AcquisitionSession::beginProgress(const QSet<int> &probed)
{
    // The clock starts first, since the elapsed time of a timer never started is undefined and
    // every later progress call is given a time from it.
    clock.start();
    progress.begin(
        settings.sources, probed, settings.createVideos ? VideoQueue::videoSteps(settings) : 0, clock.elapsed());
    reportProgress();
}

void AcquisitionSession::reportProgress()
{
    emit progressUpdated(progress);
}

void AcquisitionSession::logHeader()
{
    QStringList selected;
    for (const SelectedSource &source : settings.sources)
        selected << QStringLiteral("%1 [sourceId=%2]").arg(source.nickname).arg(source.sourceId);
    log(LogSeverity::Info,
        QStringLiteral("Selected datasources (%1): %2")
            .arg(settings.sources.size())
            .arg(selected.join(QStringLiteral(", "))));
    // Counted over the selected sources; the sources left over are the ones probedSources()
    // returns for the probe.
    int fastPathCount = 0;
    for (const SelectedSource &source : settings.sources) {
        if (probe->result().fastPath.contains(source.sourceId))
            ++fastPathCount;
    }
    if (fastPathCount > 0) {
        log(LogSeverity::Info,
            QStringLiteral("Fast path: %1 dense AIA datasource(s) will use the requested %2 s cadence directly; full "
                           "JPX archive scan skipped.")
                .arg(fastPathCount)
                .arg(settings.cadenceSeconds));
    }
    if (probe->initialTaskCount() == 0) {
        log(LogSeverity::Info,
            QStringLiteral("No JPX cadence probe required; starting frame acquisition immediately."));
    } else {
        log(LogSeverity::Info,
            QStringLiteral("Quick cadence probe: %1 datasource(s), one window up to %2 per source, up to %3 "
                           "request(s) in parallel.")
                .arg(probe->initialTaskCount())
                .arg(configuration.probeSeconds)
                .arg(configuration.probeParallelRequests));
    }
    if (!settings.useSourceTimingProfiles) {
        log(LogSeverity::Info,
            QStringLiteral("Source timing profiles disabled: tolerance=%1 s for all sources.")
                .arg(settings.maxTimeErrorSeconds));
    } else {
        log(LogSeverity::Info,
            QStringLiteral("Source timing profiles enabled: AIA and SUVI use ./sys/zel.ini tolerances; other sources "
                           "use the UI default."));
        for (const SelectedSource &source : settings.sources) {
            log(LogSeverity::Info,
                QStringLiteral("Timing %1: profile=%2, tolerance=%3 s")
                    .arg(source.nickname, timingProfileFor(source))
                    .arg(toleranceFor(source, settings, configuration)));
        }
    }
}

bool AcquisitionSession::beginResume(
    const ResumeAnalysis &analysis, bool retryFailed, QString *error, bool *contradictory)
{
    // Both out parameters are optional. The first argument is what *contradictory receives: true
    // for refusals made before any file is touched, false once the folder may have changed.
    const auto refuse = [error, contradictory](bool disagree, const QString &text) {
        if (error)
            *error = text;
        if (contradictory)
            *contradictory = disagree;
        return false;
    };
    // The analysis may already hold the folder's lock, and sharing it leaves no moment between
    // analysis and resume in which another writer could take the folder. Only without one is a
    // lock acquired here.
    writerLock = analysis.lock;
    if (!writerLock) {
        writerLock = std::make_shared<SessionLock>();
        QString lockError;
        if (!writerLock->acquire(analysis.directory, QStringLiteral("resume"), &lockError))
            return refuse(true, lockError);
    }
    const ResumeRecord &record = analysis.record;
    recorder->adoptSession(analysis.directory, record);
    // The whole check runs before the first file is removed or renamed, so a mismatch can be
    // refused with the folder as it was. Without a known plan there is nothing to compare, and the
    // probe runs again further down.
    if (record.planKnown) {
        // The plan is rebuilt from what the preflight saw; its reports were made the first time.
        probeResult = probeResultFromPlan(record.plan, RequestPlanner::fastPathSources(settings));
        const RequestPlan plan = RequestPlanner::plan(settings, configuration, probeResult);
        const QString mismatch = resumePlanMismatch(plan.queue, record.plannedLookups, analysis.keptRows);
        if (!mismatch.isEmpty()) {
            return refuse(true,
                QStringLiteral("The records of %1 contradict each other: %2 Nothing was changed.")
                    .arg(QDir::toNativeSeparators(analysis.directory), mismatch));
        }
        recorder->setPlan(plan);
        // The outcomes are entered by request index, so they need the plan set just before.
        // startLookups() reads them back as the kept results with which progress begins.
        for (const ManifestRow &row : analysis.keptRows)
            recorder->keepOutcome(row.requestIndex, row.status);
    }

    // From here on the folder changes: what the interruption left half done goes.
    for (const QString &file : analysis.staleFiles)
        QFile::remove(file);
    // The renames follow the removals because QFile::rename does not overwrite: a stale file still
    // sitting on a target name would make the move fail.
    for (const auto &move : analysis.movedFrames)
        QFile::rename(move.first, move.second);
    QString openError;
    if (!recorder->openResumedManifest(analysis.keptRows, analysis.rewriteManifest, &openError))
        return refuse(false, openError);
    recorder->beginPart(QStringLiteral("resume"), retryFailed);
    // Set only after the last refusal, so a refused resume never counts as a running session. The
    // flag resumed later rules out live videos and asks for the frame order to be restored.
    running = true;
    resumed = true;

    log(LogSeverity::Info, QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(recorder->directory())));
    recorder->saveResumeRecord();
    log(LogSeverity::Info,
        QStringLiteral("Resuming session: %1 of %2 lookup(s) kept, %3 to do (%4 failed lookup(s) redone); %5 leftover "
                       "file(s) removed.")
            .arg(analysis.keptRows.size())
            .arg(record.planKnown ? record.plannedLookups : 0)
            .arg(analysis.remainingLookups)
            .arg(analysis.droppedRows)
            .arg(analysis.staleFiles.size()));
    for (const QString &note : analysis.notes)
        log(LogSeverity::Warning, note);
    if (record.planKnown) {
        // The empty set says that no datasource is waiting for a probe: the plan is known, so
        // probe stays null for this run and finish() falls back on probeResult.
        beginProgress({});
        startLookups();
    } else {
        probe = new CadenceProbe(settings, configuration, this, backoffInitialMs, backoffMaximumMs);
        beginProgress(probedSources(settings, probe->result()));
        startProbe();
    }
    return true;
}

// ---- The phases, in order ------------------------------------------------------------

void AcquisitionSession::startProbe()
{
    // The connections must stand before start(), which may emit finished during the call when no
    // task is waiting.
    connect(probe, &CadenceProbe::logLine, this, &AcquisitionSession::logLine);
    connect(probe, &CadenceProbe::stateChanged, this, &AcquisitionSession::stateChanged);
    connect(probe, &CadenceProbe::progressChanged, this, &AcquisitionSession::progressChanged);
    connect(probe, &CadenceProbe::finished, this, &AcquisitionSession::onProbeFinished);
    connect(probe, &CadenceProbe::serviceLost, this, &AcquisitionSession::onServiceLost);
    // The lower bound of 1 keeps the maximum from being 0 when every selected datasource takes the
    // fast path.
    emit progressChanged(0, std::max(probe->initialTaskCount(), 1));
    emit stateChanged(probe->initialTaskCount() == 0 ? QStringLiteral("Preparing frame requests")
                                                     : QStringLiteral("Quick cadence probe"));
    probe->start();
}

void AcquisitionSession::onProbeFinished()
{
    // The run may have ended before this report arrives; planning then would start downloads in a
    // folder whose records are already closed.
    if (!running)
        return;
    probeResult = probe->result();
    const RequestPlan plan = RequestPlanner::plan(settings, configuration, probeResult);
    for (const SourcePlanReport &report : plan.sources) {
        for (const LogLine &line : report.linesBefore)
            emit logLine(line);
        emit sourceTimingAnalyzed(
            report.sourceId, report.uniqueFrames, report.medianSeconds, report.minSeconds, report.maxSeconds);
        for (const LogLine &line : report.linesAfter)
            emit logLine(line);
    }
    // The plan goes to the recorder before startLookups(), which takes the queue from there and
    // not from the local plan.
    recorder->setPlan(plan);
    recorder->recordPlan(probeResult);
    startLookups();
}

void AcquisitionSession::startLookups()
{
    log(LogSeverity::Info,
        QStringLiteral("Acquisition plan ready: %1 image lookup(s) (%2 nominal at uniform requested cadence).")
            .arg(recorder->plan().queue.size())
            .arg(RequestPlanner::nominalLookups(settings)));
    const QVector<FrameRequest> &queue = recorder->plan().queue;
    // Both lists are indexed like the queue, so entry i describes request i. In a new session the
    // outcomes have nothing kept; in a resumed one they let progress count the finished requests
    // from the start.
    QVector<int> sourceOfRequest(queue.size());
    QVector<ManifestStatus> kept(queue.size());
    for (int i = 0; i < queue.size(); ++i) {
        sourceOfRequest[i] = queue.at(i).sourceId;
        kept[i] = recorder->outcome(i);
    }
    progress.planReady(sourceOfRequest, kept, clock.elapsed());
    requestsSeen = 0;
    reportProgress();
    emit progressChanged(0, std::max(totalProgress(), 1));
    emit stateChanged(QStringLiteral("Downloading frames"));
    fetcher = new FrameFetcher(settings, configuration, recorder, backoffInitialMs, backoffMaximumMs, this);
    connect(fetcher, &FrameFetcher::logLine, this, &AcquisitionSession::logLine);
    connect(fetcher, &FrameFetcher::requestStarted, this, &AcquisitionSession::onRequestStarted);
    // Qt calls slots in the order of connection, so the per-datasource figures take in the new
    // outcomes before the same signal is passed on to the listeners outside.
    connect(fetcher, &FrameFetcher::progressChanged, this, &AcquisitionSession::onRequestsWritten);
    connect(fetcher, &FrameFetcher::progressChanged, this, &AcquisitionSession::progressChanged);
    connect(fetcher, &FrameFetcher::previewReady, this, &AcquisitionSession::previewReady);
    connect(fetcher, &FrameFetcher::finished, this, &AcquisitionSession::onLookupsFinished);
    connect(fetcher, &FrameFetcher::serviceLost, this, &AcquisitionSession::onServiceLost);
    // A resumed session's frames are partly on disk and may be renumbered: its videos are made from all frames.
    if (!resumed && LiveVideos::suits(settings) && encodeDuringDownloads()) {
        liveVideos = new LiveVideos(settings, recorder, this);
        connect(liveVideos, &LiveVideos::logLine, this, &AcquisitionSession::logLine);
        connect(fetcher, &FrameFetcher::frameAccepted, liveVideos, &LiveVideos::frameCommitted);
    }
    // The fetcher is given the full scale including the video steps, so the maximum stays the same
    // when the videos follow.
    fetcher->start(totalProgress());
}

void AcquisitionSession::onRequestStarted(int requestIndex, bool download)
{
    if (download)
        progress.downloadStarted(requestIndex, clock.elapsed());
    else
        progress.lookupStarted(requestIndex, clock.elapsed());
    reportProgress();
    // A listener to progressUpdated may stop the run during reportProgress(), so running is asked
    // again; otherwise a download text could follow the final state.
    if (running && !progress.stateText().isEmpty())
        emit stateChanged(progress.stateText());
}

// The fetcher writes outcomes in request order; its progress says how far it got, the recorder what each was.
void AcquisitionSession::onRequestsWritten(int written)
{
    // requestsSeen is a cursor over the queue: standing at 3 with 5 written, it takes requests 3
    // and 4 and ends at 5. The upper bound keeps it within the queue whatever value the signal
    // carries, and a repeated value takes nothing and reports nothing. Requests without an outcome
    // are passed over.
    const int end = std::min(written, int(recorder->plan().queue.size()));
    bool changed = false;
    for (; requestsSeen < end; ++requestsSeen) {
        const ManifestStatus status = recorder->outcome(requestsSeen);
        if (status == ManifestStatus::None)
            continue;
        progress.outcome(requestsSeen, status, clock.elapsed());
        changed = true;
    }
    if (changed)
        reportProgress();
}

void AcquisitionSession::connectVideoProgress()
{
    // These three handlers follow one pattern: change progress with the current clock time, then
    // report it. They must be connected before the queue starts so that the planned jobs are not
    // missed.
    connect(videos, &VideoQueue::jobsPlanned, this, [this](const QVector<int> &sourceIds) {
        progress.videosPlanned(sourceIds, clock.elapsed());
        reportProgress();
    });
    connect(videos, &VideoQueue::jobStarted, this, [this](int sourceId) {
        progress.videoStarted(sourceId, clock.elapsed());
        reportProgress();
    });
    connect(videos, &VideoQueue::jobEnded, this, [this](int sourceId, bool ok) {
        progress.videoEnded(sourceId, ok, clock.elapsed());
        reportProgress();
    });
}

void AcquisitionSession::onLookupsFinished()
{
    if (!running)
        return;
    // A resumed run adds frames to those of an earlier part, so the order is restored before the
    // gap report and the videos, which come after it.
    if (resumed)
        recorder->restoreFrameOrder();
    recorder->logGapReport(false);
    if (!settings.createVideos) {
        finish(false);
        return;
    }
    if (settings.differenceVideo != DifferenceMode::None)
        recorder->reloadOriginals();
    videos = new VideoQueue(settings, configuration, recorder, this);
    // Null for a resumed session and whenever live encoding was not chosen in startLookups().
    videos->setLiveVideos(liveVideos);
    connect(videos, &VideoQueue::logLine, this, &AcquisitionSession::logLine);
    connect(videos, &VideoQueue::stateChanged, this, &AcquisitionSession::stateChanged);
    connect(videos, &VideoQueue::progressChanged, this, &AcquisitionSession::progressChanged);
    // The queue ending by itself completes the run as not canceled; when a stop has already ended
    // it, finish() returns at once.
    connect(videos, &VideoQueue::finished, this, [this] { finish(false); });
    connectVideoProgress();
    videos->start(recorder->plan().queue.size());
}

// ---- Stop and the end ------------------------------------------------------------------

// Waiting longer would only write a failure for every request left: the session stops as a user's
// stop does, so that a resume goes on where it ended once the service is back.
void AcquisitionSession::onServiceLost(const QString &reason)
{
    if (!running)
        return;
    log(LogSeverity::Error,
        QStringLiteral("ERROR: no usable answer from the service for %1 s (last: %2). The session stops here; "
                       "resume it when the service is back (zel-cli resume \"%3\", or File > Resume session...).")
            .arg(configuration.serviceWaitSeconds)
            .arg(reason, QDir::toNativeSeparators(recorder->directory())));
    // The loss may come from the probe or from the fetcher, and a null check picks what exists.
    // The probe stays after its phase, so stopping it during the downloads is an ordinary case.
    if (probe)
        probe->stop();
    if (fetcher)
        fetcher->stop(QStringLiteral("stopped: the service gave no usable answer"), false);
    // Does nothing if a report made while the fetcher was stopping has already ended the run.
    finish(true);
}

void AcquisitionSession::stop()
{
    if (!running)
        return;
    log(LogSeverity::Info, QStringLiteral("Stop requested by user."));
    // Each abort may report inside the call, and such a report may end the run.
    if (probe)
        probe->stop();
    // running is asked again before each further abort because the one before may have gone
    // through finish() already. The closing finish(true) then changes nothing, and the first
    // ending stands.
    if (fetcher && running)
        fetcher->stop();
    if (videos && running)
        videos->stop();
    finish(true);
}

void AcquisitionSession::finish(bool canceled)
{
    if (!running)
        return;
    // Cleared before anything else, because stopping the helpers below may report back into this
    // object; with the flag down such a report cannot enter finish() a second time or begin
    // another phase.
    running = false;
    // A run still encoding is no video of this session: ffmpeg goes and its partial file with it.
    if (liveVideos)
        liveVideos->stop();
    if (fetcher)
        fetcher->discard();
    if (videos)
        videos->discard();
    if (probe)
        probe->stop();
    // The helpers have been stopped or discarded but still exist, so the aborted requests and the
    // probe's findings can be read here. Without a probe, as in a resume with a known plan, the
    // stored probeResult is recorded.
    recorder->finish(
        canceled, fetcher ? fetcher->abortedRequests() : QVector<int>(), probe ? probe->result() : probeResult);
    // Only a completed run jumps to the end of the scale; a canceled one leaves the last value
    // standing.
    if (!canceled)
        emit progressChanged(totalProgress(), std::max(totalProgress(), 1));
    progress.finish(canceled, clock.elapsed());
    reportProgress();
    emit stateChanged(canceled ? QStringLiteral("Canceled") : QStringLiteral("Completed"));
    if (canceled)
        log(LogSeverity::Info, QStringLiteral("Session canceled."));
    else
        log(LogSeverity::Success, QStringLiteral("Session completed."));
    // The records are written: the folder is free for the next writer before anyone hears of the end.
    writerLock.reset();
    // Has to stay the last statement: the receiver disposes of the session once it has ended, so
    // nothing after it may use a member.
    emit ended(canceled, recorder->directory());
}
