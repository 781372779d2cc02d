#pragma once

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
    int notReached = 0; // planned, but the session ended before them

    int total() const;
    bool operator==(const GapCounts &other) const;
};

// A stretch between two accepted frames (or the interval's ends) longer than twice the step.
struct SessionGap {
    QDateTime startUtc;
    QDateTime endUtc;
    qint64 seconds = 0;
    GapCounts counts;
};

// One lookup as the gap report sees it: when it was asked for and how it ended
// (a manifest status; empty when the session never reached it).
struct GapLookup {
    QDateTime requestedUtc;
    QString status;
};

struct SourceGapReport {
    int sourceId = -1;
    QString nickname;
    int stepSeconds = 0;
    int accepted = 0;
    int lookups = 0;
    qint64 longestGapSeconds = 0; // the longest time without an accepted frame
    QVector<SessionGap> gaps;
};

// The report of one datasource over [startUtc, endUtc]. Boundaries are the requested
// instants of its accepted lookups and the interval's two ends; every stretch between
// neighbouring boundaries longer than twice stepSeconds is a gap, counting the lookups
// requested inside it. Lookups may come in any order.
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
// frame, 2 gap(s) longer than 240 s."
QString gapSummaryLine(const SourceGapReport &report);

// {"startUtc", "endUtc", "seconds", "rejectedTime", "duplicate", "lookupError",
//  "downloadError", "corruptImage", "notReached"}
QJsonObject gapObject(const SessionGap &gap);

// The members session.json and "zel-cli report --json" give a datasource:
// "lookups", "gapStepSeconds", "longestGapSeconds", "gaps".
QJsonObject gapReportMembers(const SourceGapReport &report);
