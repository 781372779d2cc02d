/*
 * The rendering tests write a session into a temporary folder, read it back with
 * readSessionFolder(), run RoiVideoRenderer to its end and then examine the finished files through
 * VideoProbe, both their facts and, for difference videos, single pixels. Two further tests check
 * file names and ffmpeg arguments without running anything, and one checks which settings the
 * dialog takes over from a session. initTestCase() has to come first, as it confirms that ffprobe
 * exists and sets the ffmpeg path in the settings.
 */
#include "roi/LoadedSession.h"
#include "roi/RoiRenderRun.h"
#include "roi/RoiRendering.h"
#include "roi/RoiVideoDialog.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One ROI over the first datasource of a loaded session, no scale lookup.
RoiRenderJob oneRoiJob(const LoadedSession &loaded, const QString &name, const QRectF &rect)
{
    // The rectangle is in fractions of the frame. Callers adjust the options of the returned job
    // before handing it to a renderer; what they leave alone keeps its default.
    RoiDefinition roi;
    roi.name = name;
    roi.rect = rect;
    RoiRenderJob job;
    job.sessionDirectory = loaded.directory;
    job.sources = loaded.sources;
    // Sources and ROIs are chosen by their position in the two lists, so 0 means the first of
    // each.
    job.sourceIndexes = { 0 };
    job.rois = { roi };
    job.roiIndexes = { 0 };
    job.options.drawScale = false;
    return job;
}

} // namespace

// ROI videos in every format: names, codecs, frame counts and sizes as ffprobe reads them.
class TestRoiVideoFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() keeps QtTest from running the other tests, which could prove
        // nothing without ffprobe.
        QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
        TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    }

    void namesTheVideoAfterItsFormat_data()
    {
        // Enums travel through the data table as int and are cast back in the test, which spares
        // registering them as metatypes.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        // The index 0 becomes the number 01, and the space and '#' before the 1 in "Active region
        // #1" collapse into a single underscore.
        QTest::newRow("mp4") << int(VideoFormat::Mp4) << QString() << "AIA_171__ROI_01_Active_region_1.mp4";
        QTest::newRow("webm") << int(VideoFormat::WebM) << QString() << "AIA_171__ROI_01_Active_region_1.webm";
        // The suffix goes between the ROI name and the extension, so a difference video never
        // takes the name of the normal one.
        QTest::newRow("gif running difference") << int(VideoFormat::Gif) << "_RD"
                                                << "AIA_171__ROI_01_Active_region_1_RD.gif";
        QTest::newRow("mp4 base difference") << int(VideoFormat::Mp4) << "_BD"
                                             << "AIA_171__ROI_01_Active_region_1_BD.mp4";
    }

    void namesTheVideoAfterItsFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QCOMPARE(Roi::roiVideoFileName("AIA_171", 0, "Active region #1", VideoFormat(format), suffix), expected);
    }

    void buildsTheCommandLineOfEachFormat()
    {
        VideoEncodingOptions webm;
        webm.format = VideoFormat::WebM;
        // A CRF of 30 in the options is expected as 37 on the VP9 command line. The "-b:v 0"
        // beside it puts libvpx-vp9 into constant quality mode, where the CRF alone steers the
        // quality.
        webm.crf = 30;
        // The input pattern has no folder, so ffmpeg has to be started inside the folder of the
        // frames, while the output path is absolute.
        QCOMPARE(Roi::roiFfmpegArguments(12, webm, "/s/A/A__ROI_01_R.webm"),
            QStringList({ "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "12", "-start_number",
                "0", "-i", "frame_%06d.png", "-c:v", "libvpx-vp9", "-crf", "37", "-b:v", "0", "-row-mt", "1",
                "-pix_fmt", "yuv420p", "/s/A/A__ROI_01_R.webm" }));
    }

    void rendersDifferenceVideos_data();
    void rendersDifferenceVideos();
    void skipsADifferenceWithTooFewFrames();

    void dialogStartsFromTheSessionsFormat();

    void rendersEachFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QSize>("size");
        // The crop of the 1200 x 1200 frames is 1080 x 600.
        QTest::newRow("mp4") << int(VideoFormat::Mp4) << "h264" << QSize(1080, 600);
        QTest::newRow("webm") << int(VideoFormat::WebM) << "vp9" << QSize(1080, 600);
        // GIFs are scaled down to a width limit, here the default one: 800 * 600 / 1080 = 444.4,
        // giving 444 rows.
        QTest::newRow("gif") << int(VideoFormat::Gif) << "gif" << QSize(800, 444);
    }

    void rendersEachFormat()
    {
        QFETCH(int, format);
        QFETCH(QString, codec);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        SessionFixture fixture(dir.filePath(QStringLiteral("session")));
        fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 4, QSize(1200, 1200));
        fixture.writeAll();
        LoadedSession loaded;
        QVERIFY(Roi::readSessionFolder(fixture.directory(), &loaded));

        // On 1200 pixels the width 0.9 is 1080 and the height 0.5 is 600, the size expected of MP4
        // and WebM.
        RoiRenderJob job = oneRoiJob(loaded, QStringLiteral("Loop"), QRectF(0.05, 0.25, 0.9, 0.5));
        job.options.format = VideoFormat(format);
        RoiVideoRenderer renderer;
        renderer.setJob(job);
        QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);

        const QString video = QDir(loaded.sources.at(0).folder)
                                  .absoluteFilePath(Roi::roiVideoFileName("AIA_171", 0, "Loop", VideoFormat(format)));
        // Without a difference mode a job makes one video per ROI, placed in the folder of its
        // datasource.
        QCOMPARE(renderer.createdFiles(), QStringList { video });
        const VideoProbe::Facts facts = VideoProbe::probe(video);
        QCOMPARE(facts.codec, codec);
        // Four frames go in and four come out: no intro is added unless asked for.
        QCOMPARE(facts.frames, 4);
        QCOMPARE(facts.size, size);
    }
};

void TestRoiVideoFormats::rendersDifferenceVideos_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("shift"); // how far the square moved between the two subtracted frames
    // Each frame minus the one before it: 5 - 1 = 4 frames, and the square has moved 20 pixels in
    // between.
    QTest::newRow("running") << int(DifferenceMode::Running) << 1 << "_RD" << 4 << 20;
    // Each frame minus the one two back: 5 - 2 = 3 frames and 2 * 20 = 40 pixels.
    QTest::newRow("running step 2") << int(DifferenceMode::Running) << 2 << "_RD" << 3 << 40;
    // Each frame minus the first, the first included, so all 5 stay. The last one is 4 * 20 = 80
    // pixels from the first.
    QTest::newRow("base") << int(DifferenceMode::Base) << 1 << "_BD" << 5 << 80;
}

void TestRoiVideoFormats::rendersDifferenceVideos()
{
    QFETCH(int, mode);
    QFETCH(int, step);
    QFETCH(QString, suffix);
    QFETCH(int, frames);
    QFETCH(int, shift);
    QTemporaryDir dir;
    SessionFixture fixture(dir.filePath(QStringLiteral("session")));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 5, QSize(400, 400));
    fixture.writeAll();
    // A bright square moving 20 pixels to the right per frame over a dim background.
    for (int i = 0; i < 5; ++i) {
        QImage image(400, 400, QImage::Format_RGB32);
        image.fill(QColor(40, 40, 40));
        QPainter painter(&image);
        painter.fillRect(QRect(100 + 20 * i, 200, 40, 40), QColor(220, 220, 220));
        painter.end();
        // Saved after writeAll() under the session's frame names, so that these pixels are the
        // ones rendered.
        QVERIFY(image.save(fixture.filePath(QStringLiteral("AIA_171/frame_%1.png").arg(i, 6, 10, QLatin1Char('0')))));
    }
    LoadedSession loaded;
    QVERIFY(Roi::readSessionFolder(fixture.directory(), &loaded));

    // y 100..300 of the frame
    RoiRenderJob job = oneRoiJob(loaded, QStringLiteral("Strip"), QRectF(0.0, 0.25, 1.0, 0.5));
    // Text drawn into the picture could cover the pixels sampled below.
    job.options.drawTimestamp = job.options.drawLabel = false;
    job.options.zoomIntro = true; // the normal video's only; the difference video has none
    job.options.zoomSeconds = 0.5;
    // Half a second at 4 frames a second makes the 2 intro frames in the counts below.
    job.options.fps = 4;
    job.options.difference = DifferenceMode(mode);
    job.options.differenceStep = step;
    RoiVideoRenderer renderer;
    renderer.setJob(job);
    // Normal pass: 2 intro + 5 frames + 1 video; difference pass: its frames + 1 video.
    QCOMPARE(renderer.totalSteps(), 8 + frames + 1);
    // Connected before the run so that no step is missed. The last value must reach the total, for
    // example 8 + 4 + 1 = 13 with step 1.
    QSignalSpy progress(&renderer, &RoiVideoRenderer::progressChanged);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(progress.last().at(0).toInt(), renderer.totalSteps());

    const QDir folder(loaded.sources.at(0).folder);
    const QString normal = folder.absoluteFilePath("AIA_171__ROI_01_Strip.mp4");
    const QString difference = folder.absoluteFilePath("AIA_171__ROI_01_Strip" + suffix + ".mp4");
    // The order counts: the normal video is made first, then the difference video.
    QCOMPARE(renderer.createdFiles(), QStringList({ normal, difference }));
    // 2 intro frames and 5 session frames.
    QCOMPARE(VideoProbe::probe(normal).frames, 7);
    const VideoProbe::Facts facts = VideoProbe::probe(difference);
    QCOMPARE(facts.codec, QStringLiteral("h264"));
    QCOMPARE(facts.frames, frames);
    QCOMPARE(facts.size, QSize(400, 200));
    // The frames written for ffmpeg are removed once the videos are done.
    QVERIFY(!folder.exists(Roi::temporaryFramesFolderName()));

    // Last frame: the square at x 180..220 now, at 180 - shift before; y 100..140 in the crop.
    const QImage last = VideoProbe::frameAt(difference, frames - 1);
    QCOMPARE(last.size(), QSize(400, 200));
    // x 215 lies in the square's last position, 180..220, and outside the earlier one for all
    // three shifts, so the difference is strongly positive and far above mid-grey.
    QVERIFY2(qGray(last.pixel(215, 120)) > 230, qPrintable(QString::number(qGray(last.pixel(215, 120)))));
    // With a shift of 20 this is x 165: inside the old square at 160..200 and left of the new one
    // at 180..220. Brightness was lost there, so the pixel is nearly black.
    QVERIFY2(
        qGray(last.pixel(185 - shift, 120)) < 25, qPrintable(QString::number(qGray(last.pixel(185 - shift, 120)))));
    // Zero difference is drawn as mid-grey, 128. The margin of 6 allows for the lossy codec.
    QVERIFY(qAbs(qGray(last.pixel(330, 60)) - 128) < 6); // unchanged background
    // The pixel (120, 120) is inside the bright square of the first frame, so grey there shows
    // that the subtraction really took place.
    if (mode == int(DifferenceMode::Base))
        QVERIFY(qAbs(qGray(VideoProbe::frameAt(difference, 0).pixel(120, 120)) - 128) < 6); // itself minus itself
}

void TestRoiVideoFormats::skipsADifferenceWithTooFewFrames()
{
    QTemporaryDir dir;
    SessionFixture fixture(dir.filePath(QStringLiteral("session")));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 2, QSize(200, 200));
    fixture.writeAll();
    LoadedSession loaded;
    QVERIFY(Roi::readSessionFolder(fixture.directory(), &loaded));
    RoiRenderJob job = oneRoiJob(loaded, QStringLiteral("All"), QRectF(0, 0, 1, 1));
    // Two frames with step 2 leave 2 - 2 = 0 differences.
    job.options.difference = DifferenceMode::Running;
    job.options.differenceStep = 2;
    RoiVideoRenderer renderer;
    renderer.setJob(job);
    // Two frames and one video: the pass that cannot be made adds nothing to the total, so
    // progress still ends at 100 percent.
    QCOMPARE(renderer.totalSteps(), 3);
    QSignalSpy logs(&renderer, &RoiVideoRenderer::logMessage);
    // Having too few frames is no failure. The run completes with the normal video and a line in
    // the log.
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(renderer.createdFiles().size(), 1);
    bool skipped = false;
    for (const QList<QVariant> &line : logs)
        skipped = skipped
            || line.at(0).toString()
                == QStringLiteral("No running difference frames for AIA 171: 2 frame(s), step 2; ROI running "
                                  "difference video(s) skipped.");
    QVERIFY(skipped);
}

void TestRoiVideoFormats::dialogStartsFromTheSessionsFormat()
{
    QTemporaryDir dir;
    SessionFixture fixture(dir.filePath(QStringLiteral("session")));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 2, QSize(64, 64));
    // Record values are set before writeAll(), which puts them on disk for the dialog to read.
    fixture.setRecordValue(QStringLiteral("videoFormat"), QStringLiteral("gif"));
    fixture.setRecordValue(QStringLiteral("gifMaxWidth"), 640);
    fixture.setRecordValue(QStringLiteral("differenceLagSeconds"), 900);
    fixture.writeAll();
    RoiVideoDialog dialog(fixture.directory(), nullptr);
    auto *format = dialog.findChild<QComboBox *>(QStringLiteral("formatCombo"));
    auto *gifWidth = dialog.findChild<QSpinBox *>(QStringLiteral("gifWidthSpin"));
    auto *difference = dialog.findChild<QComboBox *>(QStringLiteral("differenceCombo"));
    auto *step = dialog.findChild<QSpinBox *>(QStringLiteral("differenceStepSpin"));
    QVERIFY(format && gifWidth && difference && step);
    QCOMPARE(format->currentData().toString(), QStringLiteral("gif"));
    QCOMPARE(gifWidth->value(), 640);
    QVERIFY(gifWidth->isEnabled());
    // A lag in the session does not switch a difference on by itself.
    QCOMPARE(difference->currentData().toString(), QStringLiteral("none"));
    QVERIFY(!step->isEnabled());
    // The session's lag comes with it, and with a lag the step has no say.
    auto *lag = dialog.findChild<QSpinBox *>(QStringLiteral("differenceLagSpin"));
    QVERIFY(lag);
    QCOMPARE(lag->value(), 900);
    // Chosen by its data rather than its visible text, so the wording of the list can change
    // freely.
    difference->setCurrentIndex(difference->findData(QStringLiteral("running")));
    QVERIFY(lag->isEnabled());
    QVERIFY(!step->isEnabled());
    // A lag of 0 hands control back to the step, which is why the step is enabled again.
    lag->setValue(0);
    QVERIFY(step->isEnabled());

    // A session recorded before there was a choice starts at MP4.
    SessionFixture older(dir.filePath(QStringLiteral("older")));
    // None of the three record values is set for this session, so the defaults show.
    older.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), 2, QSize(64, 64));
    older.writeAll();
    RoiVideoDialog olderDialog(older.directory(), nullptr);
    QCOMPARE(olderDialog.findChild<QComboBox *>(QStringLiteral("formatCombo"))->currentData().toString(),
        QStringLiteral("mp4"));
    // The GIF width has a meaning for GIF alone and is disabled for the default format.
    QVERIFY(!olderDialog.findChild<QSpinBox *>(QStringLiteral("gifWidthSpin"))->isEnabled());
    QCOMPARE(olderDialog.findChild<QSpinBox *>(QStringLiteral("differenceLagSpin"))->value(), 0);
}

QTEST_MAIN(TestRoiVideoFormats)
#include "tst_roivideoformats.moc"
