/*
 * Measures how long a datasource went without an accepted frame and puts the result into words and
 * JSON. sourceGapReport walks the lookups in order of request, carrying the start of the open
 * stretch and the failures counted inside it; an accepted lookup, a lookup not reached or the
 * interval's end closes that stretch. The text and JSON functions only read the finished report,
 * so the spacing and the limit derived from it are settled before they run.
 */
#include "acquisition/GapReport.h"

#include "acquisition/SessionRecords.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <limits>

// A further counter has to be added here, in the comparison, in count(), in gapReasonsText and in
// gapObject, or it will be missing from some of the results.
int GapCounts::total() const
{
    return rejectedTime + duplicate + lookupError + downloadError + corruptImage;
}

bool GapCounts::operator==(const GapCounts &other) const
{
    return rejectedTime == other.rejectedTime && duplicate == other.duplicate && lookupError == other.lookupError
        && downloadError == other.downloadError && corruptImage == other.corruptImage;
}

namespace {

void count(GapCounts *counts, ManifestStatus status)
{
    // An Unknown status adds to no counter, yet it does not end a stretch either: a gap holding
    // only such lookups has a total of 0 and reads "no lookup".
    switch (status) {
    case ManifestStatus::RejectedTime:
        ++counts->rejectedTime;
        break;
    case ManifestStatus::Duplicate:
        ++counts->duplicate;
        break;
    case ManifestStatus::LookupError:
        ++counts->lookupError;
        break;
    case ManifestStatus::DownloadError:
        ++counts->downloadError;
        break;
    case ManifestStatus::CorruptImage:
        ++counts->corruptImage;
        break;
    case ManifestStatus::None:
    case ManifestStatus::Ok:
    case ManifestStatus::Unknown:
        break;
    }
}

// The median spacing of the distinct archive instants the lookups found; 0 with fewer than two.
qint64 archiveSpacing(const QVector<GapLookup> &lookups)
{
    QVector<qint64> instants;
    for (const GapLookup &lookup : lookups) {
        if (lookup.actualUtc.isValid())
            instants.append(lookup.actualUtc.toSecsSinceEpoch());
    }
    std::sort(instants.begin(), instants.end());
    // Several lookups can find the same image. Without this step the repeats would give spacings
    // of 0 and pull the median down: 0, 0, 0, 120, 240 must count as 0, 120, 240, which gives 120.
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    if (instants.size() < 2)
        return 0;
    QVector<qint64> spacings;
    for (int i = 1; i < instants.size(); ++i)
        spacings.append(instants.at(i) - instants.at(i - 1));
    // For an even number of spacings this is the upper of the middle two: 60 and 120 give 120.
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    return spacings.at(spacings.size() / 2);
}

} // namespace

SourceGapReport sourceGapReport(int sourceId, const QString &nickname, int stepSeconds,
    const QVector<GapLookup> &lookups, const QDateTime &startUtc, const QDateTime &endUtc)
{
    SourceGapReport report;
    report.sourceId = sourceId;
    report.nickname = nickname;
    // The lower bound keeps the limit positive when both the step and the archive spacing are 0;
    // the upper one lets twice the step still fit an int.
    report.stepSeconds = int(std::clamp<qint64>(
        std::max<qint64>(stepSeconds, archiveSpacing(lookups)), 1, std::numeric_limits<int>::max() / 2));
    report.lookups = lookups.size();

    QVector<GapLookup> sorted = lookups;
    // Lookups with the same requested instant keep the order they came in, which decides whether a
    // failure counts before or after an accepted frame at that instant.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const GapLookup &a, const GapLookup &b) { return a.requestedUtc < b.requestedUtc; });

    // The comparison with this limit is strict. At a step of 120 s one failed lookup between
    // accepted ones leaves 240 s, which is no gap; two leave 360 s, which is.
    const qint64 limit = 2 * qint64(report.stepSeconds);
    QDateTime from = startUtc.toUTC();
    bool stopped = false; // inside a run of lookups the session never made
    GapCounts inside;
    // Ends the stretch that began at from. Short stretches still count towards the longest one,
    // and the failure counts start afresh whether or not a gap was recorded. It does not move
    // from: the caller does that afterwards, since the old value is needed here.
    const auto close = [&](const QDateTime &to) {
        const qint64 seconds = std::max<qint64>(0, from.secsTo(to));
        report.longestGapSeconds = std::max(report.longestGapSeconds, seconds);
        if (seconds > limit) {
            SessionGap gap;
            gap.startUtc = from;
            gap.endUtc = to;
            gap.seconds = seconds;
            gap.counts = inside;
            report.gaps.append(gap);
        }
        inside = GapCounts();
    };

    for (const GapLookup &lookup : qAsConst(sorted)) {
        const QDateTime at = lookup.requestedUtc.toUTC();
        // Only the first unreached lookup of a run closes a stretch; the rest just push from
        // forward, so the time between them is not measured. With unreached lookups at 600 and 660
        // and the next accepted one at 1020, the new stretch runs from 660 to 1020. Taking the
        // later of the two instants keeps from from moving back before startUtc.
        if (lookup.status == ManifestStatus::None) {
            ++report.notReached;
            if (!stopped)
                close(std::max(at, from));
            stopped = true;
            from = std::max(at, from);
            continue;
        }
        stopped = false;
        if (lookup.status == ManifestStatus::Ok) {
            ++report.accepted;
            close(at);
            from = at;
        } else {
            count(&inside, lookup.status);
        }
    }
    // The tail up to endUtc counts only if the last lookup was reached. Without any lookups the
    // whole interval is this one stretch.
    if (!stopped)
        close(std::max(endUtc.toUTC(), from));
    return report;
}

QString gapLengthText(qint64 seconds)
{
    QString text = QStringLiteral("%1 s").arg(seconds);
    if (seconds < 60)
        return text;
    QStringList parts;
    const qint64 days = seconds / 86400;
    // The operators apply from left to right: 93600 % 86400 leaves 7200, and 7200 / 3600 gives 2 h
    // beside the 1 d. Units that come to zero are left out, so 3600 reads "3600 s (1 h)".
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    if (days > 0)
        parts << QStringLiteral("%1 d").arg(days);
    if (hours > 0)
        parts << QStringLiteral("%1 h").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1 min").arg(minutes);
    if (rest > 0)
        parts << QStringLiteral("%1 s").arg(rest);
    return text + QStringLiteral(" (") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString gapReasonsText(const GapCounts &counts)
{
    QStringList parts;
    const auto add = [&parts](int n, ManifestStatus status) {
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(manifestStatusText(status));
    };
    add(counts.rejectedTime, ManifestStatus::RejectedTime);
    add(counts.duplicate, ManifestStatus::Duplicate);
    add(counts.lookupError, ManifestStatus::LookupError);
    add(counts.downloadError, ManifestStatus::DownloadError);
    add(counts.corruptImage, ManifestStatus::CorruptImage);
    return parts.isEmpty() ? QStringLiteral("no lookup") : parts.join(QStringLiteral(", "));
}

QString gapLogLine(const QString &nickname, const SessionGap &gap)
{
    // A single arg() call fills all five places together, so a nickname that happens to contain %2
    // is not itself replaced.
    return QStringLiteral("GAP %1: %2 -> %3, %4 without an accepted frame (%5)")
        .arg(nickname, utcText(gap.startUtc), utcText(gap.endUtc), gapLengthText(gap.seconds),
            gapReasonsText(gap.counts));
}

QString gapSummaryLine(const SourceGapReport &report)
{
    // Carries its own leading comma, so the sentence stays whole when the part is empty.
    const QString notReached
        = report.notReached > 0 ? QStringLiteral(", %1 not reached").arg(report.notReached) : QString();
    return QStringLiteral("Gaps %1: %2/%3 lookup(s) accepted%4, longest %5 without an accepted frame, %6 gap(s) "
                          "longer than %7 s.")
        .arg(report.nickname)
        .arg(report.accepted)
        .arg(report.lookups)
        .arg(notReached, gapLengthText(report.longestGapSeconds))
        .arg(report.gaps.size())
        .arg(2 * qint64(report.stepSeconds));
}

QJsonObject gapObject(const SessionGap &gap)
{
    QJsonObject object;
    object.insert(QStringLiteral("startUtc"), utcText(gap.startUtc));
    object.insert(QStringLiteral("endUtc"), utcText(gap.endUtc));
    // A double holds whole numbers exactly up to 2^53, far beyond the length of an interval in
    // seconds.
    object.insert(QStringLiteral("seconds"), double(gap.seconds));
    object.insert(QStringLiteral("rejectedTime"), gap.counts.rejectedTime);
    object.insert(QStringLiteral("duplicate"), gap.counts.duplicate);
    object.insert(QStringLiteral("lookupError"), gap.counts.lookupError);
    object.insert(QStringLiteral("downloadError"), gap.counts.downloadError);
    object.insert(QStringLiteral("corruptImage"), gap.counts.corruptImage);
    return object;
}

// The identity and the accepted count are not among these members. "gaps" is present even without
// a gap, as an empty array.
QJsonObject gapReportMembers(const SourceGapReport &report)
{
    QJsonObject object;
    object.insert(QStringLiteral("lookups"), report.lookups);
    object.insert(QStringLiteral("notReached"), report.notReached);
    object.insert(QStringLiteral("gapStepSeconds"), report.stepSeconds);
    object.insert(QStringLiteral("longestGapSeconds"), double(report.longestGapSeconds));
    QJsonArray gaps;
    for (const SessionGap &gap : report.gaps)
        gaps.append(gapObject(gap));
    object.insert(QStringLiteral("gaps"), gaps);
    return object;
}
