/*
 * These tests run the zel-cli program against a fake Helioviewer server or a hand-made session
 * folder, then check its exit code, its output and the files it leaves. For the tests that acquire
 * first, the server's handler draws each image with a grey patch whose level encodes the archive
 * frame, so a decoded video frame can be traced back to its source frame. The handler looks image
 * ids up in tables that the test and acquire fill, so datasources must be registered before
 * acquire is called. The cancel and refusal tests build their session on disk instead and compare
 * session.json byte for byte before and after the run.
 */
#include "cli/CliProcess.h"
#include "compose/ComposeLayout.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"

#include "acquisition/FinishedVideo.h"
#include "acquisition/ManifestReader.h"
#include "app/SessionLock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

// "zel-cli compose" and "zel-cli acquire --compose" end to end: sessions acquired from the fake server,
// whose renderings carry a grey patch that tells which archive frame they are, the real ffmpeg, and
// the decoded frames of the combined video read back against its CSV.
class TestZelCliCompose : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and again for each data row,
    // so no row sees the folder or server of another.
    void init();
    void cleanup();

    void gridOfThreeCadences();
    void overlayOfTwoRegisteredDisks();
    void acquireWithCompose();
    // Qt Test pairs a function with its rows by the _data suffix, so the two names must change
    // together.
    void signalCancels_data();
    void signalCancels();
    void refusals_data();
    void refusals();
    void argumentErrors_data();
    void argumentErrors();

private:
    // Frames of 10 every 60 s (5 s before the minute), of 11 every 120 s, of 13 every 60 s with a gap
    // from 12:03 to 12:06; one session 12:00 to 12:08 at a 60 s cadence and 60 s tolerance.
    void addGridArchive();
    QString acquire(const QStringList &sources, const QStringList &extra = {});
    // The grey level of the patch of frame `index` of a datasource.
    static int patchLevel(int index) { return 40 + 17 * index; }
    // Works from the instant, not from the position in the server's list, because removing frames
    // shifts positions.
    int archiveIndex(int sourceId, const QDateTime &instant) const;
    QList<QStringList> readCsv(const QString &path) const;

    // Both are made anew in init. The ini file written there holds the server's address, so the
    // server has to be listening before writeIni is called.
    std::unique_ptr<CliPortable> portable;
    std::unique_ptr<FakeHelioviewerServer> server;
    // Filled by acquire before the process starts and read by the request handler while it runs.
    // An id that is not in here gets no patched picture.
    QHash<qlonglong, QPair<int, int>> frameOfId; // image id -> sourceId, archive index
    // Serves twice: the handler draws the disk from it, and acquire walks its keys to learn which
    // datasources to index.
    QHash<int, FakeImageGeometry> geometries;
    // A datasource without an entry reads as false and keeps its ordinary rendering.
    QHash<int, bool> layerLooks; // sourceId -> drawn as a white disk (overlay layer)
};

namespace {

// The same instant is spelled out as text in the arguments of acquire, and archiveIndex counts
// from it. All three must move together.
const QDateTime t0(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
// Requested image width and expected panel width in one. The AIA geometry is 4096 pixels wide, so
// one pixel here stands for 16 of the full image.
constexpr int width = 256;

// Mean grey of a small square around a point.
double meanGrey(const QImage &image, const QPoint &centre, int half = 3)
{
    // The default half of 3 averages 7 x 7 = 49 pixels, which evens out the noise of video
    // compression. The square must lie inside the image, since QImage::pixel has no meaningful
    // value outside it.
    double sum = 0;
    int count = 0;
    for (int y = centre.y() - half; y <= centre.y() + half; ++y) {
        for (int x = centre.x() - half; x <= centre.x() + half; ++x) {
            sum += qGray(image.pixel(x, y));
            ++count;
        }
    }
    return sum / count;
}

// The amber of the missing-frame mark somewhere along the panel's middle row.
bool hasMark(const QImage &image, const QRect &panel)
{
    // Seven rows around the middle are searched, so a mark that is a little off the exact centre
    // line still counts.
    const int y = panel.center().y();
    for (int dy = -3; dy <= 3; ++dy) {
        for (int x = panel.left(); x <= panel.right(); ++x) {
            const QRgb p = image.pixel(x, y + dy);
            // In a grey pixel red and blue are equal, so brightness alone never passes. For
            // example (200,200,200) gives a difference of 0, while (200,150,60) gives 140 and
            // counts.
            if (qRed(p) > 170 && qRed(p) - qBlue(p) > 120)
                return true;
        }
    }
    return false;
}

} // namespace

void TestZelCliCompose::init()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    portable = std::make_unique<CliPortable>();
    QVERIFY(portable->isValid());
    server = std::make_unique<FakeHelioviewerServer>();
    QVERIFY(server->listen());
    portable->writeIni(server->baseUrl());
    // QFile::copy refuses to overwrite, so this also fails if the catalog is already there.
    QVERIFY(QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
        portable->path(QStringLiteral("sys/helioviewer_sources.json"))));
    frameOfId.clear();
    geometries.clear();
    layerLooks.clear();
    // Renderings in grey, with the patch in the top-left corner outside the disk; an overlay layer is a white disk.
    server->setHandler([this](const FakeRequest &request) -> std::optional<FakeResponse> {
        // An empty optional leaves the request to the server itself; only image downloads are
        // drawn here.
        if (request.endpoint != QLatin1String("downloadImage"))
            return std::nullopt;
        const qlonglong id = request.item(QStringLiteral("id")).toLongLong();
        // The table is looked up at request time through this, so entries that acquire adds after
        // init are seen.
        if (!frameOfId.contains(id))
            return std::nullopt;
        const auto [sourceId, index] = frameOfId.value(id);
        const FakeImageGeometry geometry = geometries.value(sourceId);
        const int requested = request.item(QStringLiteral("width")).toInt();
        // The detour through Grayscale8 removes all colour, so nothing in the source pictures can
        // be taken for the amber mark by hasMark. RGB32 gives the painters below a colour format
        // again.
        QImage image = FakeHelioviewerServer::renderDisk(geometry, requested)
                           .convertToFormat(QImage::Format_Grayscale8)
                           .convertToFormat(QImage::Format_RGB32);
        if (layerLooks.value(sourceId)) {
            image.fill(Qt::black);
            const QSize size = image.size();
            // Scale from full-resolution pixels to the requested width, for example 256 / 4096 =
            // 0.0625. It is used for both axes, which holds for square images.
            const double sx = double(size.width()) / geometry.width;
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            // Reference pixels count from 1 at the bottom left, while the painter counts from 0 at
            // the top left. Hence the half-pixel shifts and the flipped y: with refPixelX 1136.5
            // the centre is 1136 * 0.0625 = 71, and with refPixelY 2048.5 it is 2048 * 0.0625 =
            // 128.
            painter.drawEllipse(
                QPointF((geometry.refPixelX - 0.5) * sx, (geometry.height - geometry.refPixelY + 0.5) * sx),
                geometry.rsun * sx, geometry.rsun * sx);
        }
        {
            // The braces end this painter before the image is saved. Only one painter may be
            // active on an image, so the one for the white disk has to be gone by now as well.
            QPainter painter(&image);
            const int level = patchLevel(index);
            // The patch spans 6 % to 20 % of each side, so its centre is at 13 %, where the grid
            // test measures. Its inner corner is 0.3 * 1.414 = 0.42 widths from the image centre,
            // beyond the AIA disk's radius of about 0.39. It is drawn last, so the white-disk look
            // cannot cover it.
            painter.fillRect(
                QRectF(0.06 * image.width(), 0.06 * image.height(), 0.14 * image.width(), 0.14 * image.height()),
                QColor(level, level, level));
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so the patch reaches the program with its exact level.
        image.save(&buffer, "PNG");
        return FakeResponse::png(bytes);
    });
}

// Torn down in the reverse of the order in init.
void TestZelCliCompose::cleanup()
{
    server.reset();
    portable.reset();
}

void TestZelCliCompose::addGridArchive()
{
    const FakeImageGeometry aia = FakeImageGeometry::aia();
    // Enters the geometry together with the source, because acquire indexes only datasources that
    // have a geometry.
    auto add = [this, &aia](int sourceId, const QString &name, const QDateTime &first, int cadence, int count) {
        geometries.insert(sourceId, aia);
        server->addSourceWithCadence(sourceId, name, first, cadence, count, aia);
    };
    // The archives run past the session's end at 12:08: 10 to 12:10:55, 11 to 12:10:05 and 13 to
    // 12:09. The last minute therefore has a frame within tolerance in each of them.
    add(10, QStringLiteral("AIA 171"), t0.addSecs(-5), 60, 12);
    add(11, QStringLiteral("AIA 193"), t0.addSecs(5), 120, 6);
    add(13, QStringLiteral("AIA 304"), t0, 60, 10);
    // Both ends are removed as well, which takes out indices 3 to 6 and leaves 12:02 followed by
    // 12:07.
    server->removeFrames(13, t0.addSecs(180), t0.addSecs(360));
}

// Runs a whole acquisition and returns the session folder from the last output line, or an empty
// string when the exit code is not 0. Sources must be in both the server and the geometries table
// beforehand. The table of image ids is completed before the process starts, because the handler
// needs it from the first download on.
QString TestZelCliCompose::acquire(const QStringList &sources, const QStringList &extra)
{
    for (int sourceId : geometries.keys()) {
        const QVector<FakeFrame> frames = server->frames(sourceId);
        for (int i = 0; i < frames.size(); ++i)
            frameOfId.insert(frames.at(i).imageId, { sourceId, archiveIndex(sourceId, frames.at(i).instant) });
    }
    QProcess process;
    portable->start(&process,
        QStringList { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-05-01T12:00:00Z"),
            QStringLiteral("--end"), QStringLiteral("2024-05-01T12:08:00Z"), QStringLiteral("--cadence"),
            QStringLiteral("60"), QStringLiteral("--tolerance"), QStringLiteral("60"), QStringLiteral("--no-profiles"),
            QStringLiteral("--width"), QString::number(width), QStringLiteral("--source"),
            sources.join(QLatin1Char(',')), QStringLiteral("--scale-bar") }
            + extra);
    const CliRun run = CliPortable::finish(&process, 180000);
    if (run.exitCode != 0) {
        // The output is printed here because the caller sees only an empty path.
        qWarning().noquote() << run.out << run.err;
        return QString();
    }
    return run.outLines().constLast();
}

int TestZelCliCompose::archiveIndex(int sourceId, const QDateTime &instant) const
{
    // The index in the archive as first made, so the gap leaves its numbers out.
    const QDateTime first = sourceId == 10 ? t0.addSecs(-5) : sourceId == 11 ? t0.addSecs(5) : t0;
    const int cadence = sourceId == 11 ? 120 : 60;
    // Whole division drops a remainder. For 13, 12:07 gives 420 / 60 = 7, although it is only the
    // fourth frame left in the list. The overlay test has 10 start at 12:00 instead of 5 s
    // earlier, and 5 / 60 still gives 0.
    return int(first.secsTo(instant) / cadence);
}

// Returns the header as row 0, and an empty list if the file cannot be opened, which then fails
// the callers' size checks. Lines are split before fields, so a quoted field must not contain a
// line break.
QList<QStringList> TestZelCliCompose::readCsv(const QString &path) const
{
    QList<QStringList> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    // Skipping empty parts drops the piece after the final newline, so the row counts in the tests
    // are exact.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        rows << splitCsvFields(line);
    return rows;
}

void TestZelCliCompose::gridOfThreeCadences()
{
    addGridArchive();
    const QString session = acquire({ QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("13") });
    QVERIFY(!session.isEmpty());
    // Taken after the acquisition, so that any later difference would be a request made by
    // compose.
    const int requestsAfterAcquire = server->requestCount();

    const CliRun run = portable->run({ QStringLiteral("compose"), session });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QString name = QFileInfo(session).fileName();
    const QString video = QDir(session).absoluteFilePath(name + QStringLiteral("_GRID.mp4"));
    QCOMPARE(run.outLines().constLast(), QDir::toNativeSeparators(video));
    QVERIFY(run.out.contains(QStringLiteral("Combined video completed: ") + QDir::toNativeSeparators(video)));
    QVERIFY(isFinishedVideoFile(video, VideoFormat::Mp4));
    QCOMPARE(server->requestCount(), requestsAfterAcquire); // without the network
    // The working folder for drawn frames has to be gone once the video is finished.
    QVERIFY(!QFileInfo::exists(QDir(session).absoluteFilePath(QStringLiteral(".compose_frames"))));

    // One output frame per minute, 12:00 to 12:08, three panels in a row.
    const GridGeometry geometry = gridGeometry({ 1, 3 }, { { width, width } }, width);
    const VideoProbe::Facts facts = VideoProbe::probe(video);
    QCOMPARE(facts.size, geometry.canvas);
    // Both ends count: minutes 0 to 8 make 9 frames.
    QCOMPARE(facts.frames, 9);

    const QList<QStringList> rows = readCsv(QDir(session).absoluteFilePath(name + QStringLiteral("_GRID.csv")));
    // One header, then three rows per output frame in panel order.
    QCOMPARE(rows.size(), 1 + 9 * 3);
    QCOMPARE(rows.constFirst().join(QLatin1Char(',')),
        QStringLiteral("OutputFrame,OutputUTC,Panel,SourceId,Source,Shown,RequestIndex,ActualUTC,DeltaSeconds,File"));
    // The manifest rows the CSV names are the accepted frames they say they are.
    QHash<QString, QStringList> manifestByRequest;
    {
        const QList<QStringList> manifest = readCsv(QDir(session).absoluteFilePath(QStringLiteral("manifest.csv")));
        // Column 2 is the request index, the key by which the alignment CSV refers to the
        // manifest. Should two datasources share an index, the later row would replace the earlier
        // one and the source check below would fail.
        for (const QStringList &row : manifest.mid(1))
            manifestByRequest.insert(row.value(2), row);
    }
    const int sources[] = { 10, 11, 13 };
    int marked = 0;
    // A selection around the gap of 13: before it (0, 1), on its near edge (3), inside it (4, 5)
    // and on its far edge (6).
    for (int frame : { 0, 1, 3, 4, 5, 6 }) {
        const QImage image = VideoProbe::frameAt(video, frame);
        QVERIFY(!image.isNull());
        for (int panel = 0; panel < 3; ++panel) {
            // Skips the header: frame 4, panel 2 is row 1 + 12 + 2 = 15.
            const QStringList &row = rows.at(1 + frame * 3 + panel);
            QCOMPARE(row.value(0).toInt(), frame);
            QCOMPARE(row.value(1), t0.addSecs(60 * frame).toString(Qt::ISODate));
            QCOMPARE(row.value(3).toInt(), sources[panel]);
            // 12:04 is 120 s after 12:02 and 180 s before 12:07; 12:05 is the other way round.
            // Neither has a frame of 13 within the 60 s tolerance.
            const bool missing = panel == 2 && (frame == 4 || frame == 5);
            QCOMPARE(row.value(5), missing ? QStringLiteral("dimmed") : QStringLiteral("frame"));
            // A dimmed cell also names a request, that of the earlier frame it repeats, so these
            // checks hold for missing cells too.
            const QStringList manifestRow = manifestByRequest.value(row.value(6));
            QCOMPARE(manifestRow.value(10), QStringLiteral("OK"));
            QCOMPARE(manifestRow.value(0).toInt(), sources[panel]);
            QCOMPARE(manifestRow.value(8), row.value(9));
            const QDateTime actual = QDateTime::fromString(row.value(7), Qt::ISODate);
            // The nearest frame: 5 s early for 10, the even minute before for 11.
            // 13 has 12:02 and then 12:07: 12:03 is within 60 s of 12:02 and 12:06 of 12:07, the two between
            // show 12:02 dimmed.
            const QDateTime expected = panel == 0 ? t0.addSecs(60 * frame - 5)
                : panel == 1                      ? t0.addSecs(120 * (frame / 2) + 5)
                : frame <= 2                      ? t0.addSecs(60 * frame)
                : frame <= 5                      ? t0.addSecs(120)
                                                  : t0.addSecs(420);
            QCOMPARE(actual, expected);
            // The panel holds that frame: its patch has that frame's grey, dimmed where it is missing.
            const QRect cell = geometry.panels.at(panel);
            const QPoint patch = cell.topLeft() + QPoint(int(0.13 * width), int(0.13 * width));
            // For 13 in the gap, 12:02 is index 2, so the level is 40 + 34 = 74 and dimmed 74 *
            // 0.35 = 25.9. At full brightness neighbouring frames differ by 17, so a tolerance of
            // 6 tells them apart.
            const double level = patchLevel(archiveIndex(sources[panel], actual)) * (missing ? 0.35 : 1.0);
            QVERIFY2(std::abs(meanGrey(image, patch) - level) < 6,
                qPrintable(QStringLiteral("frame %1 panel %2: %3, expected %4")
                               .arg(frame)
                               .arg(panel)
                               .arg(meanGrey(image, patch))
                               .arg(level)));
            // Checked in both directions: the mark must be there on a missing panel and absent on
            // a panel with its own frame.
            QCOMPARE(hasMark(image, cell), missing);
            marked += missing ? 1 : 0;
        }
    }
    // Guards the loop itself: just frames 4 and 5 of panel 2 may have been marked.
    QCOMPARE(marked, 2);
    // The help page's grid picture comes from this session.
    if (qEnvironmentVariableIsSet("ZEL_COMPOSE_PICTURES"))
        VideoProbe::frameAt(video, 4).save(qEnvironmentVariable("ZEL_COMPOSE_PICTURES") + QStringLiteral("/grid.png"));

    // session.json lists the video with its choices.
    QFile record(QDir(session).absoluteFilePath(QStringLiteral("session.json")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonArray videos
        = QJsonDocument::fromJson(record.readAll()).object().value(QStringLiteral("combinedVideos")).toArray();
    QCOMPARE(videos.size(), 1);
    const QJsonObject entry = videos.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("file")).toString(), name + QStringLiteral("_GRID.mp4"));
    QCOMPARE(entry.value(QStringLiteral("alignmentFile")).toString(), name + QStringLiteral("_GRID.csv"));
    QCOMPARE(entry.value(QStringLiteral("kind")).toString(), QStringLiteral("grid"));
    QCOMPARE(entry.value(QStringLiteral("layout")).toString(), QStringLiteral("1x3"));
    QCOMPARE(entry.value(QStringLiteral("missingFrames")).toString(), QStringLiteral("dim"));
    QCOMPARE(entry.value(QStringLiteral("timeLine")).toString(), QStringLiteral("cadence"));
    // Must agree with the frame count decoded from the video above.
    QCOMPARE(entry.value(QStringLiteral("frames")).toInt(), 9);
    QCOMPARE(entry.value(QStringLiteral("sources")).toArray().size(), 3);

    // Led by 11, dark where missing: one frame per accepted frame of 11, and again only one entry per file.
    const CliRun led
        = portable->run({ QStringLiteral("compose"), session, QStringLiteral("--lead"), QStringLiteral("11"),
            QStringLiteral("--missing"), QStringLiteral("dark"), QStringLiteral("--layout"), QStringLiteral("2x2") });
    QVERIFY2(led.exitCode == 0, qPrintable(led.out + led.err));
    // The file name is the same as in the first run, so this reads the replaced video. The
    // accepted frames of 11 are two minutes apart from 12:00:05 to 12:08:05, which makes 5.
    QCOMPARE(VideoProbe::probe(video).frames, 5);
    const QList<QStringList> ledRows = readCsv(QDir(session).absoluteFilePath(name + QStringLiteral("_GRID.csv")));
    QCOMPARE(ledRows.size(), 1 + 5 * 3);
    // 12:04 led by 11's 12:04:05: 13 has nothing within 60 s and is dark.
    QCOMPARE(ledRows.at(1 + 2 * 3 + 2).value(5), QStringLiteral("dark"));
    // Output frame 2, panel 2. A dark cell shows no frame and so names no request, unlike a dimmed
    // one.
    QCOMPARE(ledRows.at(1 + 2 * 3 + 2).value(6), QString());
    // Four cells for three datasources are accepted; only a layout with too few is refused. Panel
    // 2 is still that of 13.
    const GridGeometry square = gridGeometry({ 2, 2 }, { { width, width } }, width);
    const QImage dark = VideoProbe::frameAt(video, 2);
    // The limit of 6 separates dark from dimmed, where the patch of 12:02 would measure about 26.
    QVERIFY(meanGrey(dark, square.panels.at(2).topLeft() + QPoint(int(0.13 * width), int(0.13 * width))) < 6);
    QVERIFY(hasMark(dark, square.panels.at(2)));
    // session.json was replaced, not rewritten in place: read it afresh.
    record.close();
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject after = QJsonDocument::fromJson(record.readAll()).object();
    // A second run under the same file name replaces its entry instead of adding one.
    QCOMPARE(after.value(QStringLiteral("combinedVideos")).toArray().size(), 1);
    QCOMPARE(after.value(QStringLiteral("combinedVideos"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("leadSourceId"))
                 .toInt(),
        11);
}

void TestZelCliCompose::overlayOfTwoRegisteredDisks()
{
    // The base disk in the middle, radius 1611 of 4096; the layer's left of it and smaller.
    FakeImageGeometry base = FakeImageGeometry::aia();
    FakeImageGeometry layer = FakeImageGeometry::aia();
    layer.rsun = 1000.0;
    // At 256 pixels this puts the layer's centre at x = 71 instead of 128, with a radius of 62.5
    // instead of about 100.7. Only a shift and an enlargement by 1.611 can bring the disks
    // together.
    layer.refPixelX = 1136.5;
    layer.refPixelY = 2048.5;
    geometries.insert(10, base);
    geometries.insert(19, layer);
    // A flat white layer makes the expected blend simple to calculate: 255 on the disk and 0
    // beside it.
    layerLooks.insert(19, true);
    server->addSourceWithCadence(10, QStringLiteral("AIA 171"), t0, 60, 3, base);
    server->addSourceWithCadence(19, QStringLiteral("HMI Mag"), t0, 60, 3, layer);
    const QString session = acquire({ QStringLiteral("10"), QStringLiteral("19") });
    QVERIFY(!session.isEmpty());

    // The percentage belongs to 19, the layer on top; session.json must record it as 0.4.
    const CliRun run = portable->run(
        { QStringLiteral("compose"), session, QStringLiteral("--overlay"), QStringLiteral("10,19:40%") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QString name = QFileInfo(session).fileName();
    const QString video = QDir(session).absoluteFilePath(name + QStringLiteral("_OVERLAY.mp4"));
    QVERIFY(isFinishedVideoFile(video, VideoFormat::Mp4));
    // The overlay keeps the size of a single frame.
    QCOMPARE(VideoProbe::probe(video).size, QSize(width, width));

    // Both originals as they were downloaded, to compare the blend with.
    QImage baseFrame(QDir(session).absoluteFilePath(QStringLiteral("AIA_171_20240501_120000/frame_000000.png")));
    QImage layerFrame(QDir(session).absoluteFilePath(QStringLiteral("HMI_Mag_20240501_120000/frame_000000.png")));
    // The frames are read straight from the session folder, so the blend is compared with what
    // compose itself had as input.
    QVERIFY(!baseFrame.isNull() && !layerFrame.isNull());
    const QImage out = VideoProbe::frameAt(video, 0);
    QVERIFY(!out.isNull());
    if (qEnvironmentVariableIsSet("ZEL_COMPOSE_PICTURES"))
        out.save(qEnvironmentVariable("ZEL_COMPOSE_PICTURES") + QStringLiteral("/overlay.png"));
    const double r = 1611.2 * width / 4096.0; // the base's disk, centred
    const QPointF c(width / 2.0, width / 2.0);
    // Inside the base's disk the white layer disk lies exactly over it: 60 % base + 40 % white.
    for (const QPointF &offset :
        { QPointF(0, 0), QPointF(0.8 * r, 0), QPointF(0, -0.8 * r), QPointF(-0.6 * r, 0.5 * r) }) {
        // The four points lie at 0, 0.8, 0.8 and about 0.78 of the radius, in different
        // directions, so a layer that is shifted or too small misses at least one.
        const QPoint p = (c + offset).toPoint();
        // A base grey of 100 gives 60 + 102 = 162. Without the layer it would stay at 100, far
        // outside the tolerance of 8.
        const double expected = 0.6 * meanGrey(baseFrame, p, 1) + 0.4 * 255;
        QVERIFY2(std::abs(meanGrey(out, p, 1) - expected) < 8,
            qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(meanGrey(out, p, 1))
                           .arg(expected)));
    }
    // Outside the base's disk the layer is black too: only the base's dim glow, 60 % of it.
    for (const QPointF &offset : { QPointF(1.15 * r, 0), QPointF(0, 1.2 * r) }) {
        // The points are to the right and below, away from the patches at the top left. With r
        // near 100.7 they land at x = 244 and y = 249, still inside the 256 pixels with the margin
        // of 1 that meanGrey needs.
        const QPoint p = (c + offset).toPoint();
        QVERIFY2(std::abs(meanGrey(out, p, 1) - 0.6 * meanGrey(baseFrame, p, 1)) < 8,
            qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
    }
    // Unregistered, the layer's disk (centre 71,128, radius 62.5 at 256 px) would reach beyond the base's
    // limb on the left, where the picture must stay as dark as the base.
    const QPoint unregistered(16, 128);
    // Confirms the choice of the point: it is 112 pixels from the centre, and the limit here is
    // about 105.7.
    QVERIFY(std::hypot(unregistered.x() - c.x(), unregistered.y() - c.y()) > r * 1.05);
    // In the layer's own picture the point is 71 - 16 = 55 pixels from the centre, within the
    // radius of 62.5, and therefore white.
    QVERIFY(qGray(layerFrame.pixel(unregistered)) > 200);
    // A layer laid on without registration would add 0.4 * 255 = 102 here, well over the allowance
    // of 8.
    QVERIFY(meanGrey(out, unregistered, 1) < 0.6 * meanGrey(baseFrame, unregistered, 1) + 8);

    QFile record(QDir(session).absoluteFilePath(QStringLiteral("session.json")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(record.readAll())
                                  .object()
                                  .value(QStringLiteral("combinedVideos"))
                                  .toArray()
                                  .at(0)
                                  .toObject();
    QCOMPARE(entry.value(QStringLiteral("kind")).toString(), QStringLiteral("overlay"));
    const QJsonArray layers = entry.value(QStringLiteral("sources")).toArray();
    QCOMPARE(layers.size(), 2);
    // The base comes first in the list and the layer second, in the order given on the command
    // line.
    QCOMPARE(layers.at(0).toObject().value(QStringLiteral("sourceId")).toInt(), 10);
    QCOMPARE(layers.at(1).toObject().value(QStringLiteral("opacity")).toDouble(), 0.4);
}

void TestZelCliCompose::acquireWithCompose()
{
    addGridArchive();
    // The video is made in the same run, after the download, and takes its container from
    // --format.
    const QString session = acquire({ QStringLiteral("10"), QStringLiteral("13") },
        { QStringLiteral("--compose"), QStringLiteral("grid"), QStringLiteral("--format"), QStringLiteral("webm") });
    QVERIFY(!session.isEmpty()); // the last line is still the session folder
    const QString name = QFileInfo(session).fileName();
    const QString video = QDir(session).absoluteFilePath(name + QStringLiteral("_GRID.webm"));
    QVERIFY(isFinishedVideoFile(video, VideoFormat::WebM));
    QCOMPARE(VideoProbe::probe(video).frames, 9);
    // Without a given layout, two datasources make one row of two panels.
    QCOMPARE(VideoProbe::probe(video).size, gridGeometry({ 1, 2 }, { { width, width } }, width).canvas);
    // The gap of 13 costs no rows: missing cells are listed too, so it is 9 frames of 2 panels and
    // a header.
    QCOMPARE(readCsv(QDir(session).absoluteFilePath(name + QStringLiteral("_GRID.csv"))).size(), 1 + 9 * 2);
}

void TestZelCliCompose::signalCancels_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    // Both signals must take the same way out, so the expected exit code is not part of the row.
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestZelCliCompose::signalCancels()
{
    QFETCH(int, signalNumber);
    // Four datasources of 300 frames: long enough to be interrupted while frames are drawn.
    SessionFixture fixture(portable->path(QStringLiteral("out/20240101_000000__20240101_050000")));
    for (int i = 0; i < 4; ++i)
        fixture.addSourceWithFrames(10 + i, QStringLiteral("AIA %1").arg(171 + i),
            QStringLiteral("AIA_%1_20240101_000000").arg(171 + i), 300, QSize(256, 256));
    fixture.setRecordValue(QStringLiteral("startUtc"), SessionFixture::firstInstant().toString(Qt::ISODate));
    // 300 frames one minute apart end 299 minutes after the first.
    fixture.setRecordValue(
        QStringLiteral("endUtc"), SessionFixture::firstInstant().addSecs(60 * 299).toString(Qt::ISODate));
    fixture.setRecordValue(QStringLiteral("cadenceSeconds"), 60);
    // Comes after the record values, which have to be set by the time the files are written.
    fixture.writeAll();
    // Read before the process starts, as the reference for the comparison at the end.
    const QByteArray recordBefore = [&] {
        QFile file(fixture.filePath(QStringLiteral("session.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QProcess process;
    portable->start(&process, { QStringLiteral("compose"), fixture.directory() });
    const QDir frames(QDir(fixture.directory()).absoluteFilePath(QStringLiteral(".compose_frames")));
    // Ten files in the working folder show that drawing is under way, so the signal does not
    // arrive during startup. This depends on frames being written there one after another.
    QTRY_VERIFY_WITH_TIMEOUT(frames.entryList(QDir::Files).size() >= 10, 60000);
    // If compose had already finished, the signal would prove nothing about canceling.
    QVERIFY(process.state() == QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    const CliRun run = CliPortable::finish(&process, 60000);
    // 130 is 128 + 2, the usual code for SIGINT, and it is expected for SIGTERM as well.
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.out.contains(QStringLiteral("Combined video canceled. Original frames were not modified.")),
        qPrintable(run.out + run.err));
    // Hidden is needed because names with a leading dot are otherwise left out, and the check for
    // .compose_frames would pass unseen.
    const QStringList left = QDir(fixture.directory())
                                 .entryList({ QStringLiteral("*_GRID*"), QStringLiteral(".compose_frames") },
                                     QDir::AllEntries | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    QFile file(fixture.filePath(QStringLiteral("session.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A canceled run must not add an entry for its video, not even for a short time that ends in a
    // rewritten file.
    QCOMPARE(file.readAll(), recordBefore);
}

void TestZelCliCompose::refusals_data()
{
    // The situation selects how refusals prepares the session; the exit code is 1 except for a
    // locked session, which gives 2.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // No arguments are given, so the number of datasources is the only thing that can be refused.
    QTest::newRow("one datasource") << "one" << QStringList() << 1
                                    << "A combined video needs at least two datasources with original frames; this "
                                       "session has 1.";
    // The fixture numbers its datasources from 10, so a session of two has 10 and 11 but no 19.
    QTest::newRow("overlay of a datasource not in it") << "two" << QStringList { "--overlay", "10,19:0.5" } << 1
                                                       << "Datasource 19 has no original frames in this session.";
    QTest::newRow("lead not among them") << "two" << QStringList { "--lead", "99" } << 1
                                         << "The leading datasource 99 is not one of the combined video's.";
    QTest::newRow("layout too small") << "three" << QStringList { "--layout", "1x2" } << 1
                                      << "The layout 1x2 has 2 panels for 3 datasources.";
    QTest::newRow("no session.json") << "none" << QStringList() << 1
                                     << "The selected directory does not contain a readable session.json.";
    // The message is only a fragment, as the test looks for it anywhere in the error output.
    QTest::newRow("locked by a writer") << "locked" << QStringList() << 2 << "is being written by another Zel process";
    QTest::newRow("ffmpeg missing") << "no ffmpeg" << QStringList() << 1 << "FFmpeg failed for the combined video";
}

void TestZelCliCompose::refusals()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    SessionFixture fixture(portable->path(QStringLiteral("out/20240101_000000__20240101_010000")));
    // Situations other than "one" and "three" get two datasources, enough for a combined video, so
    // that they fail for their own reason and not for the count.
    const int count = situation == QLatin1String("one") ? 1 : situation == QLatin1String("three") ? 3 : 2;
    for (int i = 0; i < count; ++i)
        fixture.addSourceWithFrames(10 + i, QStringLiteral("AIA %1").arg(171 + i),
            QStringLiteral("AIA_%1_20240101_000000").arg(171 + i), 3, QSize(64, 64));
    fixture.setRecordValue(QStringLiteral("startUtc"), SessionFixture::firstInstant().toString(Qt::ISODate));
    fixture.setRecordValue(QStringLiteral("endUtc"), SessionFixture::firstInstant().addSecs(120).toString(Qt::ISODate));
    fixture.setRecordValue(QStringLiteral("cadenceSeconds"), 60);
    fixture.writeAll();
    // Removed after writeAll, which leaves the frames in place and only the record missing.
    if (situation == QLatin1String("none"))
        QFile::remove(fixture.filePath(QStringLiteral("session.json")));
    // Writes the ini again with an ffmpeg path at which nothing was put, so the failure comes when
    // the tool is to be started.
    if (situation == QLatin1String("no ffmpeg"))
        portable->writeIni(
            server->baseUrl(), { { QStringLiteral("paths/ffmpeg"), portable->path(QStringLiteral("bin/none")) } });
    // Declared outside the condition so that the lock lives until the end of the function; inside
    // the branch it would be released before compose runs.
    SessionLock lock;
    if (situation == QLatin1String("locked"))
        QVERIFY(lock.acquire(fixture.directory(), QStringLiteral("acquisition")));
    // With session.json removed this is empty, and the comparison at the end then also catches a
    // record that compose wrote anew.
    const QByteArray recordBefore = [&] {
        QFile file(fixture.filePath(QStringLiteral("session.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const CliRun run = portable->run(QStringList { QStringLiteral("compose"), fixture.directory() } + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Nothing is left behind, and the record stays as it was.
    const QStringList left
        = QDir(fixture.directory())
              .entryList({ QStringLiteral("*_GRID*"), QStringLiteral("*_OVERLAY*"), QStringLiteral(".compose_frames") },
                  QDir::AllEntries | QDir::Hidden);
    // The patterns cover video and CSV of both kinds, finished or partial, as long as the name
    // contains the suffix.
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    QFile file(fixture.filePath(QStringLiteral("session.json")));
    QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), recordBefore);
}

void TestZelCliCompose::argumentErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The expected texts are fragments or whole messages, since the test only looks for them
    // inside the error output.
    QTest::newRow("no session") << QStringList { "compose" } << "A session folder is required.";
    // 4x4 asks for 16 panels. The folder "s" is not created by the test, so the argument has to be
    // rejected before the session is read.
    QTest::newRow("bad layout") << QStringList { "compose", "s", "--layout", "4x4" } << "must have 1 to 6 panels";
    QTest::newRow("layout and overlay") << QStringList { "compose", "s", "--layout", "2x2", "--overlay", "1,2:0.5" }
                                        << "--layout and --overlay exclude each other.";
    // One datasource with an opacity, so the base to lay it on is missing.
    QTest::newRow("bad overlay") << QStringList { "compose", "s", "--overlay", "1:0.5" } << "needs 2 or 3 datasources";
    QTest::newRow("bad missing") << QStringList { "compose", "s", "--missing", "grey" }
                                 << "--missing needs dim or dark";
    // Zero is the value just below the allowed range.
    QTest::newRow("bad fps") << QStringList { "compose", "s", "--fps", "0" }
                             << "--fps needs a whole number from 1 to 120";
    QTest::newRow("typo") << QStringList { "compose", "s", "--layuot", "2x2" } << "did you mean --layout?";
    // Start, end and source are complete, which leaves the word after --compose as the only thing
    // to reject.
    QTest::newRow("acquire compose word") << QStringList { "acquire", "--start", "2024-05-01T12:00:00Z", "--end",
        "2024-05-01T12:08:00Z", "--source", "10", "--compose", "mosaic" }
                                          << "--compose needs grid, grid:RxC or overlay:SID,SID:OPACITY";
    // Composing reads the original frames, so the two options contradict each other and are
    // refused before anything is downloaded.
    QTest::newRow("acquire compose without frames") << QStringList { "acquire", "--start", "2024-05-01T12:00:00Z",
        "--end", "2024-05-01T12:08:00Z", "--source", "10", "--compose", "grid", "--discard-frames" }
                                                    << "--compose needs the original frames; drop --discard-frames.";
}

// Wrong arguments share the exit code 2 across all rows, apart from the 1 of most refusals over a
// session's contents.
void TestZelCliCompose::argumentErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliRun run = portable->run(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// here; without it the meta-object is missing at link time.
QTEST_MAIN(TestZelCliCompose)
#include "tst_zelclicompose.moc"
