/*
 * Finds out which frames the archive holds for each datasource by asking the service for frame
 * times window by window. dispatch() hands tasks to a small pool of clients, and their answers and
 * errors come back to onFrameIndex() and onProbeError(), which note the result and dispatch again.
 * An answer can add tasks: halves of a thinned window, or the windows for the rest of the
 * interval. Busy or silent answers pause the whole pool, while server errors delay only their own
 * task. The run ends with finished when no task is left, or with serviceLost after too long a
 * silence.
 */
#include "acquisition/CadenceProbe.h"

#include "acquisition/ClientLogLine.h"
#include "acquisition/FrameTimeWindows.h"
#include "acquisition/RequestPlanner.h"
#include "acquisition/ServiceBackoff.h"
#include "acquisition/SessionRecords.h"
#include "client/HelioviewerClient.h"
#include "client/RequestError.h"

#include <QTimer>

#include <algorithm>

CadenceProbe::CadenceProbe(const AcquisitionSettings &runSettings, const RunConfiguration &runConfiguration,
    QObject *parent, int initialBackoffMs, int maximumBackoffMs)
    : QObject(parent)
    , settings(runSettings)
    , configuration(runConfiguration)
    , tasks(RequestPlanner::probeTasks(runSettings, runConfiguration.probeSeconds))
    , initialTasks(int(tasks.size()))
    , backoffInitialMs(initialBackoffMs)
    , backoffMaximumMs(maximumBackoffMs)
{
    // Known from the settings alone, so result() can tell the dense sources before start() is
    // called.
    found.fastPath = RequestPlanner::fastPathSources(runSettings);
    pauseTimer = new QTimer(this);
    pauseTimer->setSingleShot(true);
    connect(pauseTimer, &QTimer::timeout, this, &CadenceProbe::dispatch);
}

void CadenceProbe::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

void CadenceProbe::start()
{
    // The silence limit counts from here: lastAnswerMs is 0 until the first answer. With no tasks
    // at all, dispatch() emits finished before this call returns.
    active = true;
    clock.start();
    lastAnswerMs = 0;
    dispatch();
}

void CadenceProbe::stop()
{
    // Cleared before the cancels, so that the errors they cause are ignored by onProbeError() and
    // ask nothing again. A stop emits no finished signal.
    active = false;
    pauseTimer->stop();
    const QList<HelioviewerClient *> pool = clients;
    for (HelioviewerClient *client : pool)
        client->cancel(QStringLiteral("canceled by the user"));
}

void CadenceProbe::dispatch()
{
    if (!active)
        return;
    if (tasks.isEmpty()) {
        active = false;
        emit finished();
        return;
    }

    // The pool grows with the work: with 4 allowed in parallel and 2 tasks, 2 clients are made,
    // and the other 2 follow once answers have added tasks.
    const int limit = std::min(configuration.probeParallelRequests, int(tasks.size()));
    while (clients.size() < limit) {
        // Probe clients outlive their answer: the next waiting task reuses them.
        auto *client = new HelioviewerClient(this);
        client->setObjectName(QStringLiteral("probeClient"));
        client->setApiBase(configuration.apiBase);
        connect(client, &HelioviewerClient::logMessage, this,
            [this](const QString &text) { emit logLine(clientLogLine(text)); });
        connect(client, &HelioviewerClient::frameIndexReceived, this, &CadenceProbe::onFrameIndex);
        connect(client, &HelioviewerClient::requestFailed, this, &CadenceProbe::onProbeError);
        // Busy and silent answers are waited out here for every probe: curl's own repeats would hide them.
        client->setCurlRetries(false);
        clients.append(client);
    }

    const qint64 now = clock.elapsed();
    // Any answer may lead here during a pause, so the pause is checked on each call and the timer
    // set for what is left of it.
    if (now < pausedUntilMs) {
        dispatchAfter(pausedUntilMs - now);
        return;
    }
    bool windingDown = false;
    const QList<HelioviewerClient *> pool = clients;
    for (HelioviewerClient *client : pool) {
        if (!active)
            return;
        if (busy.contains(client))
            continue;
        if (askAgain.isEmpty() && nextTask >= tasks.size())
            break;
        // A curl that crashed reports before its process has wound down; asking
        // that client now would only be refused as busy.
        if (client->isBusy()) {
            windingDown = true;
            continue;
        }
        // Tasks to be repeated go ahead of new ones. The list of tasks only grows, so an index
        // stays valid as the key of the retry counters.
        const int taskIndex = askAgain.isEmpty() ? nextTask++ : askAgain.takeFirst();
        const ProbeTask &task = tasks.at(taskIndex);
        // Entered before the request is sent, because getJPX may fail inside the call and
        // onProbeError() drops errors of clients not listed here.
        busy.insert(client, taskIndex);
        emit stateChanged(QStringLiteral("Analyzing %1  %2 -> %3  [%4/%5]")
                              .arg(task.nickname, utcText(task.windowStartUtc), utcText(task.windowEndUtc))
                              .arg(taskIndex + 1)
                              .arg(tasks.size()));
        // A listener to stateChanged may have called stop(); a request sent now would escape its
        // cancel.
        if (!active)
            return;
        client->getJPX(task.sourceId, task.windowStartUtc, task.windowEndUtc, settings.cadenceSeconds);
    }

    // Work is left while a task is unfinished, under way, waiting to be repeated or in its retry
    // delay. Normally the next answer calls dispatch() again, but with no request under way and a
    // client still winding down none would come, so a short timer looks again.
    if (finishedTasks < tasks.size() || !busy.isEmpty() || !askAgain.isEmpty() || retriesWaiting > 0) {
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
    // A copy, because followAnswer() appends to the list and may move its elements in memory.
    const ProbeTask task = tasks.at(taskIndex);
    busyStreak = 0;
    lastAnswerMs = clock.elapsed();

    // Frames are taken only if the answer names the same source and both window ends. A mismatch
    // in the first window marks the whole source as failed and its later windows are not planned;
    // in any later window just that range becomes unknown.
    if (sourceId == task.sourceId && startUtc == task.windowStartUtc && endUtc == task.windowEndUtc) {
        if (!message.trimmed().isEmpty())
            log(LogSeverity::Info, QStringLiteral("Preflight %1: %2").arg(task.nickname, message));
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
        // Takes the number of frames answered, not the number kept above, since thinning is judged
        // by what the service sent.
        followAnswer(task, framesUtc.size(), message);
    } else {
        if (task.firstWindow)
            found.probeFailed.insert(task.sourceId);
        log(LogSeverity::Warning,
            QStringLiteral("WARNING preflight %1: response did not match the requested chunk.").arg(task.nickname));
        if (!task.firstWindow)
            windowFailed(task, QString());
    }

    ++finishedTasks;
    emit progressChanged(finishedTasks, std::max(int(tasks.size()), 1));
    dispatch();
}

void CadenceProbe::onProbeError(const RequestError &error)
{
    if (!active || error.operation != RequestOperation::FrameIndex)
        return;
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!client || !busy.contains(client))
        return;
    const int taskIndex = busy.take(client);
    // Either call returning true means the task stays open and will be asked again, or the probe
    // gives up, so it is not counted as finished.
    if (waitForService(taskIndex, error) || askAgainAfterServerError(taskIndex, error))
        return;
    if (!ServiceBackoff::isBusyAnswer(error) && error.kind != RequestError::Kind::Canceled)
        lastAnswerMs = clock.elapsed(); // the service is there, it only could not give this one
    const QString &message = error.message;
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
        // Windows include both ends, so the second half begins one second later: 0 to 3600 s
        // becomes 0 to 1800 and 1801 to 3600. The halves are not first windows, which keeps them
        // from planning the rest of the interval again.
        ProbeTask half = task;
        half.firstWindow = false;
        half.windowEndUtc = task.windowStartUtc.addSecs(length / 2);
        tasks.append(half);
        half.windowStartUtc = half.windowEndUtc.addSecs(1);
        half.windowEndUtc = task.windowEndUtc;
        tasks.append(half);
    }
    if (!task.firstWindow || task.windowEndUtc >= settings.endUtc)
        return;

    // The rest of the interval, in windows sized from the spacing the probe window showed.
    const QSet<qint64> observed = found.observedFrames.value(task.sourceId);
    QVector<qint64> seen(observed.cbegin(), observed.cend());
    // A QSet has no order, and the spacing between neighbours can only be read from sorted times.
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

bool CadenceProbe::windowFailed(const ProbeTask &task, const QString &message)
{
    // The service's answer for a range without any image: a data gap, nothing to look up there.
    if (message.contains(QLatin1String("No images were found"), Qt::CaseInsensitive))
        return false;
    // Kept apart from a gap, so that a range the service failed to describe is not taken for one
    // without images. The return value tells the caller to log a warning.
    found.unknownWindows[task.sourceId].append({ task.windowStartUtc, task.windowEndUtc });
    return true;
}

void CadenceProbe::dispatchAfter(qint64 delayMs)
{
    // A pending timer is only ever brought forward. If it has 4000 ms left, a delay of 6000 ms
    // changes nothing: dispatch() wakes at 4000, sees the pause still on and sets the timer for
    // the rest.
    if (!pauseTimer->isActive() || pauseTimer->remainingTime() > delayMs)
        pauseTimer->start(int(std::max<qint64>(0, delayMs)));
}

namespace {
// curl's error line comes after its other lines; a log line holds one line.
QString lastLineOf(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}
} // namespace

bool CadenceProbe::waitForService(int taskIndex, const RequestError &error)
{
    const bool busyAnswer = ServiceBackoff::isBusyAnswer(error);
    if (taskIndex < 0 || taskIndex >= tasks.size() || (!busyAnswer && !ServiceBackoff::isUnanswered(error)))
        return false;
    // Only busy answers that name no waiting time use up the retries of a task. Those that name
    // one, and missing answers, are limited by the silence check below alone.
    const bool counted = busyAnswer && error.retryAfterSeconds < 0;
    if (counted && busyRetries.value(taskIndex) >= ServiceBackoff::maximumRetries)
        return false;
    if (counted)
        ++busyRetries[taskIndex];
    const ProbeTask &task = tasks.at(taskIndex);
    const qint64 now = clock.elapsed();
    // Answers to probes sent before the pause began tell nothing new: they do not double it.
    if (pausedUntilMs <= now)
        ++busyStreak;
    const int wait = ServiceBackoff::waitMs(error.retryAfterSeconds, busyStreak, backoffInitialMs, backoffMaximumMs);
    pausedUntilMs = std::max(pausedUntilMs, now + wait);
    askAgain.prepend(taskIndex);
    // The end of the coming wait is what counts: with a limit of 300 s, a last answer at 100 s and
    // a wait of 20 s at 390 s, 310 s would pass, so the probe gives up now. Clearing active rules
    // out a later finished signal, and serviceLost goes out from the event loop, once the client's
    // own signal has returned.
    if (now + wait - lastAnswerMs > qint64(configuration.serviceWaitSeconds) * 1000) {
        if (!serviceGivenUp) {
            serviceGivenUp = true;
            active = false;
            pauseTimer->stop();
            const QString reason = QStringLiteral("preflight %1: %2").arg(task.nickname, lastLineOf(error.message));
            QTimer::singleShot(0, this, [this, reason] { emit serviceLost(reason); });
        }
        return true;
    }
    const double seconds = double(pausedUntilMs - now) / 1000.0;
    if (!busyAnswer)
        log(LogSeverity::Warning,
            QStringLiteral("WARNING preflight %1: the service does not answer (%2); every probe waits %3 s, then this "
                           "one is asked again.")
                .arg(task.nickname, lastLineOf(error.message))
                .arg(seconds, 0, 'g', 3));
    else
        log(LogSeverity::Warning,
            QStringLiteral("WARNING preflight %1: the service is busy (%2); every probe waits %3 s, then this one is "
                           "asked again.")
                .arg(task.nickname, lastLineOf(error.message))
                .arg(seconds, 0, 'g', 3));
    dispatchAfter(pausedUntilMs - now);
    return true;
}

// A server error may pass: the window is asked twice more, after 1 s and 2 s, as curl's repeats did.
bool CadenceProbe::askAgainAfterServerError(int taskIndex, const RequestError &error)
{
    if (taskIndex < 0 || taskIndex >= tasks.size() || error.kind != RequestError::Kind::HttpStatus
        || error.httpStatus != 500 || errorRetries.value(taskIndex) >= ServiceBackoff::serverErrorRetries)
        return false;
    const int retry = ++errorRetries[taskIndex];
    ++retriesWaiting;
    // Half the busy wait is the base, but at least 1 ms: an initial value of 2000 gives 1000, and
    // a value of 1, halved to 0, gives 1.
    const int delay = ServiceBackoff::delayMs(retry, std::max(1, backoffInitialMs / 2), backoffMaximumMs);
    QTimer::singleShot(delay, this, [this, taskIndex] {
        // Counted down even after a stop, so the number matches the timers still pending.
        --retriesWaiting;
        if (!active)
            return;
        askAgain.append(taskIndex);
        dispatch();
    });
    return true;
}
