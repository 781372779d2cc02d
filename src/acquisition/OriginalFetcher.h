#pragma once

#include "app/LogLine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class HelioviewerClient;
struct RequestError;

// Downloads the JPEG 2000 originals of accepted frames (getJP2Image) on clients of its own and
// checks each against its frame: a JP2 signature box and an XML header whose DATE-OBS is the
// frame time. A failure only costs the original: it is reported as a warning, never as an error.
// curl does not repeat on its own: a busy answer is handed to the session, which pauses every
// client of it (these included, through pauseFor); a server error or no answer is asked twice more.
class OriginalFetcher : public QObject {
    Q_OBJECT

public:
    OriginalFetcher(const QString &apiBase, int clientCount, QObject *parent);

    // Fetches the original of imageId into file; finished(key, ...) follows from the event loop.
    void fetch(int key, qlonglong imageId, const QDateTime &frameUtc, const QString &file, const QString &nickname);
    // Ends every fetch at once: each reports finished(key, false, "") before this returns, its file removed.
    void cancel();
    // No original is asked before ms from now; a request on its way already is not called back.
    void pauseFor(int ms);

signals:
    void logLine(const LogLine &line);
    // kept: the file holds the checked original; otherwise it is gone and warning says why
    // (empty when cancel() ended the fetch).
    void finished(int key, bool kept, const QString &warning);
    // The service answered key's original busy: it is asked again once the fetcher is no longer
    // paused, so the receiver should call pauseFor. busyRetries counts the answers without a Retry-After.
    void serviceBusy(int key, const RequestError &error, int busyRetries);

private:
    struct Job {
        int key = -1;
        qlonglong imageId = -1;
        QDateTime frameUtc;
        QString file;
        QString nickname;
        int busyRetries = 0; // busy answers without a Retry-After
        int errorRetries = 0; // server errors or requests without an answer asked again
        qint64 notBeforeMs = 0; // on the clock: a job asked again after an error waits for it
    };

    void startNext();
    void startNextIn(qint64 ms);
    bool askAgain(Job job, const RequestError &error);
    void onDownloaded(qlonglong imageId, const QString &file);
    void onFailed(const RequestError &error);
    void report(const Job &job, const QString &problem);

    QList<HelioviewerClient *> clients;
    QList<Job> waiting;
    QHash<HelioviewerClient *, Job> running;
    bool canceling = false;
    QElapsedTimer clock;
    qint64 pausedUntilMs = 0; // on the clock: no job starts before this
};
