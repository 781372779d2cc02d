/*
 * Answers the same question in two ways. startLookup() returns at once and reports by signal,
 * while scaleMetadataFor() blocks in a local event loop. Both first ask knownScaleMetadata() and
 * go to the network only when it returns nothing, with the instant from lookupInstant(). m_client
 * belongs to startLookup() alone and marks which request may still report; the blocking path keeps
 * its state in local variables. The time-out is one value for all objects of the class.
 */
#include "roi/RoiScaleLookup.h"

#include "annotation/SolarScale.h"
#include "client/HelioviewerClient.h"
#include "roi/SessionManifest.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QScopedPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Milliseconds; 0 stands for DEFAULT_TIMEOUT_MS.
int testTimeoutMs = 0;

QDateTime sessionStartUtc(const QString &sessionDirectory)
{
    // QDir takes an empty path as the working directory, so without this check a session.json
    // lying there would be read.
    if (sessionDirectory.isEmpty())
        return QDateTime();
    QFile file(QDir(sessionDirectory).absoluteFilePath(QStringLiteral("session.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QDateTime();
    // Malformed JSON gives an empty object here, so the text handed to parseUtc() is then empty.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return Roi::parseUtc(document.object().value(QStringLiteral("startUtc")).toString());
}

} // namespace

RoiScaleLookup::RoiScaleLookup(QObject *parent)
    : QObject(parent)
{
}

void RoiScaleLookup::setTimeoutForTesting(int milliseconds)
{
    // A negative value counts as 0: -5 brings the default back.
    testTimeoutMs = std::max(0, milliseconds);
}

int RoiScaleLookup::timeoutMilliseconds()
{
    return testTimeoutMs > 0 ? testTimeoutMs : DEFAULT_TIMEOUT_MS;
}

QDateTime RoiScaleLookup::lookupInstant(const SessionSource &source, const QString &sessionDirectory)
{
    // Takes the first valid time in list order, not the earliest one.
    for (const SessionFrame &frame : source.frames) {
        if (frame.actualUtc.isValid())
            return frame.actualUtc;
    }
    return sessionStartUtc(sessionDirectory);
}

// Usable metadata only, the cache before the frames. Both callers read an empty object as the need
// to make a request.
QJsonObject RoiScaleLookup::knownScaleMetadata(const SessionSource &source)
{
    if (hasScaleMetadata(source.scaleMetadata))
        return source.scaleMetadata;
    for (const SessionFrame &frame : source.frames) {
        if (hasScaleMetadata(frame.metadata))
            return frame.metadata;
    }
    return QJsonObject();
}

void RoiScaleLookup::startLookup(const SessionSource &source, const QString &sessionDirectory)
{
    // A new lookup replaces the running one, even when the answer turns out to be known already.
    abortLookup();
    const int sourceId = source.sourceId;
    const QJsonObject known = knownScaleMetadata(source);
    if (!known.isEmpty()) {
        // The zero timer keeps the promise that lookupFinished never arrives inside this call;
        // with this as context it is dropped if the object dies first.
        QTimer::singleShot(0, this, [this, sourceId, known] { emit lookupFinished(sourceId, known); });
        return;
    }
    const QDateTime instant = lookupInstant(source, sessionDirectory);
    const QString nickname = source.nickname;
    emit lookupStarted(nickname);

    auto *client = new HelioviewerClient(this);
    m_client = client;
    // As a child of the client the timer is deleted along with it.
    auto *timer = new QTimer(client);
    timer->setSingleShot(true);
    // One end per lookup, told from the event loop: a refusal arrives inside getClosestImage.
    auto finish = [this, client, sourceId, nickname](const QJsonObject &metadata, const QString &error) {
        // m_client serves as the ticket: the first end clears it, and any later answer, error or
        // time-out of the same client returns here.
        if (m_client != client)
            return;
        m_client = nullptr;
        client->disconnect(this);
        // finish() can run inside one of the client's own signals, so the client must outlive this
        // call.
        client->deleteLater();
        QTimer::singleShot(0, this, [this, sourceId, nickname, metadata, error] {
            if (!hasScaleMetadata(metadata))
                emit logMessage(
                    QStringLiteral("WARNING scale metadata %1: %2")
                        .arg(nickname,
                            error.isEmpty() ? QStringLiteral("Helioviewer did not return usable rsun/width metadata.")
                                            : error));
            emit lookupFinished(sourceId, metadata);
        });
    };
    // Checked after lookupStarted, so this refusal is also followed by a warning and
    // lookupFinished.
    if (sourceId < 0 || !instant.isValid()) {
        finish(QJsonObject(), QStringLiteral("No valid source/time is available for scale lookup."));
        return;
    }
    connect(client, &HelioviewerClient::closestImageReceived, this,
        [finish, sourceId](
            int answeredSourceId, const QDateTime &, qlonglong, const QDateTime &, const QJsonObject &metadata) {
            // An answer for another source ends the lookup with empty metadata instead of being
            // waited past.
            finish(answeredSourceId == sourceId ? metadata : QJsonObject(), QString());
        });
    connect(client, &HelioviewerClient::requestError, this, [finish](const QString &operation, const QString &message) {
        finish(QJsonObject(), QStringLiteral("%1: %2").arg(operation, message));
    });
    connect(timer, &QTimer::timeout, this, [finish, client] {
        // The time-out's text stands; the report of the killed curl no longer reaches finish.
        finish(QJsonObject(), QStringLiteral("Helioviewer metadata lookup timed out."));
        client->cancel();
    });
    connect(client, &HelioviewerClient::logMessage, this, &RoiScaleLookup::logMessage);
    timer->start(timeoutMilliseconds());
    client->getClosestImage(sourceId, instant);
}

// The client is disconnected before cancel(), so nothing it reports while stopping reaches this
// object.
void RoiScaleLookup::abortLookup()
{
    if (!m_client)
        return;
    HelioviewerClient *client = m_client;
    m_client = nullptr;
    client->disconnect(this);
    client->cancel();
    client->deleteLater();
}

QJsonObject RoiScaleLookup::scaleMetadataFor(SessionSource &source, const QString &sessionDirectory)
{
    const QJsonObject known = knownScaleMetadata(source);
    if (!known.isEmpty()) {
        // Caching in the caller's source lets later calls return without a request.
        source.scaleMetadata = known;
        return source.scaleMetadata;
    }

    const QDateTime instant = lookupInstant(source, sessionDirectory);
    emit lookupStarted(source.nickname);

    QString error;
    // An unusable answer is kept but not trusted: the next call asks again.
    source.scaleMetadata = lookupScaleMetadata(source.sourceId, instant, &error);
    if (!hasScaleMetadata(source.scaleMetadata))
        emit logMessage(QStringLiteral("WARNING scale metadata %1: %2").arg(source.nickname, error));
    return source.scaleMetadata;
}

// The lambdas capture locals by reference, which holds because client, loop and timer all end with
// this call.
QJsonObject RoiScaleLookup::lookupScaleMetadata(int sourceId, const QDateTime &instant, QString *errorText)
{
    QString error;
    QJsonObject result;
    if (sourceId < 0 || !instant.isValid()) {
        if (errorText)
            *errorText = QStringLiteral("No valid source/time is available for scale lookup.");
        return result;
    }

    QScopedPointer<HelioviewerClient> client(new HelioviewerClient(nullptr));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    // A refusal (busy, curl missing) arrives inside getClosestImage, before the loop would run.
    bool done = false;
    auto finish = [&]() {
        done = true;
        loop.quit();
    };

    connect(client.data(), &HelioviewerClient::closestImageReceived, &loop,
        [&](int answeredSourceId, const QDateTime &, qlonglong, const QDateTime &, const QJsonObject &metadata) {
            if (answeredSourceId == sourceId)
                result = metadata;
            finish();
        });
    connect(
        client.data(), &HelioviewerClient::requestError, &loop, [&](const QString &operation, const QString &message) {
            // Cancelling after the time-out reports the killed curl; the time-out text stays.
            if (!timedOut)
                error = QStringLiteral("%1: %2").arg(operation, message);
            finish();
        });
    connect(&timer, &QTimer::timeout, &loop, [&]() {
        timedOut = true;
        error = QStringLiteral("Helioviewer metadata lookup timed out.");
        client->cancel();
        finish();
    });
    connect(client.data(), &HelioviewerClient::logMessage, this, &RoiScaleLookup::logMessage);

    timer.start(timeoutMilliseconds());
    client->getClosestImage(sourceId, instant);
    // quit() has no effect on a loop that is not running yet. After an early refusal exec() would
    // sit until the time-out and replace the real error.
    if (!done)
        loop.exec();
    timer.stop();

    if (!hasScaleMetadata(result) && error.isEmpty())
        error = QStringLiteral("Helioviewer did not return usable rsun/width metadata.");
    // Usable metadata clears the text.
    if (errorText)
        *errorText = hasScaleMetadata(result) ? QString() : error;
    return result;
}
