/*
 * Turns lookups and their outcomes into gap reports and puts these out as text, JSON or a PNG
 * timeline. readSessionReport() collects the lookups of a stored session from the manifest rows
 * and, where the plan can be rebuilt, from the requests that have no row. It ends in
 * makeSessionReport(), so that a stored session goes through the same gap calculation as any other
 * caller's. The output functions work from the finished report; sessionTimelineData() also reads
 * the event record in the report's folder.
 */
#include "acquisition/SessionReport.h"

#include "acquisition/CadenceStatistics.h"
#include "acquisition/ManifestReader.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/RequestPlanner.h"
#include "acquisition/ResumeRecord.h"
#include "acquisition/RunConfiguration.h"
#include "acquisition/SessionRecords.h"
#include "annotation/SessionTimeline.h"
#include "app/SafeWrite.h"
#include "events/EventRecord.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStringList>

namespace {

// Returns false so that a caller can set the reason and leave in one statement; errorText may be
// null.
bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

// None means that no answer was recorded, so it is drawn as not reached and not as an error. The
// switch has no default label, which lets a compiler that checks enum switches point out a status
// added later.
TimelineOutcome outcomeOf(ManifestStatus status)
{
    switch (status) {
    case ManifestStatus::Ok:
        return TimelineOutcome::Accepted;
    case ManifestStatus::Duplicate:
        return TimelineOutcome::Duplicate;
    case ManifestStatus::RejectedTime:
        return TimelineOutcome::RejectedTime;
    case ManifestStatus::None:
        return TimelineOutcome::NotReached;
    case ManifestStatus::CorruptImage:
    case ManifestStatus::DownloadError:
    case ManifestStatus::LookupError:
    case ManifestStatus::Unknown:
        break;
    }
    return TimelineOutcome::Error;
}

} // namespace

SessionReport makeSessionReport(const QString &directory, const QDateTime &startUtc, const QDateTime &endUtc,
    const QString &outcome, const QVector<SessionReportSource> &sources)
{
    SessionReport report;
    report.directory = directory;
    report.startUtc = startUtc.toUTC();
    report.endUtc = endUtc.toUTC();
    report.outcome = outcome;
    report.sources = sources;
    // One gap report per source in the same order: sessionTimelineData() pairs the two lists by
    // index. The interval is turned to UTC above, before the gaps are measured against it.
    for (const SessionReportSource &source : sources) {
        report.gaps.append(sourceGapReport(
            source.sourceId, source.nickname, source.stepSeconds, source.lookups, report.startUtc, report.endUtc));
    }
    return report;
}

namespace {

// False has two meanings, told apart by errorText: a file that cannot be opened leaves it
// untouched, broken JSON fills it. readSessionReport() relies on this to go on without a
// session.json but to stop at a damaged one.
bool readJsonObject(const QString &path, QJsonObject *object, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(errorText,
            QStringLiteral("%1 is not a JSON object: %2").arg(QFileInfo(path).fileName(), parseError.errorString()));
    *object = document.object();
    return true;
}

} // namespace

bool readSessionReport(const QString &directory, SessionReport *report, QString *errorText)
{
    const QDir session(directory);
    const QString native = QDir::toNativeSeparators(session.absolutePath());
    QString error;
    QJsonObject record;
    const bool haveRecord = readJsonObject(session.absoluteFilePath(QStringLiteral("session.json")), &record, &error);
    if (!haveRecord && !error.isEmpty())
        return fail(errorText, error);
    // A session that never reached its end has no session.json; its start record tells the rest.
    ResumeRecord start;
    const QString startPath = session.absoluteFilePath(QStringLiteral("resume.json"));
    // A missing resume.json skips the read and leaves error empty. A file that is there but
    // unreadable sets it, and its reason goes into the message below if session.json is missing
    // too.
    const bool haveStart = QFileInfo::exists(startPath) && readResumeRecord(startPath, &start, &error);
    if (!haveRecord && !haveStart) {
        if (QFileInfo::exists(startPath))
            return fail(errorText, QStringLiteral("%1 has no session.json, and %2").arg(native, error));
        return fail(errorText, QStringLiteral("%1 has no session.json and no resume.json.").arg(native));
    }

    // Without a readable resume.json these come from a default record. That does no harm, because
    // session.json must then exist and replaces all three values below.
    QDateTime startUtc = start.settings.startUtc;
    QDateTime endUtc = start.settings.endUtc;
    // The cadence becomes a source's step further down, so 0 or a negative number is raised to one
    // second.
    int cadence = std::max(1, start.settings.cadenceSeconds);
    if (haveRecord) {
        startUtc = parseManifestUtc(record.value(QStringLiteral("startUtc")).toString());
        endUtc = parseManifestUtc(record.value(QStringLiteral("endUtc")).toString());
        // Equal start and end times pass; an end before the start does not.
        if (!startUtc.isValid() || !endUtc.isValid() || endUtc < startUtc)
            return fail(errorText, QStringLiteral("session.json has no valid startUtc and endUtc."));
        cadence = std::max(1, record.value(QStringLiteral("cadenceSeconds")).toInt(1));
    }

    QVector<ManifestRow> rows;
    QString manifestError;
    if (!readManifestRows(session.absoluteFilePath(QStringLiteral("manifest.csv")), &rows, &manifestError))
        return fail(errorText, manifestError);

    // A later row of the same request supersedes an earlier one.
    QMap<int, ManifestRow> byIndex;
    // insert() replaces the value of an existing key, so if request 7 has an error row and then an
    // OK row, the OK row remains. The map also hands the rows out in order of their request index,
    // however the file is sorted.
    for (const ManifestRow &row : qAsConst(rows))
        byIndex.insert(row.requestIndex, row);

    QVector<SessionReportSource> sources;
    QHash<int, int> position;
    // The first call for a sourceId wins and later ones do nothing. Sources named by the records
    // thus keep their own step, and the manifest loop can call this for each row. position holds
    // the index in sources, taken just before the append.
    const auto addSource = [&](int sourceId, const QString &nickname, int stepSeconds) {
        if (position.contains(sourceId))
            return;
        SessionReportSource source;
        source.sourceId = sourceId;
        source.nickname = nickname;
        source.stepSeconds = stepSeconds;
        position.insert(sourceId, sources.size());
        sources.append(source);
    };
    if (haveRecord) {
        const QJsonArray sourceArray = record.value(QStringLiteral("sources")).toArray();
        for (const QJsonValue &value : sourceArray) {
            const QJsonObject item = value.toObject();
            // A record without a usable gapStepSeconds gives 0 here, and the step is worked out
            // from the source's median cadence and the session's cadence.
            int step = item.value(QStringLiteral("gapStepSeconds")).toInt(0);
            if (step < 1)
                step = acquisitionStep(item.value(QStringLiteral("effectiveCadenceMedianSeconds")).toInt(0), cadence);
            addSource(item.value(QStringLiteral("sourceId")).toInt(-1),
                item.value(QStringLiteral("nickname")).toString(), step);
        }
    } else {
        // The start record is read for names and ids; the session's cadence serves as the step of
        // each source.
        for (const SelectedSource &source : qAsConst(start.settings.sources))
            addSource(source.sourceId, source.nickname, cadence);
    }
    const QSet<int> cutShort = haveStart ? cutShortRequests(start) : QSet<int>();
    for (const ManifestRow &row : qAsConst(byIndex)) {
        // Adds a source that appears in the manifest but not in the records. Without this,
        // position.value() would return 0 for it and its lookups would land in the first source.
        addSource(row.sourceId, row.nickname, cadence);
        GapLookup lookup;
        lookup.requestedUtc = row.requestedUtc;
        // What the stop cut short counts as not made yet: the resume makes it, it failed nothing.
        if (!isCutShortRow(cutShort, row.requestIndex, row.status)) {
            lookup.status = row.status;
            lookup.actualUtc = row.actualUtc;
        }
        sources[position.value(row.sourceId)].lookups.append(lookup);
    }

    // The lookups a stopped or killed session never made: the plan rebuilt as a resume rebuilds it.
    if (haveStart && start.planKnown) {
        // The configuration kept in resume.json is applied over today's settings file before
        // planning, since the plan has to come out as it did when the session started.
        RunConfiguration configuration = RunConfiguration::fromSettingsFile();
        applyJudgedConfiguration(start.configuration, &configuration);
        // The probe result is taken from the recorded plan, so a report needs no new probe.
        const ProbeResult probe = probeResultFromPlan(start.plan, RequestPlanner::fastPathSources(start.settings));
        const RequestPlan plan = RequestPlanner::plan(start.settings, configuration, probe);
        // A rebuilt plan of another length is not the plan the session followed, so nothing is
        // added from it. With 120 recorded lookups and 118 rebuilt ones the report rests on the
        // manifest rows alone.
        if (plan.queue.size() == start.plannedLookups) {
            for (const FrameRequest &request : plan.queue) {
                // Requests with a row are in the report already. If 100 lookups were planned and
                // requests 0 to 59 have rows, this loop adds the other 40, with no status set.
                if (byIndex.contains(request.requestIndex) || !position.contains(request.sourceId))
                    continue;
                GapLookup lookup;
                lookup.requestedUtc = request.requestedUtc;
                sources[position.value(request.sourceId)].lookups.append(lookup);
            }
        }
    }

    QString outcome
        = record.value(QStringLiteral("canceled")).toBool() ? QStringLiteral("canceled") : QStringLiteral("completed");
    // The start record follows every part of the session, resumes included; session.json only the last that ended.
    if (haveStart && !start.parts.isEmpty())
        outcome = start.parts.constLast().outcome;
    // A last part without an outcome was never closed, so the session counts as interrupted.
    if (outcome.isEmpty())
        outcome = QStringLiteral("interrupted");
    *report = makeSessionReport(session.absolutePath(), startUtc, endUtc, outcome, sources);
    return true;
}

// Ends with a newline, so the text can be printed or joined to other output as it is. The gap
// lines are indented below the summary line of their source.
QString sessionReportText(const SessionReport &report)
{
    QStringList lines;
    lines << QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(report.directory));
    lines << QStringLiteral("Interval: %1 -> %2 (%3)")
                 .arg(utcText(report.startUtc), utcText(report.endUtc), report.outcome);
    if (report.outcome == QLatin1String("interrupted"))
        lines << QStringLiteral("WARNING: the session was interrupted before its end: it is reported "
                                "from manifest.csv and resume.json; zel-cli resume continues it.");
    for (const SourceGapReport &source : report.gaps) {
        lines << gapSummaryLine(source);
        for (const SessionGap &gap : source.gaps)
            lines << QStringLiteral("  ") + gapLogLine(source.nickname, gap);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject sessionReportJson(const SessionReport &report)
{
    QJsonObject object;
    object.insert(QStringLiteral("session"), QDir::toNativeSeparators(report.directory));
    object.insert(QStringLiteral("startUtc"), utcText(report.startUtc));
    object.insert(QStringLiteral("endUtc"), utcText(report.endUtc));
    object.insert(QStringLiteral("outcome"), report.outcome);
    QJsonArray sources;
    for (const SourceGapReport &source : report.gaps) {
        // gapReportMembers() supplies the gap figures; the id, the nickname and the accepted count
        // are added to the same object.
        QJsonObject item = gapReportMembers(source);
        item.insert(QStringLiteral("sourceId"), source.sourceId);
        item.insert(QStringLiteral("nickname"), source.nickname);
        item.insert(QStringLiteral("acceptedFrames"), source.accepted);
        sources.append(item);
    }
    object.insert(QStringLiteral("sources"), sources);
    return object;
}

// Expects a report whose gaps and sources have the same length and order, as makeSessionReport()
// builds it; the loop below reads both with one index.
TimelineData sessionTimelineData(const SessionReport &report)
{
    TimelineData data;
    data.title = QStringLiteral("%1   %2 -> %3 UTC   (%4)")
                     .arg(QFileInfo(report.directory).fileName(), utcText(report.startUtc), utcText(report.endUtc),
                         report.outcome);
    data.startUtcSeconds = report.startUtc.toSecsSinceEpoch();
    data.endUtcSeconds = report.endUtc.toSecsSinceEpoch();
    for (int i = 0; i < report.sources.size(); ++i) {
        const SessionReportSource &source = report.sources.at(i);
        const SourceGapReport &gaps = report.gaps.at(i);
        TimelineStrip strip;
        strip.name = source.nickname;
        // Accepted frames out of all lookups, those never made included: 57 good ones of 60
        // planned read 57/60 accepted.
        strip.caption = QStringLiteral("%1/%2 accepted").arg(gaps.accepted).arg(gaps.lookups);
        strip.ticks.reserve(source.lookups.size());
        for (const GapLookup &lookup : source.lookups) {
            TimelineTick tick;
            // Ticks stand at the requested time, not the time of the image, because a failed
            // lookup may have no image and still needs its place on the strip.
            tick.utcSeconds = lookup.requestedUtc.toSecsSinceEpoch();
            tick.outcome = outcomeOf(lookup.status);
            strip.ticks.append(tick);
        }
        for (const SessionGap &gap : gaps.gaps) {
            TimelineGap shaded;
            shaded.startUtcSeconds = gap.startUtc.toSecsSinceEpoch();
            shaded.endUtcSeconds = gap.endUtc.toSecsSinceEpoch();
            strip.gaps.append(shaded);
        }
        data.strips.append(strip);
    }
    // The flares of a session that marked its events, from the answers it kept.
    EventRecord events;
    QString eventsError;
    // A session without a readable event record gets a picture without flares; the reason is not
    // passed on, since the timeline is complete without them.
    if (readEventRecord(QDir(report.directory).absoluteFilePath(eventRecordFileName()), &events, &eventsError)) {
        for (const SolarEvent &event : events.events()) {
            // Events of other kinds are left out. A flare without a class is labelled with the
            // plain word.
            if (event.isFlare())
                data.events.append({ event.startUtc.toSecsSinceEpoch(), event.endUtc.toSecsSinceEpoch(),
                    event.goesClass.isEmpty() ? QStringLiteral("flare") : event.goesClass });
        }
    }
    return data;
}

bool writeTimelinePng(const SessionReport &report, const QString &filePath, int width, QString *errorText)
{
    const QImage image = renderTimeline(sessionTimelineData(report), width);
    // The PNG is encoded in memory first, so a failed encoding returns before the file on disk is
    // touched. The finished bytes are then written in one atomic step.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return fail(errorText, QStringLiteral("cannot encode the PNG"));
    return writeFileAtomically(filePath, bytes, errorText);
}
