#pragma once

#include "acquisition/FrameRequest.h"
#include "acquisition/ProbeTask.h"
#include "app/LogLine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

struct AcquisitionSettings;
struct ProbeResult;
struct RunConfiguration;

// What the plan says about one datasource: the values of its timing report and its log lines,
// those before the report and those after it.
struct SourcePlanReport {
    int sourceId = -1;
    int uniqueFrames = 0; // -1 for a fast-path datasource
    int medianSeconds = 0;
    int minSeconds = 0;
    int maxSeconds = 0;
    QVector<LogLine> linesBefore;
    QVector<LogLine> linesAfter;
};

// The image lookups of a session, sorted by requested instant (then sourceId) and numbered.
struct RequestPlan {
    QVector<FrameRequest> queue;
    QHash<int, int> stepSeconds; // the spacing the lookups of each source follow, for the gap report
    // Spacing recorded for session.json; a datasource whose probe failed has none.
    QHash<int, int> cadenceMedian;
    QHash<int, int> cadenceMin;
    QHash<int, int> cadenceMax;
    QVector<SourcePlanReport> sources; // in settings order
};

// Planning the lookups from the settings and the preflight's findings: pure functions.
namespace RequestPlanner {

// The dense AIA datasources, which skip the probe and take the requested cadence.
QSet<int> fastPathSources(const AcquisitionSettings &settings);
// One probe window per other datasource at the start of the interval, at most probeSeconds long.
QList<ProbeTask> probeTasks(const AcquisitionSettings &settings, int probeSeconds);
RequestPlan plan(const AcquisitionSettings &settings, const RunConfiguration &configuration, const ProbeResult &probe);
// Lookups at the uniform requested cadence for every datasource, for the plan summary.
qint64 nominalLookups(const AcquisitionSettings &settings);

} // namespace RequestPlanner
