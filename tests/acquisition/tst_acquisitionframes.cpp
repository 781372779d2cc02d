/*
 * Runs whole acquisition sessions against a fake image server and checks what they leave behind:
 * log lines, states, progress, manifest rows, PNG files and videos. The usual path through a test
 * is to set a fault or a setting, create an engine with a recorder attached, start the engine,
 * wait for it to finish and then compare the recorder's lists with the session folder. The server
 * object is shared by the tests, so init puts it back to a known state before each of them, while
 * engine and recorder are local to a test. Faults in the video tool are produced by changing the
 * configured ffmpeg path after the session has started, and the stop tests call stop() while a
 * download or an encoding is known to be in progress.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "app/RuntimeSettings.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"
#include "support/VideoProbe.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace EngineTest;

namespace {

// Upper limit for a whole session, encoding included. It is only reached when a session hangs, so
// a larger value does not slow down passing tests.
const int sessionTimeoutMs = 60000;

// Lists the folder itself without its subfolders, sorted by name so that the result can be
// compared directly with frameNames(). A missing folder gives an empty list, the same as a folder
// without PNGs. Hidden files are left out, so a temporary ".incoming_0.png" does not show up here
// on systems where a leading dot hides a file.
QStringList pngFiles(const QString &folder)
{
    return QDir(folder).entryList({ "*.png" }, QDir::Files, QDir::Name);
}

// Builds the names expected for consecutive accepted frames, counted from zero: frameNames(2)
// gives frame_000000.png and frame_000001.png. The six-digit padding keeps name order equal to
// number order, which the comparison with pngFiles() relies on.
QStringList frameNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0'));
    return names;
}

// Bitwise CRC-32 as PNG chunks need it, with the register starting at all ones and inverted at the
// end. A decoder that checks chunk sums would otherwise refuse the hand-made header for its
// checksum rather than for its size.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or above from being sign-extended where char is signed,
        // which would disturb the upper 24 bits of the register.
        crc ^= quint8(c);
        // One round per bit, lowest bit first. The subtraction makes a mask without a branch: a
        // low bit of 1 gives 0xffffffff and applies the polynomial, a low bit of 0 gives 0 and
        // leaves only the shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the most significant byte first, whatever the host's order: 13
// becomes 00 00 00 0d. The length is passed explicitly because these bytes usually contain zeros,
// at which a C string would end.
QByteArray bigEndian(quint32 value)
{
    const char bytes[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    return QByteArray(bytes, 4);
}

// A PNG whose header announces width x height pixels, without the pixels: a decoder would have
// to allocate them all, a header reader sees the size at once.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The chunk type is kept together with the data because the checksum covers both. The literals
    // carry explicit lengths since they contain zero bytes.
    const QByteArray ihdr
        = QByteArray("IHDR") + bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The header is only read up to the first image data chunk: one with an empty zlib stream.
    const QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    // Each chunk is length, type, data, checksum. The length counts the data alone: 13 for the
    // header (4 + 4 + 5) although ihdr holds 17 bytes, and 8 for the image data although idat
    // holds 12. A change to either literal has to be matched by its length here.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + ihdr + bigEndian(crc32(ihdr)) + bigEndian(8) + idat
        + bigEndian(crc32(idat)) + bigEndian(0) + QByteArray("IEND") + bigEndian(crc32("IEND"));
}

// Encodes a real, fully decodable image of one colour in memory. The format argument decides the
// bytes, so "JPG" yields genuine JPEG data that a test can serve where a PNG is expected.
QByteArray encoded(const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Each private slot is run by QtTest as a test, except initTestCase, init and the slots ending in
// _data, which prepare the others. A failing QVERIFY or QCOMPARE returns from the slot at once, so
// later checks in a test may rely on the earlier ones.
class TestAcquisitionFrames : public QObject {
    Q_OBJECT

private:
    // One server for all tests. Its faults, request counts and sources outlive a test, which is
    // why init clears them.
    FakeHelioviewerServer server;
    // The ids 10 and 4 and the nicknames have to agree with the sources that init registers on the
    // server. The nicknames also reappear in log lines and, with underscores, in folder names.
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");
    const SelectedSource lasco = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");

    // Only meaningful once the recorder knows the session directory. The tests mostly call it
    // after the session has ended.
    QString folderOf(const EngineRecorder &recorder, const SelectedSource &s) const
    {
        return QDir(recorder.sessionDirectory).absoluteFilePath(archiveFolderName(s));
    }

    // Name of a source's folder and also, with .mp4 added, of its video: "AIA 171" becomes
    // AIA_171_20240101_000000. The time part is fixed, so it fits only sessions that start at
    // 2024-01-01 00:00:00, as the ones here do.
    static QString archiveFolderName(const SelectedSource &s)
    {
        QString name = s.nickname;
        name.replace(' ', '_');
        return name + QStringLiteral("_20240101_000000");
    }

    // Both ends of the period are sampled, so a duration of 120 with a cadence of 60 asks for
    // three frames per source (0, 60 and 120), and a duration of 0 for one.
    AcquisitionSettings videoSettings(const QList<SelectedSource> &sources, int duration, int cadence) const
    {
        AcquisitionSettings settings = settingsFor(sources, duration, cadence);
        settings.createVideos = true;
        return settings;
    }

    // Points "paths/ffmpeg" elsewhere once the session has passed its checks.
    void swapFfmpegAfterStart(AcquisitionController &engine, const QString &replacement)
    {
        connect(&engine, &AcquisitionController::logMessage, this, [replacement](const QString &text) {
            if (text.startsWith("Session: "))
                TestEnvironment::writeSettings({ { "paths/ffmpeg", replacement } });
        });
    }

private slots:
    // A failure here makes QtTest skip the remaining tests, so a missing ffmpeg or ffprobe is
    // reported once instead of as a series of unrelated failures.
    void initTestCase()
    {
        QVERIFY(server.listen());
        QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
        QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
    }

    // Runs before every test and every data row. Clearing the requests lets a test compare
    // requestCount() with the downloads of its own session. Source 84 is not handled here; the
    // test that uses it removes and adds it itself.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
        server.removeSource(4);
        server.removeSource(10);
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 10);
        server.addSourceWithCadence(4, "LASCO C2", at(0), 60, 10, FakeImageGeometry::lascoC2());
        configure(server);
    }

    // Runs the same session twice, once for each point at which encoding may begin. The results
    // must be the same, and only the position of ffmpeg's lines in the log may differ.
    void endToEndTwoSources_data()
    {
        QTest::addColumn<bool>("duringDownloads");
        QTest::newRow("videos encoded during the downloads") << true;
        QTest::newRow("videos encoded after the last frame") << false;
    }

    void endToEndTwoSources()
    {
        QFETCH(bool, duringDownloads);
        // The setting is written before the engine is created and started, so the session runs
        // with this row's value from the beginning.
        TestEnvironment::writeSettings({ { "video/encodeDuringDownloads", duringDownloads } });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = videoSettings({ aia171, lasco }, 120, 60);
        settings.videoFps = 12;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(recorder.finishedCount, 1);
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
        QCOMPARE(recorder.states.last(), QStringLiteral("Completed"));
        QCOMPARE(recorder.events.last(), QStringLiteral("finished"));
        // The total counts frames and videos as equal steps: 2 sources x 3 frames + 2 videos = 8.
        // The 7 of 8 checked next shows that the last steps are reported one by one.
        QCOMPARE(recorder.progress.last(), qMakePair(8, 8));
        QVERIFY(recorder.progress.contains(qMakePair(7, 8)));
        QVERIFY(recorder.states.contains("Encoding videos"));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK", "OK", "OK", "OK" }));

        for (const SelectedSource &s : { aia171, lasco }) {
            const QString folder = folderOf(recorder, s);
            QCOMPARE(pngFiles(folder), frameNames(3));
            QCOMPARE(pngFiles(folder + "/video_frames"), frameNames(3));
            QVERIFY(recorder.logs.contains(
                QStringLiteral("Summary %1: accepted=3, duplicates=0, rejected-time=0").arg(s.nickname)));
            const QString video = folder + "/" + archiveFolderName(s) + ".mp4";
            QVERIFY(recorder.logs.contains(
                QStringLiteral("ffmpeg: %1 -> %2").arg(s.nickname, QDir::toNativeSeparators(video))));
            QVERIFY(recorder.logs.contains(QStringLiteral("Video completed: %1").arg(s.nickname)));
            const VideoProbe::Facts facts = VideoProbe::probe(video);
            QCOMPARE(facts.codec, QStringLiteral("h264"));
            QCOMPARE(facts.pixelFormat, QStringLiteral("yuv420p"));
            QCOMPARE(facts.frames, 3);
            // Confirms that the frame rate set above reaches the encoder; ffprobe gives it as a
            // fraction, so 12 reads 12/1.
            QCOMPARE(facts.frameRate, QStringLiteral("12/1"));

            // The copy is the original with overlays: same size, different pixels.
            const QImage original(folder + "/frame_000000.png");
            const QImage copy(folder + "/video_frames/frame_000000.png");
            QCOMPARE(copy.size(), original.size());
            // Both sides are converted to one format so that the comparison is about pixels and
            // not about how each PNG was stored. Two images that failed to load would pass the
            // size check but are equal to each other, and so fail here.
            QVERIFY(copy.convertToFormat(QImage::Format_ARGB32) != original.convertToFormat(QImage::Format_ARGB32));
        }
        QVERIFY(recorder.logs.contains(QStringLiteral("OK AIA 171  2024-01-01T00:01:00Z  delta +0 s  -> %1")
                                           .arg(QDir::toNativeSeparators("AIA_171_20240101_000000/frame_000001.png"))));
        // ffmpeg's own console output reaches the log between its start line and the result.
        const int started = recorder.logs.indexOf(QRegularExpression("^ffmpeg: AIA 171 -> .*"));
        const int completed = recorder.indexOf("Video completed: AIA 171");
        // Requires at least one line strictly between the two: with the start at index 40,
        // completion must be at 42 or later.
        QVERIFY(started >= 0 && completed > started + 1);
        // Encoded during the downloads, ffmpeg starts at the datasource's first frame, before its second.
        const int secondFrame = recorder.logs.indexOf(QRegularExpression("^OK AIA 171 .*frame_000001\\.png$"));
        QVERIFY(secondFrame > 0);
        // One comparison serves both rows. Encoding during the downloads must start before the
        // second frame is accepted, and encoding afterwards must not.
        QCOMPARE(started < secondFrame, duringDownloads);
        // Of its progress reports only the final statistics line is kept, and no banner: one per video.
        const QStringList statistics = recorder.logs.filter(QRegularExpression("^frame=.*Lsize="));
        QCOMPARE(statistics.size(), 2);
        // The negative lookahead picks out "frame=" lines without "Lsize=", which are the running
        // progress reports, while the final statistics line is allowed through.
        QCOMPARE(
            recorder.logs.filter(QRegularExpression("^(ffmpeg version|Input #|Output #|Stream #|frame=(?!.*Lsize=))"))
                .size(),
            0);
        // Only when encoding follows the downloads are ffmpeg's lines sure to stand alone between
        // start and completion. In the other mode, lines about downloads can fall in between, so
        // an exact count would depend on timing.
        if (!duringDownloads) {
            const QStringList ffmpegOutput = recorder.logs.mid(started + 1, completed - started - 1);
            QCOMPARE(ffmpegOutput.size(), 1);
            QCOMPARE(ffmpegOutput.first(), statistics.first());
        }

        QCOMPARE(recorder.previews.size(), 6);
        // Equal instants are looked up by sourceId: LASCO C2 (4) comes first.
        const EngineRecorder::Preview &preview = recorder.previews.at(0);
        QCOMPARE(preview.sourceName, QStringLiteral("LASCO C2"));
        // The preview shows the copy with overlays and not the original. When no copy can be made
        // it falls back to the original, which missingVideoFrameSkipsTheVideo checks.
        QCOMPARE(preview.imageFile, folderOf(recorder, lasco) + "/video_frames/frame_000000.png");
        QCOMPARE(preview.requestedUtc, at(0));
        QCOMPARE(preview.actualUtc, at(0));
        QCOMPARE(preview.delta, qlonglong(0));

        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(session.value("canceled").toBool(), false);
        QCOMPARE(sourceRecord(session, 4).value("acceptedFrames").toInt(), 3);
        QCOMPARE(sourceRecord(session, 4).value("timestampedVideoFrames").toInt(), 3);
        QCOMPARE(sourceRecord(session, 4).value("preflightMode").toString(), QStringLiteral("quick-probe"));
    }

    // The second image is damaged for one delivery only, so a single retry is enough to repair it.
    // The test pins down the order of warning, repeated download and acceptance.
    void truncatedPngDecodesOnSecondDownload()
    {
        server.setTruncatedPng(server.frames(10).at(1).imageId, 1);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 120, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const QString warning = QStringLiteral("WARNING AIA 171: downloaded PNG cannot be decoded; retry 1/2 for "
                                               "imageId %1.")
                                    .arg(server.frames(10).at(1).imageId);
        const int warned = recorder.indexOf(warning);
        QVERIFY(warned >= 0);
        QCOMPARE(recorder.linesStartingWith("WARNING"), 1);
        // The frame is downloaded again after the warning and accepted after that download; the
        // curl lines of the next lookup may come in between, since it no longer waits for the frame.
        const int accepted = recorder.logs.indexOf(QRegularExpression("^OK AIA 171  2024-01-01T00:01:00Z.*"));
        // The search starts at the warning because the first download of the same image has logged
        // a matching line before it. The "&" after the id keeps a shorter id from matching the
        // beginning of a longer one.
        const int again = recorder.logs.indexOf(
            QRegularExpression(
                QStringLiteral("^curl: .*/downloadImage/\\?id=%1&.*").arg(server.frames(10).at(1).imageId)),
            warned);
        QVERIFY(again > warned);
        QVERIFY(accepted > again);
        QVERIFY(recorder.indexOf("OK AIA 171  2024-01-01T00:00:00Z  delta +0 s  -> "
                    + QDir::toNativeSeparators("AIA_171_20240101_000000/frame_000000.png"))
            < warned);
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK" }));
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), frameNames(3));
        // Three frames plus one repeated download.
        QCOMPARE(server.requestCount("downloadImage"), 4);
    }

    // With -1 the image stays damaged at every delivery. The first attempt and two retries fail,
    // the frame is rejected, and the session still goes on to the other two frames.
    void pngThatNeverDecodes()
    {
        const qlonglong broken = server.frames(10).at(0).imageId;
        server.setTruncatedPng(broken, -1);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 120, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QStringList warnings;
        for (const QString &line : recorder.logs) {
            if (line.startsWith("WARNING") || line.startsWith("ERROR"))
                warnings << line;
        }
        QCOMPARE(warnings,
            QStringList({ QStringLiteral("WARNING AIA 171: downloaded PNG cannot be decoded; retry 1/2 for imageId "
                                         "%1.")
                              .arg(broken),
                QStringLiteral("WARNING AIA 171: downloaded PNG cannot be decoded; retry 2/2 for imageId "
                               "%1.")
                    .arg(broken),
                QStringLiteral("ERROR AIA 171: downloaded PNG is corrupt or incomplete after 2 retries "
                               "(imageId %1). Frame rejected.")
                    .arg(broken) }));
        // Three attempts for the damaged image and one for each of the two good ones.
        QCOMPARE(server.requestCount("downloadImage"), 3 + 2);
        QCOMPARE(statuses(recorder), QStringList({ "CORRUPT_IMAGE", "OK", "OK" }));
        // Row 0 is the header, so row 1 is the rejected frame. Column 7 holds the image id and
        // column 8 the file, which stays empty because nothing was kept.
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.at(1).at(7), QString::number(broken));
        QCOMPARE(rows.at(1).at(8), QString());
        QCOMPARE(rows.at(1).at(14), QStringLiteral("4096")); // the lookup's metadata stays
        // The next accepted frame takes the free number.
        QCOMPARE(rows.at(2).at(8), QStringLiteral("AIA_171_20240101_000000/frame_000000.png"));
        // Three moments were asked for but only two files exist, numbered without a gap: numbers
        // are given on acceptance and do not follow the position in the schedule.
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), frameNames(2));
    }

    void blankBlockIsWarnedAndAccepted()
    {
        // The rectangle is given in fractions of the image. At the 1024 px requested below, 0.375
        // is x=384, 0.25 is y=256 and 0.125 is 128 px, the figures expected in the warning.
        // Another image width would need other numbers there.
        server.setBlankBlock(server.frames(10).at(0).imageId, QRectF(0.375, 0.25, 0.125, 0.125));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 60, 60);
        settings.imageWidth = 1024;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("WARNING AIA 171: possible blank renderer block at "), 1);
        QVERIFY(recorder.logs.contains("WARNING AIA 171: possible blank renderer block at x=384 y=256, approx. "
                                       "128x128 px. PNG decoding is valid, but the rendered image may be incomplete; "
                                       "original frame kept for inspection."));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK" }));
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), frameNames(2));
    }

    // EUI FSI renders 1024 x 1035 with the disk below the middle: a blank block in the lower half of the
    // disk is found, and the odd height still makes a video (padded to 1024 x 1036).
    void nonSquareOffCentreSource()
    {
        const SelectedSource fsi = source(84, "EUI FSI 174", "SOLO/EUI/FSI/174");
        server.removeSource(84);
        server.addSourceWithCadence(84, "EUI FSI 174", at(0), 60, 3, FakeImageGeometry::euiFsi());
        // Fractions of 1024 and of 1035 separately, so that the block lands on whole pixels:
        // x=448, y=640, 128 x 64 px. The middle row is near 517, which puts the block wholly in
        // the lower half. Using one size for both axes would shift it vertically.
        server.setBlankBlock(server.frames(84).at(1).imageId, QRectF(448.0 / 1024, 640.0 / 1035, 0.125, 64.0 / 1035));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = videoSettings({ fsi }, 120, 60);
        settings.imageWidth = 1024;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK" }));
        QCOMPARE(recorder.linesStartingWith("WARNING EUI FSI 174: possible blank renderer block at "), 1);
        QVERIFY(recorder.logs.contains("WARNING EUI FSI 174: possible blank renderer block at x=448 y=640, approx. "
                                       "128x64 px. PNG decoding is valid, but the rendered image may be incomplete; "
                                       "original frame kept for inspection."));
        const QString folder = folderOf(recorder, fsi);
        QCOMPARE(QImage(folder + "/frame_000000.png").size(), QSize(1024, 1035));
        QVERIFY(recorder.logs.contains("Video completed: EUI FSI 174"));
        QProcess ffprobe;
        // Asks for the stored dimensions only. The csv writer with p=0 leaves out the section
        // name, so the output is just "1024,1036" and a line end, which trimmed() removes.
        ffprobe.start(TestEnvironment::ffprobe(),
            { "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                folder + "/" + archiveFolderName(fsi) + ".mp4" });
        QVERIFY(ffprobe.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed(), QStringLiteral("1024,1036"));
        QCOMPARE(VideoProbe::probe(folder + "/" + archiveFolderName(fsi) + ".mp4").frames, 3);
    }

    // The service never upscales and sends PNGs: anything else is rejected from its header, undecoded
    // and without a second download.
    void untrustedRenderings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        QTest::newRow("30000 x 30000 PNG for 256 px")
            << pngHeaderOnly(30000, 30000) << "rendering 30000x30000 px is wider than the requested 256 px";
        QTest::newRow("wider than requested")
            << encoded(QSize(512, 512), "PNG") << "rendering 512x512 px is wider than the requested 256 px";
        // The width is exactly the 256 px requested, so the width check lets it pass and only the
        // height of 30000 against the native 4096 is left to object to.
        QTest::newRow("taller than the native image")
            << pngHeaderOnly(256, 30000) << "rendering 256x30000 px is larger than the native 4096x4096 px";
        // Within both size limits, since 300 is below 4096, but a square original cannot give 256
        // x 300.
        QTest::newRow("aspect ratio not kept") << encoded(
            QSize(256, 300), "PNG") << "rendering 256x300 px does not keep the native 4096x4096 aspect ratio";
        // A single pixel has the right square shape, so proportions alone would accept it. The 3 x
        // 5 image in the next row is not square either, yet the message about its small size is
        // the one expected.
        QTest::newRow("1 x 1 PNG for 256 px")
            << encoded(QSize(1, 1), "PNG") << "rendering 1x1 px is far smaller than the 256x256 px asked for";
        QTest::newRow("3 x 5 PNG for 256 px")
            << encoded(QSize(3, 5), "PNG") << "rendering 3x5 px is far smaller than the 256x256 px asked for";
        // The dimensions are exactly right, so the data format is the only reason for refusal.
        QTest::newRow("JPEG under a PNG name") << encoded(QSize(256, 256), "JPG") << "the file is JPEG data, not a PNG";
    }

    // The fault answers each download with the row's body. With a duration of 0 there is one
    // frame, which makes the single status and the single request below exact.
    void untrustedRenderings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        server.setFault("downloadImage", FakeResponse::png(body));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        // The whole log is printed when the check fails, because the usual failure is a slightly
        // different message and not a missing one.
        QVERIFY2(recorder.logs.contains(QStringLiteral("ERROR AIA 171: downloaded image rejected (imageId %1): %2. "
                                                       "Frame rejected.")
                                            .arg(server.frames(10).at(0).imageId)
                                            .arg(problem)),
            qPrintable(recorder.logs.join('\n')));
        QCOMPARE(statuses(recorder), QStringList({ "CORRUPT_IMAGE" }));
        // An undecodable PNG is fetched again, as the tests above show, but a rendering refused
        // for its size or format is not.
        QCOMPARE(server.requestCount("downloadImage"), 1);
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), QStringList());
        QCOMPARE(recorder.previews.size(), 0);
    }

    void downloadHttp500()
    {
        server.setFault("downloadImage", FakeResponse::runtimeError("No image found with id 1.", 24));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171 [downloadImage]: "), 1);
        // The raw line is compared instead of parsed fields, so that quoting and the number of
        // empty columns are checked too. Two lines are the header and the single frame. The lookup
        // had succeeded, so the times and the image id are filled in although the download failed.
        const QStringList lines = rawLines(recorder.manifestFile());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1),
            QStringLiteral("10,\"AIA 171\",0,\"2024-01-01T00:00:00Z\",\"2024-01-01T00:00:00Z\",0,30,"
                           "%1,\"\",\"\",DOWNLOAD_ERROR,,,,,,,,\"\"")
                .arg(server.frames(10).at(0).imageId));
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), QStringList());
    }

    // The connection is dropped after 300 bytes of the body. Both moments get their own error and
    // manifest row, so the first failure does not end the session.
    void downloadCutShortLeavesNoFile()
    {
        server.setDisconnectMidBody("downloadImage", 300);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 60, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171 [downloadImage]: "), 2);
        QCOMPARE(statuses(recorder), QStringList({ "DOWNLOAD_ERROR", "DOWNLOAD_ERROR" }));
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), QStringList());
    }

    void stopDuringDownload()
    {
        // Large enough that curl has written part of it to the file.
        server.setFault("downloadImage", FakeResponse::archive().stallingAfter(100000));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 120, 60);
        settings.imageWidth = 2048;
        QVERIFY(engine.start(settings));
        // A frame is downloaded under a temporary name and numbered when it is accepted.
        const QString partial
            = QDir(recorder.logs.value(0).mid(9)).absoluteFilePath(archiveFolderName(aia171) + "/.incoming_0.png");
        // Waits until data has reached the disk, so that stop() meets a download that is really
        // under way. The macro evaluates the expression anew each time, giving a fresh QFileInfo
        // instead of a cached size; a file that does not exist yet counts as size 0.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, 10000);
        engine.stop();
        // Checked without returning to the event loop, so the session has to be finished by the
        // time stop() returns.
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.canceled);
        const int stopLine = recorder.indexOf("Stop requested by user.");
        QCOMPARE(
            recorder.logs.value(stopLine + 1), QStringLiteral("ERROR AIA 171 [downloadImage]: canceled by the user"));
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session canceled."));
        // Three moments were planned, but only the interrupted one gets a row; the stop does not
        // fill in the rest.
        QCOMPARE(statuses(recorder), QStringList({ "DOWNLOAD_ERROR" }));
        QVERIFY(!QFileInfo::exists(partial));
        QCOMPARE(pngFiles(QFileInfo(partial).absolutePath()), QStringList());
        // pngFiles() leaves out hidden files, so this second listing asks for them and would
        // reveal a leftover temporary file.
        QCOMPARE(QDir(QFileInfo(partial).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void stopDuringEncoding()
    {
        // The video made after the last frame (as a resumed session's are) is stopped while it encodes.
        TestEnvironment::writeSettings({ { "video/encodeDuringDownloads", false } });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        swapFfmpegAfterStart(
            engine, ToolStandIns::hangingTool(QDir(applicationDirectory()).filePath("bin/ffmpeg-hangs")));
        QVERIFY(engine.start(videoSettings({ aia171, lasco }, 60, 60)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.linesStartingWith("ffmpeg: AIA 171 -> ") == 1, 20000);
        // The log line announces the start of ffmpeg; the short wait gives the process time to be
        // running when it is stopped.
        QTest::qWait(100);
        engine.stop();
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.canceled);
        const int stopLine = recorder.indexOf("Stop requested by user.");
        QVERIFY(stopLine >= 0);
        // The exit code is left open because that of a killed process is not a fixed value. The
        // line must follow the stop request directly.
        QVERIFY(recorder.logs.value(stopLine + 1).startsWith("FFMPEG ERROR for AIA 171 (exit code "));
        QVERIFY(recorder.logs.value(stopLine + 1).endsWith("). Frames are preserved."));
        // The second video must not be started once the first has been stopped.
        QCOMPARE(recorder.linesStartingWith("ffmpeg: LASCO C2"), 0);
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session canceled."));
        QCOMPARE(recorder.states.last(), QStringLiteral("Canceled"));
        QCOMPARE(readJson(recorder.sessionJsonFile()).value("canceled").toBool(), true);
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), frameNames(2));
    }

    void sessionStartedFromFinishedSurvivesTheStop()
    {
        // Killing ffmpeg ends the stopped session inside stop(); a new session that a receiver of
        // finished starts right there must not be canceled by the rest of that stop() call.
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        swapFfmpegAfterStart(
            engine, ToolStandIns::hangingTool(QDir(applicationDirectory()).filePath("bin/ffmpeg-hangs")));
        bool restarted = false;
        bool secondStarted = false;
        // The second session ends with finished as well. The flag keeps that signal from starting
        // a third one.
        connect(&engine, &AcquisitionController::finished, this, [&] {
            if (restarted)
                return;
            restarted = true;
            secondStarted = engine.start(settingsFor({ aia171 }, 60, 60));
        });
        QVERIFY(engine.start(videoSettings({ aia171, lasco }, 60, 60)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.linesStartingWith("ffmpeg: AIA 171 -> ") == 1, 20000);
        QTest::qWait(100);
        engine.stop();
        QVERIFY(restarted);
        QVERIFY(secondStarted);
        // Still 1 after stop() has returned: only the first session has finished, and the new one
        // is running.
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(engine.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 2, sessionTimeoutMs);
        QVERIFY(!recorder.canceled);
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
    }

    void framesRemovedWhenEveryVideoSucceeded()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = videoSettings({ aia171, lasco }, 60, 60);
        settings.keepFrames = false;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const int removed
            = recorder.indexOf("Original and timestamped PNG frames removed after successful video encoding.");
        // Removal may come only after the last video is complete, since the frames are the input
        // of the encoding.
        QVERIFY(removed > recorder.indexOf("Video completed: LASCO C2"));
        for (const SelectedSource &s : { aia171, lasco }) {
            const QString folder = folderOf(recorder, s);
            QCOMPARE(pngFiles(folder), QStringList());
            // The folder of copies goes as a whole, while the source's own folder stays because it
            // holds the video.
            QVERIFY(!QFileInfo::exists(folder + "/video_frames"));
            QCOMPARE(VideoProbe::probe(folder + "/" + archiveFolderName(s) + ".mp4").frames, 2);
        }
        QVERIFY(QFileInfo::exists(recorder.manifestFile()));
        QVERIFY(QFileInfo::exists(recorder.sessionJsonFile()));
    }

    void nothingRemovedWhenOneVideoFailed()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // ffmpeg fails for the LASCO folder only.
        const QString wrapper
            = ToolStandIns::writeScript(QDir(applicationDirectory()).filePath("bin/ffmpeg-fails-for-lasco"),
                "case \"$(/bin/pwd)\" in *LASCO*) echo 'LASCO input refused' >&2; exit 1;; esac\nexec '"
                    + TestEnvironment::portableFfmpeg().toLocal8Bit() + "' \"$@\"");
        swapFfmpegAfterStart(engine, wrapper);
        AcquisitionSettings settings = videoSettings({ aia171, lasco }, 60, 60);
        settings.keepFrames = false;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.logs.contains("Video completed: AIA 171"));
        QVERIFY(recorder.logs.contains("FFMPEG ERROR for LASCO C2 (exit code 1). Frames are preserved."));
        QVERIFY(recorder.logs.contains("LASCO input refused"));
        QCOMPARE(recorder.linesStartingWith("Original and timestamped PNG frames removed"), 0);
        // The frames of AIA 171 stay too, although its video succeeded: one failed video keeps the
        // frames of the whole session.
        for (const SelectedSource &s : { aia171, lasco }) {
            QCOMPARE(pngFiles(folderOf(recorder, s)), frameNames(2));
            QCOMPARE(pngFiles(folderOf(recorder, s) + "/video_frames"), frameNames(2));
        }
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
    }

    void ffmpegMissing()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // No file exists at this path, so the process cannot start. That gives a message without
        // an exit code, unlike the tests in which ffmpeg runs and fails.
        swapFfmpegAfterStart(engine, QDir(applicationDirectory()).filePath("bin/ffmpeg-not-there"));
        AcquisitionSettings settings = videoSettings({ aia171, lasco }, 0, 60);
        settings.keepFrames = false;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("FFMPEG ERROR for AIA 171: "), 1);
        QCOMPARE(recorder.linesStartingWith("FFMPEG ERROR for LASCO C2: "), 1);
        for (const QString &line : recorder.logs) {
            if (line.startsWith("FFMPEG ERROR"))
                QVERIFY(line.endsWith(". Frames are preserved."));
        }
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), frameNames(1));
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
        // Two frames and two videos. A failed video still counts as a finished step, so progress
        // reaches its total.
        QCOMPARE(recorder.progress.last(), qMakePair(4, 4));
    }

    void ffmpegExitsNonZero()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        swapFfmpegAfterStart(engine,
            ToolStandIns::exitingTool(
                QDir(applicationDirectory()).filePath("bin/ffmpeg-exits"), 3, "Unknown encoder 'libx264'"));
        QVERIFY(engine.start(videoSettings({ aia171 }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const int failed = recorder.indexOf("FFMPEG ERROR for AIA 171 (exit code 3). Frames are preserved.");
        QVERIFY(failed > 0);
        // The tool's own message has to come directly before the engine's error line, so that the
        // reason can be read next to the failure.
        QCOMPARE(recorder.logs.value(failed - 1), QStringLiteral("Unknown encoder 'libx264'"));
        QVERIFY(!recorder.canceled);
    }

    void noAcceptedFramesSkipsVideo()
    {
        // The lookup itself fails, so nothing is downloaded. The session still enters the encoding
        // state, finds no frame to encode and completes normally.
        server.setFault("getClosestImage", FakeResponse::badRequest("nothing here"));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = videoSettings({ aia171 }, 0, 60);
        settings.keepFrames = false;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.logs.contains("Summary AIA 171: accepted=0, duplicates=0, rejected-time=0"));
        QVERIFY(recorder.logs.contains("No accepted frames for AIA 171; video skipped."));
        QCOMPARE(recorder.linesStartingWith("ffmpeg: "), 0);
        QVERIFY(recorder.states.contains("Encoding videos"));
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
    }

    void missingVideoFrameSkipsTheVideo()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // The video copies cannot be written: their folder is taken by a file.
        connect(&engine, &AcquisitionController::logMessage, this, [](const QString &text) {
            if (!text.startsWith("Session: "))
                return;
            const QString videoFrames = QDir(text.mid(9)).absoluteFilePath("AIA_171_20240101_000000/video_frames");
            // An existing folder has to go first, since a file cannot take the name of a
            // directory. The empty file then makes any later attempt to create that directory
            // fail.
            QDir(videoFrames).removeRecursively();
            QFile file(videoFrames);
            file.open(QIODevice::WriteOnly);
        });
        AcquisitionSettings settings = videoSettings({ aia171 }, 60, 60);
        settings.keepFrames = false;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171: cannot create video frame: cannot create timestamped "
                                            "frame directory"),
            2);
        // A video is made only if each accepted frame has its copy. Here 2 frames face 0 copies,
        // and the frames themselves still count as OK.
        QVERIFY(recorder.logs.contains("VIDEO SKIPPED AIA 171: 2 accepted frame(s) but only 0 timestamped video "
                                       "frame(s). Originals are preserved."));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK" }));
        // Column 9 is the path of the video copy, empty because there is none.
        QCOMPARE(readCsv(recorder.manifestFile()).at(1).at(9), QString());
        QCOMPARE(recorder.previews.at(0).imageFile, folderOf(recorder, aia171) + "/frame_000000.png");
        // A skipped video keeps every frame, even without keepFrames.
        QCOMPARE(pngFiles(folderOf(recorder, aia171)), frameNames(2));
        QCOMPARE(sourceRecord(readJson(recorder.sessionJsonFile()), 10).value("timestampedVideoFrames").toInt(), 0);
    }

    // Without videos there is no encoding phase: no summary lines, no encoding state, and a
    // progress total of 2 for the two frames alone.
    void noVideosEndsAfterTheLookups()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 60, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("Summary "), 0);
        QVERIFY(!recorder.states.contains("Encoding videos"));
        QCOMPARE(recorder.progress.last(), qMakePair(2, 2));
        QVERIFY(!QFileInfo::exists(folderOf(recorder, aia171) + "/AIA_171_20240101_000000.mp4"));
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the generated moc code has to be
// included after it; without that include the program would not link.
QTEST_MAIN(TestAcquisitionFrames)
#include "tst_acquisitionframes.moc"
