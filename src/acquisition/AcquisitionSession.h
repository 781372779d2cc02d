#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/RunConfiguration.h"
#include "acquisition/SessionProgress.h"
#include "app/LogLine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class CadenceProbe;
class SessionLock;
class FrameFetcher;
class LiveVideos;
class SessionRecorder;
class VideoQueue;
struct ResumeAnalysis;

// One run of the engine on a session folder, from its set-up to its records: the cadence probe,
// the plan, the lookups and downloads, the videos, in that order. It lives exactly as long as the
// run; the engine deletes it once it has ended.
class AcquisitionSession : public QObject {
    Q_OBJECT

public:
    AcquisitionSession(const AcquisitionSettings &settings, const RunConfiguration &configuration, int backoffInitialMs,
        int backoffMaximumMs, QObject *parent);
    // Mid-run (the engine is destroyed): the tools stop silently and what they began is removed.
    ~AcquisitionSession() override;

    // A new session folder and its first part; false with the message and nothing begun.
    bool begin(QString *error);
    // Goes on in an analysed session folder; false with the message, *contradictory telling
    // whether its records disagree (nothing was changed then).
    bool beginResume(const ResumeAnalysis &analysis, bool retryFailed, QString *error, bool *contradictory);
    // Ends the run as canceled; what the aborted requests report is still written.
    void stop();
    bool isRunning() const { return running; }

signals:
    void logLine(const LogLine &line);
    void progressChanged(int value, int maximum);
    void stateChanged(const QString &text);
    void sourceTimingAnalyzed(int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
    void previewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
        const QDateTime &actualUtc, qlonglong deltaSeconds, const QImage &image);
    // After every change of the per-datasource figures, the pace or the time left.
    void progressUpdated(const SessionProgress &progress);
    // Once, after the records are written.
    void ended(bool canceled, const QString &sessionDirectory);

private:
    void log(LogSeverity severity, const QString &text);
    void logHeader();
    void startProbe();
    void onProbeFinished();
    void startLookups();
    void onLookupsFinished();
    void onServiceLost(const QString &reason);
    void finish(bool canceled);
    int totalProgress() const;
    void beginProgress(const QSet<int> &probed);
    void onRequestStarted(int requestIndex, bool download);
    void onRequestsWritten(int written);
    void connectVideoProgress();
    void reportProgress();

    const AcquisitionSettings settings;
    const RunConfiguration configuration;
    const int backoffInitialMs;
    const int backoffMaximumMs;
    bool running = false;
    bool resumed = false; // this run continues a session begun earlier
    SessionRecorder *recorder = nullptr;
    CadenceProbe *probe = nullptr; // while the preflight runs, and after it
    LiveVideos *liveVideos = nullptr; // a new session's videos encoded during the downloads
    ProbeResult probeResult; // once the preflight is done or known from resume.json
    FrameFetcher *fetcher = nullptr; // from the plan on
    VideoQueue *videos = nullptr; // in the video phase
    std::shared_ptr<SessionLock> writerLock; // one writer per session folder, until the records are written
    SessionProgress progress;
    QElapsedTimer clock; // the time base of progress
    int requestsSeen = 0; // requests whose written outcome progress has taken
};
