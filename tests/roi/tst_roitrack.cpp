/*
 * Checks that the crop of a region moves with the rotating solar surface from frame to frame, and
 * that it stays where it was drawn when it cannot. Except in the last test the frames exist in
 * memory alone, since RoiTrack works from their times and disk metadata without opening a picture.
 * A track is built from one region and one source and then asked for crops in frame order; it
 * remembers the previous crop, so the order matters. The last test writes real frames, renders
 * them with RoiVideoRenderer and compares decoded video pictures with the crop a separate track
 * computes.
 */
#include "annotation/SolarDisk.h"
#include "annotation/SolarRotation.h"
#include "annotation/SolarView.h"
#include "roi/RoiGeometry.h"
#include "roi/RoiRenderRun.h"
#include "roi/RoiTrack.h"
#include "roi/RoiVideoProbe.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kStart(QDate(2026, 9, 7), QTime(0, 0), Qt::UTC);
const QSize kFrame(1024, 1024);

// Native AIA geometry: the disk of a 1024-pixel rendering is centred at (512, 512) with radius 400.
QJsonObject diskMetadata()
{
    // The picture is 4096 / 1024 = 4 times smaller than the source, so the radius is 1600 / 4 =
    // 400. The reference pixel counts from 1, which puts the middle of 4096 pixels at 2048.5 and
    // the centre at (2048.5 - 0.5) / 4 = 512.
    return QJsonObject { { "width", 4096 }, { "height", 4096 }, { "rsun", 1600.0 }, { "refPixelX", 2048.5 },
        { "refPixelY", 2048.5 } };
}

// Frame i lies i * hoursApart after kStart, so 5 frames 6 hours apart span one day. Leaving out
// times or metadata imitates a session that did not record them.
SessionSource sourceWithFrames(int count, int hoursApart, bool withMetadata = true, bool withTimes = true)
{
    SessionSource source;
    source.sourceId = 10;
    source.nickname = QStringLiteral("AIA 171");
    for (int i = 0; i < count; ++i) {
        SessionFrame frame;
        frame.file = QStringLiteral("/nowhere/frame_%1.png").arg(i);
        if (withTimes)
            frame.actualUtc = kStart.addSecs(qint64(i) * hoursApart * 3600);
        if (withMetadata)
            frame.metadata = diskMetadata();
        source.frames.append(frame);
    }
    return source;
}

// A tracked 64 x 64 region centred on a pixel of the 1024 frame.
RoiDefinition trackedAround(const QPointF &centre, const QDateTime &reference = QDateTime())
{
    RoiDefinition roi;
    roi.name = QStringLiteral("Spot");
    // Regions are stored as fractions of the frame. A centre of (400, 500) gives a left edge of
    // 368 / 1024; dividing by a power of two is exact, so no rounding creeps in before pixelRect()
    // turns it back into pixels.
    roi.rect = QRectF((centre.x() - 32) / 1024.0, (centre.y() - 32) / 1024.0, 64 / 1024.0, 64 / 1024.0);
    roi.followRotation = true;
    roi.referenceUtc = reference;
    return roi;
}

SolarDisk frameDisk()
{
    return solarDiskInPicture(diskMetadata(), kFrame);
}

} // namespace

class TestRoiTrack : public QObject {
    Q_OBJECT

private slots:
    void fixedRoiKeepsItsRectangle();
    void followsTheSurfaceFromTheReferenceFrame();
    void referenceIsTheFrameClosestToTheRoiTime();
    void cannotTrack_data();
    void cannotTrack();
    void usesFallbackMetadataForFramesWithoutIt();
    void staysInsideTheFrameAndAtTheLimb();
    void frameWithoutTimeKeepsThePreviousCrop();
    void rendererLogsTheLimbOnceAndEndsTheIntroOnTheTrackedCrop();
};

void TestRoiTrack::fixedRoiKeepsItsRectangle()
{
    RoiDefinition roi = trackedAround(QPointF(400, 500));
    roi.followRotation = false;
    const SessionSource source = sourceWithFrames(3, 12);
    RoiTrack track(roi, source);
    QVERIFY(!track.isActive());
    // The empty reason separates a region that was not meant to follow from one that could not;
    // the latter has a text, as cannotTrack() shows.
    QVERIFY(track.inactiveReason().isEmpty());
    for (const SessionFrame &frame : source.frames)
        QCOMPARE(track.cropFor(frame, kFrame), Roi::pixelRect(roi.rect, kFrame));
}

void TestRoiTrack::followsTheSurfaceFromTheReferenceFrame()
{
    const QPointF centre(400, 500);
    const SessionSource source = sourceWithFrames(5, 6);
    const RoiDefinition roi = trackedAround(centre, kStart);
    RoiTrack track(roi, source);
    QVERIFY(track.isActive());
    QCOMPARE(track.referenceUtc(), kStart);
    const QRect drawn = Roi::pixelRect(roi.rect, kFrame);
    QCOMPARE(track.cropFor(source.frames.at(0), kFrame), drawn);
    // Six hours at 13 degrees a day are about 3.3 degrees, or a little over 20 pixels at this
    // radius near the middle of the disk. The bound of 5 pixels per step below is therefore loose
    // and checks the direction more than the speed.
    for (int f = 1; f < source.frames.size(); ++f) {
        // Starts as true so that the check below proves cropFor() writes the flag and does not
        // just leave it untouched.
        bool atLimb = true;
        const QRect crop = track.cropFor(source.frames.at(f), kFrame, &atLimb);
        QVERIFY(!atLimb);
        QCOMPARE(crop.size(), drawn.size());
        // The expected position is computed from the reference view straight to this frame's view,
        // not step by step, so rounding errors must not add up over the frames. Half a pixel of
        // tolerance is what placing a crop on whole pixels costs.
        const TrackedPoint moved
            = SolarRotation::track(QRectF(drawn).center(), solarView(diskMetadata(), kFrame, kStart, nullptr),
                solarView(diskMetadata(), kFrame, source.frames.at(f).actualUtc, nullptr), kDefaultRotationLaw);
        QVERIFY(std::abs(QRectF(crop).center().x() - moved.position.x()) <= 0.5);
        QVERIFY(std::abs(QRectF(crop).center().y() - moved.position.y()) <= 0.5);
        // Westwards, i.e. to the right, by roughly 13 degrees a day.
        QVERIFY(crop.x() > drawn.x() + 5 * f);
    }
}

void TestRoiTrack::referenceIsTheFrameClosestToTheRoiTime()
{
    // Drawn on the frame of 12:00: that frame shows the drawn rectangle, the earlier ones lie to the east.
    const SessionSource source = sourceWithFrames(3, 12);
    const RoiDefinition roi = trackedAround(QPointF(500, 450), kStart.addSecs(12 * 3600));
    RoiTrack track(roi, source);
    QVERIFY(track.isActive());
    const QRect drawn = Roi::pixelRect(roi.rect, kFrame);
    // This frame is 12 hours older than the reference, so the surface has to be turned backwards.
    // Twelve hours move the centre by roughly 45 pixels, well beyond the 20 required in either
    // direction.
    const QRect before = track.cropFor(source.frames.at(0), kFrame);
    QCOMPARE(track.cropFor(source.frames.at(1), kFrame), drawn);
    const QRect after = track.cropFor(source.frames.at(2), kFrame);
    QVERIFY(before.x() < drawn.x() - 20);
    QVERIFY(after.x() > drawn.x() + 20);

    // Without a recorded time the ROI counts as drawn on the first frame.
    RoiTrack untimed(trackedAround(QPointF(500, 450)), source);
    // The same rectangle now belongs to the first frame, so the crop there equals the drawn one,
    // where the timed region above had already shifted it east.
    QVERIFY(untimed.isActive());
    QCOMPARE(untimed.referenceUtc(), kStart);
    QCOMPARE(untimed.cropFor(source.frames.at(0), kFrame), drawn);
}

void TestRoiTrack::cannotTrack_data()
{
    QTest::addColumn<bool>("metadata");
    QTest::addColumn<bool>("times");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<QString>("reason");
    // This row lacks both times and metadata and expects the text about times, which fixes the
    // order in which the reasons are checked.
    QTest::newRow("frames found by folder listing")
        << false << false << QPointF(500, 500) << "no frame times are recorded in this session";
    QTest::newRow("no disk metadata") << false << true << QPointF(500, 500)
                                      << "no solar disk metadata (rsun, width, height) is recorded for its frames";
    // The centre (40, 40) is about 667 pixels from (512, 512), far outside the radius of 400, so
    // there is no surface point to follow.
    QTest::newRow("centre above the limb") << true << true << QPointF(40, 40) << "its centre lies off the solar disk";
}

void TestRoiTrack::cannotTrack()
{
    QFETCH(bool, metadata);
    QFETCH(bool, times);
    QFETCH(QPointF, centre);
    QFETCH(QString, reason);
    const SessionSource source = sourceWithFrames(3, 12, metadata, times);
    const RoiDefinition roi = trackedAround(centre, kStart);
    RoiTrack track(roi, source);
    QVERIFY(!track.isActive());
    QCOMPARE(track.inactiveReason(), reason);
    // The crop then stays where it was drawn.
    for (const SessionFrame &frame : source.frames)
        QCOMPARE(track.cropFor(frame, kFrame), Roi::pixelRect(roi.rect, kFrame));
}

void TestRoiTrack::usesFallbackMetadataForFramesWithoutIt()
{
    const SessionSource source = sourceWithFrames(3, 12, false, true);
    // The third argument stands in for frames that carry no metadata. Without it this source would
    // match the "no disk metadata" row above and the track would be inactive.
    RoiTrack track(trackedAround(QPointF(500, 450), kStart), source, diskMetadata());
    QVERIFY(track.isActive());
    QVERIFY(track.cropFor(source.frames.at(2), kFrame).x()
        > Roi::pixelRect(trackedAround(QPointF(500, 450)).rect, kFrame).x() + 20);
}

void TestRoiTrack::staysInsideTheFrameAndAtTheLimb()
{
    // Near the west limb on the equator: within two days the centre reaches the limb and stays there.
    const SessionSource source = sourceWithFrames(9, 12);
    // 380 of 400 pixels from the centre is about 72 degrees of longitude, leaving some 18 degrees
    // to the limb. The nine frames cover four days, so plenty of them come after the limb is
    // reached.
    const QPointF centre(512 + 380, 512);
    const RoiDefinition roi = trackedAround(centre, kStart);
    RoiTrack track(roi, source);
    QVERIFY(track.isActive());
    bool reached = false;
    QRect atLimbCrop;
    for (const SessionFrame &frame : source.frames) {
        bool atLimb = false;
        const QRect crop = track.cropFor(frame, kFrame, &atLimb);
        QCOMPARE(crop.size(), QSize(64, 64));
        // Here the limb lies at x = 912 and the crop reaches 32 pixels further, to 944, so the
        // frame edge plays no part yet; the second half of the test covers that.
        QVERIFY(QRect(QPoint(0, 0), kFrame).contains(crop));
        // Once at the limb, the flag must stay set and the crop may shift by no more than 2
        // pixels; it must not wander back onto the disk or off it.
        if (reached) {
            QVERIFY(atLimb);
            QVERIFY((crop.topLeft() - atLimbCrop.topLeft()).manhattanLength() <= 2);
        } else if (atLimb) {
            reached = true;
            atLimbCrop = crop;
            // The centre sits on the limb, 400 px from the disk centre.
            const QPointF offset = QRectF(crop).center() - frameDisk().centre;
            QVERIFY(std::abs(std::hypot(offset.x(), offset.y()) - 400.0) <= 1.5);
        }
    }
    // Without this the loop would also pass if the limb were not reached at all.
    QVERIFY(reached);

    // A crop whose move would push it past the frame edge is held inside, same size.
    QJsonObject bigDisk = diskMetadata();
    // The radius becomes 2040 / 4 = 510, so the limb is at x = 1022. A 64-pixel crop can be
    // centred no further right than 992, so the centre starting at 980 runs into the frame edge
    // before the limb.
    bigDisk.insert("rsun", 2040.0);
    SessionSource wide = sourceWithFrames(3, 24);
    for (SessionFrame &frame : wide.frames)
        frame.metadata = bigDisk;
    RoiTrack edge(trackedAround(QPointF(980, 512), kStart), wide);
    QVERIFY(edge.isActive());
    const QRect last = edge.cropFor(wide.frames.at(2), kFrame);
    QCOMPARE(last.size(), QSize(64, 64));
    // QRect::right() is the last column inside the rectangle, so 1023 means the crop touches the
    // edge exactly, with its left side at 960.
    QCOMPARE(last.right(), kFrame.width() - 1);
}

void TestRoiTrack::frameWithoutTimeKeepsThePreviousCrop()
{
    SessionSource source = sourceWithFrames(3, 12);
    source.frames[2].actualUtc = QDateTime();
    RoiTrack track(trackedAround(QPointF(500, 450), kStart), source);
    // Must be asked before the frame without a time, since that frame repeats whatever crop the
    // track returned last.
    const QRect second = track.cropFor(source.frames.at(1), kFrame);
    QCOMPARE(track.cropFor(source.frames.at(2), kFrame), second);
}

void TestRoiTrack::rendererLogsTheLimbOnceAndEndsTheIntroOnTheTrackedCrop()
{
    QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
    TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    QTemporaryDir dir;
    SessionFixture fixture(dir.filePath(QStringLiteral("session")));
    fixture.addSourceEntry(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"));
    // 256-pixel frames of a 4096 source with rsun 1600.5: disk centre (128, 128), radius 100.
    for (int i = 0; i < 7; ++i) {
        const QString file = fixture.writeFrame(QStringLiteral("AIA_171"), i, QSize(256, 256));
        fixture.addOkRow(10, QStringLiteral("AIA 171"), file, kStart.addSecs(qint64(i) * 12 * 3600));
    }
    fixture.writeAll();
    LoadedSession loaded;
    QVERIFY(Roi::readSessionFolder(fixture.directory(), &loaded));

    RoiDefinition limb;
    limb.name = QStringLiteral("Limb");
    // The centre is 90 of 100 pixels from the disk centre, about 64 degrees of longitude, and the
    // reference is the second frame. The last frame comes 60 hours later, enough to pass the
    // remaining 26 degrees.
    limb.rect = QRectF((128 + 90 - 8) / 256.0, (128 - 8) / 256.0, 16 / 256.0, 16 / 256.0);
    limb.followRotation = true;
    limb.referenceUtc = kStart.addSecs(12 * 3600);
    RoiDefinition corona = limb;
    corona.name = QStringLiteral("Corona");
    // Centred on (8, 8), about 170 pixels from the disk centre and so outside the radius of 100.
    // The rest is copied from the other region, so position alone makes this one untrackable.
    corona.rect = QRectF(0, 0, 16 / 256.0, 16 / 256.0);
    RoiRenderJob job;
    job.sessionDirectory = loaded.directory;
    job.sources = loaded.sources;
    job.sourceIndexes = { 0 };
    job.rois = { limb, corona };
    job.roiIndexes = { 0, 1 };
    // Overlays are switched off because they would be painted over the pixels compared at the end.
    job.options.drawTimestamp = job.options.drawLabel = job.options.drawScale = false;
    job.options.zoomIntro = true;
    // At 4 frames a second the half second of intro makes 2 frames, and the 7 session frames
    // follow, hence the 2 + 7 expected below.
    job.options.zoomSeconds = 0.5;
    job.options.fps = 4;
    RoiVideoRenderer renderer;
    renderer.setJob(job);
    QSignalSpy log(&renderer, &RoiVideoRenderer::logMessage);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);

    QStringList lines;
    for (const QList<QVariant> &arguments : qAsConst(log))
        lines << arguments.at(0).toString();
    QVERIFY2(lines.contains("ROI AIA 171 / Limb follows solar rotation from 2026-09-07T12:00:00Z (Howard et al. 1990 "
                            "magnetic features)."),
        qPrintable(lines.join('\n')));
    QVERIFY(lines.contains("WARNING ROI AIA 171 / Corona cannot follow solar rotation: its centre lies off the "
                           "solar disk; the crop stays fixed."));
    const QStringList limbLines = lines.filter("reached the solar limb");
    // More than one frame may sit at the limb, but the warning is wanted once for a region and not
    // once for each frame.
    QCOMPARE(limbLines.size(), 1);
    QVERIFY(
        limbLines.constFirst().startsWith("WARNING ROI AIA 171 / Limb: the tracked centre reached the solar limb at "));

    // The intro ends on the first ROI frame: the tracked crop of the first frame, 12 h before the reference.
    const QString video = QDir(loaded.sources.at(0).folder).absoluteFilePath("AIA_171__ROI_01_Limb.mp4");
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(video);
    QCOMPARE(info.frames, 2 + 7);
    // Frame numbers start at 0: 0 and 1 are the intro, and 2 is the first frame of the region
    // itself.
    const QImage lastIntro = RoiVideoProbe::frameAt(video, 1);
    const QImage firstFrame = RoiVideoProbe::frameAt(video, 2);
    QVERIFY(!lastIntro.isNull() && !firstFrame.isNull());
    RoiTrack track(limb, loaded.sources.at(0));
    const QRect crop = track.cropFor(loaded.sources.at(0).frames.at(0), QSize(256, 256));
    const QRect drawn = Roi::pixelRect(limb.rect, QSize(256, 256));
    // Makes sure the tracked and the drawn crop really differ, here by about 5 pixels; otherwise
    // the comparison below could not tell which one the intro ended on.
    QVERIFY(crop.x() < drawn.x() - 3);
    const QImage original(loaded.sources.at(0).frames.at(0).file);
    // Mean absolute difference of the red channel per pixel. The loops run over the size of a, so
    // b has to be at least as large.
    const auto difference = [](const QImage &a, const QImage &b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y)));
        }
        return sum / (a.width() * a.height());
    };
    // The frame's red channel climbs 1 per pixel to the right: the tracked cut matches, the drawn one does not.
    const double toTracked = difference(lastIntro, original.copy(crop));
    const double toDrawn = difference(lastIntro, original.copy(drawn));
    // A shift of about 5 pixels changes red by about 5 levels, while 1.5 leaves room for the loss
    // of video encoding. The drawn crop must be at least 2 levels worse to count as different.
    QVERIFY2(
        toTracked < 1.5 && toDrawn > toTracked + 2, qPrintable(QStringLiteral("%1 %2").arg(toTracked).arg(toDrawn)));
    // The step from the intro to the first region frame must show no jump.
    QVERIFY(difference(lastIntro, firstFrame) < 1.5);
}

QTEST_MAIN(TestRoiTrack)
#include "tst_roitrack.moc"
