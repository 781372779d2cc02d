/*
 * Works through a growing list of frame-index requests with a small pool of clients. dispatch()
 * hands tasks out in list order, and busy records which task each client holds. An accepted answer
 * or error takes its client out of busy, counts the task as finished and leads back to dispatch(),
 * which emits finished() once nothing is waiting or in flight. Answers can append further windows
 * to the list on the way, so the total may rise during the run.
 */
#include "acquisition/CadenceProbe.h"

#include "acquisition/ClientLogLine.h"
#include "acquisition/FrameTimeWindows.h"
#include "acquisition/RequestPlanner.h"
#include "acquisition/SessionRecords.h"
#include "client/HelioviewerClient.h"

#include <QTimer>

#include <algorithm>

// initialTasks takes its value from tasks, so the header must keep declaring tasks before it.
CadenceProbe::CadenceProbe(
    const AcquisitionSettings &runSettings, const RunConfiguration &runConfiguration, QObject *parent)
    : QObject(parent)
    , settings(runSettings)
    , configuration(runConfiguration)
    , tasks(RequestPlanner::probeTasks(runSettings, runConfiguration.probeSeconds))
    , initialTasks(int(tasks.size()))
{
    found.fastPath = RequestPlanner::fastPathSources(runSettings);
}

void CadenceProbe::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

void CadenceProbe::start()
{
    active = true;
    dispatch();
}

void CadenceProbe::stop()
{
    // Cleared before the clients are canceled, so an error reported from inside cancel() is
    // ignored by onProbeError().
    active = false;
    const QList<HelioviewerClient *> pool = clients;
    for (HelioviewerClient *client : pool)
        client->cancel(QStringLiteral("canceled by the user"));
}

void CadenceProbe::dispatch()
{
    if (!active)
        return;
    // With no tasks, finished() is emitted from inside start(), so receivers must be connected
    // before that call.
    if (tasks.isEmpty()) {
        active = false;
        emit finished();
        return;
    }

    // Worked out again on each dispatch, because the list grows: with a limit of 4 and 2 initial
    // tasks, two clients are made first and the others once an answer has added windows.
    const int limit = std::min(configuration.probeParallelRequests, int(tasks.size()));
    while (clients.size() < limit) {
        // Probe clients outlive their answer: the next waiting task reuses them.
        auto *client = new HelioviewerClient(this);
        client->setObjectName(QStringLiteral("probeClient"));
        client->setApiBase(configuration.apiBase);
        connect(client, &HelioviewerClient::logMessage, this,
            [this](const QString &text) { emit logLine(clientLogLine(text)); });
        connect(client, &HelioviewerClient::frameIndexReceived, this, &CadenceProbe::onFrameIndex);
        connect(client, &HelioviewerClient::requestError, this, &CadenceProbe::onProbeError);
        clients.append(client);
    }

    bool windingDown = false;
    const QList<HelioviewerClient *> pool = clients;
    for (HelioviewerClient *client : pool) {
        if (!active)
            return;
        if (busy.contains(client))
            continue;
        if (nextTask >= tasks.size())
            break;
        // A curl that crashed reports before its process has wound down; asking
        // that client now would only be refused as busy.
        if (client->isBusy()) {
            windingDown = true;
            continue;
        }
        const int taskIndex = nextTask++;
        const ProbeTask &task = tasks.at(taskIndex);
        // Registered before getJPX(), since a failure may be reported inside that call and
        // onProbeError() drops errors of clients it does not find in busy.
        busy.insert(client, taskIndex);
        emit stateChanged(QStringLiteral("Analyzing %1  %2 -> %3  [%4/%5]")
                              .arg(task.nickname, utcText(task.windowStartUtc), utcText(task.windowEndUtc))
                              .arg(nextTask)
                              .arg(tasks.size()));
        // A receiver of stateChanged() may have called stop(); the request must not go out after
        // that.
        if (!active)
            return;
        client->getJPX(task.sourceId, task.windowStartUtc, task.windowEndUtc, settings.cadenceSeconds);
    }

    // A client in flight calls dispatch() again when it reports. If the free clients are all still
    // winding down and none is in flight, no report will come, so a timer has to try again.
    if (finishedTasks < tasks.size() || !busy.isEmpty()) {
        if (windingDown && busy.isEmpty())
            QTimer::singleShot(10, this, &CadenceProbe::dispatch);
        return;
    }
    active = false;
    emit finished();
}

void CadenceProbe::onFrameIndex(int sourceId, const QDateTime &startUtc, const QDateTime &endUtc,
    const QVector<QDateTime> &framesUtc, const QString &message)
{
    if (!active)
        return;
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!client || !busy.contains(client))
        return;
    const int taskIndex = busy.take(client);
    if (taskIndex < 0 || taskIndex >= tasks.size())
        return;
    // A copy, because followAnswer() appends to tasks and may move its elements.
    const ProbeTask task = tasks.at(taskIndex);

    if (sourceId == task.sourceId && startUtc == task.windowStartUtc && endUtc == task.windowEndUtc) {
        if (!message.trimmed().isEmpty())
            log(LogSeverity::Info, QStringLiteral("Preflight %1: %2").arg(task.nickname, message));
        // Indexing creates the entry, so a datasource that answered without frames is still
        // listed, with an empty set.
        QSet<qint64> &frames = found.observedFrames[task.sourceId];
        // Only the frames of the asked window are the archive's frames of the interval.
        const qint64 from = task.windowStartUtc.toSecsSinceEpoch();
        const qint64 to = task.windowEndUtc.toSecsSinceEpoch();
        for (const QDateTime &frame : framesUtc) {
            if (!frame.isValid())
                continue;
            const qint64 seconds = frame.toUTC().toSecsSinceEpoch();
            if (seconds >= from && seconds <= to)
                frames.insert(seconds);
        }
        followAnswer(task, framesUtc.size(), message);
    } else {
        // Without a usable probe window the rest of the interval is never queued for this
        // datasource; followAnswer() is skipped.
        if (task.firstWindow)
            found.probeFailed.insert(task.sourceId);
        log(LogSeverity::Warning,
            QStringLiteral("WARNING preflight %1: response did not match the requested chunk.").arg(task.nickname));
        // The empty text cannot match the data-gap answer, so the window is recorded as unknown.
        if (!task.firstWindow)
            windowFailed(task, QString());
    }

    // Counted after followAnswer(), so the reported maximum already includes the windows it added.
    ++finishedTasks;
    emit progressChanged(finishedTasks, std::max(int(tasks.size()), 1));
    dispatch();
}

void CadenceProbe::onProbeError(const QString &operation, const QString &message)
{
    if (!active || operation != QLatin1String("getJPX"))
        return;
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!client || !busy.contains(client))
        return;
    const int taskIndex = busy.take(client);
    if (taskIndex >= 0 && taskIndex < tasks.size()) {
        const ProbeTask task = tasks.at(taskIndex);
        if (task.firstWindow) {
            found.probeFailed.insert(task.sourceId);
            log(LogSeverity::Warning, QStringLiteral("WARNING preflight %1: %2").arg(task.nickname, message));
        } else if (windowFailed(task, message)) {
            log(LogSeverity::Warning, QStringLiteral("WARNING preflight %1: %2").arg(task.nickname, message));
        } else {
            log(LogSeverity::Info, QStringLiteral("Preflight %1: %2").arg(task.nickname, message));
        }
    }
    // Failed tasks count as finished too; otherwise dispatch() would never reach finished().
    ++finishedTasks;
    emit progressChanged(finishedTasks, std::max(int(tasks.size()), 1));
    // The failure may come from inside getJPX or from the failing process's own
    // error notification; the next probe is handed out from the event loop.
    QTimer::singleShot(0, this, &CadenceProbe::dispatch);
}

void CadenceProbe::followAnswer(const ProbeTask &task, int frameCount, const QString &message)
{
    const int cadence = settings.cadenceSeconds;
    const qint64 length = task.windowStartUtc.secsTo(task.windowEndUtc);
    // A thinned answer hides frames: both halves are asked again, down to windows the service
    // cannot thin at the requested cadence.
    if (FrameTimeWindows::answerWasThinned(frameCount, message) && length > cadence && length >= 2) {
        // Both bounds belong to a window, hence the extra second: a window from 0 to 600 s becomes
        // 0 to 300 and 301 to 600. Each half is shorter than its parent, so the splitting ends.
        // With firstWindow cleared, a half can be split again but does not queue the rest of the
        // interval a second time.
        ProbeTask half = task;
        half.firstWindow = false;
        half.windowEndUtc = task.windowStartUtc.addSecs(length / 2);
        tasks.append(half);
        half.windowStartUtc = half.windowEndUtc.addSecs(1);
        half.windowEndUtc = task.windowEndUtc;
        tasks.append(half);
    }
    // Only the probe window plans what follows it, so this happens at most once per probe task,
    // and not at all when that window already reaches the end.
    if (!task.firstWindow || task.windowEndUtc >= settings.endUtc)
        return;

    // The rest of the interval, in windows sized from the spacing the probe window showed.
    const QSet<qint64> observed = found.observedFrames.value(task.sourceId);
    QVector<qint64> seen(observed.cbegin(), observed.cend());
    std::sort(seen.begin(), seen.end());
    const qint64 windowSeconds
        = FrameTimeWindows::windowSeconds(cadence, FrameTimeWindows::typicalSpacingSeconds(seen), int(length));
    const auto windows = FrameTimeWindows::windowsAfter(task.windowEndUtc, settings.endUtc, windowSeconds);
    for (const auto &window : windows) {
        ProbeTask next = task;
        next.firstWindow = false;
        next.windowStartUtc = window.first;
        next.windowEndUtc = window.second;
        tasks.append(next);
    }
    log(LogSeverity::Info,
        QStringLiteral("Frame times %1: reading the rest of the interval in %2 window(s) of up to %3 s.")
            .arg(task.nickname)
            .arg(windows.size())
            .arg(windowSeconds));
}

// The result picks the severity in onProbeError(): true gives a warning, false an info line.
bool CadenceProbe::windowFailed(const ProbeTask &task, const QString &message)
{
    // The service's answer for a range without any image: a data gap, nothing to look up there.
    if (message.contains(QLatin1String("No images were found"), Qt::CaseInsensitive))
        return false;
    found.unknownWindows[task.sourceId].append({ task.windowStartUtc, task.windowEndUtc });
    return true;
}
