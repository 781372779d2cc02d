/*
 * Runs a queue of downloads over a small pool of clients, with at most one job per client. A job
 * moves from waiting to running in startNext; its client's signal takes it out again, and it is
 * then checked and reported or put back in front of the queue with a delay. Pauses and delays are
 * times on one monotonic clock, compared whenever startNext runs. That method is entered from the
 * event loop through single-shot timers, so extra calls do no harm: they find no free client or no
 * due job.
 */
#include "acquisition/OriginalFetcher.h"

#include "acquisition/ClientLogLine.h"
#include "acquisition/Jp2Original.h"
#include "acquisition/ServiceBackoff.h"
#include "client/HelioviewerClient.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

OriginalFetcher::OriginalFetcher(const QString &apiBase, int clientCount, QObject *parent)
    : QObject(parent)
{
    clock.start();
    // At least one client is made even for a count of 0, as queued jobs would otherwise never
    // start.
    for (int i = 0; i < std::max(1, clientCount); ++i) {
        auto *client = new HelioviewerClient(this);
        client->setObjectName(QStringLiteral("originalClient"));
        client->setApiBase(apiBase);
        connect(client, &HelioviewerClient::logMessage, this,
            [this](const QString &text) { emit logLine(clientLogLine(text)); });
        connect(client, &HelioviewerClient::jp2ImageDownloaded, this, &OriginalFetcher::onDownloaded);
        connect(client, &HelioviewerClient::requestFailed, this, &OriginalFetcher::onFailed);
        // A curl repeating a busy answer on its own would ask inside the session's wait.
        client->setCurlRetries(false);
        clients.append(client);
    }
}

void OriginalFetcher::fetch(
    int key, qlonglong imageId, const QDateTime &frameUtc, const QString &file, const QString &nickname)
{
    // The retry counters and notBeforeMs keep their defaults; a notBeforeMs of 0 makes the job due
    // at once.
    waiting.append({ key, imageId, frameUtc, file, nickname });
    // From the event loop: a fetch that fails at once must not report inside its caller.
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
}

void OriginalFetcher::startNext()
{
    if (canceling)
        return;
    const qint64 now = clock.elapsed();
    // A pause holds back new starts for the whole pool, and the timer brings the queue back when
    // it is over.
    if (pausedUntilMs > now) {
        startNextIn(pausedUntilMs - now);
        return;
    }
    for (HelioviewerClient *client : qAsConst(clients)) {
        if (running.contains(client) || client->isBusy())
            continue;
        // Takes the first job that is due, so one waiting out its delay does not block those
        // behind it.
        const auto due
            = std::find_if(waiting.begin(), waiting.end(), [now](const Job &job) { return job.notBeforeMs <= now; });
        if (due == waiting.end())
            break;
        const Job job = *due;
        waiting.erase(due);
        // Entered before the download is asked for, because the answer handlers ignore a client
        // that has no job here.
        running.insert(client, job);
        QFile::remove(job.file);
        client->downloadJp2Image(job.imageId, job.file);
        if (canceling)
            return;
    }
    // Looks for the earliest job still delayed. Jobs that are due but found no free client need no
    // timer, since a client's answer calls startNext again. With nothing delayed next stays -1 and
    // no timer is set.
    qint64 next = -1;
    for (const Job &job : qAsConst(waiting)) {
        if (job.notBeforeMs > now && (next < 0 || job.notBeforeMs < next))
            next = job.notBeforeMs;
    }
    if (next > now)
        startNextIn(next - now);
}

void OriginalFetcher::startNextIn(qint64 ms)
{
    // The cap of a day keeps the value within int. Waking too early is harmless, as startNext
    // compares the times again and sets a new timer.
    QTimer::singleShot(int(std::min<qint64>(ms, 24 * 3600 * 1000)), this, &OriginalFetcher::startNext);
}

void OriginalFetcher::pauseFor(int ms)
{
    // A pause can be extended but not shortened: with one until 30000, pauseFor(5000) at 10000
    // leaves 30000. A negative ms counts as 0.
    pausedUntilMs = std::max(pausedUntilMs, clock.elapsed() + std::max(0, ms));
}

void OriginalFetcher::onDownloaded(qlonglong imageId, const QString &file)
{
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    const auto it = running.constFind(client);
    // An answer counts only if it matches the job its client holds now, so a late one for an
    // earlier job changes nothing.
    if (it == running.cend() || it->imageId != imageId || it->file != file)
        return;
    const Job job = running.take(client);
    // A completed download is not yet success: the check's text, empty when there is no problem,
    // decides whether the file is kept.
    report(job, jp2OriginalProblem(job.file, job.frameUtc));
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
}

void OriginalFetcher::onFailed(const RequestError &error)
{
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!running.contains(client))
        return;
    const Job job = running.take(client);
    if (!canceling && askAgain(job, error))
        return;
    // Only the last line of the message goes into the warning.
    report(job, canceling ? QString() : error.message.trimmed().split(QLatin1Char('\n')).constLast());
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
}

// Busy answers wait as long as the session says; a server error or a missing answer is asked
// twice more after a short wait, as curl's own repeats did. False: the failure stands.
bool OriginalFetcher::askAgain(Job job, const RequestError &error)
{
    if (ServiceBackoff::isBusyAnswer(error)) {
        // A negative retryAfterSeconds means the answer named no wait. Answers that did name one
        // do not use up the job's retries.
        const bool counted = error.retryAfterSeconds < 0;
        if (counted && job.busyRetries >= ServiceBackoff::maximumRetries)
            return false;
        if (counted)
            ++job.busyRetries;
        job.notBeforeMs = 0;
        waiting.prepend(job);
        // A directly connected receiver can call pauseFor in here; the next start is queued only
        // below, so it already sees the pause.
        emit serviceBusy(job.key, error, job.busyRetries);
    } else if ((error.kind == RequestError::Kind::HttpStatus && error.httpStatus == 500)
        || ServiceBackoff::isUnanswered(error)) {
        if (job.errorRetries >= ServiceBackoff::serverErrorRetries)
            return false;
        ++job.errorRetries;
        // The wait grows with the count: 1 second after the first error, 2 seconds after the
        // second. Other jobs may start meanwhile.
        job.notBeforeMs = clock.elapsed() + 1000 * job.errorRetries;
        waiting.prepend(job);
    } else {
        return false;
    }
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
    return true;
}

// An empty problem means kept, except during cancel, when the file is removed and the warning
// stays empty.
void OriginalFetcher::report(const Job &job, const QString &problem)
{
    if (problem.isEmpty() && !canceling) {
        emit finished(job.key, true, QString());
        return;
    }
    QFile::remove(job.file);
    const QString warning = canceling ? QString()
                                      : QStringLiteral("WARNING %1: JPEG 2000 original of imageId %2 not kept (%3); "
                                                       "the PNG frame counts.")
                                            .arg(job.nickname)
                                            .arg(job.imageId)
                                            .arg(problem);
    emit finished(job.key, false, warning);
}

void OriginalFetcher::cancel()
{
    // Set first: while it holds, failures are not asked again, startNext starts nothing and report
    // keeps no file.
    canceling = true;
    // The queue is copied and emptied before the signals go out, so a receiver that calls fetch
    // does not change the list being walked.
    const QList<Job> notStarted = waiting;
    waiting.clear();
    for (const Job &job : notStarted)
        emit finished(job.key, false, QString());
    for (HelioviewerClient *client : qAsConst(clients))
        client->cancel();
    // A client that had already finished but not reported yet (or a missing curl) leaves its job here.
    const QList<Job> rest = running.values();
    // Cleared before the reports, so a signal still to come from a client finds no job and none is
    // reported twice.
    running.clear();
    for (const Job &job : rest)
        report(job, QString());
    // The clients stay, and fetches asked for from now on run as before.
    canceling = false;
}
