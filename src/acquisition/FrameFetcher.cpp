#include "acquisition/FrameFetcher.h"

#include "acquisition/ClientLogLine.h"
#include "acquisition/Jp2Original.h"
#include "acquisition/OriginalFetcher.h"
#include "acquisition/RunConfiguration.h"
#include "acquisition/ServiceBackoff.h"
#include "acquisition/SessionNaming.h"
#include "acquisition/SessionRecorder.h"
#include "acquisition/SessionRecords.h"
#include "client/HelioviewerClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

FrameFetcher::FrameFetcher(const AcquisitionSettings &runSettings, const RunConfiguration &runConfiguration,
    SessionRecorder *sessionRecorder, int initialBackoffMs, int maximumBackoffMs, QObject *parent)
    : QObject(parent)
    , settings(runSettings)
    , configuration(runConfiguration)
    , recorder(sessionRecorder)
    , backoffInitialMs(initialBackoffMs)
    , backoffMaximumMs(maximumBackoffMs)
    , pipeline(new FramePipeline(this))
{
    connect(pipeline, &FramePipeline::frameProcessed, this, &FrameFetcher::onFrameProcessed);
    if (settings.keepJp2) {
        // Half as many as the frame clients: the service sees a few requests in flight at most.
        originalFetcher = new OriginalFetcher(configuration.apiBase, configuration.parallelRequests / 2, this);
        connect(originalFetcher, &OriginalFetcher::logLine, this, &FrameFetcher::logLine);
        connect(originalFetcher, &OriginalFetcher::finished, this, &FrameFetcher::onOriginalFetched);
        connect(originalFetcher, &OriginalFetcher::serviceBusy, this, &FrameFetcher::onOriginalServiceBusy);
    }
}

FrameFetcher::~FrameFetcher()
{
    if (!active)
        return;
    // Destroyed mid-session (the window was closed): stop the tools without reports to an owner
    // that is going away, then drop what they had begun, so that the folder keeps only accepted
    // frames. The pipeline first: it waits for the frames being worked on, whose files are then removed.
    active = false;
    delete pipeline;
    pipeline = nullptr;
    delete originalFetcher;
    originalFetcher = nullptr;
    for (HelioviewerClient *client : qAsConst(clients))
        delete client;
    clients.clear();
    discardPendingFiles();
}

void FrameFetcher::log(LogSeverity severity, const QString &text)
{
    emit logLine({ severity, text });
}

void FrameFetcher::start(int progressTotal)
{
    total = progressTotal;
    active = true;
    clock.start();
    lastAnswerMs = 0;
    createClients(configuration.parallelRequests);
    pipeline->setWorkers(FramePipeline::defaultWorkers(settings.imageWidth));
    if (configuration.parallelRequests > 1)
        log(LogSeverity::Info,
            QStringLiteral("Frame requests: up to %1 lookups or downloads in flight.")
                .arg(configuration.parallelRequests));
    if (originalFetcher)
        log(LogSeverity::Info,
            QStringLiteral("JPEG 2000 originals: each accepted frame's .jp2 (getJP2Image) is kept beside its PNG."));
    requestNext();
}

void FrameFetcher::stop(const QString &reason, bool cutShortGetRows)
{
    if (!active)
        return;
    stopping = true;
    stopReason = reason;
    rowsForCutShort = cutShortGetRows;
    // Their failure rows are the stop's doing, not the archive's: a resume makes them again.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (it->stage != PendingRequest::Stage::Done)
            aborted.append(it.key());
    }
    // An aborted request reports its failure inside cancel(), while the session still runs, so
    // it gets its ERROR line and manifest row.
    cancelClients();
    if (!active)
        return;
    // Frames being worked on are finished and written; those not begun are given up, as are
    // requests still waiting for a client.
    pipeline->cancel();
    if (!active)
        return;
    // An accepted frame keeps its place whether or not its original arrived: a resume fetches it.
    if (originalFetcher)
        originalFetcher->cancel();
    for (PendingRequest &request : pending) {
        if (request.stage != PendingRequest::Stage::Done)
            dropPending(request);
    }
    commitReady();
}

void FrameFetcher::discard()
{
    if (!active)
        return;
    active = false;
    // Requests not written by now never will be: no partial PNG or copy may stay behind.
    pipeline->cancel();
    if (originalFetcher)
        originalFetcher->cancel();
    discardPendingFiles();
    pending.clear();
    downloadsWanted.clear();
    clientRequest.clear();
    ticketRequest.clear();
    for (HelioviewerClient *client : qAsConst(clients))
        client->cancel();
}

// ---- Clients ---------------------------------------------------------------------

void FrameFetcher::createClients(int count)
{
    while (clients.size() < count) {
        auto *client = new HelioviewerClient(this);
        client->setObjectName(QStringLiteral("frameClient"));
        client->setApiBase(configuration.apiBase);
        connect(client, &HelioviewerClient::logMessage, this,
            [this](const QString &text) { emit logLine(clientLogLine(text)); });
        connect(client, &HelioviewerClient::closestImageReceived, this, &FrameFetcher::onClosestImage);
        connect(client, &HelioviewerClient::renderedImageDownloaded, this, &FrameFetcher::onImageDownloaded);
        connect(client, &HelioviewerClient::requestFailed, this, &FrameFetcher::onClientError);
        // Busy and unanswered requests are waited out here, for every client at once: a curl that
        // repeated on its own would hide them and keep asking while the others wait.
        client->setCurlRetries(false);
        clients.append(client);
    }
}

void FrameFetcher::cancelClients()
{
    const QList<HelioviewerClient *> workers = clients;
    for (HelioviewerClient *client : workers) {
        client->cancel(stopReason);
        if (!active)
            return;
    }
}

void FrameFetcher::startLookup(int index, HelioviewerClient *client)
{
    const bool again = pending.contains(index); // asked again after a busy answer: keeps its count
    PendingRequest request = pending.value(index);
    request.request = recorder->plan().queue.at(index);
    request.stage = PendingRequest::Stage::LookingUp;
    request.client = client;
    pending.insert(index, request);
    clientRequest.insert(client, index);
    if (!again) {
        emit requestStarted(index, false);
        if (!active || !pending.contains(index))
            return;
    }
    client->getClosestImage(request.request.sourceId, request.request.requestedUtc);
}

void FrameFetcher::startDownload(int index, HelioviewerClient *client)
{
    if (!pending.contains(index))
        return;
    emit requestStarted(index, true);
    auto it = pending.find(index);
    if (!active || stopping || it == pending.end())
        return;
    PendingRequest &request = *it;
    const SessionSourceState &state = recorder->sources()[request.request.sourceId];
    // The frame gets its number when it is accepted, in request order; until then it has a
    // name of its own that no frame pattern matches.
    const QString temporary = QStringLiteral(".incoming_%1.png").arg(index);
    request.downloadFile = QDir(state.folder).absoluteFilePath(temporary);
    if (settings.createVideos || !settings.originalsOnly)
        request.copyFile = QDir(state.videoFramesFolder).absoluteFilePath(temporary);
    request.stage = PendingRequest::Stage::Downloading;
    request.client = client;
    clientRequest.insert(client, index);
    client->downloadImage(request.imageId, request.request.sourceId, request.request.requestedUtc, request.actualUtc,
        request.downloadFile, settings.imageWidth);
}

int FrameFetcher::pendingIndex(QObject *client) const
{
    auto *helioviewer = qobject_cast<HelioviewerClient *>(client);
    return helioviewer ? clientRequest.value(helioviewer, -1) : -1;
}

// ---- Handing out requests ---------------------------------------------------------

void FrameFetcher::requestNextLater(int delayMs)
{
    QTimer::singleShot(delayMs, this, &FrameFetcher::requestNext);
}

void FrameFetcher::skipKeptRequests()
{
    // A resumed session keeps the final rows it has: those requests are neither made nor written.
    const int size = recorder->plan().queue.size();
    while (nextRequest < size && recorder->hasOutcome(nextRequest) && !pending.contains(nextRequest))
        ++nextRequest;
    while (nextCommit < size && recorder->hasOutcome(nextCommit) && !pending.contains(nextCommit))
        ++nextCommit;
}

// Hands free clients their next work: downloads that wait (decode retries, images an earlier
// request held) before new lookups, and new lookups only while the frame pipeline keeps up.
// Outcomes are written strictly in request order by commitReady, whatever order they come in.
void FrameFetcher::requestNext()
{
    if (!active || stopping || serviceGivenUp)
        return;
    const qint64 paused = pausedUntilMs - clock.elapsed();
    if (paused > 0) {
        // The service said it is busy: nothing new starts before the wait is over.
        requestNextLater(int(paused));
        return;
    }
    const int size = recorder->plan().queue.size();
    skipKeptRequests();
    bool windingDown = false;
    for (HelioviewerClient *client : qAsConst(clients)) {
        if (clientRequest.contains(client))
            continue;
        // Never hand a client a second request while its last curl winds down.
        if (client->isBusy()) {
            windingDown = true;
            continue;
        }
        skipKeptRequests();
        if (!downloadsWanted.isEmpty()) {
            const int index = downloadsWanted.takeFirst();
            if (pending.value(index).stage == PendingRequest::Stage::LookupWanted)
                startLookup(index, client);
            else
                startDownload(index, client);
        } else if (nextRequest < size && pipeline->pending() < 2 * pipeline->workers()
            && pending.size() < 4 * (pipeline->workers() + clients.size())) {
            startLookup(nextRequest++, client);
        } else {
            continue;
        }
        if (!active || stopping)
            return;
    }
    if (windingDown && (!downloadsWanted.isEmpty() || nextRequest < size)) {
        requestNextLater(10);
        return;
    }
    if (nextCommit < size)
        return; // requests are still on their way; each one calls back when it moves on
    active = false;
    emit finished();
}

// A line of a request goes out at once when every earlier request is written, else with its row.
void FrameFetcher::note(int index, const LogLine &line)
{
    if (index == nextCommit) {
        emit logLine(line);
        return;
    }
    auto it = pending.find(index);
    if (it != pending.end())
        it->lines.append(line);
}

// ---- Lookup answers ------------------------------------------------------------------

void FrameFetcher::onClosestImage(int sourceId, const QDateTime &requestedUtc, qlonglong imageId,
    const QDateTime &actualUtc, const QJsonObject &metadata)
{
    const int index = pendingIndex(sender());
    auto it = pending.find(index);
    if (!active || it == pending.end() || it->stage != PendingRequest::Stage::LookingUp
        || sourceId != it->request.sourceId || requestedUtc != it->request.requestedUtc)
        return;
    PendingRequest &request = *it;
    HelioviewerClient *client = request.client;
    clientRequest.remove(client);
    request.client = nullptr;
    busyStreak = 0;
    lastAnswerMs = clock.elapsed();

    const qlonglong delta = actualUtc.toSecsSinceEpoch() - requestedUtc.toSecsSinceEpoch();
    SelectedSource source;
    source.sourceId = sourceId;
    source.nickname = request.request.nickname;
    source.path = request.request.path;
    const int allowed = toleranceFor(source, settings, configuration);
    SessionSourceState &state = recorder->sources()[sourceId];
    request.actualUtc = actualUtc;
    request.imageId = imageId;
    request.metadata = metadata;

    if (qAbs(delta) > allowed) {
        ++state.rejectedTime;
        note(index,
            LogLine::warning(
                QStringLiteral("REJECT %1: requested %2, actual %3, delta %4 s, tolerance %5 s")
                    .arg(request.request.nickname, utcText(requestedUtc), utcText(actualUtc), signedDeltaText(delta))
                    .arg(allowed)));
        request.status = ManifestStatus::RejectedTime;
        request.stage = PendingRequest::Stage::Done;
    } else if (state.acceptedIds.contains(imageId)) {
        request.status = ManifestStatus::Duplicate;
        request.stage = PendingRequest::Stage::Done;
    } else {
        // An earlier request still on its way with the same image is decided first: accepted,
        // it makes this one a duplicate; failed, this one downloads it.
        bool heldEarlier = false;
        for (auto earlier = pending.cbegin(); earlier != pending.cend() && earlier.key() < index; ++earlier) {
            const bool mayBeAccepted = earlier->stage == PendingRequest::Stage::Done
                ? earlier->status == ManifestStatus::Ok
                : earlier->stage != PendingRequest::Stage::Dropped;
            if (earlier->request.sourceId == sourceId && earlier->imageId == imageId && mayBeAccepted)
                heldEarlier = true;
        }
        if (heldEarlier) {
            request.stage = PendingRequest::Stage::WaitingForEarlier;
        } else if (pausedUntilMs > clock.elapsed()) {
            // Another client's answer paused the service meanwhile: the download waits its turn.
            request.stage = PendingRequest::Stage::DownloadWanted;
            downloadsWanted.append(index);
        } else {
            startDownload(index, client);
            return;
        }
    }
    commitReady();
    requestNext();
}

void FrameFetcher::onClientError(const RequestError &error)
{
    const QString operation = RequestError::operationName(error.operation);
    const QString &message = error.message;
    const int index = pendingIndex(sender());
    auto it = pending.find(index);
    if (!active || it == pending.end())
        return;
    PendingRequest &request = *it;
    if (request.stage != PendingRequest::Stage::LookingUp && request.stage != PendingRequest::Stage::Downloading)
        return;
    HelioviewerClient *client = request.client;
    clientRequest.remove(client);
    request.client = nullptr;
    if (stopping && error.kind == RequestError::Kind::Canceled && !rowsForCutShort) {
        dropPending(request);
        return;
    }
    if (waitForService(index, error))
        return;
    if (!ServiceBackoff::isBusyAnswer(error) && error.kind != RequestError::Kind::Canceled)
        lastAnswerMs = clock.elapsed(); // the service is there, it only could not give this one
    if (askAgainAfterServerError(index, client, error))
        return;

    // A request the user's stop cut short did not fail: its line is no error, and a resume asks it again.
    const bool stopped = stopping && error.kind == RequestError::Kind::Canceled;
    const QString line = QStringLiteral("ERROR %1 [%2]: %3").arg(request.request.nickname, operation, message);
    note(index, stopped ? LogLine::info(line) : LogLine::error(line));
    const bool download = error.operation == RequestOperation::Download;
    if (!request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    request.downloadFile.clear();
    request.status = download ? ManifestStatus::DownloadError : ManifestStatus::LookupError;
    request.stage = PendingRequest::Stage::Done;
    commitReady();
    // The failure may have been reported inside the call that made the request, or
    // by the failing curl process itself: going on from the event loop keeps the
    // stack flat when every request fails at once, and never restarts a process
    // from inside its own error notification.
    requestNextLater();
}

namespace {
// curl's error line comes after its retry notes; a log line holds one line.
QString lastLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}
} // namespace

// A busy or silent service gets time: every client waits, then the request is made again. Busy
// answers without a Retry-After are asked a bounded number of times, after which the failure is
// recorded as usual; without any usable answer for the configured time the session stops instead,
// resumable, rather than writing a failure for every request left.
bool FrameFetcher::waitForService(int index, const RequestError &error)
{
    auto it = pending.find(index);
    const bool busy = ServiceBackoff::isBusyAnswer(error);
    if (stopping || it == pending.end() || (!busy && !ServiceBackoff::isUnanswered(error)))
        return false;
    PendingRequest &request = *it;
    const bool counted = busy && error.retryAfterSeconds < 0;
    if (counted && request.busyRetries >= ServiceBackoff::maximumRetries)
        return false;
    if (counted)
        ++request.busyRetries;

    const qint64 now = clock.elapsed();
    // Answers to requests sent before the wait began tell nothing new: they do not double it.
    if (pausedUntilMs <= now)
        ++busyStreak;
    const int wait = ServiceBackoff::waitMs(error.retryAfterSeconds, busyStreak, backoffInitialMs, backoffMaximumMs);
    const QString operation = RequestError::operationName(error.operation);
    const bool download = error.operation == RequestOperation::Download;
    if (download && !request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    request.downloadFile.clear();
    request.stage = download ? PendingRequest::Stage::DownloadWanted : PendingRequest::Stage::LookupWanted;
    downloadsWanted.prepend(index);

    const qint64 limitMs = qint64(configuration.serviceWaitSeconds) * 1000;
    pausedUntilMs = std::max(pausedUntilMs, now + wait);
    if (originalFetcher)
        originalFetcher->pauseFor(int(pausedUntilMs - now));
    if (now + wait - lastAnswerMs > limitMs) {
        // No row for this one: like every request not yet written, a resume asks it again.
        if (!serviceGivenUp) {
            serviceGivenUp = true;
            const QString reason
                = QStringLiteral("%1 [%2]: %3").arg(request.request.nickname, operation, lastLine(error.message));
            QTimer::singleShot(0, this, [this, reason] {
                if (active && !stopping)
                    emit serviceLost(reason);
            });
        }
        return true;
    }
    const double seconds = double(pausedUntilMs - now) / 1000.0;
    QString text;
    if (!busy) {
        text = QStringLiteral("WARNING %1 [%2]: the service does not answer (%3); every request waits %4 s, then this "
                              "one is asked again.")
                   .arg(request.request.nickname, operation, lastLine(error.message))
                   .arg(seconds, 0, 'g', 3);
    } else if (!counted) {
        text = QStringLiteral("WARNING %1 [%2]: the service is busy (%3) and asks to wait %4 s; every request waits "
                              "%5 s, then this one is asked again.")
                   .arg(request.request.nickname, operation, lastLine(error.message))
                   .arg(error.retryAfterSeconds)
                   .arg(seconds, 0, 'g', 3);
    } else {
        text = QStringLiteral("WARNING %1 [%2]: the service is busy (%3); every request waits %4 s, then this one is "
                              "asked again (%5/%6).")
                   .arg(request.request.nickname, operation, lastLine(error.message))
                   .arg(seconds, 0, 'g', 3)
                   .arg(request.busyRetries)
                   .arg(ServiceBackoff::maximumRetries);
    }
    note(index, LogLine::warning(text));
    requestNextLater(int(pausedUntilMs - now));
    return true;
}

// A server error may pass: the request alone is asked twice more on its client, after 1 s and 2 s,
// as curl's own repeats did before the busy answers came to be waited out here.
bool FrameFetcher::askAgainAfterServerError(int index, HelioviewerClient *client, const RequestError &error)
{
    auto it = pending.find(index);
    if (stopping || it == pending.end() || error.kind != RequestError::Kind::HttpStatus || error.httpStatus != 500
        || it->errorRetries >= ServiceBackoff::serverErrorRetries)
        return false;
    PendingRequest &request = *it;
    ++request.errorRetries;
    const bool download = error.operation == RequestOperation::Download;
    if (download && !request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    request.downloadFile.clear();
    const PendingRequest::Stage wanted
        = download ? PendingRequest::Stage::DownloadWanted : PendingRequest::Stage::LookupWanted;
    request.stage = wanted;
    // The client stays the request's while it waits, as a repeating curl would have kept it.
    request.client = client;
    clientRequest.insert(client, index);
    const int delay
        = ServiceBackoff::delayMs(request.errorRetries, std::max(1, backoffInitialMs / 2), backoffMaximumMs);
    QTimer::singleShot(delay, this, [this, index, wanted, client] {
        auto waiting = pending.find(index);
        if (!active || stopping || serviceGivenUp || waiting == pending.end() || waiting->stage != wanted
            || clientRequest.value(client, -1) != index)
            return;
        if (pausedUntilMs > clock.elapsed() || client->isBusy()) {
            clientRequest.remove(client);
            waiting->client = nullptr;
            downloadsWanted.prepend(index);
            requestNext();
        } else if (wanted == PendingRequest::Stage::LookupWanted) {
            startLookup(index, client);
        } else {
            startDownload(index, client);
        }
    });
    return true;
}

// ---- Downloads and the frame pipeline --------------------------------------------------

void FrameFetcher::onImageDownloaded(int sourceId, const QDateTime &requestedUtc, const QDateTime &actualUtc,
    qlonglong imageId, const QString &outputFile)
{
    Q_UNUSED(actualUtc)
    Q_UNUSED(imageId)
    const int index = pendingIndex(sender());
    auto it = pending.find(index);
    if (!active || it == pending.end() || it->stage != PendingRequest::Stage::Downloading
        || sourceId != it->request.sourceId || requestedUtc != it->request.requestedUtc
        || outputFile != it->downloadFile)
        return;
    PendingRequest &request = *it;
    clientRequest.remove(request.client);
    request.client = nullptr;
    busyStreak = 0;
    lastAnswerMs = clock.elapsed();

    // Decoding, the blank check and the timestamped copy run on the pipeline's threads while
    // this client goes on with the next request.
    FrameJob job;
    job.downloadedFile = request.downloadFile;
    job.timestampedFile = request.copyFile;
    job.actualUtc = request.actualUtc;
    job.nickname = request.request.nickname;
    job.metadata = request.metadata;
    job.timestampOverlay = settings.timestampOverlay;
    job.sourceOverlay = settings.sourceOverlay;
    job.scaleOverlay = settings.scaleOverlay;
    job.requestedWidth = settings.imageWidth;
    job.events = settings.eventMarking;
    request.stage = PendingRequest::Stage::Processing;
    ticketRequest.insert(pipeline->submit(job), index);
    requestNext();
}

void FrameFetcher::onFrameProcessed(const FrameOutcome &outcome)
{
    const int index = ticketRequest.take(outcome.ticket);
    auto it = pending.find(index);
    if (!active || it == pending.end() || it->stage != PendingRequest::Stage::Processing)
        return;
    PendingRequest &request = *it;
    if (outcome.dropped) {
        dropPending(request);
    } else if (!outcome.rejected.isEmpty()) {
        // Downloading it again would give the same answer.
        QFile::remove(request.downloadFile);
        note(index,
            LogLine::error(QStringLiteral("ERROR %1: downloaded image rejected (imageId %2): %3. Frame rejected.")
                               .arg(request.request.nickname)
                               .arg(request.imageId)
                               .arg(outcome.rejected)));
        request.status = ManifestStatus::CorruptImage;
        request.stage = PendingRequest::Stage::Done;
    } else if (!outcome.decoded) {
        QFile::remove(request.downloadFile);
        if (request.retryCount >= 2) {
            note(index,
                LogLine::error(QStringLiteral("ERROR %1: downloaded PNG is corrupt or incomplete after 2 retries "
                                              "(imageId %2). Frame rejected.")
                                   .arg(request.request.nickname)
                                   .arg(request.imageId)));
            request.status = ManifestStatus::CorruptImage;
            request.stage = PendingRequest::Stage::Done;
        } else if (stopping) {
            dropPending(request);
        } else {
            ++request.retryCount;
            note(index,
                LogLine::warning(
                    QStringLiteral("WARNING %1: downloaded PNG cannot be decoded; retry %2/2 for imageId %3.")
                        .arg(request.request.nickname)
                        .arg(request.retryCount)
                        .arg(request.imageId)));
            request.stage = PendingRequest::Stage::DownloadWanted;
            downloadsWanted.prepend(index);
        }
    } else {
        request.outcome = outcome;
        request.status = ManifestStatus::Ok;
        request.stage = PendingRequest::Stage::Done;
        if (originalFetcher && !stopping)
            fetchOriginal(index);
    }
    if (stopping)
        return; // stop writes what is done once every client and frame has reported
    commitReady();
    requestNext();
}

void FrameFetcher::dropPending(PendingRequest &request)
{
    if (!request.downloadFile.isEmpty())
        QFile::remove(request.downloadFile);
    if (!request.copyFile.isEmpty())
        QFile::remove(request.copyFile);
    if (!request.originalFile.isEmpty())
        QFile::remove(request.originalFile);
    request.downloadFile.clear();
    request.copyFile.clear();
    request.originalFile.clear();
    request.stage = PendingRequest::Stage::Dropped;
}

// ---- JPEG 2000 originals ---------------------------------------------------------------

void FrameFetcher::fetchOriginal(int index)
{
    PendingRequest &request = pending[index];
    const SessionSourceState &state = recorder->sources()[request.request.sourceId];
    request.originalFile = QDir(state.folder).absoluteFilePath(QStringLiteral(".incoming_%1.jp2").arg(index));
    request.stage = PendingRequest::Stage::FetchingOriginal;
    originalFetcher->fetch(index, request.imageId, request.actualUtc, request.originalFile, request.request.nickname);
}

void FrameFetcher::onOriginalFetched(int index, bool kept, const QString &warning)
{
    auto it = pending.find(index);
    if (!active || it == pending.end() || it->stage != PendingRequest::Stage::FetchingOriginal)
        return;
    if (!warning.isEmpty())
        note(index, LogLine::warning(warning));
    if (!kept)
        it->originalFile.clear();
    it->stage = PendingRequest::Stage::Done;
    if (stopping)
        return;
    commitReady();
    requestNext();
}

// A busy answer to an original holds every client of the session as one to a lookup does; the
// original is asked again by its fetcher once the wait is over.
void FrameFetcher::onOriginalServiceBusy(int index, const RequestError &error, int busyRetries)
{
    if (!active || stopping || !pending.contains(index))
        return;
    const qint64 now = clock.elapsed();
    if (pausedUntilMs <= now)
        ++busyStreak;
    const int wait = ServiceBackoff::waitMs(error.retryAfterSeconds, busyStreak, backoffInitialMs, backoffMaximumMs);
    pausedUntilMs = std::max(pausedUntilMs, now + wait);
    originalFetcher->pauseFor(int(pausedUntilMs - now));
    const QString nickname = pending.value(index).request.nickname;
    const QString operation = RequestError::operationName(error.operation);
    if (now + wait - lastAnswerMs > qint64(configuration.serviceWaitSeconds) * 1000) {
        if (!serviceGivenUp) {
            serviceGivenUp = true;
            const QString reason = QStringLiteral("%1 [%2]: %3").arg(nickname, operation, lastLine(error.message));
            QTimer::singleShot(0, this, [this, reason] {
                if (active && !stopping)
                    emit serviceLost(reason);
            });
        }
        return;
    }
    const double seconds = double(pausedUntilMs - now) / 1000.0;
    const QString asks = error.retryAfterSeconds >= 0
        ? QStringLiteral(" and asks to wait %1 s").arg(error.retryAfterSeconds)
        : QString();
    const QString count = error.retryAfterSeconds >= 0
        ? QString()
        : QStringLiteral(" (%1/%2)").arg(busyRetries).arg(ServiceBackoff::maximumRetries);
    note(index,
        LogLine::warning(QStringLiteral("WARNING %1 [%2]: the service is busy (%3)%4; every request waits %5 s, then "
                                        "this original is asked again%6.")
                             .arg(nickname, operation, lastLine(error.message), asks)
                             .arg(seconds, 0, 'g', 3)
                             .arg(count)));
    requestNextLater(int(pausedUntilMs - now));
}

// The original takes the frame's number beside its PNG; the manifest path, or empty when there is none.
QString FrameFetcher::storeOriginal(PendingRequest &request, const QString &frameFile)
{
    if (request.originalFile.isEmpty())
        return QString();
    const QString target = jp2FileNameFor(frameFile);
    QFile::remove(target);
    const bool stored = QFile::rename(request.originalFile, target);
    if (!stored) {
        QFile::remove(request.originalFile);
        log(LogSeverity::Warning,
            QStringLiteral("WARNING %1: JPEG 2000 original of imageId %2 not kept (cannot store it as %3); the PNG "
                           "frame counts.")
                .arg(request.request.nickname)
                .arg(request.imageId)
                .arg(QDir::toNativeSeparators(target)));
    }
    request.originalFile.clear();
    return stored ? recorder->sessionRelative(target) : QString();
}

void FrameFetcher::discardPendingFiles()
{
    for (PendingRequest &request : pending)
        dropPending(request);
}

// ---- Outcomes in request order -------------------------------------------------------

// Writes the outcomes of the requests whose turn has come, in request order.
void FrameFetcher::commitReady()
{
    while (active) {
        skipKeptRequests();
        auto it = pending.find(nextCommit);
        if (it == pending.end())
            return;
        const QVector<LogLine> lines = it->lines;
        it->lines.clear();
        for (const LogLine &line : lines)
            emit logLine(line);
        if (!active)
            return;
        it = pending.find(nextCommit);
        if (it == pending.end())
            return;

        if (it->stage == PendingRequest::Stage::WaitingForEarlier) {
            if (recorder->sources().value(it->request.sourceId).acceptedIds.contains(it->imageId)) {
                it->status = ManifestStatus::Duplicate;
                it->stage = PendingRequest::Stage::Done;
            } else if (stopping) {
                dropPending(*it);
            } else {
                it->stage = PendingRequest::Stage::DownloadWanted;
                downloadsWanted.prepend(nextCommit);
                return;
            }
        }
        if (it->stage != PendingRequest::Stage::Done && it->stage != PendingRequest::Stage::Dropped)
            return;

        // Out of the table before anything is reported: a receiver may stop the session.
        PendingRequest request = pending.take(nextCommit);
        ++nextCommit;
        if (request.stage == PendingRequest::Stage::Done)
            commitFrame(request);
        if (!active)
            return;
        emit progressChanged(nextCommit, total);
    }
}

// The outcome of one request: a duplicate or failure gets its row; an accepted frame takes its
// number, its files their final names, and gets its row and preview.
void FrameFetcher::commitFrame(PendingRequest &request)
{
    const FrameRequest &frame = request.request;
    SessionSourceState &state = recorder->sources()[frame.sourceId];
    const qlonglong delta = request.actualUtc.isValid()
        ? request.actualUtc.toSecsSinceEpoch() - frame.requestedUtc.toSecsSinceEpoch()
        : 0;

    // An image accepted for an earlier request wins, whichever answer came first.
    if (request.status == ManifestStatus::Ok && state.acceptedIds.contains(request.imageId)) {
        dropPending(request);
        request.status = ManifestStatus::Duplicate;
    }
    if (request.status == ManifestStatus::Duplicate) {
        ++state.duplicates;
        log(LogSeverity::Warning,
            QStringLiteral("DUPLICATE %1: imageId %2 already accepted; requested %3, actual %4, delta %5 s")
                .arg(frame.nickname)
                .arg(request.imageId)
                .arg(utcText(frame.requestedUtc), utcText(request.actualUtc), signedDeltaText(delta)));
        recorder->appendManifestRow(
            frame, request.actualUtc, request.imageId, delta, QString(), QString(), request.status, request.metadata);
        return;
    }
    if (request.status == ManifestStatus::RejectedTime || request.status == ManifestStatus::CorruptImage) {
        recorder->appendManifestRow(
            frame, request.actualUtc, request.imageId, delta, QString(), QString(), request.status, request.metadata);
        return;
    }
    if (request.status != ManifestStatus::Ok) {
        // A failed request: the row keeps what its lookup had found, without the metadata.
        recorder->appendManifestRow(
            frame, request.actualUtc, request.imageId, delta, QString(), QString(), request.status, QJsonObject());
        return;
    }

    const FrameOutcome &outcome = request.outcome;
    const int number = state.accepted;
    const QString outputFile = QDir(state.folder).absoluteFilePath(frameFileName(number));
    QFile::remove(outputFile);
    if (!QFile::rename(request.downloadFile, outputFile)) {
        log(LogSeverity::Error,
            QStringLiteral("ERROR %1 [downloadImage]: cannot store the downloaded PNG as %2")
                .arg(frame.nickname, QDir::toNativeSeparators(outputFile)));
        dropPending(request);
        recorder->appendManifestRow(frame, request.actualUtc, request.imageId, delta, QString(), QString(),
            ManifestStatus::DownloadError, QJsonObject());
        return;
    }
    request.downloadFile.clear();
    const QString relativeOriginal = storeOriginal(request, outputFile);

    if (!outcome.blankRegion.isEmpty()) {
        log(LogSeverity::Warning,
            QStringLiteral("WARNING %1: %2. PNG decoding is valid, but the rendered image may be incomplete; original "
                           "frame kept for inspection.")
                .arg(frame.nickname, outcome.blankRegion));
    }
    const QString timestampedFile = QDir(state.videoFramesFolder).absoluteFilePath(frameFileName(number));
    bool haveTimestamped = false;
    if (!request.copyFile.isEmpty()) {
        QString annotationError = outcome.annotationError;
        bool copied = outcome.annotated || outcome.copiedOriginal;
        if (copied) {
            QFile::remove(timestampedFile);
            copied = QFile::rename(request.copyFile, timestampedFile);
            if (!copied) {
                QFile::remove(request.copyFile);
                annotationError = QStringLiteral("cannot save timestamped PNG");
            }
        }
        request.copyFile.clear();
        if (!outcome.annotated || !copied) {
            if (copied) {
                log(LogSeverity::Warning,
                    QStringLiteral("WARNING %1: frame annotation failed (%2). Original frame copied to video sequence "
                                   "without overlay.")
                        .arg(frame.nickname, annotationError));
            } else {
                log(LogSeverity::Error,
                    QStringLiteral("ERROR %1: cannot create video frame: %2").arg(frame.nickname, annotationError));
            }
        }
        haveTimestamped = copied;
    }
    QString relativeTimestamped;
    if (haveTimestamped) {
        ++state.timestamped;
        relativeTimestamped = recorder->sessionRelative(timestampedFile);
    }
    const QString relativeFile = recorder->sessionRelative(outputFile);
    recorder->appendManifestRow(frame, request.actualUtc, request.imageId, delta, relativeFile, relativeTimestamped,
        ManifestStatus::Ok, request.metadata, relativeOriginal);
    ++state.accepted;
    state.acceptedIds.insert(request.imageId);
    // Only a difference video reads the originals back, and the answer's metadata is the bulk of a
    // frame's memory: a long session without one keeps none of it.
    if (settings.differenceVideo != DifferenceMode::None) {
        state.originals.append({ QFileInfo(outputFile).absoluteFilePath(), request.metadata, request.actualUtc });
        state.originalTimes.append(request.actualUtc);
        state.originalIds.append(request.imageId);
    }
    log(LogSeverity::Success,
        QStringLiteral("OK %1  %2  delta %3 s  -> %4")
            .arg(frame.nickname, utcText(request.actualUtc), signedDeltaText(delta),
                QDir::toNativeSeparators(relativeFile)));
    emit frameAccepted(frame.sourceId, number, haveTimestamped ? timestampedFile : QString());
    if (!active)
        return;
    emit previewReady(frame.nickname, haveTimestamped ? timestampedFile : outputFile, frame.requestedUtc,
        request.actualUtc, delta, outcome.preview);
}
