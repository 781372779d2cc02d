/*
 * A small HTTP or HTTPS server on the local host that answers Helioviewer API requests from
 * sources and frames set up by a test. The listener hands over a socket, onReadyRead() collects
 * and parses the request head, the request is recorded and announced, respond() chooses the answer
 * and send() writes it and normally closes the connection. A test's handler has the first say,
 * then a scripted fault for the endpoint, then the archive itself. Frames stay sorted by time,
 * which the searches for the nearest image depend on. The sockets run on signals, so answers need
 * a running event loop.
 */
#include "support/FakeHelioviewerServer.h"

#include "annotation/SolarRotation.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Ids unique across every server of a test program, in the range the real archive uses.
qlonglong nextImageId = 184300000;

const int maxJpxFrames = 1000;

QString jsonString(const QString &text)
{
    // Quotes, backslashes and control characters are escaped; other characters pass through and
    // are encoded as UTF-8 by the callers.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// PHP's json_encode prints integral floats without ".0" and others in their shortest form.
QString jsonNumber(double value)
{
    // 2.0 becomes "2" while 11.9 stays "11.9". Below 1e15 the cast to a 64-bit integer is exact;
    // larger values, infinities and NaN take the other path.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray errorObject(const QString &message, int errorNumber)
{
    return QStringLiteral("{\"error\":%1,\"errno\":%2}").arg(jsonString(message)).arg(errorNumber).toUtf8();
}

QString serviceDate(const QDateTime &instant)
{
    // A space instead of the T and no zone: answers do not use the form that queries must have.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The service accepts only YYYY-MM-DDTHH:MM:SS[.ffffff]Z.
QDateTime parseQueryDate(const QString &text)
{
    // A fraction of a second is accepted but dropped, so a query for 12:00:00.900Z looks for
    // 12:00:00.
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d{1,6})?Z$"));
    if (!pattern.match(text).hasMatch())
        return QDateTime();
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    // The pattern checks only digits, so a date such as 30 February passes it and is caught here.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

bool parseInteger(const QString &text, qlonglong *value)
{
    // Empty or non-numeric text returns false, which is how callers notice a parameter that was
    // not sent.
    bool ok = false;
    *value = text.toLongLong(&ok, 10);
    return ok;
}

QDateTime wholeSecondsUtc(const QDateTime &instant)
{
    // Frames are matched and listed in whole seconds, so any fraction is dropped before they are
    // stored.
    return QDateTime::fromSecsSinceEpoch(instant.toSecsSinceEpoch(), Qt::UTC);
}

// Index of the frame nearest to t (earlier one on a tie) in an ascending list.
int nearestIndex(const QVector<FakeFrame> &frames, qint64 t)
{
    // The first frame at or after t. The list must not be empty: there would be no valid index to
    // return.
    const auto it = std::lower_bound(frames.cbegin(), frames.cend(), t,
        [](const FakeFrame &frame, qint64 value) { return frame.instant.toSecsSinceEpoch() < value; });
    const int after = int(it - frames.cbegin());
    if (after >= frames.size())
        return frames.size() - 1;
    if (after == 0)
        return 0;
    // With frames at 0 and 10 and t = 5 both distances are 5, and the earlier frame is returned.
    const qint64 before = t - frames.at(after - 1).instant.toSecsSinceEpoch();
    const qint64 later = frames.at(after).instant.toSecsSinceEpoch() - t;
    return before <= later ? after - 1 : after;
}

// The server walks back from the last image in steps of the cadence, taking the
// nearest image at each step and dropping adjacent repeats.
QVector<FakeFrame> walkCadence(const QVector<FakeFrame> &inRange, qint64 cadence)
{
    QVector<FakeFrame> picked;
    // Needs at least one frame and a cadence above 0, or the loop would not end.
    const qint64 first = inRange.constFirst().instant.toSecsSinceEpoch();
    int previous = -1;
    // Frames at 0, 10, 20 and 30 with cadence 15 are visited at t = 30, 15 and 0. The tie at 15
    // goes to the frame at 10, so the result is 0, 10, 30.
    for (qint64 t = inRange.constLast().instant.toSecsSinceEpoch(); t >= first; t -= cadence) {
        const int index = nearestIndex(inRange, t);
        // The index never grows as t falls, so comparing with the previous pick is enough to keep
        // a frame from appearing twice.
        if (index != previous)
            picked.prepend(inRange.at(index));
        previous = index;
    }
    return picked;
}

} // namespace

// ---------------------------------------------------------------------------
// FakeRequest

bool FakeRequest::hasItem(const QString &key) const
{
    // True for a key with an empty value as well, which item() alone cannot tell from a missing
    // key.
    return std::any_of(query.cbegin(), query.cend(), [&](const auto &item) { return item.first == key; });
}

QString FakeRequest::item(const QString &key) const
{
    // The first of several equal keys wins.
    for (const auto &entry : query) {
        if (entry.first == key)
            return entry.second;
    }
    return QString();
}

QStringList FakeRequest::itemKeys() const
{
    // Keys keep the order of the query and repeat as often as they were sent.
    QStringList keys;
    for (const auto &entry : query)
        keys << entry.first;
    return keys;
}

// ---------------------------------------------------------------------------
// FakeResponse

FakeResponse FakeResponse::archive()
{
    // Only a marker: withArchiveBody() puts in the real answer when a request arrives.
    FakeResponse response;
    response.useArchive = true;
    return response;
}

FakeResponse FakeResponse::json(const QByteArray &body, int status)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    return response;
}

FakeResponse FakeResponse::html(const QByteArray &body, int status)
{
    FakeResponse response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = body;
    return response;
}

FakeResponse FakeResponse::png(const QByteArray &bytes)
{
    FakeResponse response;
    response.contentType = "image/png";
    response.body = bytes;
    return response;
}

FakeResponse FakeResponse::jp2(const QByteArray &bytes)
{
    FakeResponse response;
    response.contentType = "image/jp2";
    response.body = bytes;
    return response;
}

FakeResponse FakeResponse::badRequest(const QString &message)
{
    // Refused parameters are answered with an HTML page and status 400, so a client that expects
    // JSON has to cope with both.
    return html(QStringLiteral("<!DOCTYPE html>\n<html><head><title>Helioviewer.org API - Error</title></head>"
                               "<body><b>Error:</b> %1</body></html>\n")
                    .arg(message.toHtmlEscaped())
                    .toUtf8(),
        400);
}

FakeResponse FakeResponse::runtimeError(const QString &message, int errorNumber)
{
    return json(errorObject(message, errorNumber), 500);
}

FakeResponse FakeResponse::jpxError(const QString &message)
{
    // Status 200 although it reports an error: a client has to look into the body to notice.
    return json(QStringLiteral("{\"error\":%1,\"uri\":null}").arg(jsonString(message)).toUtf8(), 200);
}

FakeResponse FakeResponse::emptyBody(int status)
{
    return json(QByteArray(), status);
}

FakeResponse FakeResponse::garbage()
{
    // The status is a plain 200, so only the content type and the attempt to parse can show that
    // the body is useless.
    FakeResponse response = html("\x89garbage<<not json, not png>>\x01\x02\x03 {\"id\":", 200);
    response.contentType = "application/octet-stream";
    return response;
}

FakeResponse FakeResponse::rawBytes(const QByteArray &bytes)
{
    FakeResponse response;
    // send() writes these bytes alone, with no status line or headers, so a test can supply a
    // complete answer of its own or break the protocol.
    response.raw = true;
    response.body = bytes;
    return response;
}

FakeResponse FakeResponse::hold()
{
    FakeResponse response;
    // The connection stays open and silent, which is what a client's timeout has to deal with.
    response.neverAnswer = true;
    return response;
}

FakeResponse FakeResponse::withDelay(int ms) const
{
    // The modifiers change a copy and return it, so they can be chained, as in
    // archive().withDelay(50).closingAfter(100).
    FakeResponse response = *this;
    response.delayMs = ms;
    return response;
}

FakeResponse FakeResponse::withHeader(const QByteArray &name, const QByteArray &value) const
{
    FakeResponse response = *this;
    response.headers.append({ name, value });
    return response;
}

FakeResponse FakeResponse::busy(int status, const QByteArray &retryAfter)
{
    FakeResponse response = html("<html><body>Too busy</body></html>", status);
    // An empty retryAfter leaves the header out instead of sending it without a value.
    return retryAfter.isEmpty() ? response : response.withHeader("Retry-After", retryAfter);
}

FakeResponse FakeResponse::closingAfter(int bodyBytes) const
{
    FakeResponse response = *this;
    // The Content-Length still promises the whole body, so the client can tell that the transfer
    // broke off.
    response.closeAfterBodyBytes = bodyBytes;
    return response;
}

FakeResponse FakeResponse::truncatedTo(int bodyBytes) const
{
    FakeResponse response = *this;
    // Here the Content-Length matches the shortened body: the transfer looks complete and only the
    // content is damaged.
    response.truncateBodyTo = bodyBytes;
    return response;
}

FakeResponse FakeResponse::endlessBody(const QByteArray &chunk, const QByteArray &contentType)
{
    FakeResponse response;
    response.contentType = contentType;
    // An empty chunk is replaced by one space, because send() repeats the chunk until a block is
    // full and would never get there with nothing.
    response.body = chunk.isEmpty() ? QByteArray(1, ' ') : chunk;
    response.endless = true;
    return response;
}

FakeResponse FakeResponse::stallingAfter(int bodyBytes) const
{
    FakeResponse response = *this;
    // The promised rest never comes and the connection is not closed either.
    response.stallAfterBodyBytes = bodyBytes;
    return response;
}

// ---------------------------------------------------------------------------
// FakeImageGeometry

FakeImageGeometry FakeImageGeometry::aia()
{
    // The default values of the structure serve as the AIA geometry.
    return FakeImageGeometry();
}

FakeImageGeometry FakeImageGeometry::lascoC2()
{
    FakeImageGeometry geometry;
    geometry.width = 1024;
    geometry.height = 1024;
    // In pixels of the full image: the disk takes up only about 161 of the 1024 columns.
    geometry.rsun = 80.7;
    geometry.refPixelX = 512.5;
    geometry.refPixelY = 510.5;
    geometry.scale = 11.9;
    // NaN stands for a value the service does not send; metadataJson() then leaves the member out.
    geometry.scaleCorrection = std::nan("");
    geometry.layeringOrder = 2;
    return geometry;
}

FakeImageGeometry FakeImageGeometry::euiFsi()
{
    FakeImageGeometry geometry;
    // Width and height differ, so code that assumes square images shows up with this geometry.
    geometry.width = 3040;
    geometry.height = 3072;
    geometry.rsun = 627.0;
    geometry.refPixelX = 1520.5;
    // Counted from the bottom, so the disk centre lies at 3072 - 1348 + 0.5 = 1724.5 rows from the
    // top, well below the middle.
    geometry.refPixelY = 1348.0;
    geometry.scale = 4.44;
    geometry.scaleCorrection = std::nan("");
    geometry.dsun = 51600000000.0;
    return geometry;
}

FakeImageGeometry FakeImageGeometry::suvi()
{
    FakeImageGeometry geometry;
    geometry.width = 1280;
    geometry.height = 1280;
    geometry.rsun = 384.2;
    // The exact middle of 1280 pixels counted from 1: (1280 + 1) / 2 = 640.5.
    geometry.refPixelX = 640.5;
    geometry.refPixelY = 640.5;
    geometry.scale = 2.5;
    geometry.scaleCorrection = std::nan("");
    return geometry;
}

// ---------------------------------------------------------------------------
// Listener: a QTcpServer that can put TLS on every accepted connection.

class FakeHelioviewerServer::Listener : public QTcpServer {
public:
    explicit Listener(QObject *parent)
        : QTcpServer(parent)
    {
    }

    bool tls = false;
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Plain connections take the normal path of QTcpServer; only HTTPS needs a socket class of
        // its own.
        if (!tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            // Not queued yet, so nothing else would ever delete it.
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // Clients are not asked for a certificate of their own.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Certificate and key have to be set before this call. The handshake runs on in the event
        // loop, and readyRead later delivers decrypted bytes, so the rest of the server does not
        // care about TLS.
        socket->startServerEncryption();
        // Queues the socket for nextPendingConnection(), which the base class would otherwise have
        // done.
        addPendingConnection(socket);
    }
};

// ---------------------------------------------------------------------------
// FakeHelioviewerServer

FakeHelioviewerServer::FakeHelioviewerServer(QObject *parent)
    : QObject(parent)
    , listener(new Listener(this))
{
    // Lets signal spies and queued connections carry FakeRequest.
    qRegisterMetaType<FakeRequest>();
    // The catalogue comes from the test data; setCatalog() replaces it.
    QFile file(QStringLiteral(ZEL_TEST_DATA_DIR "/helioviewer-catalog.json"));
    if (file.open(QIODevice::ReadOnly))
        catalog = file.readAll();
    connect(listener, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several waiting sockets, so the queue is emptied
        // each time.
        while (QTcpSocket *socket = listener->nextPendingConnection()) {
            inbox.insert(socket, QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            // All traces of the socket go before it is deleted, as a later socket could get the
            // same address. deleteLater() is needed because this runs inside one of the socket's
            // own signals.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                inbox.remove(socket);
                heldSockets.remove(socket);
                socketRequest.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeHelioviewerServer::~FakeHelioviewerServer()
{
    listener->close();
    const QList<QTcpSocket *> sockets = inbox.keys();
    for (QTcpSocket *socket : sockets) {
        // abort() emits disconnected, whose handler would change the maps in the middle of
        // destruction, so the connection to this object is cut first.
        socket->disconnect(this);
        socket->abort();
    }
}

bool FakeHelioviewerServer::listen(Mode requestedMode)
{
    mode = requestedMode;
    if (mode == Mode::Https) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(tlsCertificatePath());
        QFile keyFile(QStringLiteral(ZEL_TEST_DATA_DIR "/tls/server.key"));
        // Without a certificate, a key or TLS support at run time the server does not start, and
        // the caller sees false.
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly) || !QSslSocket::supportsSsl())
            return false;
        listener->certificate = certificates.constFirst();
        listener->key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        if (listener->key.isNull())
            return false;
        // Set only once certificate and key are in hand, and before listening, so that no
        // connection is accepted without TLS in this mode.
        listener->tls = true;
    }
    // Port 0 lets the system choose a free one, so test programs can run side by side. port() and
    // baseUrl() are therefore meaningful only after this call.
    return listener->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeHelioviewerServer::port() const
{
    // While connections are refused the last port is reported, so a URL built earlier and one
    // built now agree.
    return listener->isListening() ? listener->serverPort() : closedPort;
}

void FakeHelioviewerServer::refuseConnections()
{
    if (!listener->isListening())
        return;
    // Read before closing, since a closed listener reports port 0.
    closedPort = listener->serverPort();
    // Only new connections are refused; those already accepted go on.
    listener->close();
}

bool FakeHelioviewerServer::acceptConnections()
{
    // Opens the same port again, so clients can carry on with the address they have. Returns true
    // at once if already listening.
    return listener->isListening() || listener->listen(QHostAddress::LocalHost, closedPort);
}

QString FakeHelioviewerServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QString FakeHelioviewerServer::tlsCertificatePath()
{
    return QStringLiteral(ZEL_TEST_DATA_DIR "/tls/server.crt");
}

// --- Archive ---------------------------------------------------------------

QVector<qlonglong> FakeHelioviewerServer::addSource(
    int sourceId, const QString &name, const QVector<QDateTime> &instants, const FakeImageGeometry &geometry)
{
    // Adding to an existing source replaces its name and geometry but keeps its frames.
    Source &source = sources[sourceId];
    source.name = name;
    source.geometry = geometry;
    QVector<QDateTime> sorted;
    for (const QDateTime &instant : instants)
        sorted.append(wholeSecondsUtc(instant));
    // Ids are handed out in order of time, so the returned list matches the sorted instants and
    // not the order they were passed in.
    std::sort(sorted.begin(), sorted.end());
    QVector<qlonglong> ids;
    for (const QDateTime &instant : qAsConst(sorted)) {
        const qlonglong id = nextImageId++;
        ids.append(id);
        addFrame(sourceId, instant, id);
    }
    return ids;
}

QVector<qlonglong> FakeHelioviewerServer::addSourceWithCadence(int sourceId, const QString &name,
    const QDateTime &first, int cadenceSeconds, int count, const FakeImageGeometry &geometry)
{
    QVector<QDateTime> instants;
    // Widened before multiplying so that a long series cannot overflow an int.
    for (int i = 0; i < count; ++i)
        instants.append(first.addSecs(qint64(i) * cadenceSeconds));
    return addSource(sourceId, name, instants, geometry);
}

QVector<QDateTime> FakeHelioviewerServer::jitteredInstants(
    const QDateTime &first, int cadenceSeconds, int count, int earlierSeconds, int laterSeconds, quint32 seed)
{
    // A small linear congruential generator: the same archive on every platform and run.
    quint32 state = seed * 2654435761u + 1u;
    const int below = std::max(earlierSeconds, 0);
    // The number of possible offsets: 3 seconds earlier to 5 later gives 3 + 5 + 1 = 9 values, -3
    // to 5. Negative limits count as 0, so the spread is at least 1 and the modulo below is
    // defined.
    const quint32 spread = quint32(below + std::max(laterSeconds, 0) + 1);
    QVector<QDateTime> instants;
    QDateTime instant = first.toUTC();
    for (int i = 0; i < count; ++i) {
        instants.append(instant);
        // The wrap-around of unsigned 32-bit arithmetic is part of the generator and the same on
        // every platform.
        state = state * 1664525u + 1013904223u;
        // Takes the upper bits, since the low ones of such a generator repeat after short periods.
        const int jitter = int((state >> 16) % spread) - below;
        // At least one second ahead, so the instants always ascend and no two are equal, however
        // large the jitter.
        instant = instant.addSecs(std::max(1, cadenceSeconds + jitter));
    }
    return instants;
}

int FakeHelioviewerServer::removeFrames(int sourceId, const QDateTime &fromUtc, const QDateTime &toUtc)
{
    auto source = sources.find(sourceId);
    if (source == sources.end())
        return 0;
    const int before = source->frames.size();
    // Both ends are included. The order of the remaining frames is kept, and the source stays
    // known even when it loses its last frame.
    source->frames.erase(
        std::remove_if(source->frames.begin(), source->frames.end(),
            [&](const FakeFrame &frame) { return frame.instant >= fromUtc && frame.instant <= toUtc; }),
        source->frames.end());
    return before - source->frames.size();
}

void FakeHelioviewerServer::addFrame(int sourceId, const QDateTime &instant, qlonglong imageId)
{
    Source &source = sources[sourceId];
    // A frame for an unknown id creates the source, which gets a name from its number.
    if (source.name.isEmpty())
        source.name = QStringLiteral("Source %1").arg(sourceId);
    const FakeFrame frame { imageId, wholeSecondsUtc(instant) };
    // Inserts at the sorted place, after any frame of the same second. nearestIndex() searches by
    // halving and would give wrong frames in an unsorted list.
    const auto at = std::upper_bound(source.frames.begin(), source.frames.end(), frame,
        [](const FakeFrame &a, const FakeFrame &b) { return a.instant < b.instant; });
    source.frames.insert(at, frame);
}

void FakeHelioviewerServer::removeSource(int sourceId)
{
    sources.remove(sourceId);
}

QVector<FakeFrame> FakeHelioviewerServer::frames(int sourceId) const
{
    // Returns a copy; an unknown source gives an empty list.
    return sources.value(sourceId).frames;
}

std::optional<FakeFrame> FakeHelioviewerServer::closestFrame(int sourceId, const QDateTime &instant) const
{
    const auto it = sources.constFind(sourceId);
    // An unknown source and one without frames both give no result, which also keeps
    // nearestIndex() from an empty list.
    if (it == sources.cend() || it->frames.isEmpty())
        return std::nullopt;
    return it->frames.at(nearestIndex(it->frames, instant.toSecsSinceEpoch()));
}

QByteArray FakeHelioviewerServer::metadataJson(int sourceId, const FakeFrame &frame) const
{
    const Source source = sources.value(sourceId);
    const FakeImageGeometry &g = source.geometry;
    // The id is sent as text such as "184300000" or as a bare number, as setIdsAsNumbers() says,
    // so both readings of a client can be tested.
    QString json = QStringLiteral("{\"id\":%1,\"date\":%2,\"name\":%3,\"scale\":%4")
                       .arg(idsAsNumbers ? QString::number(frame.imageId) : jsonString(QString::number(frame.imageId)),
                           jsonString(serviceDate(frame.instant)), jsonString(source.name), jsonNumber(g.scale));
    if (!std::isnan(g.scaleCorrection))
        json += QStringLiteral(",\"scaleCorrection\":%1").arg(jsonNumber(g.scaleCorrection));
    json += QStringLiteral(",\"width\":%1,\"height\":%2,\"refPixelX\":%3,\"refPixelY\":%4,\"offsetX\":0,"
                           "\"offsetY\":0,\"rotation\":0")
                .arg(g.width)
                .arg(g.height)
                .arg(jsonNumber(g.refPixelX), jsonNumber(g.refPixelY));
    // Left out when NaN, like scaleCorrection; JSON has no way to write NaN.
    if (!std::isnan(g.rsun))
        json += QStringLiteral(",\"rsun\":%1").arg(jsonNumber(g.rsun));
    json += QStringLiteral(",\"dsun\":%1,\"sunCenterOffsetParams\":[],\"layeringOrder\":%2}")
                .arg(jsonNumber(g.dsun))
                .arg(g.layeringOrder);
    return json.toUtf8();
}

void FakeHelioviewerServer::setIdsAsNumbers(bool numbers)
{
    idsAsNumbers = numbers;
}

void FakeHelioviewerServer::setCatalog(const QByteArray &json)
{
    catalog = json;
}

const FakeHelioviewerServer::Source *FakeHelioviewerServer::sourceOf(qlonglong imageId, FakeFrame *frame) const
{
    // Looks through all sources, since an id says nothing about its source. The returned pointer
    // lies inside the map and holds only until the sources change; the frame is untouched when
    // nothing is found.
    for (const Source &source : sources) {
        for (const FakeFrame &candidate : source.frames) {
            if (candidate.imageId == imageId) {
                *frame = candidate;
                return &source;
            }
        }
    }
    return nullptr;
}

// --- Rendering -------------------------------------------------------------

QSize FakeHelioviewerServer::renderedSize(const FakeImageGeometry &geometry, int requestedWidth)
{
    // Helioviewer never upscales: a larger width gives the image at its own size.
    const int width = requestedWidth > 0 ? std::min(requestedWidth, geometry.width) : geometry.width;
    // The height follows the width: 3040 x 3072 asked for at width 1000 gives 1010.5, rounded to
    // 1011. It never falls below 1.
    const int height = std::max(1, int(std::lround(double(geometry.height) * width / geometry.width)));
    return QSize(std::max(1, width), height);
}

namespace {

constexpr double kSpotDegree = 3.14159265358979323846 / 180.0;

// The spot's centre as a unit vector seen from Earth: x to the west, y to the north, z towards Earth.
struct SpotVector {
    double x = 0, y = 0, z = 0;
};

SpotVector spotVector(const FakeSunspot &spot, const QDateTime &instant)
{
    // Negative before the spot's epoch, which places the spot further east.
    const double days = double(spot.epoch.msecsTo(instant)) / 86400000.0;
    const double s2 = std::pow(std::sin(spot.latitude * kSpotDegree), 2);
    // Snodgrass & Ulrich (1990) sidereal rate less the Earth's orbital motion: what Earth sees.
    const double synodic = 14.713 - 2.396 * s2 - 1.787 * s2 * s2 - 0.9856;
    // At the equator the spot moves 14.713 - 0.9856 = 13.7274 degrees westward a day, less at
    // higher latitudes.
    const double lon = (spot.centralMeridianDistance + synodic * days) * kSpotDegree;
    const double lat = spot.latitude * kSpotDegree;
    const double b = SolarRotation::b0Angle(instant) * kSpotDegree;
    // The north pole leans towards Earth by B0: pole (0, cos B0, sin B0), central meridian (0, -sin B0, cos B0).
    return { std::cos(lat) * std::sin(lon), std::sin(lat) * std::cos(b) - std::cos(lat) * std::cos(lon) * std::sin(b),
        std::sin(lat) * std::sin(b) + std::cos(lat) * std::cos(lon) * std::cos(b) };
}

// Centre and radius of the disk in a rendering of the given size.
void diskInRendering(const FakeImageGeometry &geometry, const QSize &size, double *cx, double *cy, double *r)
{
    // For SUVI at width 640 both scales are 0.5: the centre is (640.5 - 0.5) * 0.5 = 320 in both
    // directions and the radius 384.2 * 0.5 = 192.1.
    const double sx = double(size.width()) / geometry.width;
    const double sy = double(size.height()) / geometry.height;
    // FITS reference pixels: 1-based, pixel p spans p - 0.5 .. p + 0.5, rows counted from the bottom.
    *cx = (geometry.refPixelX - 0.5) * sx;
    *cy = (geometry.height - geometry.refPixelY + 0.5) * sy;
    // Written as a negation so that NaN is caught as well as 0: without a usable reference pixel
    // the disk goes in the middle.
    if (!(geometry.refPixelX > 0 && geometry.refPixelY > 0)) {
        *cx = size.width() * 0.5;
        *cy = size.height() * 0.5;
    }
    *r = std::isnan(geometry.rsun) ? 0.0 : geometry.rsun * (sx + sy) * 0.5;
}

} // namespace

QImage FakeHelioviewerServer::renderDisk(const FakeImageGeometry &geometry, int requestedWidth,
    const QRectF &blankBlock, const FakeSunspot *spot, const QDateTime &instant)
{
    const QSize size = renderedSize(geometry, requestedWidth);
    const int w = size.width();
    const int h = size.height();
    double cx = 0, cy = 0, r = 0;
    diskInRendering(geometry, size, &cx, &cy, &r);

    const SpotVector spotAt = spot ? spotVector(*spot, instant) : SpotVector();
    // Compared as a cosine: a pixel belongs to the spot when its angle from the spot's centre is
    // no larger than the spot's radius. This makes the spot narrower near the limb, as on a real
    // sphere.
    const double spotEdge = spot ? std::cos(spot->radiusDegrees * kSpotDegree) : 1.0;
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Measured from the middle of the pixel, which matches the half-pixel shift in the
            // disk's centre.
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (r > 0 && d <= r) {
                // Limb darkening keeps the disk bright and never blank.
                const double mu = std::sqrt(std::max(0.0, 1.0 - (d * d) / (r * r)));
                double intensity = 0.35 + 0.65 * mu;
                if (spot) {
                    // The dot product of two unit vectors, the pixel's and the spot's. Rows grow
                    // downwards while the spot's y grows to the north, hence the minus.
                    const double cosAngle = (dx * spotAt.x - dy * spotAt.y) / r + mu * spotAt.z;
                    if (cosAngle >= spotEdge)
                        intensity *= 0.2;
                }
                line[x] = qRgb(int(250 * intensity), int(160 * intensity), int(50 * intensity));
            } else {
                // Falls to 1/e at 0.15 radii outside the limb. With no known radius the sky is
                // flat.
                const double glow = r > 0 ? std::exp(-(d - r) / (0.15 * r)) : 0.0;
                // At least 6, so neither sky nor disk is ever pure black and only the blank block
                // below is.
                const int v = 6 + int(60 * glow);
                line[x] = qRgb(v, v * 4 / 5 + 1, v * 3 / 5 + 1);
            }
        }
    }
    if (!blankBlock.isEmpty()) {
        // The block is given in fractions of the picture, widened to whole pixels and clipped, so
        // one that reaches over the edge cannot write outside the image.
        const QRect block
            = QRectF(blankBlock.x() * w, blankBlock.y() * h, blankBlock.width() * w, blankBlock.height() * h)
                  .toAlignedRect()
                  .intersected(image.rect());
        for (int y = block.top(); y <= block.bottom(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = block.left(); x <= block.right(); ++x)
                line[x] = qRgb(0, 0, 0);
        }
    }
    return image;
}

QPointF FakeHelioviewerServer::sunspotPosition(const FakeImageGeometry &geometry, int requestedWidth,
    const FakeSunspot &spot, const QDateTime &instant, bool *visible)
{
    double cx = 0, cy = 0, r = 0;
    // Uses the same disk and rotation as renderDisk(), so the position is where the spot is really
    // drawn at that width.
    diskInRendering(geometry, renderedSize(geometry, requestedWidth), &cx, &cy, &r);
    const SpotVector at = spotVector(spot, instant);
    // The position is returned for a spot on the far side too, so a caller who needs to know has
    // to pass the flag; null is accepted.
    if (visible)
        *visible = at.z >= 0.0;
    return QPointF(cx + at.x * r, cy - at.y * r);
}

void FakeHelioviewerServer::setSunspot(int sourceId, const FakeSunspot &spot)
{
    sunspots.insert(sourceId, spot);
}

// --- Faults ----------------------------------------------------------------

QString FakeHelioviewerServer::normalizedEndpoint(const QString &endpoint)
{
    QString name = endpoint;
    // Removes the slashes at both ends only. Scripted answers are looked up by the last part of a
    // request's path, so "/getJPX/" and "getJPX" name the same endpoint.
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

void FakeHelioviewerServer::setHandler(const Handler &newHandler)
{
    // Called for every request before anything else. When it returns no response, faults and
    // archive take over.
    handler = newHandler;
}

void FakeHelioviewerServer::setFault(const QString &endpoint, const FakeResponse &response, int times)
{
    // One entry per endpoint: a new one replaces the old, and setDelay(), setNeverAnswer() and
    // setDisconnectMidBody() share the same place. A count of 0 or less lasts until it is cleared.
    faults.insert(normalizedEndpoint(endpoint), Fault { response, times });
}

void FakeHelioviewerServer::setLatency(int ms)
{
    latencyMs = qMax(0, ms);
}

int FakeHelioviewerServer::latency() const
{
    return latencyMs;
}

void FakeHelioviewerServer::setDelay(const QString &endpoint, int ms, int times)
{
    // The archive still gives the answer, only later; the content is the same as without the
    // delay.
    setFault(endpoint, FakeResponse::archive().withDelay(ms), times);
}

void FakeHelioviewerServer::setNeverAnswer(const QString &endpoint, int times)
{
    setFault(endpoint, FakeResponse::hold(), times);
}

void FakeHelioviewerServer::setDisconnectMidBody(const QString &endpoint, int bodyBytes, int times)
{
    setFault(endpoint, FakeResponse::archive().closingAfter(bodyBytes), times);
}

void FakeHelioviewerServer::clearFault(const QString &endpoint)
{
    faults.remove(normalizedEndpoint(endpoint));
}

void FakeHelioviewerServer::setTruncatedPng(qlonglong imageId, int times)
{
    // The id 0 stands for all images. Only downloadImage answers are affected.
    truncatedPngs.insert(imageId, times);
}

void FakeHelioviewerServer::setBlankBlock(qlonglong imageId, const QRectF &normalizedRect)
{
    // The id 0 serves for all images that have no block of their own.
    blankBlocks.insert(imageId, normalizedRect);
}

void FakeHelioviewerServer::clearFaults()
{
    // The latency, the sunspots, the catalogue and the request record stay as they are.
    handler = Handler();
    faults.clear();
    truncatedPngs.clear();
    blankBlocks.clear();
}

// --- Record ----------------------------------------------------------------

QVector<FakeRequest> FakeHelioviewerServer::requests() const
{
    return record;
}

QVector<FakeRequest> FakeHelioviewerServer::requests(const QString &endpoint) const
{
    const QString name = normalizedEndpoint(endpoint);
    QVector<FakeRequest> matching;
    for (const FakeRequest &request : record) {
        if (request.endpoint == name)
            matching.append(request);
    }
    return matching;
}

int FakeHelioviewerServer::requestCount(const QString &endpoint) const
{
    return endpoint.isEmpty() ? record.size() : requests(endpoint).size();
}

FakeRequest FakeHelioviewerServer::lastRequest() const
{
    return record.isEmpty() ? FakeRequest() : record.constLast();
}

void FakeHelioviewerServer::clearRequests()
{
    // Open sockets remember their request by a number counted from the start, so the removed ones
    // are added up here to keep those numbers valid.
    clearedRequests += record.size();
    record.clear();
}

int FakeHelioviewerServer::heldConnections() const
{
    // Counts silent connections and those stalled in the middle of a body, as long as the client
    // stays.
    return heldSockets.size();
}

qint64 FakeHelioviewerServer::clockMs()
{
    // One clock for all servers of the program, started at the first call, so their times can be
    // compared.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// --- HTTP ------------------------------------------------------------------

void FakeHelioviewerServer::onReadyRead(QTcpSocket *socket)
{
    auto it = inbox.find(socket);
    if (it == inbox.end())
        return;
    // A head can arrive in several pieces and is collected until the empty line that ends it.
    it->append(socket->readAll());
    const int end = it->indexOf("\r\n\r\n");
    if (end < 0) {
        // A head that has no end after 64 KiB is cut off. abort() may remove the inbox entry, so
        // the iterator is not used after it.
        if (it->size() > 64 * 1024)
            socket->abort();
        return;
    }
    const QByteArray head = it->left(end);
    // One request per connection: later bytes are ignored.
    inbox.insert(socket, QByteArray());
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    // Lines end in CR LF; splitting at LF leaves the CR for trimmed() to remove.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    FakeRequest request;
    request.receivedMs = clockMs();
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        // Names are stored in lower case because HTTP header names do not depend on case.
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const QUrl url(QString::fromLatin1(request.target), QUrl::TolerantMode);
    request.path = url.path(QUrl::FullyDecoded);
    // "/v2/getJPX/" loses its outer slashes and then all but the last part, leaving "getJPX".
    request.endpoint = normalizedEndpoint(request.path).section(QLatin1Char('/'), -1);
    // Split while still encoded and decoded item by item, so an encoded '&' or '=' inside a value
    // does not break it apart.
    request.query = QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);

    record.append(request);
    // The position counted over all requests ever recorded, which send() uses to find the entry
    // for the time of the answer.
    socketRequest.insert(socket, clearedRequests + record.size() - 1);
    // Sent after recording but before answering, so a directly connected slot can still change
    // what this request gets.
    emit requestReceived(request);
    handle(socket, request);
}

void FakeHelioviewerServer::handle(QTcpSocket *socket, const FakeRequest &request)
{
    FakeResponse response = respond(request);
    if (response.neverAnswer) {
        // No timer and no write: the socket stays here until the client or the server closes it.
        heldSockets.insert(socket);
        return;
    }
    const int delay = response.delayMs + latencyMs;
    if (delay > 0) {
        // The socket is the timer's context, so if the client leaves and the socket is deleted in
        // the meantime, nothing is sent.
        QTimer::singleShot(delay, socket, [this, socket, response] { send(socket, response); });
        return;
    }
    send(socket, response);
}

FakeResponse FakeHelioviewerServer::respond(const FakeRequest &request)
{
    if (handler) {
        if (std::optional<FakeResponse> scripted = handler(request))
            return withArchiveBody(request, *scripted);
    }
    auto fault = faults.find(request.endpoint);
    if (fault != faults.end()) {
        // Copied first, because erasing the entry would take the response with it.
        const FakeResponse scripted = fault->response;
        // With a count of 2 the first request lowers it to 1, the second to 0 and removes the
        // entry, and the third gets the archive's answer.
        if (fault->remaining > 0 && --fault->remaining == 0)
            faults.erase(fault);
        return withArchiveBody(request, scripted);
    }
    return archiveResponse(request);
}

// archive() with modifiers: the archive's answer, delayed, cut or held as scripted.
FakeResponse FakeHelioviewerServer::withArchiveBody(const FakeRequest &request, const FakeResponse &scripted)
{
    if (!scripted.useArchive)
        return scripted;
    FakeResponse response = archiveResponse(request);
    response.delayMs = scripted.delayMs;
    response.neverAnswer = scripted.neverAnswer;
    response.closeAfterBodyBytes = scripted.closeAfterBodyBytes;
    response.stallAfterBodyBytes = scripted.stallAfterBodyBytes;
    // Taken over only when scripted, because the archive's answer may already be cut by
    // setTruncatedPng().
    if (scripted.truncateBodyTo >= 0)
        response.truncateBodyTo = scripted.truncateBodyTo;
    return response;
}

FakeResponse FakeHelioviewerServer::archiveResponse(const FakeRequest &request)
{
    if (request.method != "GET")
        return FakeResponse::badRequest(QStringLiteral("Only GET requests are supported."));
    // The path has to end with a slash, so a client that leaves it out fails here as if the action
    // did not exist.
    if (!request.path.endsWith(QLatin1Char('/')) && !request.endpoint.isEmpty())
        return FakeResponse::badRequest(QStringLiteral("Invalid action specified."));
    if (request.endpoint == QLatin1String("getDataSources"))
        return FakeResponse::json(catalog);
    if (request.endpoint == QLatin1String("getClosestImage"))
        return answerClosestImage(request);
    if (request.endpoint == QLatin1String("getJPX"))
        return answerJpx(request);
    if (request.endpoint == QLatin1String("downloadImage"))
        return answerDownload(request);
    // A date that cannot be read is passed on as invalid, and the event archive words the error.
    if (request.endpoint == QLatin1String("events"))
        return solarEvents.answer(request, parseQueryDate(request.item(QStringLiteral("startTime"))));
    if (request.endpoint == QLatin1String("getJP2Image"))
        return answerJp2(request, false);
    if (request.endpoint == QLatin1String("getJP2Header"))
        return answerJp2(request, true);
    return FakeResponse::badRequest(QStringLiteral("Invalid action specified."));
}

FakeResponse FakeHelioviewerServer::answerClosestImage(const FakeRequest &request)
{
    if (!request.hasItem(QStringLiteral("date")))
        return FakeResponse::badRequest(QStringLiteral("No value specified for parameter 'date'."));
    const QDateTime date = parseQueryDate(request.item(QStringLiteral("date")));
    if (!date.isValid())
        return FakeResponse::badRequest(
            QStringLiteral("Invalid date string. Please enter a date of the form 2003-10-06T00:00:00.000Z"));
    qlonglong sourceId = 0;
    if (!parseInteger(request.item(QStringLiteral("sourceId")), &sourceId))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for sourceId. Please specify an integer."));
    const auto source = sources.constFind(int(sourceId));
    // A source without frames is named in the message, an unknown one is not; the error number is
    // the same.
    if (source == sources.cend() || source->frames.isEmpty()) {
        const QString type = source == sources.cend() ? QString() : QStringLiteral(" (%1)").arg(source->name);
        return FakeResponse::runtimeError(
            QStringLiteral("No data of the requested type%1 are currently available.").arg(type), 10);
    }
    // There is a frame to take, because empty and unknown sources have returned above.
    const FakeFrame frame = *closestFrame(int(sourceId), date);
    return FakeResponse::json(metadataJson(int(sourceId), frame));
}

FakeResponse FakeHelioviewerServer::answerJpx(const FakeRequest &request)
{
    const QString names[] = { QStringLiteral("startTime"), QStringLiteral("endTime"), QStringLiteral("sourceId") };
    for (const QString &name : names) {
        if (!request.hasItem(name))
            return FakeResponse::badRequest(QStringLiteral("No value specified for parameter '%1'.").arg(name));
    }
    const QDateTime start = parseQueryDate(request.item(QStringLiteral("startTime")));
    const QDateTime end = parseQueryDate(request.item(QStringLiteral("endTime")));
    if (!start.isValid() || !end.isValid())
        return FakeResponse::badRequest(
            QStringLiteral("Invalid date string. Please enter a date of the form 2003-10-06T00:00:00.000Z"));
    qlonglong sourceId = 0;
    if (!parseInteger(request.item(QStringLiteral("sourceId")), &sourceId))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for sourceId. Please specify an integer."));
    qlonglong cadence = 0;
    // The cadence is optional, and 0 or a negative number means every frame in the range.
    if (request.hasItem(QStringLiteral("cadence")) && !parseInteger(request.item(QStringLiteral("cadence")), &cadence))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for cadence. Please specify an integer."));

    QVector<FakeFrame> inRange;
    // An unknown source has no frames and so ends in the same answer as a range without images.
    for (const FakeFrame &frame : sources.value(int(sourceId)).frames) {
        if (frame.instant >= start && frame.instant <= end)
            inRange.append(frame);
    }
    if (inRange.isEmpty())
        return FakeResponse::jpxError(QStringLiteral(
            "Error encountered during JPX creation: No images were found for the requested time range."));

    const qint64 span
        = inRange.constLast().instant.toSecsSinceEpoch() - inRange.constFirst().instant.toSecsSinceEpoch();
    QString message;
    QVector<FakeFrame> picked = inRange;
    // A span of 100000 seconds at cadence 1 would be 100001 steps. It is widened to (100000 + 999)
    // / 1000 = 100 seconds before the walk.
    if (cadence > 0) {
        // Walking a long range second by second is pointless: widen first, as the service would anyway.
        if (span / cadence > 50 * maxJpxFrames)
            cadence = (span + maxJpxFrames - 1) / maxJpxFrames;
        picked = walkCadence(inRange, cadence);
    }
    if (picked.size() > maxJpxFrames) {
        // The span divided by 999 and rounded up, so at most 999 steps and 1000 frames remain.
        // 2000 frames 12 seconds apart span 23988 seconds, giving 25 seconds and 960 steps.
        const qint64 wider = std::max<qint64>(1, (span + maxJpxFrames - 2) / (maxJpxFrames - 1));
        // Walks the full range again rather than the thinned list, so the picks are still the
        // nearest images.
        picked = walkCadence(inRange, wider);
        message = QStringLiteral("Movie cadence has been changed to one image every %1 seconds in order to avoid "
                                 "exceeding the maximum allowed number of frames (%2) between the requested start "
                                 "and end dates.")
                      .arg(wider)
                      .arg(maxJpxFrames);
    }

    // Only a text for the client to take apart; nothing here listens at that place.
    const QString uri = QStringLiteral("jpips://127.0.0.1:8090/movies/%1_F%2_T%3.jpx")
                            .arg(QString(sources.value(int(sourceId)).name).replace(QLatin1Char(' '), QLatin1Char('_')),
                                start.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")),
                                end.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss")));
    QString json = QStringLiteral("{\"message\":%1,\"uri\":%2")
                       .arg(message.isEmpty() ? QStringLiteral("null") : jsonString(message), jsonString(uri));
    // The list of frame times is sent on request only, as seconds since 1970.
    const QString verbose = request.item(QStringLiteral("verbose"));
    if (verbose == QLatin1String("true") || verbose == QLatin1String("1")) {
        QStringList seconds;
        for (const FakeFrame &frame : qAsConst(picked))
            seconds << QString::number(frame.instant.toSecsSinceEpoch());
        json += QStringLiteral(",\"frames\":[%1]").arg(seconds.join(QLatin1Char(',')));
    }
    json += QLatin1Char('}');
    return FakeResponse::json(json.toUtf8());
}

FakeResponse FakeHelioviewerServer::answerDownload(const FakeRequest &request)
{
    qlonglong imageId = 0;
    if (!parseInteger(request.item(QStringLiteral("id")), &imageId))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for id. Please specify an integer."));
    // Stays 0 when no width is asked for, which renderedSize() takes as the full size.
    qlonglong width = 0;
    if (request.hasItem(QStringLiteral("width")) && !parseInteger(request.item(QStringLiteral("width")), &width))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for width. Please specify an integer."));
    FakeFrame frame;
    const Source *source = sourceOf(imageId, &frame);
    if (!source)
        return FakeResponse::runtimeError(QStringLiteral("No image found with id %1.").arg(imageId), 24);

    // A block set for this very image comes before the one for all images.
    const QRectF blank = blankBlocks.value(imageId, blankBlocks.value(0));
    const FakeImageGeometry &g = source->geometry;
    // Clamped while still 64 bits wide, so a huge number cannot wrap when it becomes an int.
    // Negative widths end as 0, the full size.
    const int requestedWidth = int(std::clamp<qlonglong>(width, 0, g.width));
    const FakeSunspot *sunspot = nullptr;
    // sourceOf() gives a pointer but not the id under which a sunspot is stored, so the id is
    // found by comparing addresses.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        if (&it.value() == source && sunspots.contains(it.key()))
            sunspot = &*sunspots.constFind(it.key());
    }
    // A spotted rendering differs with every frame time.
    const QString spotKey = sunspot ? QString::number(frame.instant.toMSecsSinceEpoch()) : QString();
    // Without a sunspot, frames of equal geometry, width and blank block look alike and share one
    // PNG, which saves rendering a long series again and again.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6|%7,%8,%9,%10|%11")
                            .arg(g.width)
                            .arg(g.height)
                            .arg(g.rsun)
                            .arg(g.refPixelX)
                            .arg(g.refPixelY)
                            .arg(requestedWidth)
                            .arg(blank.x())
                            .arg(blank.y())
                            .arg(blank.width())
                            .arg(blank.height())
                            .arg(spotKey);
    QByteArray bytes = pngCache.value(key);
    if (bytes.isEmpty()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        renderDisk(g, requestedWidth, blank, sunspot, frame.instant).save(&buffer, "PNG");
        pngCache.insert(key, bytes);
    }
    FakeResponse response = FakeResponse::png(bytes);

    // The image's own entry is tried before the one for all images.
    for (const qlonglong target : { imageId, qlonglong(0) }) {
        auto truncated = truncatedPngs.find(target);
        if (truncated == truncatedPngs.end())
            continue;
        // Counts down like a scripted fault, and 0 or less means without end.
        if (*truncated > 0 && --*truncated == 0)
            truncatedPngs.erase(truncated);
        // Half of the PNG with a matching Content-Length: the download succeeds and only decoding
        // shows the damage.
        response.truncateBodyTo = bytes.size() / 2;
        // Stops at the first match, so one request never uses up two counts.
        break;
    }
    return response;
}

QByteArray FakeHelioviewerServer::reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void FakeHelioviewerServer::send(QTcpSocket *socket, const FakeResponse &response)
{
    // Taken out of the map, as each socket has one request. The result is negative when the record
    // was cleared meanwhile: number 2 with 3 cleared gives -1, and no time is noted.
    const qint64 index = socketRequest.contains(socket) ? socketRequest.take(socket) - clearedRequests : -1;
    if (index >= 0 && index < record.size())
        record[int(index)].answeredMs = clockMs();
    if (response.raw) {
        socket->write(response.body);
        // Pending bytes are still sent before the connection closes, unlike with abort().
        socket->disconnectFromHost();
        return;
    }
    if (response.endless) {
        // Refilled whenever the socket has drained, until the client goes away.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + response.contentType + "\r\nConnection: close\r\n\r\n");
        QByteArray block;
        // Small chunks are repeated into one block of at least 256 KiB, so a fast client does not
        // cost a write for every few bytes.
        while (block.size() < 256 * 1024)
            block += response.body;
        const auto refill = [socket, block] {
            // Holds back while 1 MiB is waiting, so a slow client cannot make the buffer grow
            // without limit.
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024)
                socket->write(block);
        };
        // Each write that gets through asks for the next. With the socket as context the loop ends
        // when it is deleted.
        connect(socket, &QTcpSocket::bytesWritten, socket, refill);
        refill();
        return;
    }
    QByteArray body = response.body;
    // Shortened before the head is built, so the Content-Length agrees with what is sent.
    if (response.truncateBodyTo >= 0)
        body.truncate(response.truncateBodyTo);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Connection: close\r\n\r\n";
    // Cut after the head is built: the client was promised more than it gets before the connection
    // closes.
    if (response.closeAfterBodyBytes >= 0)
        body.truncate(response.closeAfterBodyBytes);
    if (response.stallAfterBodyBytes >= 0) {
        // A transfer that stops half-way: the client holds a partial body until it gives up.
        socket->write(head + body.left(response.stallAfterBodyBytes));
        // Counted with the held connections and left open, as nothing more will be written.
        heldSockets.insert(socket);
        return;
    }
    socket->write(head + body);
    socket->disconnectFromHost();
}

FakeJp2::Header FakeHelioviewerServer::jp2Header(int sourceId, const FakeFrame &frame) const
{
    const Source source = sources.value(sourceId);
    FakeJp2::Header header;
    // The header's time is 350 ms later than the whole second given as the image's date, so a test
    // can tell which of the two a client shows.
    header.observedUtc = frame.instant.addMSecs(350);
    // "AIA 171" splits into instrument and wavelength. A second word that is no number, or none at
    // all, gives wavelength 0.
    const QStringList words = source.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    header.instrument = words.value(0, QStringLiteral("AIA"));
    header.telescope = header.instrument == QLatin1String("AIA") ? QStringLiteral("SDO/AIA") : header.instrument;
    header.wavelength = words.value(1).toInt();
    // Keeps the field of view while the number of pixels changes: SUVI covers 2.5 * 1280 = 3200
    // arcseconds, spread over the side of the small file.
    header.arcsecondsPerPixel = source.geometry.scale * source.geometry.width / header.side;
    // LASCO and EIT keep the day and the time in two cards.
    header.splitDate = header.instrument == QLatin1String("LASCO") || header.instrument == QLatin1String("EIT");
    return header;
}

FakeResponse FakeHelioviewerServer::answerJp2(const FakeRequest &request, bool headerOnly)
{
    if (!request.hasItem(QStringLiteral("id")))
        return FakeResponse::badRequest(QStringLiteral("No value specified for parameter 'id'."));
    qlonglong imageId = 0;
    if (!parseInteger(request.item(QStringLiteral("id")), &imageId))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for id. Please specify an integer."));
    FakeFrame frame;
    const Source *source = sourceOf(imageId, &frame);
    if (!source)
        return FakeResponse::runtimeError(QStringLiteral("No image found with id %1.").arg(imageId), 24);
    // The header is made from the source's id, which is found again by comparing addresses in the
    // map.
    int sourceId = 0;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        if (&it.value() == source)
            sourceId = it.key();
    }
    const FakeJp2::Header header = jp2Header(sourceId, frame);
    if (headerOnly) {
        // json() supplies the status and the body; only the content type has to be changed to XML.
        FakeResponse response = FakeResponse::json(FakeJp2::headerXml(header));
        response.contentType = "text/xml; charset=utf-8";
        return response;
    }
    return FakeResponse::jp2(FakeJp2::file(header));
}
