#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/FramePipeline.h"
#include "acquisition/FrameRequest.h"
#include "acquisition/ManifestStatus.h"
#include "acquisition/RunConfiguration.h"
#include "app/LogLine.h"
#include "client/RequestError.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class HelioviewerClient;
class OriginalFetcher;
class SessionRecorder;

// The lookup and download phase of a session: every planned request on up to
// RunConfiguration::parallelRequests clients, a busy service waited out, each downloaded frame
// checked and annotated in the frame pipeline, and the outcomes stored and written in request
// order, whatever order the answers come in.
class FrameFetcher : public QObject {
    Q_OBJECT

public:
    FrameFetcher(const AcquisitionSettings &settings, const RunConfiguration &configuration, SessionRecorder *recorder,
        int backoffInitialMs, int backoffMaximumMs, QObject *parent);
    // Mid-request (the engine is destroyed): the tools stop silently and what they began is removed.
    ~FrameFetcher() override;

    // Starts the requests of the recorder's plan that have no row yet; progressTotal is the
    // maximum of the progress reports. finished() follows when every request is written.
    void start(int progressTotal);
    // Aborts every request: those whose failure is reported now get their row (reason as their
    // message), frames being worked on are finished and written, the rest is given up without a row.
    // Without cutShortGetRows the requests cut short get no row either (a resume makes them all the same).
    void stop(const QString &reason = QStringLiteral("canceled by the user"), bool cutShortGetRows = true);
    // The session ends: nothing more is written, and no partial PNG or copy stays behind.
    void discard();
    // The requests a stop cut short, which a resume makes again.
    QVector<int> abortedRequests() const { return aborted; }

signals:
    void logLine(const LogLine &line);
    // A request's lookup (or its download) begins; a receiver may stop the session from here.
    void requestStarted(int requestIndex, bool download);
    // value: the requests written so far, in request order.
    void progressChanged(int value, int maximum);
    void previewReady(const QString &sourceName, const QString &imageFile, const QDateTime &requestedUtc,
        const QDateTime &actualUtc, qlonglong deltaSeconds, const QImage &image);
    // Frame number of sourceId is accepted and under its name; timestampedFile is its copy for the
    // video (empty: it has none). In frame order per datasource.
    void frameAccepted(int sourceId, int number, const QString &timestampedFile);
    void finished();
    // The service gave no usable answer for RunConfiguration::serviceWaitSeconds: the session should
    // stop (resumable); reason says what the last answer was. Emitted from the event loop.
    void serviceLost(const QString &reason);

private:
    // One request from its lookup until its outcome is written, in request order.
    struct PendingRequest {
        enum class Stage {
            LookingUp, // getClosestImage in flight
            LookupWanted, // to be looked up again after the service was busy
            WaitingForEarlier, // an earlier request holds the same image: decided in its turn
            DownloadWanted, // waiting for a free client
            Downloading,
            Processing, // in the frame pipeline
            FetchingOriginal, // accepted; its JPEG 2000 original is on its way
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
        QString originalFile; // the checked JPEG 2000 original under its temporary name
        int retryCount = 0;
        int busyRetries = 0; // busy answers without a Retry-After to this request
        int errorRetries = 0; // server errors (HTTP 500) of this request asked again
        ManifestStatus status = ManifestStatus::None; // once done
        QVector<LogLine> lines; // log lines held back until the request's turn
        FrameOutcome outcome;
    };

    // The one place that talks to the Helioviewer clients.
    void createClients(int count);
    void onClosestImage(int sourceId, const QDateTime &requestedUtc, qlonglong imageId, const QDateTime &actualUtc,
        const QJsonObject &metadata);
    void onClientError(const RequestError &error);
    void onImageDownloaded(int sourceId, const QDateTime &requestedUtc, const QDateTime &actualUtc, qlonglong imageId,
        const QString &outputFile);
    void startLookup(int index, HelioviewerClient *client);
    void startDownload(int index, HelioviewerClient *client);
    void cancelClients();

    void requestNext();
    void requestNextLater(int delayMs = 0);
    void onFrameProcessed(const FrameOutcome &outcome);
    void fetchOriginal(int index);
    void onOriginalFetched(int index, bool kept, const QString &warning);
    void onOriginalServiceBusy(int index, const RequestError &error, int busyRetries);
    QString storeOriginal(PendingRequest &request, const QString &frameFile);
    bool waitForService(int index, const RequestError &error);
    bool askAgainAfterServerError(int index, HelioviewerClient *client, const RequestError &error);
    void commitReady();
    void commitFrame(PendingRequest &pending);
    void note(int index, const LogLine &line);
    void log(LogSeverity severity, const QString &text);
    void dropPending(PendingRequest &pending);
    void discardPendingFiles();
    void skipKeptRequests();
    int pendingIndex(QObject *client) const;

    const AcquisitionSettings settings;
    const RunConfiguration configuration;
    SessionRecorder *recorder = nullptr;
    const int backoffInitialMs;
    const int backoffMaximumMs;
    bool active = false; // requests are made and their answers taken
    bool stopping = false;
    QString stopReason; // the message of the requests a stop cuts short
    bool rowsForCutShort = true;
    int total = 1;

    int nextRequest = 0; // the next request to look up
    int nextCommit = 0; // the next request whose outcome is written
    QMap<int, PendingRequest> pending; // by request index
    QList<int> downloadsWanted; // request indices waiting for a client (lookups again or downloads)
    int busyStreak = 0; // busy answers in a row, for the next wait
    QElapsedTimer clock;
    qint64 pausedUntilMs = 0; // no request starts before this point of the clock
    qint64 lastAnswerMs = 0; // the last usable answer of the service (or the start), on the clock
    bool serviceGivenUp = false;
    QList<HelioviewerClient *> clients;
    QHash<HelioviewerClient *, int> clientRequest; // the request a client works for
    QHash<quint64, int> ticketRequest; // pipeline ticket -> request index
    FramePipeline *pipeline = nullptr;
    OriginalFetcher *originalFetcher = nullptr; // only when the JPEG 2000 originals are kept
    QVector<int> aborted;
};
