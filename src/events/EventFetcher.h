#pragma once

#include "app/LogLine.h"
#include "events/EventRecord.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

class HelioviewerClient;
struct RequestError;

// Lists the events of an interval by asking the service at each query instant, one request at a time.
// A failed query, an error object or an unreadable answer is a warning and the listing goes on
// without it; finished() always comes, once, with every query and its answer.
class EventFetcher : public QObject {
    Q_OBJECT

public:
    explicit EventFetcher(QObject *parent);

    // The API base of the requests; empty reads "network/apiBase" at each request.
    void setApiBase(const QString &base);
    // "flat" (default), "tree" or "simpletree".
    void setFormat(const QString &format);

    // Queries startUtc, every stepSeconds after it and endUtc. Refused (false) while a listing runs.
    bool fetch(const QDateTime &startUtc, const QDateTime &endUtc, int stepSeconds);
    // Ends the listing at once; finished() reports the queries made so far.
    void cancel();
    bool isRunning() const { return running; }

signals:
    void logMessage(const LogLine &line);
    void progressChanged(int done, int total);
    void finished(const EventRecord &record);

private:
    void askNext();
    void onAnswer(const QDateTime &instantUtc, const QByteArray &answer);
    void onFailure(const RequestError &error);
    void finish();

    HelioviewerClient *client;
    EventRecord record;
    QVector<QDateTime> instants;
    int next = 0;
    bool running = false;
    bool canceling = false;
};
