/*
 * Turns the settings and the preflight's findings into the numbered queue of image lookups.
 * fastPathSources() and probeTasks() come before the preflight and split the sources between them;
 * plan() comes after it. For each source plan() picks uniform sampling or the frame times seen in
 * the archive, appends the requests source by source, then sorts the whole queue and numbers it.
 * Nothing is kept between calls, so a resumed session gets its plan back from the same settings,
 * configuration and findings.
 */
#include "acquisition/RequestPlanner.h"

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/CadenceStatistics.h"
#include "acquisition/FrameTimeWindows.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/RunConfiguration.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/TimingProfile.h"

#include <algorithm>

namespace {

void appendRequest(RequestPlan &plan, const SelectedSource &source, const QDateTime &requestedUtc)
{
    FrameRequest request;
    request.sourceId = source.sourceId;
    request.nickname = source.nickname;
    request.path = source.path;
    request.requestedUtc = requestedUtc;
    plan.queue.append(request);
}

// Samples the whole interval at the requested cadence. It serves fast-path sources, sources whose
// probe failed, and probed sources without findings; the caller adds the log lines that say which
// case it was.
void scheduleUniform(RequestPlan &plan, const AcquisitionSettings &settings, const SelectedSource &source)
{
    const QVector<QDateTime> instants = requestedInstants(settings.startUtc, settings.endUtc, settings.cadenceSeconds);
    plan.stepSeconds.insert(source.sourceId, settings.cadenceSeconds);
    plan.queue.reserve(plan.queue.size() + instants.size());
    for (const QDateTime &instant : instants)
        appendRequest(plan, source, instant);
}

// Plans a probed source in two passes: lookups at the observed frame times, then regular sampling
// of the windows whose frame times are unknown. The second pass appends requests that may lie
// before those of the first, so the queue is out of time order until plan() sorts it.
void scheduleArchiveFrames(RequestPlan &plan, SourcePlanReport &report, const AcquisitionSettings &settings,
    const RunConfiguration &configuration, const ProbeResult &probe, const SelectedSource &source)
{
    const int c = settings.cadenceSeconds;
    const CadenceStatistics stats = cadenceStatistics(probe.observedFrames.value(source.sourceId));
    plan.cadenceMedian.insert(source.sourceId, stats.medianSeconds);
    plan.cadenceMin.insert(source.sourceId, stats.minSeconds);
    plan.cadenceMax.insert(source.sourceId, stats.maxSeconds);
    report.uniqueFrames = stats.uniqueFrames;
    report.medianSeconds = stats.medianSeconds;
    report.minSeconds = stats.minSeconds;
    report.maxSeconds = stats.maxSeconds;
    const QVector<QPair<QDateTime, QDateTime>> unknown = probe.unknownWindows.value(source.sourceId);
    // Both must be empty. With unknown windows but no frames, the code below still samples those
    // windows; with neither, the source would get no lookups at all.
    if (stats.uniqueFrames == 0 && unknown.isEmpty()) {
        scheduleUniform(plan, settings, source);
        report.linesAfter.append(LogLine::info(
            QStringLiteral("Quick probe %1: no frames returned; scheduling every %2 s with normal validation.")
                .arg(source.nickname)
                .arg(c)));
        return;
    }

    // One lookup per archive frame (thinned to the cadence): no drift, and a data gap costs nothing.
    const int before = plan.queue.size();
    const QVector<qint64> instants = FrameTimeWindows::instantsAtCadence(
        stats.framesUtc, c, settings.startUtc.toSecsSinceEpoch(), settings.endUtc.toSecsSinceEpoch());
    plan.queue.reserve(plan.queue.size() + instants.size());
    for (const qint64 instant : instants)
        appendRequest(plan, source, QDateTime::fromSecsSinceEpoch(instant, Qt::UTC));
    // At a cadence of 60 s and frames 720 s apart the recorded step is 720. Recording 60 would
    // make the archive's normal spacing count as gaps.
    const int spacing = FrameTimeWindows::typicalSpacingSeconds(stats.framesUtc);
    // The gap report counts a gap from twice the spacing the lookups follow.
    plan.stepSeconds.insert(source.sourceId, std::max(c, spacing));
    // The step for unknown windows takes in the source's time tolerance as well as cadence and
    // spacing, because these instants are not known frame times and their answers may lie some way
    // off.
    const int step = FrameTimeWindows::fallbackStepSeconds(c, spacing, toleranceFor(source, settings, configuration));
    for (const auto &window : unknown) {
        const QVector<QDateTime> sampled = requestedInstants(window.first, window.second, step);
        for (const QDateTime &instant : sampled)
            appendRequest(plan, source, instant);
        report.linesAfter.append(
            LogLine::warning(QStringLiteral("WARNING %1: frame times unknown %2 -> %3; sampling every %4 s there.")
                                 .arg(source.nickname, utcText(window.first), utcText(window.second))
                                 .arg(step)));
    }

    // The difference to the queue size on entry covers both passes, so the figure in the log
    // includes the sampled windows.
    const int lookups = plan.queue.size() - before;
    // A median below 1 s means there is no spacing worth reporting, so this message leaves the
    // figures out.
    if (stats.medianSeconds < 1) {
        report.linesAfter.append(
            LogLine::info(QStringLiteral("Quick probe %1: %2 frame(s); %3 lookup(s) at the archive's frame times.")
                              .arg(source.nickname)
                              .arg(stats.uniqueFrames)
                              .arg(lookups)));
    } else {
        report.linesAfter.append(
            LogLine::info(QStringLiteral("Quick probe %1: %2 frame(s), observed median %3 s (min %4, max %5); %6 "
                                         "lookup(s) at the archive's frame times.")
                              .arg(source.nickname)
                              .arg(stats.uniqueFrames)
                              .arg(stats.medianSeconds)
                              .arg(stats.minSeconds)
                              .arg(stats.maxSeconds)
                              .arg(lookups)));
    }
}

} // namespace

namespace RequestPlanner {

QSet<int> fastPathSources(const AcquisitionSettings &settings)
{
    QSet<int> fastPath;
    for (const SelectedSource &source : settings.sources) {
        if (timingProfileFor(source) == QLatin1String("AIA"))
            fastPath.insert(source.sourceId);
    }
    return fastPath;
}

QList<ProbeTask> probeTasks(const AcquisitionSettings &settings, int probeSeconds)
{
    QList<ProbeTask> tasks;
    for (const SelectedSource &source : settings.sources) {
        // This has to stay the same test as in fastPathSources(). A source missing from both would
        // reach plan() without findings and be sampled uniformly, with a log line about a probe
        // that never ran.
        if (timingProfileFor(source) == QLatin1String("AIA"))
            continue;
        ProbeTask task;
        task.sourceId = source.sourceId;
        task.nickname = source.nickname;
        task.path = source.path;
        task.windowStartUtc = settings.startUtc;
        // The window never runs past the interval: with probeSeconds at 7200 and a one-hour
        // interval it ends at endUtc. firstWindow keeps its default of true.
        task.windowEndUtc = std::min(settings.startUtc.addSecs(probeSeconds), settings.endUtc);
        tasks.append(task);
    }
    return tasks;
}

// Sources are handled in settings order, and the reports keep that order; only the queue is
// sorted. The configuration matters just for probed sources, where it feeds the tolerance behind
// the fallback step.
RequestPlan plan(const AcquisitionSettings &settings, const RunConfiguration &configuration, const ProbeResult &probe)
{
    RequestPlan plan;
    const int c = settings.cadenceSeconds;
    for (const SelectedSource &source : settings.sources) {
        SourcePlanReport report;
        report.sourceId = source.sourceId;
        // The fast path is tested before a failed probe, the same precedence as in
        // ProbeResult::preflightMode(), so the plan and the mode recorded for it agree.
        if (probe.fastPath.contains(source.sourceId)) {
            scheduleUniform(plan, settings, source);
            plan.cadenceMedian.insert(source.sourceId, c);
            plan.cadenceMin.insert(source.sourceId, c);
            plan.cadenceMax.insert(source.sourceId, c);
            report.uniqueFrames = -1;
            report.medianSeconds = report.minSeconds = report.maxSeconds = c;
            report.linesAfter.append(
                LogLine::info(QStringLiteral("Fast path %1: direct %2 s sampling; no full JPX preflight.")
                                  .arg(source.nickname)
                                  .arg(c)));
        } else if (probe.probeFailed.contains(source.sourceId)) {
            report.linesBefore.append(
                LogLine::info(QStringLiteral("Cadence probe unavailable for %1: using regular %2 s sampling.")
                                  .arg(source.nickname)
                                  .arg(c)));
            scheduleUniform(plan, settings, source);
        } else {
            scheduleArchiveFrames(plan, report, settings, configuration, probe, source);
        }
        plan.sources.append(report);
    }

    // At equal instants the lower sourceId comes first, whatever the order in the settings:
    // sources 14 and 13 at 12:00 are queued as 13, 14. The stable sort keeps requests that tie on
    // both in the order they were appended, so equal input gives an equal queue.
    std::stable_sort(plan.queue.begin(), plan.queue.end(), [](const FrameRequest &a, const FrameRequest &b) {
        if (a.requestedUtc != b.requestedUtc)
            return a.requestedUtc < b.requestedUtc;
        return a.sourceId < b.sourceId;
    });
    // Numbering has to follow the sort. The index identifies a request in the manifest and among
    // the aborted requests of a session part, so a rebuilt plan must arrive at the same numbers.
    for (int i = 0; i < plan.queue.size(); ++i)
        plan.queue[i].requestIndex = i;
    return plan;
}

// Needs no probe result. Sources in an archive sparser than the cadence may end up with fewer
// lookups in the real plan.
qint64 nominalLookups(const AcquisitionSettings &settings)
{
    return nominalRequestCount(settings.startUtc, settings.endUtc, settings.cadenceSeconds) * settings.sources.size();
}

} // namespace RequestPlanner
