#pragma once

#include "app/LogLine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class HelioviewerClient;
struct RequestError;

// Downloads the JPEG 2000 originals of accepted frames (getJP2Image) on clients of its own and
// checks each against its frame: a JP2 signature box and an XML header whose DATE-OBS is the
// frame time. A failure only costs the original: it is reported as a warning, never as an error.
class OriginalFetcher : public QObject {
    Q_OBJECT

public:
    OriginalFetcher(const QString &apiBase, int clientCount, QObject *parent);

    // Fetches the original of imageId into file; finished(key, ...) follows from the event loop.
    void fetch(int key, qlonglong imageId, const QDateTime &frameUtc, const QString &file, const QString &nickname);
    // Ends every fetch at once: each reports finished(key, false, "") before this returns, its file removed.
    void cancel();

signals:
    void logLine(const LogLine &line);
    // kept: the file holds the checked original; otherwise it is gone and warning says why
    // (empty when cancel() ended the fetch).
    void finished(int key, bool kept, const QString &warning);

private:
    struct Job {
        int key = -1;
        qlonglong imageId = -1;
        QDateTime frameUtc;
        QString file;
        QString nickname;
    };

    void startNext();
    void onDownloaded(qlonglong imageId, const QString &file);
    void onFailed(const RequestError &error);
    void report(const Job &job, const QString &problem);

    QList<HelioviewerClient *> clients;
    QList<Job> waiting;
    QHash<HelioviewerClient *, Job> running;
    bool canceling = false;
};
