/*
 * Runs whole acquisition sessions against a local fake server and inspects the videos they leave
 * behind. Each test builds settings, starts an AcquisitionController and waits on an
 * EngineRecorder, whose logs, progress and session folder are then compared with what VideoProbe
 * reads from the files. The server is shared by all tests, and init resets its source before each
 * row. Results may be read only after waitFinished succeeds, because the encoding is part of the
 * session.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace EngineTest;

// The engine's videos in every format: file names, codecs, frame counts and sizes as ffprobe reads them.
class TestVideoOutputs : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");

    // The recorder knows the session directory only once a session has run, so call this after
    // waiting. The folder name is fixed and fits only sessions of this source with that start
    // time.
    QString sourceFolder(const EngineRecorder &recorder) const
    {
        return QDir(recorder.sessionDirectory).absoluteFilePath(QStringLiteral("AIA_171_20240101_000000"));
    }

private slots:
    void initTestCase()
    {
        // The server has to listen before init hands it to configure. Checking for ffprobe here
        // stops the whole run at once if the tool is absent, since Qt Test skips the tests after a
        // failed initTestCase.
        QVERIFY(server.listen());
        QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
    }

    void init()
    {
        // Runs before each data row, so the two-hour cadence set up by makesDifferenceVideos does
        // not reach later tests. Removing the source first keeps its earlier frames from mixing
        // with the new ones.
        server.removeSource(10);
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 10);
        configure(server);
    }

    void makesDifferenceVideos_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("frames");
        // A running difference needs a partner the given number of steps back, so six frames give
        // 6 - 1 = 5 pictures, or 6 - 2 = 4 at step 2. The step does not appear in the file name.
        QTest::newRow("running") << int(DifferenceMode::Running) << 1 << "AIA_171_20240101_000000_RD.mp4" << 5;
        QTest::newRow("running step 2") << int(DifferenceMode::Running) << 2 << "AIA_171_20240101_000000_RD.mp4" << 4;
        // The base difference has one picture per accepted frame, the first included, so six stay
        // six.
        QTest::newRow("base") << int(DifferenceMode::Base) << 1 << "AIA_171_20240101_000000_BD.mp4" << 6;
    }

    void makesDifferenceVideos()
    {
        QFETCH(int, mode);
        QFETCH(int, step);
        QFETCH(QString, fileName);
        QFETCH(int, frames);
        // Six frames two hours apart of a Sun whose spot turns with it.
        server.removeSource(10);
        server.addSourceWithCadence(10, "AIA 171", at(0), 7200, 6);
        FakeSunspot spot;
        spot.latitude = 15;
        spot.centralMeridianDistance = -20;
        spot.epoch = at(0);
        spot.radiusDegrees = 3;
        server.setSunspot(10, spot);

        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // The span is five intervals and both ends count, which gives the six requests at 0, 2, 4,
        // 6, 8 and 10 hours.
        AcquisitionSettings settings = settingsFor({ aia171 }, 5 * 7200, 7200);
        settings.imageWidth = 512;
        settings.createVideos = true;
        settings.differenceVideo = DifferenceMode(mode);
        settings.differenceStep = step;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(60000));
        const QString title = differenceTitle(DifferenceMode(mode));
        // The ordinary video must still be made; the difference video comes in addition to it,
        // with a log line of its own.
        QVERIFY(recorder.logs.contains(QStringLiteral("Video completed: AIA 171")));
        QVERIFY2(recorder.logs.contains(QStringLiteral("Video completed: AIA 171 %1").arg(title)),
            qPrintable(recorder.logs.join('\n')));
        QCOMPARE(recorder.progress.last(), qMakePair(8, 8)); // six lookups and two videos

        const QDir folder(sourceFolder(recorder));
        const QString video = folder.absoluteFilePath(fileName);
        QVERIFY(recorder.logs.contains(
            QStringLiteral("ffmpeg: AIA 171 %1 -> %2").arg(title, QDir::toNativeSeparators(video))));
        const VideoProbe::Facts facts = VideoProbe::probe(video);
        QCOMPARE(facts.codec, QStringLiteral("h264"));
        QCOMPARE(facts.frames, frames);
        QCOMPARE(facts.size, QSize(512, 512));
        QVERIFY(!folder.exists(QStringLiteral("difference_frames"))); // made for the encoding only
        QCOMPARE(readJson(recorder.sessionJsonFile()).value("differenceVideo").toString(),
            differenceModeKey(DifferenceMode(mode)));
        QCOMPARE(
            sourceRecord(readJson(recorder.sessionJsonFile()), 10).value("differenceVideoFile").toString(), fileName);

        // The quiet disk is mid grey; where the spot moved, the difference is far from it.
        const QImage last = VideoProbe::frameAt(video, frames - 1);
        // The size is checked before any pixel is read, so the fixed coordinates below are known
        // to lie inside the picture.
        QCOMPARE(last.size(), QSize(512, 512));
        // No change between two frames maps to the middle value 128; the margin of 10 allows for
        // lossy encoding.
        QVERIFY2(
            qAbs(qGray(last.pixel(300, 300)) - 128) < 10, qPrintable(QString::number(qGray(last.pixel(300, 300)))));
        // The extremes start at the opposite ends of the range, so the first pixel examined
        // replaces both.
        int darkest = 255;
        int brightest = 0;
        // A region is searched instead of one point, because the spot's place in the last frame
        // depends on the mode and the step.
        for (int y = 120; y < 300; ++y) {
            for (int x = 100; x < 300; ++x) {
                darkest = std::min(darkest, qGray(last.pixel(x, y)));
                brightest = std::max(brightest, qGray(last.pixel(x, y)));
            }
        }
        // The difference keeps its sign, so the place the spot left and the place it reached fall
        // on opposite sides of grey. Both limits lie 72 from 128, and both must be passed; a
        // picture with a change in one direction only would fail.
        QVERIFY2(brightest > 200 && darkest < 56, qPrintable(QStringLiteral("%1..%2").arg(darkest).arg(brightest)));
    }

    void skipsARunningDifferenceWithTooFewFrames()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // One interval of 60 seconds gives two frames. At step 2 the first possible pair would
        // need a third frame, so 2 - 2 = 0 pictures remain.
        AcquisitionSettings settings = settingsFor({ aia171 }, 60, 60);
        settings.createVideos = true;
        settings.differenceVideo = DifferenceMode::Running;
        settings.differenceStep = 2;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(60000));
        QVERIFY(recorder.logs.contains(QStringLiteral("No running difference frames for AIA 171: 2 accepted frame(s), "
                                                      "step 2; running difference video skipped.")));
        QVERIFY(recorder.logs.contains(QStringLiteral("Video completed: AIA 171")));
        // An exact list rather than a search: it proves both that the ordinary video exists and
        // that no empty _RD.mp4 was left beside it.
        QCOMPARE(QDir(sourceFolder(recorder)).entryList({ "*.mp4" }), QStringList { "AIA_171_20240101_000000.mp4" });
        // Skipping the difference video is not a failure, so the session must still end with the
        // normal closing message.
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
    }

    void encodesTheChosenFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("gifWidth");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QSize>("size");
        // The GIF width is set in this row too, but the video keeps all 1024 pixels, so the limit
        // must not affect WebM.
        QTest::newRow("webm") << int(VideoFormat::WebM) << 800 << "AIA_171_20240101_000000.webm"
                              << "vp9" << QSize(1024, 1024);
        QTest::newRow("gif at the default limit") << int(VideoFormat::Gif) << 800 << "AIA_171_20240101_000000.gif"
                                                  << "gif" << QSize(800, 800);
        QTest::newRow("gif at a narrower limit") << int(VideoFormat::Gif) << 480 << "AIA_171_20240101_000000.gif"
                                                 << "gif" << QSize(480, 480);
    }

    void encodesTheChosenFormat()
    {
        QFETCH(int, format);
        QFETCH(int, gifWidth);
        QFETCH(QString, fileName);
        QFETCH(QString, codec);
        QFETCH(QSize, size);

        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // Two intervals of 60 seconds give frames at 0, 60 and 120, the three counted in the video
        // below.
        AcquisitionSettings settings = settingsFor({ aia171 }, 120, 60);
        settings.createVideos = true;
        settings.videoFormat = VideoFormat(format);
        settings.gifMaxWidth = gifWidth;
        settings.imageWidth = 1024;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(60000));
        QVERIFY(recorder.logs.contains(QStringLiteral("Video completed: AIA 171")));

        const QString video = QDir(sourceFolder(recorder)).absoluteFilePath(fileName);
        QVERIFY(recorder.logs.contains(QStringLiteral("ffmpeg: AIA 171 -> %1").arg(QDir::toNativeSeparators(video))));
        const VideoProbe::Facts facts = VideoProbe::probe(video);
        QCOMPARE(facts.codec, codec);
        QCOMPARE(facts.frames, 3);
        QCOMPARE(facts.size, size);
        // Only the chosen format is written.
        QCOMPARE(QDir(sourceFolder(recorder)).entryList({ "*.mp4", "*.webm", "*.gif" }, QDir::Files),
            QStringList { fileName });

        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(session.value("videoFormat").toString(), videoFormatKey(VideoFormat(format)));
        QCOMPARE(sourceRecord(session, 10).value("videoFile").toString(), fileName);
        // toInt(-1) returns -1 when the key is absent, so the GIF rows expect the chosen width in
        // the session record and the WebM row expects no such number.
        QCOMPARE(session.value("gifMaxWidth").toInt(-1), format == int(VideoFormat::Gif) ? gifWidth : -1);
    }
};

QTEST_MAIN(TestVideoOutputs)
#include "tst_videooutputs.moc"
