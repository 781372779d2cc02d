#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ManifestStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

// resume.json: what a session needs to be continued after any interruption, written
// atomically into the session folder when it starts, when its plan is built and when
// each part of it ends.

// How the cadence preflight left one datasource: enough to rebuild the same plan.
struct PlanSourceRecord {
    int sourceId = -1;
    QString mode; // "direct-dense-source", "quick-probe" or "fallback"
    QVector<qint64> observedFrames; // probe instants, seconds since the epoch (quick-probe only)
    QVector<QPair<QDateTime, QDateTime>> unknownWindows; // probe windows whose frame times stayed unknown
};

// One run of the engine on the session: the first start or a resume.
struct SessionPartRecord {
    QString kind; // "start" or "resume"
    QDateTime startedUtc;
    bool retryFailed = false;
    QDateTime endedUtc; // invalid while running, and for a part that never ended (killed)
    QString outcome; // "completed", "canceled"; empty while running or never ended
    QVector<int> abortedRequests; // the requests a stop cut short, redone by a resume
};

struct ResumeRecord {
    AcquisitionSettings settings; // sources included
    QVector<QString> archiveNames; // per entry of settings.sources
    bool planKnown = false;
    QVector<PlanSourceRecord> plan;
    int plannedLookups = 0;
    QVector<SessionPartRecord> parts;
    // The settings-file values that judged the first part (tolerances, probe window and
    // parallelism, API base, parallel requests); empty in a record written before they were kept.
    QJsonObject configuration;
};

QJsonObject resumeRecordObject(const ResumeRecord &record);
// False with the reason when the object is not a resume record or lacks a member it needs.
bool resumeRecordFromObject(const QJsonObject &object, ResumeRecord *record, QString *errorText);

// The requests the last part's stop cut short; empty unless that part was canceled.
QSet<int> cutShortRequests(const ResumeRecord &record);
// A failed row of a request the stop cut short: no failure of its own, a resume makes it again.
bool isCutShortRow(const QSet<int> &cutShort, int requestIndex, ManifestStatus status);

bool writeResumeRecord(const QString &filePath, const ResumeRecord &record, QString *errorText = nullptr);
bool readResumeRecord(const QString &filePath, ResumeRecord *record, QString *errorText = nullptr);

// The "history" member of session.json: each part with its start, end and outcome
// ("interrupted" for a part that never ended).
QJsonObject partObject(const SessionPartRecord &part);
