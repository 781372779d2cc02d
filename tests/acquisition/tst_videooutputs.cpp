#include "AcquisitionController.h"
#include "EngineRecorder.h"
#include "FakeHelioviewerServer.h"
#include "TestEnvironment.h"
#include "VideoProbe.h"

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

    QString sourceFolder(const EngineRecorder &recorder) const
    {
        return QDir(recorder.sessionDirectory).absoluteFilePath(QStringLiteral("AIA_171_20240101_000000"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen());
        QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
    }

    void init()
    {
        server.removeSource(10);
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 10);
        configure(server);
    }

    void encodesTheChosenFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("gifWidth");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QSize>("size");
        QTest::newRow("webm") << int(VideoFormat::WebM) << 800 << "AIA_171_20240101_000000.webm" << "vp9"
                              << QSize(1024, 1024);
        QTest::newRow("gif at the default limit")
            << int(VideoFormat::Gif) << 800 << "AIA_171_20240101_000000.gif" << "gif" << QSize(800, 800);
        QTest::newRow("gif at a narrower limit")
            << int(VideoFormat::Gif) << 480 << "AIA_171_20240101_000000.gif" << "gif" << QSize(480, 480);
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
        QCOMPARE(session.value("gifMaxWidth").toInt(-1), format == int(VideoFormat::Gif) ? gifWidth : -1);
    }
};

QTEST_MAIN(TestVideoOutputs)
#include "tst_videooutputs.moc"
