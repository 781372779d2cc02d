/*
 * Keeps what one session leaves on disk: its folders, manifest.csv, resume.json, session.json and
 * timeline.png. A new session starts with createSession, a resumed one with adoptSession and
 * openResumedManifest. setPlan sizes the outcomes and actual times by request index;
 * appendManifestRow fills them beside the manifest, and sessionReport turns them into the gap
 * report, the session record and the timeline. restoreFrameOrder and reloadOriginals work from the
 * written manifest instead. finish closes the manifest and writes the final records in a set
 * order. Opening a session reports failure to the caller, while later write errors go out as log
 * lines.
 */
#include "acquisition/SessionRecorder.h"

#include "acquisition/FrameRequest.h"
#include "acquisition/Jp2Original.h"
#include "acquisition/ManifestReader.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/RenderPlan.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionReport.h"
#include "acquisition/SessionResume.h"
#include "acquisition/TimingProfile.h"
#include "app/FolderCreation.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

SessionRecorder::SessionRecorder(
    const AcquisitionSettings &runSettings, const RunConfiguration &runConfiguration, QObject *parent)
    : QObject(parent)
    , settings(runSettings)
    , configuration(runConfiguration)
{
}

void SessionRecorder::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

QString SessionRecorder::sessionRelative(const QString &file) const
{
    return QDir(sessionDirectory).relativeFilePath(file);
}

bool SessionRecorder::createSession(QString *error)
{
    // Sets the message if the caller wants one and returns false, so each failure below is a
    // single return.
    const auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString folderName = sessionFolderName(settings.startUtc, settings.endUtc);
    const QString outputRoot = configuration.outputRoot;
    QString cause;
    if (!QDir(outputRoot).exists() && !createFolderPath(outputRoot, &cause))
        return refuse(QStringLiteral("Cannot create output root directory. %1: %2.")
                          .arg(QDir::toNativeSeparators(QFileInfo(outputRoot).absoluteFilePath()), cause));

    // An earlier session over the same interval is not reused: its folder is taken, so this one
    // gets the name with "_2".
    const QString sessionPath = claimNumberedFolder(QFileInfo(outputRoot).absoluteFilePath(), folderName, &cause);
    if (sessionPath.isEmpty())
        return refuse(QStringLiteral("Cannot create session directory. %1.").arg(cause));
    sessionDirectory = sessionPath;

    // Nicknames can sanitize to the same text; a later source then gets "_2", "_3", ...
    // so that no two datasources share a folder (folder names compared as a
    // case-insensitive file system would).
    const QDir session(sessionDirectory);
    // Holds lower-case names. "AIA 171" and "AIA_171" both give AIA_171_20240101_000000, so the
    // second becomes AIA_171_20240101_000000_2.
    QSet<QString> takenNames;
    for (const SelectedSource &source : settings.sources) {
        // A datasource listed twice keeps the state and folder of its first entry.
        if (sourceTable.contains(source.sourceId))
            continue;
        const QString base = archiveNameFor(source, settings.startUtc);
        QString name = base;
        for (int n = 2; takenNames.contains(name.toLower()); ++n)
            name = numberedName(base, n);
        takenNames.insert(name.toLower());

        SessionSourceState state;
        state.archiveName = name;
        state.folder = session.absoluteFilePath(name);
        state.videoFramesFolder = QDir(state.folder).absoluteFilePath(QStringLiteral("video_frames"));
        state.nickname = source.nickname;
        QDir().mkpath(state.folder);
        // video_frames is left out when no videos are wanted and the originals alone are kept.
        if (settings.createVideos || !settings.originalsOnly)
            QDir().mkpath(state.videoFramesFolder);
        sourceTable.insert(source.sourceId, state);
    }

    QString manifestError;
    if (!manifest.open(session.absoluteFilePath(QStringLiteral("manifest.csv")), &manifestError))
        return refuse(QStringLiteral("Cannot create manifest.csv. %1: %2.")
                          .arg(QDir::toNativeSeparators(session.absoluteFilePath(QStringLiteral("manifest.csv"))),
                              manifestError));
    resumeRecord.settings = settings;
    resumeRecord.configuration = judgedConfigurationObject(configuration);
    // One name per entry of settings.sources, repeated datasources included, because adoptSession
    // reads the names back by position.
    for (const SelectedSource &source : settings.sources)
        resumeRecord.archiveNames.append(sourceTable.value(source.sourceId).archiveName);
    return true;
}

// Rebuilds the table from the record without touching the disk; openResumedManifest makes the
// folders later. The names come from the record instead of being derived again, so a "_2" given at
// creation is kept. record.archiveNames must run parallel to settings.sources.
void SessionRecorder::adoptSession(const QString &directory, const ResumeRecord &record)
{
    sessionDirectory = directory;
    resumeRecord = record;
    const QDir session(sessionDirectory);
    for (int i = 0; i < settings.sources.size(); ++i) {
        const SelectedSource &source = settings.sources.at(i);
        if (sourceTable.contains(source.sourceId))
            continue;
        SessionSourceState state;
        state.archiveName = record.archiveNames.value(i);
        state.folder = session.absoluteFilePath(state.archiveName);
        state.videoFramesFolder = QDir(state.folder).absoluteFilePath(QStringLiteral("video_frames"));
        state.nickname = source.nickname;
        sourceTable.insert(source.sourceId, state);
    }
}

bool SessionRecorder::openResumedManifest(const QVector<ManifestRow> &keptRows, bool rewrite, QString *error)
{
    const QDir session(sessionDirectory);
    const QString manifestPath = session.absoluteFilePath(QStringLiteral("manifest.csv"));
    QString writeError;
    // The rewrite comes before the file is opened for append, so new rows follow exactly the kept
    // ones. Without rewrite the file stays as it is and keptRows serve just to rebuild the
    // counters.
    if (rewrite && !writeFileAtomically(manifestPath, manifestText(keptRows), &writeError)) {
        if (error)
            *error = QStringLiteral("Cannot rewrite manifest.csv: %1").arg(writeError);
        return false;
    }
    if (!manifest.openForAppend(manifestPath, &writeError)) {
        if (error)
            *error = QStringLiteral("Cannot open manifest.csv: %1").arg(writeError);
        return false;
    }
    for (const ManifestRow &row : keptRows) {
        // actuals has its size from setPlan, so the plan must be set before this call; otherwise
        // the range check drops the kept times. The outcomes are not filled here but through
        // keepOutcome.
        if (row.requestIndex >= 0 && row.requestIndex < actuals.size())
            actuals[row.requestIndex] = row.actualUtc;
        SessionSourceState &state = sourceTable[row.sourceId];
        if (row.status == ManifestStatus::Ok) {
            ++state.accepted;
            state.acceptedIds.insert(row.imageId);
            // A timestamped frame counts if its file is still on disk, not merely because the row
            // names it.
            if (!row.videoFrame.isEmpty() && QFileInfo(session.absoluteFilePath(row.videoFrame)).isFile())
                ++state.timestamped;
        } else if (row.status == ManifestStatus::Duplicate) {
            ++state.duplicates;
        } else if (row.status == ManifestStatus::RejectedTime) {
            ++state.rejectedTime;
        }
    }
    // mkpath succeeds for a folder that exists, so this brings back those removed since the last
    // part and leaves the others alone.
    for (const SessionSourceState &state : qAsConst(sourceTable)) {
        QDir().mkpath(state.folder);
        QDir().mkpath(state.videoFramesFolder);
    }
    return true;
}

// Opens the part that finish later closes as the last in the list. Until a first part exists
// saveResumeRecord writes nothing, so this has to come before recordPlan for the plan to reach the
// disk.
void SessionRecorder::beginPart(const QString &kind, bool retryFailed)
{
    SessionPartRecord part;
    part.kind = kind;
    part.startedUtc = QDateTime::currentDateTimeUtc();
    part.retryFailed = retryFailed;
    resumeRecord.parts.append(part);
}

void SessionRecorder::setPlan(const RequestPlan &plan)
{
    // Forgets all earlier outcomes and times, so the kept ones of a resumed session must be put in
    // after this call.
    requestPlan = plan;
    outcomes = QVector<ManifestStatus>(plan.queue.size(), ManifestStatus::None);
    actuals = QVector<QDateTime>(plan.queue.size());
}

void SessionRecorder::keepOutcome(int requestIndex, ManifestStatus status)
{
    if (requestIndex >= 0 && requestIndex < outcomes.size())
        outcomes[requestIndex] = status;
}

bool SessionRecorder::hasOutcome(int requestIndex) const
{
    return outcome(requestIndex) != ManifestStatus::None;
}

ManifestStatus SessionRecorder::outcome(int requestIndex) const
{
    // An index outside the plan reads as None, the same as a request without an outcome.
    return outcomes.value(requestIndex, ManifestStatus::None);
}

// Takes the number of lookups from requestPlan, so setPlan has to come first. Saving at this point
// lets resume.json hold the plan before the session ends.
void SessionRecorder::recordPlan(const ProbeResult &probe)
{
    resumeRecord.planKnown = true;
    resumeRecord.plannedLookups = requestPlan.queue.size();
    resumeRecord.plan = planSourceRecords(settings, probe);
    saveResumeRecord();
}

// ---- manifest.csv ---------------------------------------------------------------

SelectedSource SessionRecorder::selectedSource(int sourceId) const
{
    for (const SelectedSource &source : settings.sources) {
        if (source.sourceId == sourceId)
            return source;
    }
    // An id outside the selection gives a source with default values and that id, so callers need
    // no separate check.
    SelectedSource unknown;
    unknown.sourceId = sourceId;
    return unknown;
}

void SessionRecorder::appendManifestRow(const FrameRequest &request, const QDateTime &actualUtc, qlonglong imageId,
    qlonglong deltaSeconds, const QString &file, const QString &videoFrame, ManifestStatus status,
    const QJsonObject &metadata, const QString &jp2File)
{
    // While the manifest is closed the call does nothing at all: the outcome is not noted either.
    if (!manifest.isOpen())
        return;
    ManifestRow row;
    row.sourceId = request.sourceId;
    row.nickname = request.nickname;
    row.requestIndex = request.requestIndex;
    row.requestedUtc = request.requestedUtc;
    row.actualUtc = actualUtc;
    row.deltaSeconds = deltaSeconds;
    row.toleranceSeconds = toleranceFor(selectedSource(request.sourceId), settings, configuration);
    row.imageId = imageId;
    row.file = file;
    row.videoFrame = videoFrame;
    row.status = status;
    row.metadata = metadata;
    row.jp2File = jp2File;
    QString error;
    if (!manifest.append(row, &error)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR: cannot write manifest.csv (%1); the row of request %2 (%3, %4) is missing from it.")
                .arg(error)
                .arg(request.requestIndex)
                .arg(request.nickname, manifestStatusText(status)));
    }
    // Reached after a failed append too, so the reports made from memory still count a request
    // whose row is missing from the file.
    keepOutcome(request.requestIndex, status);
    if (request.requestIndex >= 0 && request.requestIndex < actuals.size())
        actuals[request.requestIndex] = actualUtc;
}

void SessionRecorder::restoreFrameOrder()
{
    // A retried lookup that succeeds takes the next free frame number, behind frames of later
    // instants; the videos read the frames by number, so numbers and rows go back to time order.
    const QDir session(sessionDirectory);
    const QString manifestPath = session.absoluteFilePath(QStringLiteral("manifest.csv"));
    // Closed first, because the file is read back here and may be replaced as a whole; the
    // appending handle must not stay on the old one.
    manifest.close();
    QVector<ManifestRow> rows;
    QString error;
    if (!readManifestRows(manifestPath, &rows, &error)) {
        log(LogSeverity::Error, QStringLiteral("ERROR cannot read manifest.csv to order the frames: %1").arg(error));
        // The ways out of this function reopen the manifest, so that rows can still be appended
        // afterwards.
        manifest.openForAppend(manifestPath);
        return;
    }
    // Rows must rise strictly by request index: 0, 2, 1 is out of order, and so is a repeated
    // index.
    bool ordered = true;
    for (int i = 1; i < rows.size() && ordered; ++i)
        ordered = rows.at(i - 1).requestIndex < rows.at(i).requestIndex;
    if (ordered) {
        manifest.openForAppend(manifestPath);
        return;
    }
    // Stable, so rows with the same request index keep the order they were written in.
    std::stable_sort(rows.begin(), rows.end(),
        [](const ManifestRow &a, const ManifestRow &b) { return a.requestIndex < b.requestIndex; });

    struct Move {
        QString from;
        QString to;
    };
    // Up to three entries per renumbered frame: the image, its video frame and its JP2 file.
    QVector<Move> moves;
    QHash<int, int> numbers;
    for (ManifestRow &row : rows) {
        if (row.status != ManifestStatus::Ok)
            continue;
        const SessionSourceState state = sourceTable.value(row.sourceId);
        // Numbers run from 0 per datasource and advance for each accepted row, moved or not. If
        // requests 0 and 2 hold frames 0 and 1 and the retried request 1 holds frame 2, then
        // request 1 gets frame 1 and request 2 gets frame 2.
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
            if (!row.jp2File.isEmpty()) {
                moves.append({ row.jp2File, jp2FileNameFor(file) });
                row.jp2File = jp2FileNameFor(file);
            }
        }
    }
    // Two steps, so that no file is overwritten by the one taking its number.
    for (const Move &move : qAsConst(moves))
        QFile::rename(session.absoluteFilePath(move.from), session.absoluteFilePath(move.from + ".reorder"));
    // The first loop must be through all files before this one starts: QFile::rename refuses a
    // target that exists, and a target here is often the old name of another move.
    for (const Move &move : qAsConst(moves))
        QFile::rename(session.absoluteFilePath(move.from + ".reorder"), session.absoluteFilePath(move.to));

    if (!writeFileAtomically(manifestPath, manifestText(rows), &error))
        log(LogSeverity::Error, QStringLiteral("ERROR cannot rewrite manifest.csv in time order: %1").arg(error));
    else
        log(LogSeverity::Info,
            QStringLiteral("Frames renumbered in time order after retried lookups (%1 file(s) moved).")
                .arg(moves.size()));
    manifest.openForAppend(manifestPath);
}

// Rebuilds the lists of originals from the manifest, so they cover the frames of earlier parts as
// well and carry the names and order the file has now, such as after restoreFrameOrder.
void SessionRecorder::reloadOriginals()
{
    QVector<ManifestRow> rows;
    QString error;
    if (!readManifestRows(QDir(sessionDirectory).absoluteFilePath(QStringLiteral("manifest.csv")), &rows, &error)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR cannot read manifest.csv for the difference videos: %1").arg(error));
        return;
    }
    // The rows keep a few metadata columns; an image of this run keeps the whole answer it came with.
    QHash<int, QHash<qlonglong, QJsonObject>> fullMetadata;
    // Has to run before the lists are cleared below, since the full metadata exists in them alone.
    // Keyed by datasource and image id, because positions may differ after the reload.
    for (auto it = sourceTable.begin(); it != sourceTable.end(); ++it) {
        const SessionSourceState &state = it.value();
        for (int i = 0; i < state.originalIds.size() && i < state.originals.size(); ++i)
            fullMetadata[it.key()].insert(state.originalIds.at(i), state.originals.at(i).metadata);
    }
    for (SessionSourceState &state : sourceTable) {
        state.originals.clear();
        state.originalTimes.clear();
        state.originalIds.clear();
    }
    const QDir session(sessionDirectory);
    for (const ManifestRow &row : qAsConst(rows)) {
        if (row.status != ManifestStatus::Ok || !sourceTable.contains(row.sourceId))
            continue;
        SessionSourceState &state = sourceTable[row.sourceId];
        // The reference is used up within this pass; the next operator[] on fullMetadata may
        // insert and move the entries.
        const QHash<qlonglong, QJsonObject> &known = fullMetadata[row.sourceId];
        const auto found = known.constFind(row.imageId);
        const QJsonObject metadata = found != known.constEnd() ? found.value() : row.metadata;
        // The three lists are appended together, so one index means the same frame in each of
        // them.
        state.originals.append({ session.absoluteFilePath(row.file), metadata, row.actualUtc });
        state.originalTimes.append(row.actualUtc);
        state.originalIds.append(row.imageId);
    }
}

// ---- resume.json, session.json, gap report and timeline ---------------------------

void SessionRecorder::saveResumeRecord()
{
    // Without a part there is no run to describe, and nothing is written.
    if (resumeRecord.parts.isEmpty())
        return;
    QString error;
    const QString file = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("resume.json"));
    if (!writeResumeRecord(file, resumeRecord, &error)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR cannot write %1: %2; the session cannot be resumed from it.")
                .arg(QDir::toNativeSeparators(file), error));
    }
}

SessionReport SessionRecorder::sessionReport(bool canceled) const
{
    QVector<SessionReportSource> reportSources;
    QHash<int, int> position;
    for (const SelectedSource &source : settings.sources) {
        if (position.contains(source.sourceId))
            continue;
        SessionReportSource item;
        item.sourceId = source.sourceId;
        item.nickname = source.nickname;
        // A datasource without a step of its own in the plan is judged by the cadence of the
        // settings.
        item.stepSeconds = requestPlan.stepSeconds.value(source.sourceId, settings.cadenceSeconds);
        position.insert(source.sourceId, reportSources.size());
        reportSources.append(item);
    }
    const QVector<FrameRequest> &queue = requestPlan.queue;
    // The position in the queue is used as the request index here, while outcomes and actuals are
    // filled by requestIndex; the two must agree.
    for (int i = 0; i < queue.size(); ++i) {
        const FrameRequest &request = queue.at(i);
        const int at = position.value(request.sourceId, -1);
        if (at < 0)
            continue;
        GapLookup lookup;
        lookup.requestedUtc = request.requestedUtc;
        const ManifestStatus status = outcomes.value(i, ManifestStatus::None);
        // The request the stop cut short is no failure: it counts as not made, its resume makes it.
        if (!isCutShortRow(cutShort, i, status)) {
            lookup.status = status;
            lookup.actualUtc = actuals.value(i);
        }
        // A cut-short request is still listed, with its requested time and the default values for
        // the rest, so the list covers the whole plan of the datasource.
        reportSources[at].lookups.append(lookup);
    }
    return makeSessionReport(sessionDirectory, settings.startUtc, settings.endUtc,
        canceled ? QStringLiteral("canceled") : QStringLiteral("completed"), reportSources);
}

void SessionRecorder::logGapReport(bool canceled)
{
    // Tells finish that the gaps are in the log already, so they are not logged a second time.
    gapsLogged = true;
    const SessionReport report = sessionReport(canceled);
    for (const SourceGapReport &source : report.gaps) {
        log(LogSeverity::Info, gapSummaryLine(source));
        for (const SessionGap &gap : source.gaps)
            log(LogSeverity::Warning, gapLogLine(source.nickname, gap));
    }
}

void SessionRecorder::finish(bool canceled, const QVector<int> &abortedRequests, const ProbeResult &probe)
{
    manifest.close();
    // Must come before any report below: the gap log, session.json and the timeline all go through
    // sessionReport, which leaves these requests out of the failures.
    if (canceled) {
        for (int index : abortedRequests)
            cutShort.insert(index);
    }
    if (!gapsLogged)
        logGapReport(canceled);
    // The part is closed before session.json is written, because the history in that file is made
    // from these parts.
    if (!resumeRecord.parts.isEmpty()) {
        SessionPartRecord &part = resumeRecord.parts.last();
        part.endedUtc = QDateTime::currentDateTimeUtc();
        part.outcome = canceled ? QStringLiteral("canceled") : QStringLiteral("completed");
        // Cleared first, so a completed part lists no aborted requests.
        part.abortedRequests.clear();
        if (canceled)
            part.abortedRequests = abortedRequests;
    }
    writeSessionJson(canceled, probe);
    // After session.json: a record that says completed always has its session.json.
    saveResumeRecord();
    // Comes last, when both JSON records have been dealt with; a picture that cannot be written is
    // just a warning.
    writeTimeline(canceled);
}

void SessionRecorder::writeSessionJson(bool canceled, const ProbeResult &probe)
{
    QVector<SourceRecord> records;
    for (const SelectedSource &source : settings.sources) {
        const SessionSourceState state = sourceTable.value(source.sourceId);
        SourceRecord record;
        record.source = source;
        // A source without a state in the table gets the name it would have at creation, without a
        // number.
        record.archiveName
            = state.archiveName.isEmpty() ? archiveNameFor(source, settings.startUtc) : state.archiveName;
        record.timingProfile = timingProfileFor(source);
        record.toleranceSeconds = toleranceFor(source, settings, configuration);
        record.acceptedFrames = state.accepted;
        record.timestampedVideoFrames = state.timestamped;
        record.duplicateRequests = state.duplicates;
        record.rejectedTimeRequests = state.rejectedTime;
        record.preflightMode = probe.preflightMode(source.sourceId);
        // The number of observed frames is filled in for this mode alone; the others leave the
        // record's default.
        if (record.preflightMode == QLatin1String("quick-probe"))
            record.preflightUniqueFrames = probe.observedFrames.value(source.sourceId).size();
        record.medianSeconds = requestPlan.cadenceMedian.value(source.sourceId);
        record.minSeconds = requestPlan.cadenceMin.value(source.sourceId);
        record.maxSeconds = requestPlan.cadenceMax.value(source.sourceId);
        records.append(record);
    }
    const SessionReport report = sessionReport(canceled);
    for (int i = 0; i < records.size() && i < report.gaps.size(); ++i)
        records[i].extraMembers = gapReportMembers(report.gaps.at(i));
    // Runs after the loop above, which assigns extraMembers as a whole and would drop a member
    // inserted earlier.
    for (int i = 0; i < records.size(); ++i) {
        const QVector<qint64> lags = sourceTable.value(settings.sources.at(i).sourceId).differenceLags;
        if (lags.isEmpty())
            continue;
        QJsonArray array;
        // JSON numbers are doubles, which hold whole seconds exactly up to 2^53.
        for (qint64 lag : lags)
            array.append(double(lag));
        records[i].extraMembers.insert(QStringLiteral("differenceLagSeconds"), array);
    }

    SessionRecordContext context;
    context.apiBase = configuration.apiBase;
    context.preflightParallelRequests = configuration.probeParallelRequests;
    context.preflightProbeSeconds = configuration.probeSeconds;
    // The moment of writing, set for a canceled session as well.
    context.completedUtc = QDateTime::currentDateTimeUtc();
    QJsonArray history;
    for (const SessionPartRecord &part : qAsConst(resumeRecord.parts))
        history.append(partObject(part));
    const QString recordPath = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("session.json"));
    // Read before the write below replaces the file; it supplies the earlier re-renders, the
    // members of other tools and the list of events.
    const QJsonObject previous = readJsonObjectFile(recordPath);
    // Re-renders of an earlier end stay in the history a resume writes anew.
    context.extraMembers.insert(QStringLiteral("history"), historyKeepingRenders(history, previous));
    context.extraMembers.insert(QStringLiteral("parallelRequests"), configuration.parallelRequests);
    // What other tools listed (combined videos, events) stays: a resume only rewrites its own members.
    QJsonObject record = keepingOtherMembers(
        sessionRecordObject(settings, records, canceled, context), previous, conditionalSessionRecordMembers());
    // A resume that could not read events.json has no events to list; the earlier list stays.
    if (settings.markEvents && settings.eventRecord.isEmpty() && previous.contains(QStringLiteral("events")))
        record.insert(QStringLiteral("events"), previous.value(QStringLiteral("events")));
    QString error;
    // A failure is logged and not returned, so finish goes on to resume.json and the timeline.
    if (!writeJsonFile(recordPath, record, &error)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR: cannot write %1 (%2); the session has no record.")
                .arg(QDir::toNativeSeparators(recordPath), error));
    }
}

void SessionRecorder::writeTimeline(bool canceled)
{
    QString error;
    const QString file = QDir(sessionDirectory).absoluteFilePath(QStringLiteral("timeline.png"));
    if (!writeTimelinePng(sessionReport(canceled), file, 1200, &error))
        log(LogSeverity::Warning,
            QStringLiteral("WARNING: cannot write %1: %2").arg(QDir::toNativeSeparators(file), error));
}
