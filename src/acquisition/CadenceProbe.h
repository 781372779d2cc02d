#pragma once

#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/ProbeTask.h"
#include "acquisition/RunConfiguration.h"
#include "app/LogLine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class HelioviewerClient;

// The cadence preflight of a session: one frame-time index request per datasource that is not
// dense AIA over a window at the start of the interval, a few at once on clients of its own, then
// the rest of the interval in windows sized from what that window showed. Its result is what the
// plan is built from and what resume.json keeps.
class CadenceProbe : public QObject {
    Q_OBJECT

public:
    CadenceProbe(const AcquisitionSettings &settings, const RunConfiguration &configuration, QObject *parent);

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

private:
    void dispatch();
    void onFrameIndex(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc,
        const QVector<QDateTime> &framesUtc, const QString &message);
    void onProbeError(const QString &operation, const QString &message);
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
};
