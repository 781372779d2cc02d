/*
 * Turns the distinct frame times of a probe into gap statistics, and derives request schedules
 * from a step or cadence. The functions keep no state; times are whole seconds.
 */
#include "acquisition/CadenceStatistics.h"

#include <algorithm>
#include <limits>

CadenceStatistics cadenceStatistics(const QSet<qint64> &frameSeconds)
{
    CadenceStatistics statistics;
    statistics.framesUtc = QVector<qint64>(frameSeconds.cbegin(), frameSeconds.cend());
    std::sort(statistics.framesUtc.begin(), statistics.framesUtc.end());
    statistics.uniqueFrames = statistics.framesUtc.size();

    QVector<int> gaps;
    for (int i = 1; i < statistics.framesUtc.size(); ++i) {
        const qint64 gap = statistics.framesUtc.at(i) - statistics.framesUtc.at(i - 1);
        // Bounded before the cast, so the gap fits an int.
        if (gap >= 1 && gap <= std::numeric_limits<int>::max())
            gaps.append(int(gap));
    }
    if (!gaps.isEmpty()) {
        std::sort(gaps.begin(), gaps.end());
        statistics.minSeconds = gaps.first();
        statistics.maxSeconds = gaps.last();
        // For an even count this is the upper middle: gaps 12, 12, 24, 36 give 24, not an average.
        statistics.medianSeconds = gaps.at(gaps.size() / 2);
    }
    return statistics;
}

int acquisitionStep(int medianSeconds, int cadenceSeconds)
{
    return (medianSeconds > 0 && medianSeconds > cadenceSeconds) ? medianSeconds : cadenceSeconds;
}

QVector<QDateTime> requestedInstants(const QDateTime &firstUtc, const QDateTime &endUtc, int stepSeconds)
{
    QVector<QDateTime> instants;
    if (stepSeconds < 1 || !firstUtc.isValid() || !endUtc.isValid())
        return instants;
    const QDateTime first = firstUtc.toUTC();
    const qint64 span = first.secsTo(endUtc);
    if (span < 0)
        return instants;
    // A span of 100 s with step 30 gives 100 / 30 + 1 = 4 instants: 0, 30, 60 and 90.
    instants.reserve(int(std::min<qint64>(span / stepSeconds + 1, std::numeric_limits<int>::max() / 2)));
    for (qint64 offset = 0; offset <= span; offset += stepSeconds)
        instants.append(first.addSecs(offset));
    return instants;
}

qint64 nominalRequestCount(const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds)
{
    // A cadence below 1 counts as 1, which avoids dividing by zero.
    return startUtc.secsTo(endUtc) / std::max(cadenceSeconds, 1) + 1;
}
