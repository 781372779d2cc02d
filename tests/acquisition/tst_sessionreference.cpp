/*
 * Runs whole sessions of the engine against a fake server and compares the files they leave with a
 * stored reference and with copies and videos rebuilt here. The archives are filled once, while
 * the faults are armed again before each data row. The test body sets the flag that the server's
 * handler reads, then starts the engine and waits for the end. From there the manifest leads: its
 * columns name the originals to digest, the metadata to look up and the copies to redraw. The
 * redrawn copies gather in one folder per datasource, which is finally encoded and compared with
 * the engine's own video.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/VideoEncoding.h"
#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <algorithm>

using namespace EngineTest;

// One mixed session (accepted, duplicate, rejected, retried, corrupt and failed lookups, two
// datasources, videos on), one request at a time and four at once with the answers coming back
// out of order, against a reference recorded before the frame pipeline was reworked:
// the manifest rows byte for byte, the decoded pixels of every original, and the timestamped
// copies and videos against the way they were made then (ARGB32 copy, default PNG level).
// ZEL_WRITE_SESSION_REFERENCE=<dir> writes a new reference instead of comparing.
namespace {

const int sessionTimeoutMs = 60000;

// Converting to ARGB32 first makes the digest depend on pixel values and not on the format a file
// happened to decode to. Each line then gives exactly width * 4 bytes.
QByteArray pixelDigest(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < argb.height(); ++y)
        hash.addData(reinterpret_cast<const char *>(argb.constScanLine(y)), argb.width() * 4);
    return hash.result().toHex();
}

// A file that cannot be opened reads as empty, so callers check for emptiness before a comparison
// could match two unread files.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The timestamped copy as it was made before: a 32-bit ARGB copy, default PNG level.
QImage formerTimestampedCopy(const QImage &decoded, const QDateTime &actual, const QString &nickname,
    const QJsonObject &metadata, bool sourceOverlay, bool scaleOverlay)
{
    QImage copy = decoded.convertToFormat(QImage::Format_ARGB32);
    // The scale is worked out for the width of the copy being drawn on.
    drawOverlays(copy, actual, nickname, true, sourceOverlay, scaleOverlay, kmPerPixel(metadata, copy.width()));
    return copy;
}

} // namespace

class TestSessionReference : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");
    const SelectedSource aia193 = source(11, "AIA 193", "SDO/AIA/193");
    // Read by the server's handler on each request, so it has to be set before the engine starts.
    bool shuffled = false;
    // Requests whose delayed answer is still due; mostInFlight keeps the peak since init().
    int inFlight = 0;
    int mostInFlight = 0;

    // These values shape the manifest and the pixels, so changing one calls for a new reference.
    AcquisitionSettings referenceSettings() const
    {
        AcquisitionSettings settings = settingsFor({ aia171, aia193 }, 300, 30);
        settings.useSourceTimingProfiles = false;
        // With a request every 30 s this limit splits the archives: for source 10 the frame
        // closest to 90 s is the one at 120 s, 30 s off and too far, while 60 s finds 50 s, only
        // 10 s off.
        settings.maxTimeErrorSeconds = 20;
        settings.scaleOverlay = true;
        settings.createVideos = true;
        settings.videoFps = 10;
        return settings;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen());
        // Irregular archives: requests every 30 s meet duplicates, misses and exact hits.
        server.addSource(10, "AIA 171", { at(0), at(45), at(50), at(120), at(185), at(300) });
        FakeImageGeometry offCentre;
        offCentre.refPixelX = 1900.5;
        offCentre.rsun = 1500;
        // The request at 270 s lies exactly 20 s from the frame at 290 s, right on the limit, and
        // the one at 300 s has that same frame as its closest.
        server.addSource(11, "AIA 193", { at(5), at(61), at(89), at(150), at(240), at(290) }, offCentre);
        configure(server);
    }

    // Qt Test calls this before each data row. The single truncated download is used up by one
    // session, so without arming it again the second row would meet other faults than the first.
    void init()
    {
        server.clearFaults();
        server.setTruncatedPng(server.frames(10).at(3).imageId, 1); // decodes on the second download
        server.setTruncatedPng(server.frames(11).at(4).imageId, -1); // never decodes
        inFlight = 0;
        mostInFlight = 0;
        // The garbage answer is chosen before shuffled is looked at, so the lookup for 210 s fails
        // in both rows and both can match one manifest.
        server.setHandler([this](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == "getClosestImage" && request.item("sourceId") == "11"
                && request.item("date") == "2024-01-01T00:03:30Z")
                return FakeResponse::garbage();
            if (!shuffled || request.endpoint == "getDataSources")
                return std::nullopt;
            // Answers come back in an order of their own: a fixed pseudo-random delay per request.
            const int delay = int(qHash(request.target) % 150);
            // Counted up on arrival and down by a timer of the same length as the delay, so a
            // second request arriving before the first is answered raises the peak to 2.
            mostInFlight = std::max(mostInFlight, ++inFlight);
            QTimer::singleShot(delay, this, [this] { --inFlight; });
            return FakeResponse::archive().withDelay(delay);
        });
    }

    // Both rows are held to the same reference: neither the number of parallel requests nor the
    // order of answers may show in the results.
    void sessionMatchesReference_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::addColumn<bool>("shuffle");
        QTest::newRow("one request at a time") << 1 << false;
        QTest::newRow("four in flight, answers out of order") << 4 << true;
    }

    void sessionMatchesReference()
    {
        QFETCH(int, parallel);
        QFETCH(bool, shuffle);
        shuffled = shuffle;
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = referenceSettings();
        settings.parallelRequests = parallel;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        // Without overlap this row would prove no more than the sequential one.
        if (shuffle)
            QVERIFY2(mostInFlight > 1, "requests overlapped at the server");

        const QByteArray manifest = readAll(recorder.manifestFile());
        QVERIFY(!manifest.isEmpty());
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QDir session(recorder.sessionDirectory);
        QByteArray digests;
        // Row 0 is the header. Column 8 names the original and is empty for a request that stored
        // none.
        for (int i = 1; i < rows.size(); ++i) {
            const QString file = rows.at(i).value(8);
            if (!file.isEmpty())
                digests += file.toUtf8() + ' ' + pixelDigest(QImage(session.filePath(file))) + '\n';
        }

        const QString writeTo = qEnvironmentVariable("ZEL_WRITE_SESSION_REFERENCE");
        // Only the sequential row writes. The shuffled row goes on to compare with the reference
        // in the test data folder, not with the one just written.
        if (!writeTo.isEmpty() && parallel == 1) {
            QDir().mkpath(writeTo);
            QFile m(QDir(writeTo).filePath("manifest.csv"));
            QVERIFY(m.open(QIODevice::WriteOnly));
            m.write(manifest);
            QFile d(QDir(writeTo).filePath("originals.txt"));
            QVERIFY(d.open(QIODevice::WriteOnly));
            d.write(digests);
            QSKIP("reference written");
        }

        QCOMPARE(manifest, readAll(TestEnvironment::testDataPath("session-reference/manifest.csv")));
        QCOMPARE(digests, readAll(TestEnvironment::testDataPath("session-reference/originals.txt")));

        // Each timestamped copy decodes to the pixels the former ARGB32 path drew.
        QStringList folders;
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList &row = rows.at(i);
            if (row.value(10) != "OK")
                continue;
            const QString nickname = row.value(1);
            const QDateTime actual = QDateTime::fromString(row.value(4), Qt::ISODate);
            QJsonObject metadata;
            // The manifest holds no metadata, so it is found again through the datasource in
            // column 0 and the image id in column 7.
            for (const FakeFrame &frame : server.frames(row.value(0).toInt())) {
                if (frame.imageId == row.value(7).toLongLong())
                    metadata = QJsonDocument::fromJson(server.metadataJson(row.value(0).toInt(), frame)).object();
            }
            QVERIFY(!metadata.isEmpty());
            const QImage original(session.filePath(row.value(8)));
            const QImage copy(session.filePath(row.value(9)));
            QVERIFY(!copy.isNull());
            const QImage former
                = formerTimestampedCopy(original, actual, nickname, metadata, settings.sourceOverlay, true);
            QCOMPARE(pixelDigest(copy), pixelDigest(former));
            const QString folder = QFileInfo(session.filePath(row.value(8))).absolutePath();
            if (!folders.contains(folder))
                folders << folder;
            // The file keeps the name of the engine's copy, so the former frames form the same
            // numbered sequence for ffmpeg.
            const QString formerFile = folder + "/former/" + QFileInfo(row.value(9)).fileName();
            QVERIFY(QDir().mkpath(QFileInfo(formerFile).absolutePath()));
            // Quality -1 asks Qt for its default PNG compression.
            QVERIFY(former.save(formerFile, "PNG", -1));
        }
        QCOMPARE(folders.size(), 2);

        // The videos are byte for byte those encoded from the former copies.
        for (const QString &folder : qAsConst(folders)) {
            const QString name = QFileInfo(folder).fileName();
            const QString formerRoot = folder + "/former_root";
            QVERIFY(QDir().mkpath(formerRoot));
            // The arguments below carry only the frame rate, the quality and the output path, so
            // the input is found from the working directory, under the folder name video_frames.
            QVERIFY(QDir().rename(folder + "/former", formerRoot + "/video_frames"));
            QProcess ffmpeg;
            ffmpeg.setWorkingDirectory(formerRoot);
            ffmpeg.start(TestEnvironment::portableFfmpeg(),
                ffmpegArguments(settings.videoFps, settings.videoCrf, formerRoot + "/former.mp4"));
            QVERIFY(ffmpeg.waitForFinished(60000));
            QCOMPARE(ffmpeg.exitCode(), 0);
            const QByteArray video = readAll(folder + "/" + name + ".mp4");
            // Checked first, because two unreadable videos would both read as empty and compare
            // equal.
            QVERIFY(!video.isEmpty());
            QVERIFY(video == readAll(formerRoot + "/former.mp4"));
        }
    }
};

// The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestSessionReference)
#include "tst_sessionreference.moc"
