#pragma once

#include "acquisition/RenderPlan.h"
#include "acquisition/RunConfiguration.h"
#include "app/LogLine.h"
#include "app/SessionLock.h"

#include <QDateTime>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class SessionRecorder;
class VideoQueue;

// Makes a stored session's videos again from its frames, as a plan says: the timestamped copies
// first when the overlays change (one a turn of the event loop, into a folder beside the old
// ones), then one ffmpeg run per video. All or nothing: until every video is finished the old
// copies and videos stay beside the new ones, and a failure or a stop puts them back. On success
// session.json (settings, files, history) and resume.json follow. Holds the session's writer lock.
class SessionRender : public QObject {
    Q_OBJECT

public:
    explicit SessionRender(QObject *parent = nullptr);
    ~SessionRender() override;

    enum class Start {
        Started, // finished() follows
        Busy, // another writer holds the session
        Refused, // the plan cannot be made (planSessionRender's reason)
    };
    // Takes the session's writer lock, then reads the records and plans; the reason in *error and
    // nothing changed unless Started.
    Start start(const QString &directory, const RenderRequest &request, QString *error);
    const RenderPlan &currentPlan() const { return plan; }
    // Ends the render: what it made is removed, the session stays as it was; finished(false) follows.
    void stop();
    bool isRunning() const { return running; }

    static QString beforeRenderSuffix() { return QStringLiteral(".before-render"); }

signals:
    void logLine(const LogLine &line);
    void stateChanged(const QString &text);
    void progressChanged(int value, int maximum);
    // ok: every video was made and the records say so; otherwise the session is as it was.
    void finished(bool ok);

private:
    void makeNextCopy();
    void startVideos();
    void onVideosFinished();
    void end(const QString &outcome);
    void restoreBefore();
    bool writeRecords(QString *error);
    QStringList expectedVideos() const;
    void log(LogSeverity severity, const QString &text);

    RenderPlan plan;
    RunConfiguration configuration;
    SessionLock lock;
    SessionRecorder *recorder = nullptr;
    VideoQueue *queue = nullptr;
    QDateTime startedUtc;
    bool running = false;
    bool videosStarted = false; // the videos under the output names are the new ones
    int copySource = 0;
    int copyFrame = 0;
    int copiesMade = 0;
    int copiesTotal = 0;
    int errorLines = 0;
    QVector<QPair<QString, QString>> movedAside; // from, to: the old copies folders and videos
};
