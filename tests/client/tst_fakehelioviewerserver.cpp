// The fake Helioviewer server checked with the real curl, so that later tests
// can trust what it answers.
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <cmath>

namespace {

// The defaults describe a run that never finished. curl() returns them untouched when its wait
// runs out, so a comparison with exit code 0 or status 200 fails instead of passing by accident.
struct CurlResult {
    int exitCode = -1;
    int status = 0;
    QByteArray body;
    QByteArray error;
};

// Fixed in UTC, so that formatted query strings such as 2024-05-01T12:00:00Z are the same in
// whatever time zone the test machine runs.
const QDateTime t0(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

} // namespace

// Each test function, and each data row, gets a fresh server from init(). Sources, faults and
// recorded requests therefore never carry over, and request counts start at zero.
class TestFakeHelioviewerServer : public QObject {
    Q_OBJECT

private slots:
    // curl() spies on QProcess::finished, and QSignalSpy can only record an argument whose type is
    // known to the meta-object system.
    void initTestCase() { qRegisterMetaType<QProcess::ExitStatus>(); }
    void init();
    void cleanup();

    void closestImageNearestEitherSide_data();
    void closestImageNearestEitherSide();
    void closestImageMetadataAsTheService();
    void malformedDatesAreBadRequests_data();
    void malformedDatesAreBadRequests();
    void unknownSourceIsRuntimeError();
    void jpxFramesInsideRange();
    void jitteredArchiveWithGap();
    void jpxCadenceWalk();
    void jpxWithoutImages();
    void jpxWidensAboveThousandFrames();
    void catalogDefaultAndConfigured();
    void downloadRendersDisk_data();
    void downloadRendersDisk();
    void downloadUnknownId();
    void blankBlock();
    void sunspotTurnsWithTheSun();
    void truncatedPngFirstDownloads();
    void faultsAndRecord();
    void delayedAnswer();
    void latencyAndDelayedArchiveFromHandler();
    void disconnectMidBody();
    void neverAnswerHolds();
    void rawBytesAndHandler();
    void tls();

private:
    CurlResult curl(const QString &url, const QStringList &options = {});
    // Owned between init() and cleanup(), and null outside that span.
    FakeHelioviewerServer *server = nullptr;
    // Shared by the whole run. Every curl() call writes the same file in it, so two calls must not
    // overlap.
    QTemporaryDir scratch;
};

// Runs one transfer to its end and returns what curl saw. The wait spins this thread's event loop,
// which the server object living in the same thread needs to accept and answer; a blocking wait
// for the process would starve it.
CurlResult TestFakeHelioviewerServer::curl(const QString &url, const QStringList &options)
{
    const QString bodyFile = scratch.filePath(QStringLiteral("body"));
    // Without this, a transfer that writes no file would hand back the body of the previous call.
    QFile::remove(bodyFile);
    QProcess process;
    // The body goes to a file and the status code to standard output, so the two cannot mix. The
    // caller's options follow the defaults because curl takes the last value of a repeated option:
    // { "--max-time", "1" } overrides the 20 seconds.
    process.start(TestEnvironment::portableCurl(),
        QStringList { "-sS", "--max-time", "20", "-o", bodyFile, "-w", "%{http_code}" } + options
            + QStringList { url });
    // Attaching after start() loses nothing, since the end of the process is only noticed once the
    // event loop runs. A curl that cannot be started never emits finished, so the wait below then
    // runs out.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    CurlResult result;
    // The wait is longer than curl's own 20 seconds, so a stalled transfer normally ends with
    // curl's timeout code and not here. On the early return the QProcess destructor kills whatever
    // still runs.
    if (!finished.wait(30000))
        return result;
    result.exitCode = process.exitCode();
    // curl prints 000 when no HTTP answer arrived, which becomes status 0.
    result.status = process.readAllStandardOutput().toInt();
    result.error = process.readAllStandardError();
    QFile file(bodyFile);
    // A missing file is no error here: the body stays empty, just as for an answer without
    // content.
    if (file.open(QIODevice::ReadOnly))
        result.body = file.readAll();
    return result;
}

// QtTest calls this before every test function and every data row. A failed check here keeps that
// row from running against a server that does not listen.
void TestFakeHelioviewerServer::init()
{
    QVERIFY(scratch.isValid());
    server = new FakeHelioviewerServer(this);
    QVERIFY(server->listen());
}

// Also runs after a failed check, so a server with leftover faults or a handler cannot reach the
// next row.
void TestFakeHelioviewerServer::cleanup()
{
    delete server;
    server = nullptr;
}

// The expected index counts into the four instants that the test passes to addSource().
void TestFakeHelioviewerServer::closestImageNearestEitherSide_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("expectedIndex");
    // Frames at 12:00:00, 12:00:36, 12:01:12 and, after a gap, 15:00:00.
    QTest::newRow("exact") << "2024-05-01T12:00:36Z" << 1;
    // 4 s after frame 1 but 32 s before frame 2.
    QTest::newRow("just after") << "2024-05-01T12:00:40Z" << 1;
    // 2 s before frame 2 but 34 s after frame 1, so the search must also look forward.
    QTest::newRow("just before") << "2024-05-01T12:01:10Z" << 2;
    // Exactly 18 s from both frame 0 and frame 1.
    QTest::newRow("tie takes earlier") << "2024-05-01T12:00:18Z" << 0;
    // There is no limit on the distance: a date years outside the archive still gets the nearest
    // end.
    QTest::newRow("long before") << "2020-01-01T00:00:00Z" << 0;
    QTest::newRow("far after, in no range") << "2030-01-01T00:00:00Z" << 3;
    // 3600 s before 15:00:00, against 7128 s after 12:01:12.
    QTest::newRow("inside gap") << "2024-05-01T14:00:00Z" << 3;
    // Six fractional digits must parse; half a second does not change the nearest frame.
    QTest::newRow("fractional seconds") << "2024-05-01T12:00:36.500000Z" << 1;
}

void TestFakeHelioviewerServer::closestImageNearestEitherSide()
{
    QFETCH(QString, date);
    QFETCH(int, expectedIndex);
    // The ids come back in the order of the instants, so ids.at(i) and frames(10).at(i) describe
    // the same image.
    const QVector<qlonglong> ids
        = server->addSource(10, "AIA 171", { t0, t0.addSecs(36), t0.addSecs(72), t0.addSecs(3 * 3600) });
    const CurlResult result = curl(server->baseUrl() + "/getClosestImage/?date=" + date + "&sourceId=10");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.status, 200);
    const QJsonObject object = QJsonDocument::fromJson(result.body).object();
    // Ids are strings by default. toString() on a JSON number gives an empty string, so this also
    // checks the type.
    QCOMPARE(object.value("id").toString(), QString::number(ids.at(expectedIndex)));
    // The answer carries the time of the image found, not the requested one, with a space in place
    // of the T and no Z.
    QCOMPARE(
        object.value("date").toString(), server->frames(10).at(expectedIndex).instant.toString("yyyy-MM-dd HH:mm:ss"));
}

void TestFakeHelioviewerServer::closestImageMetadataAsTheService()
{
    // The image lies 31 s after the requested time, so an answer that merely echoed the request
    // would show.
    const qlonglong id = server->addSource(10, "AIA 171", { t0.addSecs(31) }).constFirst();
    const CurlResult result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10");
    QCOMPARE(result.status, 200);
    // Compared as bytes, not as parsed JSON, so member order and number formatting count too. Only
    // the id is filled in, because the server assigns it.
    QCOMPARE(result.body,
        QByteArray("{\"id\":\"") + QByteArray::number(id)
            + "\",\"date\":\"2024-05-01 12:00:31\",\"name\":\"AIA 171\",\"scale\":0.6049,"
              "\"scaleCorrection\":0.9861,\"width\":4096,\"height\":4096,\"refPixelX\":2048.5,"
              "\"refPixelY\":2048.5,\"offsetX\":0,\"offsetY\":0,\"rotation\":0,\"rsun\":1611.2,"
              "\"dsun\":147912000000,\"sunCenterOffsetParams\":[],\"layeringOrder\":1}");

    server->setIdsAsNumbers(true);
    const CurlResult numeric = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10");
    QCOMPARE(QJsonDocument::fromJson(numeric.body).object().value("id").toDouble(), double(id));

    // Optional members are left out for geometries without them.
    server->addSource(4, "LASCO C2", { t0 }, FakeImageGeometry::lascoC2());
    const QJsonObject lasco = QJsonDocument::fromJson(
        curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=4").body)
                                  .object();
    QVERIFY(!lasco.contains("scaleCorrection"));
    // The width shows that the geometry passed to addSource() is used, since the default above
    // gave 4096.
    QCOMPARE(lasco.value("width").toInt(), 1024);
}

// Values are already percent-encoded as they go into the URL: %20 is a space and %2B a plus sign,
// which unencoded could be read as a space.
void TestFakeHelioviewerServer::malformedDatesAreBadRequests_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("no T and Z") << "date=2024-05-01%2012:00:00&sourceId=10";
    QTest::newRow("no Z") << "date=2024-05-01T12:00:00&sourceId=10";
    QTest::newRow("offset") << "date=2024-05-01T12:00:00%2B02:00&sourceId=10";
    // Well formed, but February 2024 has 29 days, so checking the pattern alone would let it
    // through.
    QTest::newRow("impossible day") << "date=2024-02-30T12:00:00Z&sourceId=10";
    QTest::newRow("missing date") << "sourceId=10";
    // The date is valid here, which leaves the source as the only cause of the refusal.
    QTest::newRow("source not integer") << "date=2024-05-01T12:00:00Z&sourceId=abc";
}

void TestFakeHelioviewerServer::malformedDatesAreBadRequests()
{
    QFETCH(QString, query);
    // Source 10 exists, so the refusal cannot come from an unknown source, which is answered with
    // 500 instead.
    server->addSource(10, "AIA 171", { t0 });
    const CurlResult result = curl(server->baseUrl() + "/getClosestImage/?" + query);
    // curl runs without -f, so an HTTP error status is still a successful transfer with a readable
    // body.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.status, 400);
    QVERIFY2(result.body.contains("<b>Error:</b> "), result.body.constData());
}

void TestFakeHelioviewerServer::unknownSourceIsRuntimeError()
{
    // An empty list still registers the name, which the error message below quotes. Source 99
    // further down is not registered at all and gets the same errno.
    server->addSource(10, "AIA 171", {});
    CurlResult result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10");
    QCOMPARE(result.status, 500);
    QCOMPARE(result.body,
        QByteArray(R"({"error":"No data of the requested type (AIA 171) are currently available.","errno":10})"));
    result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=99");
    QCOMPARE(result.status, 500);
    QCOMPARE(QJsonDocument::fromJson(result.body).object().value("errno").toInt(), 10);

    // An unknown endpoint is a bad request with an HTML text, not a JSON error.
    result = curl(server->baseUrl() + "/getNothing/");
    QCOMPARE(result.status, 400);
    QVERIFY(result.body.contains("<b>Error:</b> Invalid action specified."));
}

void TestFakeHelioviewerServer::jpxFramesInsideRange()
{
    // Ten frames from 12:00 to 13:48. The range starts after the first and ends exactly on 13:00,
    // so the test shows that the end is inclusive. A cadence of 1 s is finer than the 720 s
    // spacing and drops nothing.
    server->addSourceWithCadence(4, "LASCO C2", t0, 720, 10);
    const CurlResult result = curl(server->baseUrl()
        + "/getJPX/?startTime=2024-05-01T12:10:00Z&endTime=2024-05-01T13:00:00Z"
          "&sourceId=4&linked=true&jpip=true&verbose=true&cadence=1");
    QCOMPARE(result.status, 200);
    // Only the start is compared; the rest of the uri is left open.
    QVERIFY2(result.body.startsWith("{\"message\":null,\"uri\":\"jpips://"), result.body.constData());
    const QJsonArray frames = QJsonDocument::fromJson(result.body).object().value("frames").toArray();
    QJsonArray expected;
    for (int i = 1; i <= 5; ++i) // 12:12, 12:24, 12:36, 12:48, 13:00
        expected.append(double(t0.addSecs(720 * i).toSecsSinceEpoch()));
    // Frame times are Unix seconds, and QJsonArray holds them as doubles, hence the conversion
    // when building the expected list.
    QCOMPARE(frames, expected);

    // Without verbose the frame list is left out, but the uri stays.
    const CurlResult plain
        = curl(server->baseUrl() + "/getJPX/?startTime=2024-05-01T12:10:00Z&endTime=2024-05-01T13:00:00Z&sourceId=4");
    QVERIFY(!QJsonDocument::fromJson(plain.body).object().contains("frames"));
    QVERIFY(QJsonDocument::fromJson(plain.body).object().contains("uri"));
}

void TestFakeHelioviewerServer::jitteredArchiveWithGap()
{
    const QVector<QDateTime> instants = FakeHelioviewerServer::jitteredInstants(t0, 720, 200, 2, 2, 5);
    QCOMPARE(instants.size(), 200);
    QCOMPARE(instants.first(), t0);
    // Collects the distinct gaps. The loop limits them to 718 to 722, so five distinct values mean
    // that all of them turned up.
    QSet<qint64> spacings;
    for (int i = 1; i < instants.size(); ++i) {
        const qint64 gap = instants.at(i - 1).secsTo(instants.at(i));
        QVERIFY2(gap >= 718 && gap <= 722, qPrintable(QString::number(gap)));
        spacings.insert(gap);
    }
    QCOMPARE(spacings.size(), 5); // every jitter value occurs
    QCOMPARE(FakeHelioviewerServer::jitteredInstants(t0, 720, 200, 2, 2, 5), instants); // same seed, same archive
    QVERIFY(FakeHelioviewerServer::jitteredInstants(t0, 720, 200, 2, 2, 6) != instants);

    server->addSource(4, "LASCO C2", instants);
    // A 90-minute gap after the second frame.
    QCOMPARE(server->removeFrames(4, instants.at(1).addSecs(1), instants.at(1).addSecs(5400)), 7);
    // Seven frames go, indices 2 to 8: seven gaps after frame 1 are at most 5054 s, inside the
    // 5400 s, while eight are at least 5744 s and outside.
    QCOMPARE(server->frames(4).size(), 193);
    // Frame 9 lies about 6480 s after t0 and is inside the 7000 s. Frame 10, at about 7200 s, is
    // not. That leaves 0, 1 and 9.
    const QString range = QStringLiteral("startTime=%1&endTime=%2")
                              .arg(t0.toString(Qt::ISODate), t0.addSecs(7000).toString(Qt::ISODate));
    const CurlResult result = curl(server->baseUrl() + "/getJPX/?" + range + "&sourceId=4&verbose=true&cadence=60");
    const QJsonArray frames = QJsonDocument::fromJson(result.body).object().value("frames").toArray();
    QJsonArray expected;
    for (int i : { 0, 1, 9 })
        expected.append(double(instants.at(i).toSecsSinceEpoch()));
    QCOMPARE(frames, expected);
    // The next remaining frame is about 5760 s after frame 1, so a point 2000 s into the gap is
    // nearer to its start.
    QCOMPARE(server->closestFrame(4, instants.at(1).addSecs(2000))->instant, instants.at(1));
}

void TestFakeHelioviewerServer::jpxCadenceWalk()
{
    // Frames every 12 s; a cadence of 60 s walks back from the last one.
    server->addSourceWithCadence(10, "AIA 171", t0, 12, 31); // 12:00:00 .. 12:06:00
    const CurlResult result = curl(server->baseUrl()
        + "/getJPX/?startTime=2024-05-01T12:00:00Z&endTime=2024-05-01T12:06:00Z"
          "&sourceId=10&verbose=true&cadence=60");
    const QJsonArray frames = QJsonDocument::fromJson(result.body).object().value("frames").toArray();
    // Steps of 60 s back from 12:06:00 hit 360, 300 and so on down to 0 s, seven frames with both
    // ends included.
    QCOMPARE(frames.size(), 7);
    QCOMPARE(qint64(frames.first().toDouble()), t0.toSecsSinceEpoch());
    QCOMPARE(qint64(frames.last().toDouble()), t0.addSecs(360).toSecsSinceEpoch());
}

void TestFakeHelioviewerServer::jpxWithoutImages()
{
    server->addSourceWithCadence(4, "LASCO C2", t0, 720, 3);
    const CurlResult result = curl(server->baseUrl()
        + "/getJPX/?startTime=2024-06-01T00:00:00Z&endTime=2024-06-01T02:00:00Z"
          "&sourceId=4&verbose=true&cadence=1");
    // A range without images is still answered with status 200. A caller has to look for the error
    // member in the body.
    QCOMPARE(result.status, 200);
    QCOMPARE(result.body,
        QByteArray(
            R"({"error":"Error encountered during JPX creation: No images were found for the requested time range.","uri":null})"));
    // The start lacks its time of day and is refused before any search for images.
    const CurlResult bad
        = curl(server->baseUrl() + "/getJPX/?startTime=2024-06-01&endTime=2024-06-01T02:00:00Z&sourceId=4");
    QCOMPARE(bad.status, 400);
}

void TestFakeHelioviewerServer::jpxWidensAboveThousandFrames()
{
    // 3000 frames every 12 s cover ten hours, all inside the requested day, so a cadence of 1 s
    // would give three times the limit.
    server->addSourceWithCadence(10, "AIA 171", t0, 12, 3000);
    const CurlResult result = curl(server->baseUrl()
        + "/getJPX/?startTime=2024-05-01T12:00:00Z&endTime=2024-05-02T12:00:00Z"
          "&sourceId=10&verbose=true&cadence=1");
    const QJsonObject object = QJsonDocument::fromJson(result.body).object();
    QVERIFY(object.value("frames").toArray().size() <= 1000);
    // The lower bound shows that the cadence is widened only as far as needed, not to a handful of
    // frames.
    QVERIFY(object.value("frames").toArray().size() > 900);
    QVERIFY(object.value("message").toString().startsWith("Movie cadence has been changed"));
}

void TestFakeHelioviewerServer::catalogDefaultAndConfigured()
{
    CurlResult result = curl(server->baseUrl() + "/getDataSources/");
    QCOMPARE(result.status, 200);
    const QJsonObject catalog = QJsonDocument::fromJson(result.body).object();
    // A missing level turns into an empty object and finally into 0, so one comparison checks the
    // whole path.
    QCOMPARE(
        catalog.value("SDO").toObject().value("AIA").toObject().value("171").toObject().value("sourceId").toInt(), 10);
    server->setCatalog(R"({"X":{"Y":{"sourceId":99,"nickname":"Y"}}})");
    result = curl(server->baseUrl() + "/getDataSources/");
    QCOMPARE(result.body, QByteArray(R"({"X":{"Y":{"sourceId":99,"nickname":"Y"}}})"));
}

// Geometry kind 1 is LASCO C2 and 2 the off-centre image built in the test; other values mean AIA.
void TestFakeHelioviewerServer::downloadRendersDisk_data()
{
    QTest::addColumn<int>("geometryKind");
    QTest::addColumn<int>("requested");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("aia 512") << 0 << 512 << QSize(512, 512);
    // The source is 1024 pixels wide, so asking for 2048 gives the native size.
    QTest::newRow("lasco never upscaled") << 1 << 2048 << QSize(1024, 1024);
    // 2000 by 1000 pixels asked for at width 400 gives a height of 200.
    QTest::newRow("wide image keeps aspect") << 2 << 400 << QSize(400, 200);
}

void TestFakeHelioviewerServer::downloadRendersDisk()
{
    QFETCH(int, geometryKind);
    QFETCH(int, requested);
    QFETCH(QSize, expected);
    FakeImageGeometry geometry = geometryKind == 1 ? FakeImageGeometry::lascoC2() : FakeImageGeometry::aia();
    if (geometryKind == 2) {
        geometry.width = 2000;
        geometry.height = 1000;
        geometry.rsun = 300;
        geometry.refPixelX = 600; // off centre, to see that the disk follows the metadata
        geometry.refPixelY = 300; // counted from the bottom: the disk sits in the lower half
    }
    const qlonglong id = server->addSource(5, "X", { t0 }, geometry).constFirst();
    const CurlResult result
        = curl(server->baseUrl() + QString("/downloadImage/?id=%1&width=%2&type=png").arg(id).arg(requested));
    QCOMPARE(result.status, 200);
    QImage image;
    QVERIFY(image.loadFromData(result.body, "PNG"));
    QCOMPARE(image.size(), expected);

    // Rendered pixels per source pixel: 400 / 2000 = 0.2 for the wide image.
    const double s = double(expected.width()) / geometry.width;
    // FITS reference pixels: 1-based, rows counted from the bottom edge.
    const QPoint centre(int((geometry.refPixelX - 0.5) * s), int((geometry.height - geometry.refPixelY + 0.5) * s));
    // For the wide image the centre is at (119, 140) and the radius is 60 pixels.
    const double r = geometry.rsun * s;
    QVERIFY(qRed(image.pixel(centre)) > 200);
    // Near the edge of the disk, with a lower threshold than at the centre so that a darker limb
    // passes.
    QVERIFY(qRed(image.pixel(centre + QPoint(int(r * 0.9), 0))) > 80);
    const QPoint outside = centre + QPoint(0, int(r * 1.3));
    // The point can fall off the picture. For the wide image it is near row 218 of 200, and QImage
    // has no valid pixel there.
    if (image.rect().contains(outside))
        QVERIFY(qRed(image.pixel(outside)) < 60);
    // Nothing in a clean rendering counts as blank (all channels 0 or 1).
    const QRgb corner = image.pixel(0, 0);
    QVERIFY(qRed(corner) > 1 || qGreen(corner) > 1 || qBlue(corner) > 1);
}

void TestFakeHelioviewerServer::downloadUnknownId()
{
    // No source was added, so no id can exist.
    const CurlResult result = curl(server->baseUrl() + "/downloadImage/?id=123&width=512&type=png");
    QCOMPARE(result.status, 500);
    QCOMPARE(result.body, QByteArray(R"({"error":"No image found with id 123.","errno":24})"));
}

void TestFakeHelioviewerServer::blankBlock()
{
    const QVector<qlonglong> ids = server->addSource(10, "AIA 171", { t0, t0.addSecs(36) });
    // The rectangle is given in fractions of the image. At width 1024 it covers columns 384 to 511
    // and rows 256 to 383; the checks below take its first and last pixel and the one just beyond.
    server->setBlankBlock(ids.at(0), QRectF(0.375, 0.25, 0.125, 0.125));
    QImage blank;
    QVERIFY(
        blank.loadFromData(curl(server->baseUrl() + QString("/downloadImage/?id=%1&width=1024").arg(ids.at(0))).body));
    QCOMPARE(blank.pixel(384, 256), qRgb(0, 0, 0));
    QCOMPARE(blank.pixel(511, 383), qRgb(0, 0, 0));
    QVERIFY(blank.pixel(512, 384) != qRgb(0, 0, 0));
    // The second image of the same source must stay untouched, since the block belongs to one id.
    QImage clean;
    QVERIFY(
        clean.loadFromData(curl(server->baseUrl() + QString("/downloadImage/?id=%1&width=1024").arg(ids.at(1))).body));
    QVERIFY(clean.pixel(384, 256) != qRgb(0, 0, 0));
}

void TestFakeHelioviewerServer::sunspotTurnsWithTheSun()
{
    // On the equator in early June (B0 near 0) the spot moves 13.73 deg of longitude a day, west (right).
    const QDateTime june(QDate(2026, 6, 6), QTime(12, 0), Qt::UTC);
    const QVector<qlonglong> ids = server->addSource(10, "AIA 171", { june, june.addSecs(86400) });
    FakeSunspot spot;
    spot.centralMeridianDistance = -10.0;
    spot.epoch = june;
    server->setSunspot(10, spot);
    const FakeImageGeometry aia = FakeImageGeometry::aia();
    // Solar radius in rendered pixels: 4096 source pixels shown at 1024 is a factor of 4.
    const double radius = aia.rsun / 4;
    const QPointF first = FakeHelioviewerServer::sunspotPosition(aia, 1024, spot, june);
    const QPointF next = FakeHelioviewerServer::sunspotPosition(aia, 1024, spot, june.addSecs(86400));
    // The spot goes from -10 to -10 + 13.7274 = 3.7274 degrees. Across the disk the position
    // follows the sine of the longitude, so it moves about 0.239 radii.
    const double expected = radius * (std::sin(qDegreesToRadians(3.7274)) - std::sin(qDegreesToRadians(-10.0)));
    QVERIFY2(std::abs((next.x() - first.x()) - expected) < 0.01 * expected, qPrintable(QString::number(next.x())));
    QVERIFY(std::abs(next.y() - first.y()) < 1.0);

    for (int i = 0; i < 2; ++i) {
        QImage image;
        QVERIFY(image.loadFromData(
            curl(server->baseUrl() + QString("/downloadImage/?id=%1&width=1024").arg(ids.at(i))).body));
        // The position at the other time serves as the control: it shows that the spot moved and
        // was not drawn twice.
        const QPointF at = i == 0 ? first : next;
        const QPointF other = i == 0 ? next : first;
        // Dark at its own place, bright where it is at the other time.
        QVERIFY(qGray(image.pixel(at.toPoint())) < 60);
        QVERIFY(qGray(image.pixel(other.toPoint())) > 120);
    }
}

void TestFakeHelioviewerServer::truncatedPngFirstDownloads()
{
    const qlonglong id = server->addSource(10, "AIA 171", { t0 }).constFirst();
    // The count covers the first two downloads, so only the third attempt yields a readable PNG.
    server->setTruncatedPng(id, 2);
    const QString url = server->baseUrl() + QString("/downloadImage/?id=%1&width=256&type=png").arg(id);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const CurlResult result = curl(url);
        QCOMPARE(result.exitCode, 0); // a complete HTTP answer, only the PNG is cut
        QImage image;
        QCOMPARE(image.loadFromData(result.body, "PNG"), attempt == 2);
    }
    // Set under 0 and not under the image's own id, the cut still reaches this image.
    server->setTruncatedPng(0, -1);
    QImage image;
    QVERIFY(!image.loadFromData(curl(url).body, "PNG"));
}

void TestFakeHelioviewerServer::faultsAndRecord()
{
    server->addSource(10, "AIA 171", { t0 });
    // The last argument limits the fault to one request, so the second one is answered from the
    // archive again.
    server->setFault("getClosestImage", FakeResponse::runtimeError("Database down", 3), 1);
    const QString url = server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10";
    CurlResult result = curl(url);
    QCOMPARE(result.status, 500);
    QCOMPARE(result.body, QByteArray(R"({"error":"Database down","errno":3})"));
    result = curl(url);
    QCOMPARE(result.status, 200);

    // An endpoint may also be given with its slashes. Without a count the fault stays until it is
    // replaced or cleared.
    server->setFault("/getClosestImage/", FakeResponse::emptyBody());
    QCOMPARE(curl(url).body, QByteArray());
    server->setFault("getClosestImage", FakeResponse::garbage());
    QVERIFY(QJsonDocument::fromJson(curl(url).body).isNull());
    server->clearFaults();
    QCOMPARE(curl(url).status, 200);

    // Requests answered by a fault are recorded like the others: two, then one each for the empty
    // body, the garbage and the cleared state.
    QCOMPARE(server->requestCount(), 5);
    QCOMPARE(server->requestCount("getClosestImage"), 5);
    const FakeRequest last = server->lastRequest();
    QCOMPARE(last.method, QByteArray("GET"));
    QCOMPARE(last.path, QString("/getClosestImage/"));
    QCOMPARE(last.endpoint, QString("getClosestImage"));
    // The target keeps the query exactly as it was sent, while item() and itemKeys() give the
    // parsed form.
    QCOMPARE(last.target, QByteArray("/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10"));
    QCOMPARE(last.itemKeys(), QStringList({ "date", "sourceId" }));
    QCOMPARE(last.item("date"), QString("2024-05-01T12:00:00Z"));
    server->clearRequests();
    QCOMPARE(server->requestCount(), 0);
}

void TestFakeHelioviewerServer::delayedAnswer()
{
    server->addSource(10, "AIA 171", { t0 });
    server->setDelay("getClosestImage", 300);
    // Must be attached before the request, as the signal is emitted while curl() is still waiting.
    QSignalSpy received(server, &FakeHelioviewerServer::requestReceived);
    const CurlResult result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10");
    QCOMPARE(result.status, 200);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().value<FakeRequest>().endpoint, QString("getClosestImage"));
}

// Lower bounds only: a loaded machine can make an answer later, never earlier.
void TestFakeHelioviewerServer::latencyAndDelayedArchiveFromHandler()
{
    server->addSource(10, "AIA 171", { t0 });
    const QString url = server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10";
    server->setLatency(300);
    QCOMPARE(server->latency(), 300);
    QElapsedTimer timer;
    timer.start();
    CurlResult result = curl(url);
    QCOMPARE(result.status, 200);
    QVERIFY(timer.elapsed() >= 300);
    // Reset, so that the second measurement can only be explained by the delay of the response
    // itself.
    server->setLatency(0);

    // archive() stands for the answer the server would have given anyway; the name checked below
    // proves that it was filled in, not sent empty.
    server->setHandler([](const FakeRequest &) { return FakeResponse::archive().withDelay(300); });
    timer.start();
    result = curl(url);
    QCOMPARE(result.status, 200);
    QVERIFY(timer.elapsed() >= 300);
    QCOMPARE(QJsonDocument::fromJson(result.body).object().value("name").toString(), QString("AIA 171"));
}

void TestFakeHelioviewerServer::disconnectMidBody()
{
    const qlonglong id = server->addSource(10, "AIA 171", { t0 }).constFirst();
    server->setDisconnectMidBody("downloadImage", 100);
    const CurlResult result = curl(server->baseUrl() + QString("/downloadImage/?id=%1&width=256").arg(id));
    // curl can only notice the loss because the announced length is larger than what arrived.
    QCOMPARE(result.exitCode, 18); // curl: transfer closed with bytes remaining
    // Everything sent before the cut reaches the file.
    QCOMPARE(result.body.size(), 100);
}

void TestFakeHelioviewerServer::neverAnswerHolds()
{
    server->setNeverAnswer("getDataSources");
    const CurlResult result = curl(server->baseUrl() + "/getDataSources/", { "--max-time", "1" });
    // Code 28 is curl's timeout, reached after the 1 second that overrides the default in curl().
    QCOMPARE(result.exitCode, 28);
    // The request is recorded although it never gets an answer.
    QCOMPARE(server->requestCount("getDataSources"), 1);
}

void TestFakeHelioviewerServer::rawBytesAndHandler()
{
    // The handler sees a request before the archive does. An empty optional passes it on to the
    // normal answer.
    server->setHandler([this](const FakeRequest &request) -> std::optional<FakeResponse> {
        if (request.item("sourceId") == "7")
            return FakeResponse::rawBytes("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy");
        if (request.item("sourceId") == "8") {
            // Takes the regular answer and alters it, so a test can change one detail without
            // building the whole body.
            FakeResponse response = server->archiveResponse(request);
            response.body.replace("AIA 171", "Renamed");
            return response;
        }
        return std::nullopt;
    });
    // Added after the handler was set: the handler reads the archive at request time.
    server->addSource(8, "AIA 171", { t0 });
    CurlResult result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=7");
    QCOMPARE(result.status, 503);
    QCOMPARE(result.body, QByteArray("busy"));
    result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=8");
    QCOMPARE(QJsonDocument::fromJson(result.body).object().value("name").toString(), QString("Renamed"));
    // The handler declines source 9, and the archive does not know it either, so the usual error
    // for an unknown source comes back.
    result = curl(server->baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=9");
    QCOMPARE(result.status, 500);
}

void TestFakeHelioviewerServer::tls()
{
    FakeHelioviewerServer secure;
    QVERIFY(secure.listen(FakeHelioviewerServer::Mode::Https));
    QVERIFY(secure.baseUrl().startsWith("https://127.0.0.1:"));
    const QString url = secure.baseUrl() + "/getDataSources/";
    // Code 60 means that curl could not verify the certificate. The handshake ends before any HTTP
    // is sent, which is why no request is recorded.
    QCOMPARE(curl(url).exitCode, 60);
    QCOMPARE(secure.requestCount(), 0);
    const CurlResult insecure = curl(url, { "--insecure" });
    QCOMPARE(insecure.exitCode, 0);
    QCOMPARE(insecure.status, 200);
    const CurlResult trusted = curl(url, { "--cacert", FakeHelioviewerServer::tlsCertificatePath() });
    QCOMPARE(trusted.exitCode, 0);
    // Only the insecure and the verified call got through.
    QCOMPARE(secure.requestCount("getDataSources"), 2);
}

// The tests need an event loop but no display; QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestFakeHelioviewerServer)
#include "tst_fakehelioviewerserver.moc"
