/*
 * Translates the preflight's findings into the plan members of resume.json and back.
 * planSourceRecords() reduces the sets and hashes to one record per source, with a mode word from
 * preflightMode(), and probeResultFromPlan() sorts the records into the sets again by that word.
 * The mode words are therefore part of the file format and must match in both directions.
 */
#include "acquisition/ProbeResult.h"

#include "acquisition/AcquisitionSettings.h"

#include <algorithm>

// The fast path wins when a source is in both sets. A source in neither is "quick-probe", even
// when no frame was observed for it.
QString ProbeResult::preflightMode(int sourceId) const
{
    if (fastPath.contains(sourceId))
        return QStringLiteral("direct-dense-source");
    if (probeFailed.contains(sourceId))
        return QStringLiteral("fallback");
    return QStringLiteral("quick-probe");
}

QVector<PlanSourceRecord> planSourceRecords(const AcquisitionSettings &settings, const ProbeResult &result)
{
    QVector<PlanSourceRecord> plan;
    for (const SelectedSource &source : settings.sources) {
        PlanSourceRecord item;
        item.sourceId = source.sourceId;
        item.mode = result.preflightMode(source.sourceId);
        if (item.mode == QLatin1String("quick-probe")) {
            const QSet<qint64> seen = result.observedFrames.value(source.sourceId);
            QVector<qint64> frames(seen.cbegin(), seen.cend());
            // A QSet has no defined order; sorting gives the same findings the same record.
            std::sort(frames.begin(), frames.end());
            item.observedFrames = frames;
            item.unknownWindows = result.unknownWindows.value(source.sourceId);
        }
        plan.append(item);
    }
    return plan;
}

ProbeResult probeResultFromPlan(const QVector<PlanSourceRecord> &plan, const QSet<int> &fastPath)
{
    ProbeResult result;
    // The mode "direct-dense-source" is not turned back into a fastPath entry; the caller's set
    // alone decides.
    result.fastPath = fastPath;
    for (const PlanSourceRecord &item : plan) {
        if (item.mode == QLatin1String("fallback"))
            result.probeFailed.insert(item.sourceId);
        if (item.mode != QLatin1String("quick-probe"))
            continue;
        QSet<qint64> &frames = result.observedFrames[item.sourceId];
        for (qint64 frame : item.observedFrames)
            frames.insert(frame);
        if (!item.unknownWindows.isEmpty())
            result.unknownWindows.insert(item.sourceId, item.unknownWindows);
    }
    return result;
}
