#include "LoadedSession.h"
#include "RoiRendering.h"
#include "RoiVideoRenderer.h"
#include "SessionFixture.h"
#include "SessionLoader.h"
#include "TestEnvironment.h"
#include "VideoProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// ROI videos in every format: names, codecs, frame counts and sizes as ffprobe reads them.
class TestRoiVideoFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
        TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
    }

    void namesTheVideoAfterItsFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mp4") << int(VideoFormat::Mp4) << QString() << "AIA_171__ROI_01_Active_region_1.mp4";
        QTest::newRow("webm") << int(VideoFormat::WebM) << QString() << "AIA_171__ROI_01_Active_region_1.webm";
        QTest::newRow("gif running difference")
            << int(VideoFormat::Gif) << "_RD" << "AIA_171__ROI_01_Active_region_1_RD.gif";
        QTest::newRow("mp4 base difference")
            << int(VideoFormat::Mp4) << "_BD" << "AIA_171__ROI_01_Active_region_1_BD.mp4";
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
        webm.crf = 30;
        QCOMPARE(Roi::roiFfmpegArguments(12, webm, "/s/A/A__ROI_01_R.webm"),
            QStringList({ "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "12", "-start_number",
                "0", "-i", "frame_%06d.png", "-c:v", "libvpx-vp9", "-crf", "37", "-b:v", "0", "-row-mt", "1",
                "-pix_fmt", "yuv420p", "/s/A/A__ROI_01_R.webm" }));
    }

    void rendersEachFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QSize>("size");
        // The crop of the 1200 x 1200 frames is 1080 x 600.
        QTest::newRow("mp4") << int(VideoFormat::Mp4) << "h264" << QSize(1080, 600);
        QTest::newRow("webm") << int(VideoFormat::WebM) << "vp9" << QSize(1080, 600);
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

        RoiDefinition roi;
        roi.name = QStringLiteral("Loop");
        roi.rect = QRectF(0.05, 0.25, 0.9, 0.5);
        RoiRenderJob job;
        job.sessionDirectory = loaded.directory;
        job.sources = loaded.sources;
        job.sourceIndexes = { 0 };
        job.rois = { roi };
        job.roiIndexes = { 0 };
        job.options.format = VideoFormat(format);
        job.options.drawScale = false;
        RoiVideoRenderer renderer;
        renderer.setJob(job);
        QCOMPARE(renderer.run(), RoiVideoRenderer::Outcome::Completed);

        const QString video = QDir(loaded.sources.at(0).folder)
                                  .absoluteFilePath(Roi::roiVideoFileName("AIA_171", 0, "Loop", VideoFormat(format)));
        QCOMPARE(renderer.createdFiles(), QStringList { video });
        const VideoProbe::Facts facts = VideoProbe::probe(video);
        QCOMPARE(facts.codec, codec);
        QCOMPARE(facts.frames, 4);
        QCOMPARE(facts.size, size);
    }
};

QTEST_MAIN(TestRoiVideoFormats)
#include "tst_roivideoformats.moc"
