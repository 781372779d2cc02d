#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ManifestStatus.h"
#include "acquisition/ManifestWriter.h"
#include "acquisition/RequestPlanner.h"
#include "acquisition/ResumeRecord.h"
#include "acquisition/RunConfiguration.h"
#include "acquisition/SessionSourceState.h"
#include "app/LogLine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>

struct FrameRequest;
struct ProbeResult;
struct SessionReport;

// The records of one session: its folder and datasource folders, manifest.csv (one row per
// finished request), resume.json, and at the end session.json, the gap report and timeline.png.
class SessionRecorder : public QObject {
    Q_OBJECT

public:
    SessionRecorder(const AcquisitionSettings &settings, const RunConfiguration &configuration, QObject *parent);

    // A new session: its folder under the output root, one folder per datasource and the
    // manifest with its header. False with the message start() refuses with.
    bool createSession(QString *error);
    // A resumed session: its folder and the datasource folders the first part named; nothing
    // is changed on disk yet.
    void adoptSession(const QString &directory, const ResumeRecord &record);
    // Opens the kept manifest for the rows to come; false with the message resume() refuses with.
    bool openResumedManifest(const QVector<ManifestRow> &keptRows, bool rewrite, QString *error);
    // Adds the part now beginning to the history.
    void beginPart(const QString &kind, bool retryFailed);

    QString directory() const { return sessionDirectory; }
    SessionSourceTable &sources() { return sourceTable; }
    const SessionSourceTable &sources() const { return sourceTable; }
    QString sessionRelative(const QString &file) const;

    // The planned lookups, for the rows' outcomes and the gap report.
    void setPlan(const RequestPlan &plan);
    const RequestPlan &plan() const { return requestPlan; }
    // A row a resumed session keeps: its request is neither made nor written again.
    void keepOutcome(int requestIndex, ManifestStatus status);
    bool hasOutcome(int requestIndex) const;
    // None until the request's row is written (or kept).
    ManifestStatus outcome(int requestIndex) const;
    // Stores the preflight's findings and the plan size in resume.json.
    void recordPlan(const ProbeResult &probe);

    // One manifest row of a finished request; nothing once the manifest is closed.
    void appendManifestRow(const FrameRequest &request, const QDateTime &actualUtc, qlonglong imageId,
        qlonglong deltaSeconds, const QString &file, const QString &videoFrame, ManifestStatus status,
        const QJsonObject &metadata, const QString &jp2File = QString());
    // Renumbers the frames of a resumed session in time order when retried lookups took later numbers.
    void restoreFrameOrder();
    // The originals of every datasource again from manifest.csv, in frame order: the kept part of a
    // resumed session joins the frames of this run, under the names they have after renumbering.
    void reloadOriginals();

    void saveResumeRecord();
    void logGapReport(bool canceled);
    // The end of the session: manifest closed, gap report (unless logged), the part's outcome,
    // session.json, resume.json and timeline.png.
    void finish(bool canceled, const QVector<int> &abortedRequests, const ProbeResult &probe);

signals:
    void logLine(const LogLine &line);

private:
    void log(LogSeverity severity, const QString &text);
    SelectedSource selectedSource(int sourceId) const;
    void writeSessionJson(bool canceled, const ProbeResult &probe);
    SessionReport sessionReport(bool canceled) const;
    void writeTimeline(bool canceled);

    const AcquisitionSettings settings;
    const RunConfiguration configuration;
    QString sessionDirectory;
    ManifestWriter manifest;
    SessionSourceTable sourceTable;
    RequestPlan requestPlan;
    QVector<ManifestStatus> outcomes; // per request index; None until its row is written
    QSet<int> cutShort; // the requests a stop cut short, set when the session ends canceled
    QVector<QDateTime> actuals; // the archive image's instant per request index, for the archive's spacing
    ResumeRecord resumeRecord;
    bool gapsLogged = false;
};
