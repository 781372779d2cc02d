#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/ProbeTask.h"
#include "acquisition/RunConfiguration.h"
#include "app/LogLine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class HelioviewerClient;
class QTimer;
struct RequestError;

// The cadence preflight of a session: one frame-time index request per datasource that is not
// dense AIA over a window at the start of the interval, a few at once on clients of its own, then
// the rest of the interval in windows sized from what that window showed. Its result is what the
// plan is built from and what resume.json keeps. A busy or silent service is waited out as the lookups
// wait for it: every probe pauses, the window is asked again, and after RunConfiguration::serviceWaitSeconds
// without a usable answer serviceLost() says the session should stop.
class CadenceProbe : public QObject {
    Q_OBJECT

public:
    CadenceProbe(const AcquisitionSettings &settings, const RunConfiguration &configuration, QObject *parent,
        int backoffInitialMs = 2000, int backoffMaximumMs = 60000);

    // The probe windows at the start (more follow as answers come in).
    int initialTaskCount() const { return initialTasks; }
    int fastPathCount() const { return int(found.fastPath.size()); }
    const ProbeResult &result() const { return found; }

    // Sends the probes; finished() follows when every window is answered, at once when there is none.
    void start();
    // Cancels the probes in flight; nothing is reported any more.
    void stop();

signals:
    void logLine(const LogLine &line);
    void stateChanged(const QString &text);
    void progressChanged(int value, int maximum);
    void finished();
    // No usable answer for the configured time; nothing is reported after it.
    void serviceLost(const QString &reason);

private:
    void dispatch();
    void onFrameIndex(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc,
        const QVector<QDateTime> &framesUtc, const QString &message);
    void onProbeError(const RequestError &error);
    // A busy or unanswered probe is asked again after a pause of every probe; false when it is a failure.
    bool waitForService(int taskIndex, const RequestError &error);
    bool askAgainAfterServerError(int taskIndex, const RequestError &error);
    void dispatchAfter(qint64 delayMs);
    void followAnswer(const ProbeTask &task, int frameCount, const QString &message);
    // Records a window after the probe window whose frame times stay unknown; false for a data gap.
    bool windowFailed(const ProbeTask &task, const QString &message);
    void log(LogSeverity severity, const QString &text);

    const AcquisitionSettings settings;
    const RunConfiguration configuration;
    bool active = false; // probes may still be dispatched and received
    QList<ProbeTask> tasks;
    int initialTasks = 0;
    int nextTask = 0;
    int finishedTasks = 0;
    QList<HelioviewerClient *> clients;
    QHash<HelioviewerClient *, int> busy; // the task each client works on
    ProbeResult found;
    const int backoffInitialMs;
    const int backoffMaximumMs;
    QList<int> askAgain; // tasks to send again before new ones
    int retriesWaiting = 0; // server errors waiting out their own delay
    QHash<int, int> busyRetries; // per task: busy answers without a Retry-After
    QHash<int, int> errorRetries; // per task: HTTP 500 answers
    int busyStreak = 0;
    QElapsedTimer clock;
    qint64 pausedUntilMs = 0; // no probe starts before this point of the clock
    qint64 lastAnswerMs = 0; // the last usable answer of the service (or the start)
    bool serviceGivenUp = false;
    QTimer *pauseTimer = nullptr;
};
