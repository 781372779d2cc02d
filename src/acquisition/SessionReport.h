#pragma once

#include "acquisition/GapReport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

struct TimelineData;

// What a session got and missed, per datasource: the gap report and the timeline picture
// of a running session (from the engine) or of a stored one (from its folder).

struct SessionReportSource {
    int sourceId = -1;
    QString nickname;
    int stepSeconds = 0;
    QVector<GapLookup> lookups; // every planned lookup, in any order
};

struct SessionReport {
    QString directory; // absolute
    QDateTime startUtc;
    QDateTime endUtc;
    QString outcome; // "completed", "canceled", or "interrupted" for a session without its end record
    QVector<SessionReportSource> sources;
    QVector<SourceGapReport> gaps; // one per source, same order
};

// Computes the gaps of every source.
SessionReport makeSessionReport(const QString &directory, const QDateTime &startUtc, const QDateTime &endUtc,
    const QString &outcome, const QVector<SessionReportSource> &sources);

// Reads a stored session: session.json (interval, datasources, steps, outcome) and the rows of
// manifest.csv. A session without session.json (killed) reads its interval and datasources from
// resume.json and is "interrupted"; resume.json's last part gives the outcome whenever it is there.
bool readSessionReport(const QString &directory, SessionReport *report, QString *errorText);

// Plain text: the session, its interval and outcome, then per datasource its summary line
// and one "GAP " line per gap.
QString sessionReportText(const SessionReport &report);

// {"session", "startUtc", "endUtc", "outcome", "sources": [{"sourceId", "nickname",
//  "acceptedFrames", "lookups", "gapStepSeconds", "longestGapSeconds", "gaps"}]}
QJsonObject sessionReportJson(const SessionReport &report);

TimelineData sessionTimelineData(const SessionReport &report);

// Renders the timeline and saves it as PNG through QSaveFile; false with the reason otherwise.
bool writeTimelinePng(const SessionReport &report, const QString &filePath, int width, QString *errorText);
