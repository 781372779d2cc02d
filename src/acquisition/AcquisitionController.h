#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "app/LogLine.h"
#include "acquisition/FramePipeline.h"
#include "acquisition/FrameRequest.h"
#include "acquisition/ManifestWriter.h"
#include "acquisition/ProbeTask.h"
#include "acquisition/ResumeRecord.h"
#include "annotation/DifferenceSequence.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>

class HelioviewerClient;
struct SessionReport;
struct ResumeAnalysis;

// The acquisition engine: one session at a time, from the cadence preflight
// through lookup, download and checks to the videos and the session records.
class AcquisitionController : public QObject {
    Q_OBJECT

public:
    explicit AcquisitionController(QObject *parent);
    ~AcquisitionController() override;

    bool start(const AcquisitionSettings &settings, QString *errorMessage = nullptr);
    void stop();

    enum class ResumeStart {
        Started = 0,
        Refused = 1, // a session runs, or a tool is missing
        Contradictory = 2, // the folder is no resumable session or its records disagree; nothing changed
    };
    // Continues the analysed session in its folder: its settings and plan, the kept rows and
    // frames, only the lookups without a final row, then the videos from all frames.
    ResumeStart resume(const ResumeAnalysis &analysis, bool retryFailed, QString *errorMessage = nullptr);

    bool isRunning() const;

    // Tests shorten the waits after busy answers of the service (2 s doubling up to 60 s).
    static void setBackoffForTests(int initialMs, int maximumMs);

signals:
    void logMessage(const QString &text);
    // Every line of logMessage again, with its severity: what the window and the command line show.
    void logLine(const LogLine &line);
    void progressChanged(int value, int maximum);
    void stateChanged(const QString &text);
    void sourceTimingAnalyzed(int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
    // image: the frame as shown in imageFile, at most FramePipeline::previewSide on a side, so that
    // a receiver need not read the file again; null when not at hand.
    void previewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
        const QDateTime &actualUtc, qlonglong deltaSeconds, const QImage &image = QImage());
    void finished(bool canceled, const QString &sessionDirectory);

    // Everything below this line belongs to the engine's implementation.

private slots:
    void onFrameIndex(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc,
        const QVector<QDateTime> &framesUtc, const QString &message);
    void onPreflightError(const QString &operation, const QString &message);
    void onClosestImage(int sourceId, const QDateTime &requestedUtc, qlonglong imageId, const QDateTime &actualUtc,
        const QJsonObject &metadata);
    void onClientError(const QString &operation, const QString &message);
    void onImageDownloaded(int sourceId, const QDateTime &requestedUtc, const QDateTime &actualUtc, qlonglong imageId,
        const QString &outputFile);
    void onFrameProcessed(const FrameOutcome &outcome);
    void onFfmpegFinished(int exitCode, QProcess::ExitStatus status);
    void onFfmpegError(QProcess::ProcessError error);
    void onFfmpegReadyRead();

private:
    // Per-datasource tables of a session, keyed by sourceId.
    struct SourceState {
        QString folder; // absolute
        QString archiveName;
        QString videoFramesFolder; // absolute
        QString nickname;
        int accepted = 0;
        int timestamped = 0;
        int duplicates = 0;
        int rejectedTime = 0;
        QSet<qlonglong> acceptedIds;
        // The accepted originals in order, with their metadata and times, for the difference video.
        QVector<DifferenceFrameSource> originals;
        QVector<QDateTime> originalTimes;
    };

    // One request from its lookup until its outcome is written, in request order.
    struct PendingRequest {
        enum class Stage {
            LookingUp, // getClosestImage in flight
            LookupWanted, // to be looked up again after the service was busy
            WaitingForEarlier, // an earlier request holds the same image: decided in its turn
            DownloadWanted, // waiting for a free client
            Downloading,
            Processing, // in the frame pipeline
            Done, // the outcome is known; written when every earlier request is
            Dropped, // given up by a stop: no row
        };
        FrameRequest request;
        Stage stage = Stage::LookingUp;
        HelioviewerClient *client = nullptr;
        QDateTime actualUtc;
        qlonglong imageId = -1;
        QJsonObject metadata; // of the lookup answer
        QString downloadFile; // the PNG under its temporary name until it is accepted
        QString copyFile; // the timestamped copy under its temporary name
        int retryCount = 0;
        int busyRetries = 0; // busy answers of the service to this request
        QString status; // manifest status once done
        QStringList lines; // log lines held back until the request's turn
        FrameOutcome outcome;
    };

    void resetSession();
    void classifySources();
    void dispatchProbes();
    void buildPlan();
    void followProbeAnswer(const ProbeTask &task, int frameCount, const QString &message);
    // Records a window after the probe window whose frame times stay unknown; false for a data gap.
    bool windowFailed(const ProbeTask &task, const QString &message);
    void scheduleArchiveFrames(const SelectedSource &source);
    void planRequests();
    void recordPlan();
    void startLookups();
    void saveResumeRecord();
    void restoreFrameOrder();
    void skipKeptRequests();
    void scheduleUniform(const SelectedSource &source);
    void scheduleRequests(const SelectedSource &source, const QDateTime &firstUtc, int stepSeconds);
    void appendRequest(const SelectedSource &source, const QDateTime &requestedUtc);
    void requestNextFrame();
    void startLookup(int index, HelioviewerClient *client);
    void startDownload(int index, HelioviewerClient *client);
    void commitReady();
    void commitFrame(PendingRequest &pending);
    void note(int index, const QString &line);
    bool waitForBusyService(int index, const QString &operation, const QString &message);
    void dropPending(PendingRequest &pending);
    void discardPendingFiles();
    void createFrameClients(int count);
    void releaseFrameClients();
    int pendingIndex(QObject *client) const;
    void startVideoPhase();
    void startNextVideo();
    void startEncoding(const SelectedSource &job, DifferenceMode difference);
    void renderNextDifferenceFrame();
    void skipDifferenceVideo(const QString &reason);
    void removeDifferenceFrames();
    QString differenceFramesFolder(const SelectedSource &job) const;
    void removeFramesAfterVideos();
    void removeUnfinishedVideo();
    void finishSession(bool canceled);
    void releaseProbeClients();
    void appendManifestRow(const FrameRequest &request, const QDateTime &actualUtc, qlonglong imageId,
        qlonglong deltaSeconds, const QString &file, const QString &videoFrame, const QString &status,
        const QJsonObject &metadata);
    void writeSessionJson(bool canceled);
    SessionReport sessionReport(bool canceled) const;
    void logGapReport();
    void writeTimeline(bool canceled);
    void later(void (AcquisitionController::*step)(), int delayMs = 0);
    int tolerance(const SelectedSource &source) const;
    int tolerance(int sourceId) const;
    int totalProgress() const;
    int videoSteps() const;
    QString videoJobName(int index) const;
    QString sessionRelative(const QString &file) const;
    SelectedSource selectedSource(int sourceId) const;

    HelioviewerClient *lookupClient = nullptr;
    QProcess *ffmpeg = nullptr;

    AcquisitionSettings settingsCopy;
    bool running = false;
    bool canceled = false;
    bool preflight = false;
    // Tells the steps posted to the event loop which session they belong to.
    quint64 sessionSerial = 0;

    QList<ProbeTask> probeTasks;
    int nextProbe = 0;
    int finishedProbes = 0;
    QList<HelioviewerClient *> probeClients;
    QHash<HelioviewerClient *, int> busyProbes;
    QHash<int, QSet<qint64>> observedFrames;
    // Windows after the probe window whose frame times could not be read, per source.
    QHash<int, QVector<QPair<QDateTime, QDateTime>>> unknownWindows;
    QSet<int> fastPath;
    QSet<int> probeFailed;
    QHash<int, int> cadenceMedian;
    QHash<int, int> cadenceMin;
    QHash<int, int> cadenceMax;

    QVector<FrameRequest> queue;
    QVector<QString> outcomes; // manifest status per request index; empty until its row is written
    QHash<int, int> stepSeconds; // acquisition step per sourceId, for the gap report
    bool gapsLogged = false;
    int nextRequest = 0; // the next request to look up
    int nextCommit = 0; // the next request whose outcome is written
    bool lookupsDone = false; // every request is written; the videos or the end follow
    QMap<int, PendingRequest> pending; // by request index
    QList<int> downloadsWanted; // request indices waiting for a client (lookups again or downloads)
    int busyStreak = 0; // busy answers in a row, for the next wait
    QElapsedTimer sessionClock;
    qint64 pausedUntilMs = 0; // no request starts before this point of sessionClock
    QList<HelioviewerClient *> frameClients; // lookupClient first
    QHash<HelioviewerClient *, int> clientRequest; // the request a client works for
    QHash<quint64, int> ticketRequest; // pipeline ticket -> request index
    FramePipeline *pipeline = nullptr;
    QList<int> abortedRequests; // the requests a stop cut short
    bool resumed = false; // this run continues a session begun earlier
    ResumeRecord resumeRecord;

    QString sessionDirectory;
    ManifestWriter manifest;
    QHash<int, SourceState> sourceStates;

    QList<SelectedSource> videoJobs;
    // Beside each job: None for the datasource's video, else the difference video it makes.
    QList<DifferenceMode> videoJobDifferences;
    std::unique_ptr<DifferenceSequence> differenceFrames; // while a difference video's frames are made
    int differenceOutput = 0;
    int videoIndex = 0;
    bool allVideosOk = true;
    bool ffmpegStartFailed = false;
};
