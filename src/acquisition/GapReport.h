#pragma once

#include "acquisition/ManifestStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// Where a datasource of a session has no accepted frame, and why.

// How the lookups inside one gap ended.
struct GapCounts {
    int rejectedTime = 0;
    int duplicate = 0;
    int lookupError = 0;
    int downloadError = 0;
    int corruptImage = 0;

    int total() const;
    bool operator==(const GapCounts &other) const;
};

// A stretch between two accepted frames (or the interval's ends, or where the session stopped)
// longer than twice the datasource's spacing.
struct SessionGap {
    QDateTime startUtc;
    QDateTime endUtc;
    qint64 seconds = 0;
    GapCounts counts;
};

// One lookup as the gap report sees it: when it was asked for, how it ended (a manifest status;
// None when the session never reached it) and the archive image's instant (invalid when none).
struct GapLookup {
    QDateTime requestedUtc;
    ManifestStatus status = ManifestStatus::None;
    QDateTime actualUtc;
};

struct SourceGapReport {
    int sourceId = -1;
    QString nickname;
    int stepSeconds = 0; // the spacing gaps are measured against
    int accepted = 0;
    int lookups = 0;
    int notReached = 0; // planned lookups the session never made: no gap, it stopped there
    qint64 longestGapSeconds = 0; // the longest time without an accepted frame
    QVector<SessionGap> gaps;
};

// The report of one datasource over [startUtc, endUtc]. Boundaries are the requested
// instants of its accepted lookups and the interval's two ends; every stretch between
// neighbouring boundaries longer than twice the spacing is a gap, counting the lookups
// requested inside it. The spacing is the larger of stepSeconds and the median spacing of the
// distinct archive instants the lookups found: asking more often than the archive has images
// leaves no gap. Lookups never reached are no gap: a stretch ends where they begin. Lookups may
// come in any order.
SourceGapReport sourceGapReport(int sourceId, const QString &nickname, int stepSeconds,
    const QVector<GapLookup> &lookups, const QDateTime &startUtc, const QDateTime &endUtc);

// "5400 s (1 h 30 min)": seconds, and the same in days, hours, minutes and seconds when over a minute.
QString gapLengthText(qint64 seconds);

// "3 REJECTED_TIME, 85 LOOKUP_ERROR, 12 not reached"; "no lookup" when the gap held none.
QString gapReasonsText(const GapCounts &counts);

// "GAP AIA 171: 2024-01-01T01:00:00Z -> 2024-01-01T02:30:00Z, 5400 s (1 h 30 min) without an
// accepted frame (3 REJECTED_TIME, 85 LOOKUP_ERROR)".
QString gapLogLine(const QString &nickname, const SessionGap &gap);

// "Gaps AIA 171: 950/1440 lookup(s) accepted, longest 5400 s (1 h 30 min) without an accepted
// frame, 2 gap(s) longer than 240 s."; after a stop "21/181 lookup(s) accepted, 159 not reached, ...".
QString gapSummaryLine(const SourceGapReport &report);

// {"startUtc", "endUtc", "seconds", "rejectedTime", "duplicate", "lookupError",
//  "downloadError", "corruptImage"}
QJsonObject gapObject(const SessionGap &gap);

// The members session.json and "zel-cli report --json" give a datasource:
// "lookups", "notReached", "gapStepSeconds", "longestGapSeconds", "gaps".
QJsonObject gapReportMembers(const SourceGapReport &report);
