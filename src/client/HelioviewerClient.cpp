/*
 * Turns each API call into a curl command line, runs it in one child process and reports the
 * outcome through signals. A request method stores the values its result signal will need, builds
 * arguments and hands them to startRequest(), which claims the client by setting operation.
 * Process output gathers in stdoutBuffer and stderrBuffer until onFinished() or onProcessError()
 * clears operation and passes the outcome to handleResponse() or fail(). Size limits are enforced
 * while data arrives and again at the end. A failed certificate check can restart the same request
 * once from retryInsecure().
 */
#include "client/HelioviewerClient.h"

#include "app/RuntimeSettings.h"
#include "app/SpawnedProcess.h"
#include "client/HelioviewerRequest.h"
#include "client/HelioviewerResponse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Shared by every client of the process: once one request needed the fallback, all later ones use it.
bool fallbackActive = false;
// Process-wide like the flag above, so that the warning is logged once and not once per client.
bool fallbackWarningLogged = false;

QString curlNotFoundMessage(const QString &path)
{
    return QStringLiteral("curl" ZEL_EXE_SUFFIX " not found: %1").arg(QDir::toNativeSeparators(path));
}

} // namespace

HelioviewerClient::HelioviewerClient(QObject *parent)
    : QObject(parent)
    , process(new SpawnedProcess(this))
{
    // Lets RequestError travel through queued connections, which look the type up at run time.
    qRegisterMetaType<RequestError>();
    // A fork of a session-sized process costs milliseconds a request; the spawned start does not.
    connect(process, &SpawnedProcess::finished, this, &HelioviewerClient::onFinished);
    connect(process, &SpawnedProcess::errorOccurred, this, &HelioviewerClient::onProcessError);
    connect(process, &SpawnedProcess::readyReadStandardOutput, this, &HelioviewerClient::onOutputReady);
    downloadWatch = new QTimer(this);
    downloadWatch->setInterval(100);
    connect(downloadWatch, &QTimer::timeout, this, &HelioviewerClient::checkDownloadSize);
}

qint64 HelioviewerClient::renderingByteLimit(int width)
{
    // The clamp bounds the allowance for odd widths: 0 counts as 64 and gives 32768 + 128 +
    // 1048576 = 1081472 bytes. The 64-bit type matters at the upper end, where 16384 * 2 * 16384 *
    // 4 is 2^31 and no longer fits a 32-bit int.
    const qint64 side = std::clamp(width, 64, 16384);
    // Raw RGBA pixels, a row filter byte each and the container: no PNG of that size is larger.
    return side * 2 * side * 4 + 2 * side + 1024 * 1024;
}

void HelioviewerClient::onOutputReady()
{
    if (operation == NoOperation)
        return;
    // Read even when the answer is already oversized, so that the pipe is drained while the
    // surplus is thrown away.
    const QByteArray chunk = process->readAllStandardOutput();
    if (oversized)
        return;
    stdoutBuffer += chunk;
    // Exactly answerLimit bytes still pass, and a limit of 0 turns the check off.
    if (answerLimit > 0 && stdoutBuffer.size() > answerLimit)
        stopOversized();
}

void HelioviewerClient::checkDownloadSize()
{
    if ((operation != DownloadImage && operation != DownloadOriginal) || outputFile.isEmpty()) {
        downloadWatch->stop();
        return;
    }
    // A new QFileInfo on each tick gets the current size, as an existing one may hold a cached
    // value. Before curl has created the file the size is 0 and nothing happens.
    if (answerLimit > 0 && QFileInfo(outputFile).size() > answerLimit)
        stopOversized();
}

void HelioviewerClient::stopOversized()
{
    // curl's own size limit only stops transfers that announce their length; this one keeps coming.
    downloadWatch->stop();
    // Set before the kill, so that output still arriving through onOutputReady() or onFinished()
    // is dropped.
    oversized = true;
    stdoutBuffer.clear();
    // cancel() waits for the process, so the handlers that report the failure run inside that call
    // and pick up this kind. It goes back to Canceled afterwards for ordinary cancellations.
    cancelKind = RequestError::Kind::TooLarge;
    cancel(QStringLiteral("the answer exceeded %1 bytes; transfer stopped").arg(answerLimit));
    cancelKind = RequestError::Kind::Canceled;
    // onProcessError() appends what was left in the pipe during the kill, so the buffer has to be
    // emptied a second time.
    stdoutBuffer.clear();
}

HelioviewerClient::~HelioviewerClient()
{
    // The owner is going away: no report is wanted any more, but curl must not outlive us.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        // The wait gives the kill up to one second to take effect. The process object itself is a
        // child and is deleted later by the QObject destructor.
        process->kill();
        process->waitForFinished(1000);
    }
}

bool HelioviewerClient::isBusy() const
{
    // operation alone is not enough: it is cleared before a failure or result is emitted, while
    // the process may still be winding down or onProcessError() may still be reporting.
    return operation != NoOperation || reportingProcessError || process->state() != QProcess::NotRunning;
}

bool HelioviewerClient::insecureFallbackActive()
{
    return fallbackActive;
}

bool HelioviewerClient::insecureWarningLogged()
{
    return fallbackWarningLogged;
}

void HelioviewerClient::setApiBase(const QString &base)
{
    apiBase = base;
}

QString HelioviewerClient::apiBaseUrl() const
{
    // The leading :: picks the free settings function; without it this method would call itself.
    return apiBase.isEmpty() ? ::apiBaseUrl() : apiBase;
}

QString HelioviewerClient::operationName(int operation)
{
    // The cast relies on RequestOperation numbering its values as Operation does. So 6 maps to the
    // download of an original, while 0 and 7 both give the name of None.
    if (operation < GetDataSources || operation > DownloadOriginal)
        return RequestError::operationName(RequestOperation::None);
    return RequestError::operationName(RequestOperation(operation));
}

void HelioviewerClient::setCurlRetries(bool enabled)
{
    curlRetries = enabled;
}

void HelioviewerClient::fail(int failedOperation, RequestError::Kind kind, const QString &message)
{
    RequestError error;
    error.operation = failedOperation >= GetDataSources && failedOperation <= DownloadOriginal
        ? RequestOperation(failedOperation)
        : RequestOperation::None;
    error.kind = kind;
    // Status and Retry-After come from the current trailer, so callers must have read it, or reset
    // it, before they get here. After a reset the status is 0.
    error.httpStatus = trailer.httpStatus;
    // The current time is needed because a Retry-After header may hold a date instead of a number
    // of seconds.
    error.retryAfterSeconds = RequestError::parseRetryAfter(trailer.retryAfter, QDateTime::currentDateTimeUtc());
    error.message = message;
    // A receiver of the first report may start the next request or delete this client.
    const QPointer<HelioviewerClient> alive(this);
    emit requestFailed(error);
    if (alive)
        emit requestError(RequestError::operationName(error.operation), message);
}

void HelioviewerClient::readTrailer()
{
    // Leaves only curl's own error lines in stderrBuffer, so the write-out line does not end up in
    // a failure message.
    stderrBuffer = HelioviewerApi::takeCurlTrailer(stderrBuffer, &trailer);
}

QStringList HelioviewerClient::baseCurlArguments() const
{
    // The process-wide flag counts only while the setting still allows the fallback. A configured
    // bundle that does not exist is left out, as curl would fail on a missing "--cacert" file.
    const QString caBundle = caBundlePath();
    return HelioviewerApi::curlBaseArguments(fallbackActive && allowInsecureFallback(), connectTimeoutSeconds(),
        maxTransferSeconds(), QFileInfo::exists(caBundle) ? caBundle : QString(), curlRetries);
}

void HelioviewerClient::startRequest(int requestedOperation, const QStringList &arguments)
{
    // Refuses without touching operation, the buffers or the limits, which belong to the running
    // request.
    if (isBusy()) {
        // The running request's status stays its own.
        const HelioviewerApi::CurlTrailer running = trailer;
        trailer = HelioviewerApi::CurlTrailer();
        fail(requestedOperation, RequestError::Kind::NotStarted, QStringLiteral("HelioviewerClient is already busy."));
        trailer = running;
        return;
    }
    // Without this reset a request that fails before curl starts would be reported with the
    // previous request's HTTP status.
    trailer = HelioviewerApi::CurlTrailer();
    const QString curl = curlPath();
    if (!QFileInfo::exists(curl)) {
        fail(requestedOperation, RequestError::Kind::NotStarted, curlNotFoundMessage(curl));
        return;
    }

    // From here on the client is busy. All per-request state is set before start(), so that the
    // process handlers never meet values of the previous request.
    operation = requestedOperation;
    stdoutBuffer.clear();
    stderrBuffer.clear();
    errorReported = false;
    insecureRetried = false;
    lastArguments = arguments;

    const bool toFile = requestedOperation == DownloadImage || requestedOperation == DownloadOriginal;
    // The width must already be stored by downloadImage(), as the limit of a rendering depends on
    // it: 1024 gives 8388608 + 2048 + 1048576 = 9439232 bytes.
    answerLimit = requestedOperation == DownloadImage ? renderingByteLimit(downloadWidth)
        : requestedOperation == DownloadOriginal      ? originalByteLimit
                                                      : jsonAnswerLimit;
    oversized = false;
    // With "-o" the answer bypasses standard output and onOutputReady() cannot count it, so the
    // file is polled instead.
    if (toFile)
        downloadWatch->start();
    else
        downloadWatch->stop();

    // Logs the address alone, which works because the request methods append it as the last
    // argument.
    emit logMessage(QStringLiteral("curl: %1").arg(arguments.isEmpty() ? QString() : arguments.constLast()));
    process->start(curl, arguments);
}

void HelioviewerClient::onFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    downloadWatch->stop();
    const QByteArray rest = process->readAllStandardOutput();
    if (!oversized)
        stdoutBuffer += rest;
    stderrBuffer += process->readAllStandardError();
    // An error already reported by onProcessError(), or a finished cancel, leaves no operation;
    // the output is drained but nothing is reported twice.
    if (operation == NoOperation)
        return;
    readTrailer();

    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        const int finishedOperation = operation;
        // Cleared before any signal goes out, so that a receiver can start the next request from
        // its slot once the process has stopped.
        operation = NoOperation;
        const qint64 size = finishedOperation == DownloadImage || finishedOperation == DownloadOriginal
            ? QFileInfo(outputFile).size()
            : stdoutBuffer.size();
        if (oversized || (answerLimit > 0 && size > answerLimit)) {
            // Finished before the watch saw it: still too large to be read.
            stdoutBuffer.clear();
            fail(finishedOperation, RequestError::Kind::TooLarge,
                QStringLiteral("the answer exceeded %1 bytes; transfer stopped").arg(answerLimit));
            return;
        }
        handleResponse(finishedOperation);
        return;
    }
    // On a retry operation stays set, so the client remains busy and the caller sees only the
    // outcome of the second run.
    if (exitStatus == QProcess::NormalExit && retryInsecure(exitCode))
        return;

    QString message = QString::fromLocal8Bit(stderrBuffer).trimmed();
    RequestError::Kind kind = exitStatus == QProcess::NormalExit
        ? RequestError::kindOfCurlExit(exitCode, trailer.httpStatus)
        : RequestError::Kind::Crashed;
    // A reason is present only while cancel() runs, and it outranks curl's own text and exit code.
    if (!cancelReason.isEmpty()) {
        message = cancelReason;
        kind = cancelKind;
    } else if (message.isEmpty()) {
        message = QStringLiteral("curl failed with exit code %1").arg(exitCode);
    }
    const int failedOperation = operation;
    operation = NoOperation;
    fail(failedOperation, kind, message);
}

void HelioviewerClient::onProcessError(QProcess::ProcessError error)
{
    stdoutBuffer += process->readAllStandardOutput();
    stderrBuffer += process->readAllStandardError();
    readTrailer();
    QString message = QString::fromLocal8Bit(stderrBuffer).trimmed();
    RequestError::Kind kind
        = error == QProcess::FailedToStart ? RequestError::Kind::NotStarted : RequestError::Kind::Crashed;
    // A curl that cancel() killed did not crash.
    if (!cancelReason.isEmpty()) {
        message = cancelReason;
        kind = cancelKind;
    } else if (message.isEmpty()) {
        message = process->errorString();
    }
    // One request yields one failure, even if the process signals several errors.
    if (errorReported)
        return;
    errorReported = true;
    const int failedOperation = operation;
    operation = NoOperation;
    // QProcess is still inside its own error handling (after a failed start it cleans up once we return,
    // which would orphan a process started from the receiver's slot), so the client counts as busy meanwhile.
    reportingProcessError = true;
    const QPointer<HelioviewerClient> alive(this);
    fail(failedOperation, kind, message);
    if (alive)
        reportingProcessError = false;
}

bool HelioviewerClient::retryInsecure(int exitCode)
{
    // Exit code 60 is curl's failed verification of the peer certificate. insecureRetried limits
    // the repeat to one per request, so a second 60 is reported as a failure.
    if (exitCode != 60 || insecureRetried)
        return false;
    if (!allowInsecureFallback())
        return false;

    insecureRetried = true;
    // From now on baseCurlArguments() adds "--insecure" for every client of the process, as long
    // as the setting allows it.
    fallbackActive = true;
    if ((operation == DownloadImage || operation == DownloadOriginal) && !outputFile.isEmpty())
        QFile::remove(outputFile);

    // Prepended, so that the address stays the last argument.
    QStringList arguments = lastArguments;
    arguments.prepend(QStringLiteral("--insecure"));
    // Otherwise the certificate error of the first run would be mixed into the output of the
    // second.
    stdoutBuffer.clear();
    stderrBuffer.clear();

    if (!fallbackWarningLogged) {
        fallbackWarningLogged = true;
        emit logMessage(QStringLiteral("WARNING: curl SSL certificate validation failed (error 60). Insecure HTTPS "
                                       "fallback enabled for this Zel session."));
    }
    // Starts the process directly, since startRequest() would refuse: operation is still set.
    process->start(curlPath(), arguments);
    return true;
}

void HelioviewerClient::cancel(const QString &reason)
{
    if (process->state() != QProcess::NotRunning) {
        // Set before the kill, because the handlers run during the wait below and read it. An
        // empty reason is replaced, as an empty cancelReason means that no cancel is under way.
        cancelReason = reason.isEmpty() ? QStringLiteral("request canceled") : reason;
        process->kill();
        process->waitForFinished(1000);
        // Cleared again, or the next genuine failure would be reported as this cancellation.
        cancelReason.clear();
    }
    errorReported = false;
    operation = NoOperation;
}

void HelioviewerClient::getDataSources()
{
    QStringList arguments = baseCurlArguments();
    arguments << HelioviewerApi::dataSourcesUrl(apiBaseUrl());
    startRequest(GetDataSources, arguments);
}

void HelioviewerClient::getJPX(int source, const QDateTime &start, const QDateTime &end, int cadenceSeconds)
{
    // Checked before the fields are written: they describe the running request and go out with its
    // result signal. startRequest() is still called, with no arguments, because it reports the
    // refusal.
    if (isBusy()) {
        startRequest(GetJpx, {});
        return;
    }
    sourceId = source;
    startUtc = start.toTimeSpec(Qt::UTC);
    endUtc = end.toTimeSpec(Qt::UTC);
    QStringList arguments = baseCurlArguments();
    arguments << HelioviewerApi::jpxUrl(apiBaseUrl(), sourceId, startUtc, endUtc, cadenceSeconds);
    startRequest(GetJpx, arguments);
}

void HelioviewerClient::getClosestImage(int source, const QDateTime &requested)
{
    if (isBusy()) {
        startRequest(GetClosestImage, {});
        return;
    }
    sourceId = source;
    // Kept in UTC and returned with the result, so the receiver can match the answer to the
    // instant it asked for.
    requestedUtc = requested.toTimeSpec(Qt::UTC);
    QStringList arguments = baseCurlArguments();
    arguments << HelioviewerApi::closestImageUrl(apiBaseUrl(), sourceId, requestedUtc);
    startRequest(GetClosestImage, arguments);
}

void HelioviewerClient::downloadImage(
    qlonglong image, int source, const QDateTime &requested, const QDateTime &actual, const QString &file, int width)
{
    if (isBusy()) {
        startRequest(DownloadImage, {});
        return;
    }
    imageId = image;
    sourceId = source;
    requestedUtc = requested.toTimeSpec(Qt::UTC);
    actualUtc = actual.toTimeSpec(Qt::UTC);
    outputFile = file;
    downloadWidth = width;
    QStringList arguments = baseCurlArguments();
    // "-o" sends the answer to the file, leaving standard output empty.
    arguments << QStringLiteral("-o") << outputFile << HelioviewerApi::downloadImageUrl(apiBaseUrl(), imageId, width);
    startRequest(DownloadImage, arguments);
}

void HelioviewerClient::getEvents(const QDateTime &instant, const QString &format)
{
    if (isBusy()) {
        startRequest(GetEvents, {});
        return;
    }
    requestedUtc = instant.toTimeSpec(Qt::UTC);
    QStringList arguments = baseCurlArguments();
    arguments << HelioviewerApi::eventsUrl(apiBaseUrl(), requestedUtc, format);
    startRequest(GetEvents, arguments);
}

void HelioviewerClient::downloadJp2Image(qlonglong image, const QString &file)
{
    if (isBusy()) {
        startRequest(DownloadOriginal, {});
        return;
    }
    imageId = image;
    outputFile = file;
    QStringList arguments = baseCurlArguments();
    arguments << QStringLiteral("-o") << outputFile << HelioviewerApi::jp2ImageUrl(apiBaseUrl(), imageId);
    startRequest(DownloadOriginal, arguments);
}

void HelioviewerClient::handleResponse(int finishedOperation)
{
    const auto badAnswer = [this, finishedOperation](const QString &message) {
        fail(finishedOperation, RequestError::Kind::BadAnswer, message);
    };
    if (finishedOperation == DownloadImage) {
        // A zero exit code does not prove that a body arrived, so the file itself is checked.
        const QFileInfo file(outputFile);
        if (file.exists() && file.size() > 0)
            emit renderedImageDownloaded(sourceId, requestedUtc, actualUtc, imageId, outputFile);
        else
            badAnswer(QStringLiteral("Downloaded file is missing or empty."));
        return;
    }
    if (finishedOperation == DownloadOriginal) {
        // What the file holds is judged by the caller, which knows the frame it belongs to.
        const QFileInfo file(outputFile);
        if (file.exists() && file.size() > 0)
            emit jp2ImageDownloaded(imageId, outputFile);
        else
            badAnswer(QStringLiteral("Downloaded file is missing or empty."));
        return;
    }

    // What the service sends an address over its request limit; the engine waits and asks again.
    if (stdoutBuffer.trimmed().isEmpty()) {
        fail(finishedOperation, RequestError::Kind::EmptyAnswer, QStringLiteral("Empty answer where JSON was due."));
        return;
    }
    // Events come as an array or an object by format; their reader tells an error object from events.
    if (finishedOperation == GetEvents) {
        // Handed over as raw bytes, because the object parser below would reject an array.
        emit eventsReceived(requestedUtc, stdoutBuffer);
        return;
    }
    QJsonObject response;
    QString error;
    if (!HelioviewerApi::parseResponseObject(stdoutBuffer, &response, &error)) {
        badAnswer(error);
        return;
    }
    switch (finishedOperation) {
    case GetDataSources:
        // An error object or an empty tree must not replace a good catalog.
        if (!HelioviewerApi::serviceError(response).isEmpty())
            badAnswer(HelioviewerApi::serviceError(response));
        else if (!HelioviewerApi::catalogHasDatasource(response))
            badAnswer(QStringLiteral("The catalog answer holds no datasource."));
        else
            emit catalogReceived(response);
        break;
    case GetJpx:
        // The service reports a failed index with status 200 and an "error" member instead of frames.
        if (!HelioviewerApi::serviceError(response).isEmpty() && !response.contains(QStringLiteral("frames"))) {
            badAnswer(HelioviewerApi::serviceError(response));
            break;
        }
        emit frameIndexReceived(sourceId, startUtc, endUtc, HelioviewerApi::frameTimes(response),
            response.value(QStringLiteral("message")).toString());
        break;
    case GetClosestImage: {
        const qlonglong id = HelioviewerApi::imageId(response);
        const QDateTime actual = HelioviewerApi::parseImageDate(response.value(QStringLiteral("date")).toString());
        // imageId() gives 0 for a missing or non-numeric id, so the comparison rejects those along
        // with negative ones.
        if (id > 0 && actual.isValid())
            emit closestImageReceived(sourceId, requestedUtc, id, actual, response);
        else
            badAnswer(QStringLiteral("Response does not contain a valid image id/date."));
        break;
    }
    // Downloads and events have returned above, so the three cases cover what reaches the switch.
    default:
        break;
    }
}
