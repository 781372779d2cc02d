/*
 * Checks that events of a fake service are drawn at the right place on the frames of a session,
 * and that later commands reuse them. The frames and their geometry are read back from the
 * manifest, the ring is found in the picture by its colour, and its centre is compared with a
 * position computed independently from arcseconds. Acquire stores the service's answers in
 * events.json; render, resume and roi must then work without asking for events again. The tests
 * share one server but have a fresh portable folder each, so their sessions do not mix. A fault
 * set on the server is cleared straight after the run it is meant for.
 */
#include "acquisition/ManifestReader.h"
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

namespace {

const QDateTime t0(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);
// The session folder is named after the start and end of the interval, so the tests can build its
// path without reading the output.
const QString sessionName = QStringLiteral("20230330_120000__20230330_140000");
const QString flareId = QStringLiteral("ivo://helio-informatics.org/FL_1205");
// Position in arcseconds from the disc centre, x to the right and y upwards, as expectedPixel uses
// it.
const QPointF flareAt(-180, 310);

// One accepted frame of the manifest: its time, its timestamped copy and its geometry.
struct MarkedFrame {
    QDateTime actualUtc;
    QString videoFrame;
    // Scale, size and reference pixel belong to the image as the manifest describes it, which may
    // differ in size from the picture on disk; expectedPixel converts between the two.
    double scale = 0;
    double width = 0;
    double height = 0;
    double refX = 0;
    double refY = 0;
};

// Reads the manifest by column position, so a change in its column order has to be followed here.
// A manifest that can't be opened gives an empty list, which the callers' frame counts then show.
QVector<MarkedFrame> acceptedFrames(const QString &sessionDir)
{
    QVector<MarkedFrame> frames;
    QFile manifest(QDir(sessionDir).absoluteFilePath("manifest.csv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return frames;
    const QStringList lines = QString::fromUtf8(manifest.readAll()).split('\n', Qt::SkipEmptyParts);
    // The first line is the header.
    for (const QString &line : lines.mid(1)) {
        const QStringList f = splitCsvFields(line);
        // Column 17 is the highest one read, so shorter rows are passed over before at() could go
        // out of range. Rows with a status other than OK are not accepted frames.
        if (f.size() < 18 || f.at(10) != "OK")
            continue;
        MarkedFrame frame;
        frame.actualUtc = QDateTime::fromString(f.at(4), Qt::ISODate).toUTC();
        // The manifest stores the path relative to the session folder.
        frame.videoFrame = QDir(sessionDir).absoluteFilePath(f.at(9));
        frame.scale = f.at(11).toDouble();
        frame.width = f.at(13).toDouble();
        frame.height = f.at(14).toDouble();
        frame.refX = f.at(16).toDouble();
        frame.refY = f.at(17).toDouble();
        frames.append(frame);
    }
    return frames;
}

// The flare's ring colour (magenta): the fake Sun has less blue than green everywhere.
QPointF magentaCentroid(const QImage &image, int *count)
{
    double sx = 0;
    double sy = 0;
    *count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Both red and blue must exceed green by more than 120. Pure magenta (255, 0, 255)
            // passes with 255 on both, while grey gives 0 and fails.
            if (p.blue() - p.green() > 120 && p.red() - p.green() > 120) {
                // Half a pixel is added to measure at the pixel's centre, the same convention as
                // in expectedPixel. The mean over a full ring is the ring's centre.
                sx += x + 0.5;
                sy += y + 0.5;
                ++*count;
            }
        }
    }
    // With no pixel found the division is avoided and a null point returned; callers must look at
    // the count first.
    return *count ? QPointF(sx / *count, sy / *count) : QPointF();
}

// Where the service's arcseconds put the flare in a frame, by the plain formula: the reference pixel
// (y from the bottom) and the scale at the rendered width.
QPointF expectedPixel(const MarkedFrame &frame, const QSize &picture, const QPointF &arcsec)
{
    // Arcseconds for one pixel of the picture: a picture half as wide as the recorded image has
    // twice the scale. The same value serves both axes, which requires that the picture keeps the
    // image's proportions.
    const double perPixel = frame.scale * frame.width / picture.width();
    // Reference pixels count from 1 at the pixel's centre, hence the halves. For a 512 x 512 image
    // and picture with reference 256.5, 256.5 and a scale of 4.8, the point (-180, 310) falls at x
    // = 256 - 37.5 = 218.5 and y = 256 - 64.6 = 191.4.
    return QPointF((frame.refX - 0.5) * picture.width() / frame.width + arcsec.x() / perPixel,
        (frame.height - frame.refY + 0.5) * picture.height() / frame.height - arcsec.y() / perPixel);
}

} // namespace

class TestZelCliEventSession : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;

    // Gives a test its own folder with an ini for the shared server, which must already be
    // listening. The catalogue file is closed, and so fully written, when the function returns and
    // before a command can start.
    std::unique_ptr<CliPortable> newPortable()
    {
        auto portable = std::make_unique<CliPortable>();
        portable->writeIni(server.baseUrl());
        QFile catalog(TestEnvironment::testDataPath("helioviewer-catalog.json"));
        QFile cache(portable->path("sys/helioviewer_sources.json"));
        if (catalog.open(QIODevice::ReadOnly) && cache.open(QIODevice::WriteOnly))
            cache.write(catalog.readAll());
        return portable;
    }

    static QStringList acquireArguments()
    {
        // Two hours at 300 s make 25 frames. With --no-video the run stops at the pictures, which
        // are all these tests look at.
        return { "acquire", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T14:00:00Z", "--source", "AIA 171",
            "--cadence", "300", "--width", "512", "--no-video", "--events" };
    }

    // Relies on the order of adding in initTestCase, where the flare is the second event.
    FakeEvent flare() { return server.eventArchive().events().at(1); }

    // Every marked frame of the session: the flare's ring where its arcseconds put it while it is
    // active (within 1 px), and no ring before or after it.
    void checkMarks(const QString &sessionDir)
    {
        const QVector<MarkedFrame> frames = acceptedFrames(sessionDir);
        // Ensures that the loop sees the whole session. A failed check leaves this helper but not
        // the calling test, which goes on and is still reported as failed.
        QCOMPARE(frames.size(), 25);
        int marked = 0;
        for (const MarkedFrame &frame : frames) {
            const QImage image(frame.videoFrame);
            QVERIFY2(!image.isNull(), qPrintable(frame.videoFrame));
            int count = 0;
            const QPointF found = magentaCentroid(image, &count);
            // Both ends count as active, so the frame at exactly 13:10 must carry a ring.
            const bool active = frame.actualUtc >= flare().start && frame.actualUtc <= flare().end;
            // Tests both directions at once: a missing ring fails, and so does magenta in a frame
            // outside the flare's time.
            QVERIFY2(active == (count > 0), qPrintable(frame.actualUtc.toString(Qt::ISODate)));
            if (!active)
                continue;
            ++marked;
            // The service's position at the frame's time: at a query instant exactly, between two the
            // nearest query's carried by the rotation law.
            const QPointF expected
                = expectedPixel(frame, image.size(), FakeEventArchive::positionAt(flare(), frame.actualUtc));
            QVERIFY2(QLineF(found, expected).length() <= 1.0,
                qPrintable(QString("%1: %2,%3 vs %4,%5")
                               .arg(frame.actualUtc.toString(Qt::ISODate))
                               .arg(found.x())
                               .arg(found.y())
                               .arg(expected.x())
                               .arg(expected.y())));
        }
        // 11:50 to 13:10 holds 12:00 to 13:10 of the session: 15 frames at 5 minutes.
        QCOMPARE(marked, 15);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        // The 25 images run from 12:00 to 14:00, one for each frame that acquireArguments asks
        // for.
        server.addSourceWithCadence(10, "AIA 171", t0, 300, 25, FakeImageGeometry::aia());
        FakeEventArchive &archive = server.eventArchive();
        archive.add(FakeEvent::region(QStringLiteral("ivo://helio-informatics.org/AR_13262"), t0.addDays(-1),
            t0.addDays(2), QPointF(200, -350), 13262));
        // Active from 11:50 to 13:10 with its peak at 12:05, so the session has frames during the
        // flare and frames after it.
        archive.add(FakeEvent::flare(
            flareId, t0.addSecs(-600), t0.addSecs(300), t0.addSecs(4200), flareAt, QStringLiteral("M1.4"), 13262));
        archive.add(FakeEvent::cme(QStringLiteral("ivo://helio-informatics.org/CE_1250"), t0.addSecs(3000),
            t0.addSecs(9000), QPointF(-1100, 400)));
        QVERIFY(server.listen());
    }

    void markedSession()
    {
        auto portable = newPortable();
        server.clearRequests();
        const CliRun run = portable->run(acquireArguments());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The default step of 30 minutes over two hours asks at 12:00, 12:30, 13:00, 13:30 and
        // 14:00.
        QCOMPARE(server.requestCount("events"), 5);
        QVERIFY(run.out.contains("Events: 3 event(s) from 5 of 5 query instant(s) marked on the frames"));
        const QString sessionDir = portable->path("out/" + sessionName);
        checkMarks(sessionDir);

        // events.json keeps every query and its answer; session.json lists the events briefly.
        QFile file(QDir(sessionDir).absoluteFilePath("events.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject events = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray queries = events.value("queries").toArray();
        QCOMPARE(queries.size(), 5);
        QCOMPARE(queries.at(1).toObject().value("utc").toString(), QStringLiteral("2023-03-30T12:30:00Z"));
        // An answered query keeps the service's reply as an array, the material that render and
        // resume later work from.
        QVERIFY(queries.at(1).toObject().value("answer").isArray());
        QFile sessionFile(QDir(sessionDir).absoluteFilePath("session.json"));
        QVERIFY(sessionFile.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(sessionFile.readAll()).object();
        const QJsonObject brief = record.value("events").toObject();
        QCOMPARE(brief.value("file").toString(), QStringLiteral("events.json"));
        QCOMPARE(brief.value("answered").toInt(), 5);
        const QJsonArray list = brief.value("events").toArray();
        QCOMPARE(list.size(), 3);
        // The list is in order of start: region, flare, CME.
        QCOMPARE(list.at(1).toObject().value("title").toString(), QStringLiteral("M1.4 flare"));

        // The timeline draws the flare above the datasource strip.
        const QImage timeline(QDir(sessionDir).absoluteFilePath("timeline.png"));
        QVERIFY(!timeline.isNull());
        int barPixels = 0;
        // The search is limited to the top third of the picture, where the bar belongs. Colours
        // are compared exactly, so blended edge pixels do not count towards the 500.
        for (int y = 0; y < timeline.height() / 3; ++y) {
            for (int x = 0; x < timeline.width(); ++x)
                barPixels += timeline.pixelColor(x, y) == QColor(250, 190, 90) ? 1 : 0;
        }
        QVERIFY2(barPixels > 500, qPrintable(QString::number(barPixels)));

        // A re-render with another overlay makes the copies anew, marked from events.json without the service.
        server.setFault("events", FakeResponse::runtimeError("The event service is down.", 255));
        server.clearRequests();
        const CliRun render = portable->run({ "render", sessionDir, "--scale-bar" });
        server.clearFaults();
        QVERIFY2(render.exitCode == 0, qPrintable(render.out + render.err));
        // Counts requests of all kinds, not just events: a render downloads no images either.
        QCOMPARE(server.requestCount(), 0);
        QVERIFY(render.out.contains("timestamped copies made anew"));
        // The scale bar must neither move the marks nor bring magenta into the frames without a
        // flare.
        checkMarks(sessionDir);

        // The pictures of the help page and the README come from this session.
        const QString example = qEnvironmentVariable("ZEL_EVENTS_EXAMPLE_DIR");
        // Without the variable nothing is exported. Frame 8 is the one at 12:40, while the flare
        // is active. QFile::copy leaves pictures that are already there as they are.
        if (!example.isEmpty()) {
            QDir().mkpath(example);
            QFile::copy(acceptedFrames(sessionDir).at(8).videoFrame, example + "/marked-frame.png");
            QFile::copy(QDir(sessionDir).absoluteFilePath("timeline.png"), example + "/timeline.png");
        }
    }

    // A resume takes the events from events.json: the events service may be gone.
    void resumeReplaysEvents()
    {
        auto portable = newPortable();
        QProcess process;
        portable->start(&process, acquireArguments());
        int accepted = 0;
        bool sent = false;
        QString pending;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            // Output arrives in pieces that may end inside a line, so it is gathered here and only
            // complete lines are taken off. This empties the process's buffer, which is why the
            // first run is judged by its exit code and not by its text.
            pending += QString::fromUtf8(process.readAllStandardOutput());
            int end;
            while (!sent && (end = pending.indexOf('\n')) >= 0) {
                const QString line = pending.left(end);
                pending.remove(0, end + 1);
                // Only lines of accepted frames raise the counter, and the eighth one triggers the
                // interrupt. The flag then ends the loop, so the signal is sent once.
                if (line.contains("] OK ") && ++accepted == 8) {
                    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                    sent = true;
                }
            }
        });
        const CliRun first = CliPortable::finish(&process, 120000);
        QVERIFY(sent);
        // 130 is the customary code for a stop by SIGINT: 128 plus signal number 2.
        QCOMPARE(first.exitCode, 130);
        const QString sessionDir = portable->path("out/" + sessionName);
        // Shows that the interrupt came before the end, so that the resume has frames left to
        // fetch.
        QVERIFY(acceptedFrames(sessionDir).size() < 25);

        server.setFault("events", FakeResponse::runtimeError("The event service is down.", 255));
        server.clearRequests();
        const CliRun resumed = portable->run({ "resume", sessionDir });
        server.clearFaults();
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        // Only event queries are counted here, as the remaining images still have to be
        // downloaded.
        QCOMPARE(server.requestCount("events"), 0);
        QVERIFY(!resumed.out.contains("WARNING: Events"));
        // Covers frames from before and after the interruption; both must be marked alike.
        checkMarks(sessionDir);
    }

    // ROIs on events: centred on the event at the first frame, tracked, named after it, keeping its id.
    void roiOnEvents()
    {
        auto portable = newPortable();
        const CliRun run = portable->run(acquireArguments());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const QString sessionDir = portable->path("out/" + sessionName);
        server.clearRequests();
        const QString regionId = QStringLiteral("ivo://helio-informatics.org/AR_13262");
        // The size follows the last colon, since the id contains a colon itself. The flare is
        // given without a size to test the default.
        const CliRun roi
            = portable->run({ "roi", sessionDir, "--event", regionId + ":64x48", "--event", flareId, "--fps", "10" });
        QVERIFY2(roi.exitCode == 0, qPrintable(roi.out + roi.err));
        // ROIs are cut from the stored session, so the server is not needed at all.
        QCOMPARE(server.requestCount(), 0);

        QFile file(QDir(sessionDir).absoluteFilePath("rois.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray rois = QJsonDocument::fromJson(file.readAll()).object().value("rois").toArray();
        QCOMPARE(rois.size(), 2);
        const MarkedFrame first = acceptedFrames(sessionDir).at(0);
        QCOMPARE(first.actualUtc, t0);
        const QSize picture = QImage(first.videoFrame).size();
        // In the order of the --event options, which rois.json must keep. The flare's name carries
        // its peak time, and its default box is a square of 102 pixels at this picture width.
        const struct {
            QString id;
            QString name;
            QSizeF pixels;
            FakeEvent event;
        } expected[] = {
            { regionId, "NOAA 13262", QSizeF(64, 48), server.eventArchive().events().at(0) },
            { flareId, "M1.4 flare 12:05", QSizeF(102, 102), server.eventArchive().events().at(1) },
        };
        for (int i = 0; i < 2; ++i) {
            const QJsonObject item = rois.at(i).toObject();
            QCOMPARE(item.value("name").toString(), expected[i].name);
            QCOMPARE(item.value("eventId").toString(), expected[i].id);
            QCOMPARE(item.value("followRotation").toBool(), true);
            QCOMPARE(item.value("referenceUtc").toString(), QStringLiteral("2023-03-30T12:00:00Z"));
            // The record holds fractions of the picture; multiplied by its size they give pixels
            // again. A width of 64 in a 512 pixel wide picture is stored as 0.125.
            const QRectF rect(item.value("x").toDouble() * picture.width(),
                item.value("y").toDouble() * picture.height(), item.value("width").toDouble() * picture.width(),
                item.value("height").toDouble() * picture.height());
            QVERIFY(qAbs(rect.width() - expected[i].pixels.width()) < 1e-6);
            QVERIFY(qAbs(rect.height() - expected[i].pixels.height()) < 1e-6);
            const QPointF centre
                = expectedPixel(first, picture, FakeEventArchive::positionAt(expected[i].event, first.actualUtc));
            // The size must match almost exactly, but the centre may be off by up to one pixel.
            QVERIFY2(QLineF(rect.center(), centre).length() <= 1.0,
                qPrintable(QString("%1: %2,%3 vs %4,%5")
                               .arg(expected[i].name)
                               .arg(rect.center().x())
                               .arg(rect.center().y())
                               .arg(centre.x())
                               .arg(centre.y())));
        }

        const CliRun unknown = portable->run({ "roi", sessionDir, "--event", "ivo://nowhere:40x40" });
        QCOMPARE(unknown.exitCode, 2);
        // The message names the id without its size, which shows that :40x40 was split off before
        // the lookup.
        QVERIFY2(unknown.err.contains("The event ivo://nowhere is not among the 3 event(s)"), qPrintable(unknown.err));
        const CliRun tiny = portable->run({ "roi", sessionDir, "--event", regionId + ":2x2" });
        // A box of 2 x 2 pixels is refused as a bad argument, though the event itself is known.
        QCOMPARE(tiny.exitCode, 2);
    }

    void eventSetsTheInterval()
    {
        auto portable = newPortable();
        server.clearRequests();
        // Looked up in the interval given, then the interval is the flare's with 10 minutes each side.
        const CliRun run = portable->run(
            { "acquire", "--event", flareId, "--margin", "10", "--start", "2023-03-30T12:00:00Z", "--end",
                "2023-03-30T12:30:00Z", "--source", "AIA 171", "--cadence", "600", "--width", "256", "--no-video" });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The flare lasts from 11:50 to 13:10, and 10 minutes on each side give 11:40 to 13:20.
        // The --start and --end of the command serve the lookup alone.
        QVERIFY(run.out.contains("interval 2023-03-30T11:40:00Z to 2023-03-30T13:20:00Z"));
        QVERIFY(QFileInfo::exists(portable->path("out/20230330_114000__20230330_132000/session.json")));
        // No marks asked for: no events.json.
        QVERIFY(!QFileInfo::exists(portable->path("out/20230330_114000__20230330_132000/events.json")));

        // From the last listing of zel-cli events.
        QCOMPARE(
            portable->run({ "events", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T12:30:00Z" }).exitCode,
            0);
        // No interval is given, so the id has to be found in the listing made just before; the
        // order of these two commands matters.
        const CliRun fromListing = portable->run({ "acquire", "--event", flareId, "--source", "AIA 171", "--cadence",
            "600", "--width", "256", "--no-video", "--events" });
        QVERIFY2(fromListing.exitCode == 0, qPrintable(fromListing.out + fromListing.err));
        // Without --margin the interval grows by 30 minutes on each side: 11:50 becomes 11:20 and
        // 13:10 becomes 13:40.
        QVERIFY(QFileInfo::exists(portable->path("out/20230330_112000__20230330_134000/events.json")));

        const CliRun unknown = portable->run({ "acquire", "--event", "ivo://nowhere", "--source", "AIA 171",
            "--cadence", "600", "--width", "256", "--no-video" });
        // An id that the listing does not hold is a usage error, with the same exit code as in the
        // ROI command.
        QCOMPARE(unknown.exitCode, 2);
        QVERIFY2(unknown.err.contains("The event ivo://nowhere is not among the"), qPrintable(unknown.err));
    }
};

QTEST_GUILESS_MAIN(TestZelCliEventSession)
#include "tst_zelclieventsession.moc"
