#pragma once

#include "support/FakeEventArchive.h"
#include "support/FakeJp2.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrlQuery>
#include <QVector>

#include <functional>
#include <optional>

class QTcpSocket;

// One HTTP request as the fake server received it.
struct FakeRequest {
    QByteArray method; // "GET"
    QByteArray target; // raw request target, e.g. "/getJPX/?startTime=...&cadence=1"
    QString path; // decoded path, e.g. "/getJPX/"
    QString endpoint; // last path segment, e.g. "getJPX" (empty for "/")
    QList<QPair<QString, QString>> query; // decoded query items in order
    QMap<QByteArray, QByteArray> headers; // lower-case header names
    qint64 receivedMs = 0; // when its head arrived, on the monotonic clock of FakeHelioviewerServer::clockMs()
    qint64 answeredMs = -1; // when its answer went out on that clock; -1 while none has

    bool hasItem(const QString &key) const;
    QString item(const QString &key) const; // first value, empty when absent
    QStringList itemKeys() const; // keys in order, for order assertions
};

// What the fake server answers. Build one with the factories, then chain the
// modifiers; archive() stands for the normal archive answer and keeps the modifiers.
struct FakeResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers, e.g. Location
    bool useArchive = false; // replace status/type/body by the archive's normal answer
    int delayMs = 0; // wait before answering
    bool neverAnswer = false; // accept the request and hold the connection open
    int closeAfterBodyBytes = -1; // announce the full length, send only this many body bytes, close
    int truncateBodyTo = -1; // send only this many body bytes as a complete (shorter) answer
    int stallAfterBodyBytes = -1; // announce the full length, send this many body bytes, hold the connection
    bool raw = false; // body goes out as is, without status line or headers
    bool endless = false; // no Content-Length; the body repeats for as long as the client reads

    static FakeResponse archive();
    static FakeResponse json(const QByteArray &body, int status = 200);
    static FakeResponse html(const QByteArray &body, int status = 200);
    static FakeResponse png(const QByteArray &bytes);
    static FakeResponse jp2(const QByteArray &bytes); // image/jp2
    // The service's three error channels.
    static FakeResponse badRequest(const QString &message); // 400 "<b>Error:</b> message"
    static FakeResponse runtimeError(const QString &message, int errorNumber); // 500 {"error","errno"}
    static FakeResponse jpxError(const QString &message); // 200 {"error","uri":null}
    static FakeResponse emptyBody(int status = 200);
    // What a proxy in front of the service answers when it sheds load: 429 or 503, an optional
    // Retry-After (seconds; empty leaves the header out).
    static FakeResponse busy(int status = 429, const QByteArray &retryAfter = QByteArray());
    static FakeResponse garbage(); // 200, bytes that are neither JSON nor PNG
    static FakeResponse rawBytes(const QByteArray &bytes);
    static FakeResponse hold(); // never answers
    // An answer without end: status 200 and the content type, then these bytes again and again.
    static FakeResponse endlessBody(const QByteArray &chunk, const QByteArray &contentType = "application/json");

    FakeResponse withDelay(int ms) const;
    FakeResponse withHeader(const QByteArray &name, const QByteArray &value) const;
    FakeResponse closingAfter(int bodyBytes) const;
    FakeResponse truncatedTo(int bodyBytes) const;
    FakeResponse stallingAfter(int bodyBytes) const;
};

// Source-image geometry and metadata of one datasource of the synthetic archive.
// A NaN for rsun or scaleCorrection leaves the member out of the metadata.
struct FakeImageGeometry {
    int width = 4096;
    int height = 4096;
    double rsun = 1611.2;
    double refPixelX = 2048.5;
    double refPixelY = 2048.5;
    double scale = 0.6049;
    double scaleCorrection = 0.9861;
    double dsun = 147912000000.0;
    int layeringOrder = 1;

    static FakeImageGeometry aia(); // 4096 x 4096, the defaults above
    static FakeImageGeometry lascoC2(); // 1024 x 1024, small disk behind the occulter
    static FakeImageGeometry suvi(); // 1280 x 1280
    // Solar Orbiter EUI FSI: 3040 x 3072, disk below the middle (refPixelY counts from the bottom);
    // 1024 wide renders 1024 x 1035.
    static FakeImageGeometry euiFsi();
};

// A dark spot fixed on the solar surface of a datasource's renderings. At `epoch` it lies at `latitude`
// and `centralMeridianDistance` (degrees, west positive); it turns with the Sun at the Snodgrass &
// Ulrich (1990) synodic rate of its latitude, seen with the B0 tilt of each frame's date.
struct FakeSunspot {
    double latitude = 0.0;
    double centralMeridianDistance = 0.0;
    QDateTime epoch;
    double radiusDegrees = 2.0; // heliocentric angle from its centre to its edge
};

struct FakeFrame {
    qlonglong imageId = 0;
    QDateTime instant; // UTC, whole seconds
};

// A loopback Helioviewer API v2 with a synthetic archive, speaking like the
// real service (date validation, error channels, string ids, never upscaling),
// with per-request programmable faults and a record of every request.
class FakeHelioviewerServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<std::optional<FakeResponse>(const FakeRequest &)>;
    enum class Mode { Http, Https };

    explicit FakeHelioviewerServer(QObject *parent = nullptr);
    ~FakeHelioviewerServer() override;

    // Binds 127.0.0.1 on an ephemeral port. Https uses tests/data/tls/server.*.
    bool listen(Mode mode = Mode::Http);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:PORT" or "https://..."; use as "network/apiBase"
    // A service restarting: the port refuses connections until acceptConnections() opens it again.
    void refuseConnections();
    bool acceptConnections();
    static QString tlsCertificatePath(); // a CA bundle that makes curl trust the Https mode

    // --- Synthetic archive ---
    // Frames are sorted; ids are assigned ascending from a process-unique counter.
    QVector<qlonglong> addSource(int sourceId, const QString &name, const QVector<QDateTime> &instants,
        const FakeImageGeometry &geometry = FakeImageGeometry());
    QVector<qlonglong> addSourceWithCadence(int sourceId, const QString &name, const QDateTime &first,
        int cadenceSeconds, int count, const FakeImageGeometry &geometry = FakeImageGeometry());
    // A jittered archive as real instruments keep it (LASCO C2: 720 s, a few seconds either way,
    // on average a little more): each frame cadence + a pseudo-random jitter in
    // [-earlier, +later] seconds after the previous one, the same sequence for the same seed.
    // Pass the result to addSource.
    static QVector<QDateTime> jitteredInstants(
        const QDateTime &first, int cadenceSeconds, int count, int earlierSeconds, int laterSeconds, quint32 seed = 1);
    // A data gap: removes the frames of a source inside [fromUtc, toUtc]; returns how many.
    int removeFrames(int sourceId, const QDateTime &fromUtc, const QDateTime &toUtc);
    // One frame with a chosen id (e.g. to reuse an id, or a very large one).
    void addFrame(int sourceId, const QDateTime &instant, qlonglong imageId);
    void removeSource(int sourceId);
    QVector<FakeFrame> frames(int sourceId) const;
    std::optional<FakeFrame> closestFrame(int sourceId, const QDateTime &instant) const;
    // The metadata object getClosestImage answers for a frame (member order as the service).
    QByteArray metadataJson(int sourceId, const FakeFrame &frame) const;
    void setIdsAsNumbers(bool numbers); // default false: "id" is a JSON string, as in production

    // The records the events endpoint answers from.
    FakeEventArchive &eventArchive() { return solarEvents; }

    // getDataSources body; default: tests/data/helioviewer-catalog.json.
    void setCatalog(const QByteArray &json);

    // The FITS header (FakeJp2::Header) the originals of getJP2Image and getJP2Header carry for a frame:
    // DATE-OBS is the frame's instant plus 350 ms (the service dates its images in whole seconds).
    FakeJp2::Header jp2Header(int sourceId, const FakeFrame &frame) const;

    // downloadImage renderings: the pixel size a request gets, and the PNG itself.
    static QSize renderedSize(const FakeImageGeometry &geometry, int requestedWidth);
    static QImage renderDisk(const FakeImageGeometry &geometry, int requestedWidth, const QRectF &blankBlock = QRectF(),
        const FakeSunspot *spot = nullptr, const QDateTime &instant = QDateTime());
    // Where the spot's centre appears in the rendering at an instant; *visible false on the far side.
    static QPointF sunspotPosition(const FakeImageGeometry &geometry, int requestedWidth, const FakeSunspot &spot,
        const QDateTime &instant, bool *visible = nullptr);
    // Every rendering of the datasource from now on shows the spot where it is at the frame's instant.
    void setSunspot(int sourceId, const FakeSunspot &spot);

    // --- Programmable faults (the handler wins over the switches, the switches over the archive) ---
    void setHandler(const Handler &handler);
    // Answers requests of an endpoint ("getJPX" or "/getJPX/") with this response; times < 0: always,
    // else for the next `times` requests. Note curl's "--retry 2": a 500 is asked three times.
    void setFault(const QString &endpoint, const FakeResponse &response, int times = -1);
    void setDelay(const QString &endpoint, int ms, int times = -1);
    void setNeverAnswer(const QString &endpoint, int times = -1);
    void setDisconnectMidBody(const QString &endpoint, int bodyBytes = 64, int times = -1);
    void clearFault(const QString &endpoint);
    // The first `times` downloads of an image id (0: any image; times < 0: always) send only the
    // first half of the PNG as a complete answer, so curl succeeds and the file does not decode.
    void setTruncatedPng(qlonglong imageId, int times = -1);
    // A black block at a rectangle given in fractions of the rendering (0..1) for an image id
    // (0: every image).
    void setBlankBlock(qlonglong imageId, const QRectF &normalizedRect);
    void clearFaults();
    // Every answer waits this long more (a network round trip); 0 by default, kept by clearFaults.
    void setLatency(int ms);
    int latency() const;

    // The normal answer of the archive; handlers may start from it.
    FakeResponse archiveResponse(const FakeRequest &request);

    // --- Request record ---
    QVector<FakeRequest> requests() const;
    QVector<FakeRequest> requests(const QString &endpoint) const;
    int requestCount(const QString &endpoint = QString()) const;
    FakeRequest lastRequest() const;
    void clearRequests();
    int heldConnections() const; // connections kept open by hold()/setNeverAnswer
    // Milliseconds on a monotonic clock shared by every server of the process (request times use it).
    static qint64 clockMs();

signals:
    void requestReceived(const FakeRequest &request);

private:
    class Listener;
    struct Source {
        QString name;
        FakeImageGeometry geometry;
        QVector<FakeFrame> frames; // ascending by instant
    };
    struct Fault {
        FakeResponse response;
        int remaining = -1;
    };

    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const FakeRequest &request);
    void send(QTcpSocket *socket, const FakeResponse &response);
    FakeResponse respond(const FakeRequest &request);
    FakeResponse withArchiveBody(const FakeRequest &request, const FakeResponse &scripted);
    FakeResponse answerClosestImage(const FakeRequest &request);
    FakeResponse answerJpx(const FakeRequest &request);
    FakeResponse answerDownload(const FakeRequest &request);
    // getJP2Image (the file) and getJP2Header (its XML alone) from support/FakeJp2.
    FakeResponse answerJp2(const FakeRequest &request, bool headerOnly);
    const Source *sourceOf(qlonglong imageId, FakeFrame *frame) const;
    static QString normalizedEndpoint(const QString &endpoint);
    static QByteArray reason(int status);

    Listener *listener = nullptr;
    quint16 closedPort = 0; // the port while refuseConnections() holds
    Mode mode = Mode::Http;
    QMap<int, Source> sources;
    QByteArray catalog;
    FakeEventArchive solarEvents;
    bool idsAsNumbers = false;
    Handler handler;
    int latencyMs = 0;
    QHash<QString, Fault> faults;
    QHash<qlonglong, int> truncatedPngs; // image id (0 any) -> remaining (-1 always)
    QHash<qlonglong, QRectF> blankBlocks; // image id (0 any)
    QHash<int, FakeSunspot> sunspots; // by sourceId
    QHash<QString, QByteArray> pngCache;
    QHash<QTcpSocket *, QByteArray> inbox;
    QSet<QTcpSocket *> heldSockets;
    QVector<FakeRequest> record;
    QHash<QTcpSocket *, qint64> socketRequest; // the request a connection answers, counted over clears
    qint64 clearedRequests = 0; // requests removed from the record by clearRequests
};

Q_DECLARE_METATYPE(FakeRequest)
Q_DECLARE_METATYPE(FakeResponse)
