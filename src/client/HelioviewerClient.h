#pragma once

#include "client/HelioviewerResponse.h"
#include "client/RequestError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;
class SpawnedProcess;

// Runs one Helioviewer API request at a time through the curl tool. Every operation ends in exactly
// one result signal or one failure, reported twice: as requestFailed (typed) and then as requestError.

class HelioviewerClient : public QObject {
    Q_OBJECT

public:
    enum Operation {
        NoOperation = 0,
        GetDataSources = 1,
        GetJpx = 2,
        GetClosestImage = 3,
        DownloadImage = 4,
        GetEvents = 5,
        DownloadOriginal = 6,
    };

    explicit HelioviewerClient(QObject *parent);
    ~HelioviewerClient() override;

    bool isBusy() const;
    // Kills a request in flight; it reports its failure (Canceled) at once with reason as the message.
    void cancel(const QString &reason = QString());
    // Whether curl repeats a failed transfer itself ("--retry 2", the default). A caller that waits
    // out busy or unreachable services turns it off, so that it sees every such answer at once.
    void setCurlRetries(bool enabled);

    void getDataSources();
    void getJPX(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds);
    void getClosestImage(int sourceId, const QDateTime &requestedUtc);
    void downloadImage(qlonglong imageId, int sourceId, const QDateTime &requestedUtc, const QDateTime &actualUtc,
        const QString &outputFile, int width);
    // The solar events active at one instant; the answer is handed over as it came (see EventAnswer).
    void getEvents(const QDateTime &instantUtc, const QString &format = QStringLiteral("flat"));
    // The image's JPEG 2000 original into outputFile; jp2ImageDownloaded once it is written.
    void downloadJp2Image(qlonglong imageId, const QString &outputFile);

    static QString operationName(int operation);

    // The API base of the requests: a session passes the one it was started with, so that an
    // edit of sys/zel.ini does not move it; empty (the default) reads "network/apiBase" each time.
    void setApiBase(const QString &base);

    // The most an answer may bring: JSON answers (catalog, index, lookup) are a few hundred kB at
    // most; a rendering of a given width is no larger than its raw pixels at twice its width in height.
    static constexpr qint64 jsonAnswerLimit = 8 * 1024 * 1024;
    static qint64 renderingByteLimit(int width);
    // A JPEG 2000 original is compressed: a 4096-pixel image of 16-bit samples stays far below this.
    static constexpr qint64 originalByteLimit = 256 * 1024 * 1024;

    // Process-wide certificate fallback state, shared by every client.
    static bool insecureFallbackActive();
    static bool insecureWarningLogged();

signals:
    void logMessage(const QString &text);
    void catalogReceived(const QJsonObject &catalog);
    void frameIndexReceived(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc,
        const QVector<QDateTime> &framesUtc, const QString &message);
    void closestImageReceived(int sourceId, const QDateTime &requestedUtc, qlonglong imageId,
        const QDateTime &actualUtc, const QJsonObject &metadata);
    void renderedImageDownloaded(int sourceId, const QDateTime &requestedUtc, const QDateTime &actualUtc,
        qlonglong imageId, const QString &outputFile);
    // An events answer within the JSON bound, not yet read: its shape depends on the format asked for.
    void eventsReceived(const QDateTime &instantUtc, const QByteArray &answer);
    void jp2ImageDownloaded(qlonglong imageId, const QString &outputFile);
    // The failure as a value; requestError follows it with the same operation name and message.
    void requestFailed(const RequestError &error);
    void requestError(const QString &operation, const QString &message);

private slots:
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onProcessError(QProcess::ProcessError error);
    void onOutputReady();
    void checkDownloadSize();

private:
    QStringList baseCurlArguments() const;
    void startRequest(int operation, const QStringList &arguments);
    bool retryInsecure(int exitCode);
    void handleResponse(int finishedOperation);
    void stopOversized();
    void fail(int failedOperation, RequestError::Kind kind, const QString &message);
    void readTrailer();

    SpawnedProcess *process = nullptr;
    int operation = NoOperation;
    QByteArray stdoutBuffer;
    QByteArray stderrBuffer;
    bool errorReported = false;
    QString cancelReason; // set while cancel() kills the process: the aborted request's message
    RequestError::Kind cancelKind = RequestError::Kind::Canceled; // what the kill is reported as
    HelioviewerApi::CurlTrailer trailer; // the status curl wrote for the request that ended
    bool curlRetries = true;
    bool insecureRetried = false;
    bool reportingProcessError = false; // inside the requestError emission of onProcessError
    QStringList lastArguments;

    int sourceId = -1;
    qlonglong imageId = -1;
    QDateTime requestedUtc;
    QDateTime startUtc;
    QDateTime endUtc;
    QDateTime actualUtc;
    QString outputFile;
    int downloadWidth = 0;
    qint64 answerLimit = 0; // bytes the request in flight may bring
    bool oversized = false; // the request in flight passed answerLimit and was stopped
    QTimer *downloadWatch = nullptr; // polls the size of a download's file while curl writes it
    // Stands in for the settings reader of the same name in every request built here.
    QString apiBaseUrl() const;
    QString apiBase;
};
