#pragma once

#include "AcquisitionSettings.h"
#include "DifferenceSequence.h"
#include "FrameRequest.h"
#include "ManifestWriter.h"
#include "ProbeTask.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>

class HelioviewerClient;
struct SessionReport;

// The acquisition engine: one session at a time, from the cadence preflight
// through lookup, download and checks to the videos and the session records.
class AcquisitionController : public QObject {
    Q_OBJECT

public:
    explicit AcquisitionController(QObject *parent);
    ~AcquisitionController() override;

    bool start(const AcquisitionSettings &settings, QString *errorMessage = nullptr);
    void stop();

    bool isRunning() const;

signals:
    void logMessage(const QString &text);
    void progressChanged(int value, int maximum);
    void stateChanged(const QString &text);
    void sourceTimingAnalyzed(int sourceId, int uniqueFrames, int medianSeconds, int minSeconds, int maxSeconds);
    void previewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
        const QDateTime &actualUtc, qlonglong deltaSeconds);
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

    // What the single lookup client is doing for the current request.
    enum class RequestPhase { Idle, LookingUp, Downloading };

    void resetSession();
    void classifySources();
    void dispatchProbes();
    void buildPlan();
    void followProbeAnswer(const ProbeTask &task, int frameCount, const QString &message);
    // Records a window after the probe window whose frame times stay unknown; false for a data gap.
    bool windowFailed(const ProbeTask &task, const QString &message);
    void scheduleArchiveFrames(const SelectedSource &source);
    void scheduleUniform(const SelectedSource &source);
    void scheduleRequests(const SelectedSource &source, const QDateTime &firstUtc, int stepSeconds);
    void appendRequest(const SelectedSource &source, const QDateTime &requestedUtc);
    void requestNextFrame();
    void finishRequest();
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
    int nextRequest = 0;
    FrameRequest current;
    RequestPhase phase = RequestPhase::Idle;
    QDateTime currentActualUtc;
    qlonglong currentImageId = -1;
    QJsonObject currentMetadata;
    QString currentOutputFile;
    int retryCount = 0;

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
