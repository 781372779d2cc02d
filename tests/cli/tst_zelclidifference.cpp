/*
 * Runs the command-line program against a fake image server and checks its difference and ratio
 * videos by codec, frame count and size. Each test starts its own server, writes that server's
 * address into the ini of the one shared portable folder and puts the source catalogue there
 * before it starts the program. An acquire run prints the session folder as its last line; the
 * test takes the path from there, checks the videos in the source's subfolder and then runs roi on
 * the same session. The frame counts carry the main rule: a base difference or ratio keeps all
 * frames, while a running difference loses those without an earlier partner.
 */
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

// Difference videos and the other formats end to end: "zel-cli acquire" takes half a day of a Sun whose
// spot turns with it and writes its MP4 and running-difference MP4; "zel-cli roi" renders a base-difference
// ROI as WebM and as GIF from the stored session; ffprobe checks each file.
class TestZelCliDifference : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void acquireAndRoiWriteDifferenceVideosInEveryFormat();
    void runningDifferenceByTimeLagIsRecorded();
    void ratioVideosOfTheSessionAndOfARoi();

private:
    // Made in initTestCase and shared by the three tests, so what one test leaves in the folder is
    // still there for the next.
    std::unique_ptr<CliPortable> portable;
};

void TestZelCliDifference::initTestCase()
{
    // QProcess::finished carries this enum; registering it lets signal spies and queued
    // connections store the argument.
    qRegisterMetaType<QProcess::ExitStatus>();
    portable = std::make_unique<CliPortable>();
    // When a check in initTestCase fails, QtTest skips the test functions, so they can use the
    // pointer without testing it.
    QVERIFY(portable->isValid());
}

void TestZelCliDifference::acquireAndRoiWriteDifferenceVideosInEveryFormat()
{
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    // 13 images one hour apart cover 00:00 to 12:00 with both ends, so an image exists at exactly
    // the time of each 7200 s step.
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start, 3600, 13);
    FakeSunspot spot;
    spot.latitude = 10.0;
    spot.centralMeridianDistance = -30.0;
    spot.epoch = start;
    spot.radiusDegrees = 3.0;
    server.setSunspot(10, spot);
    // The server has to listen before its address is written. It lives only as long as this test,
    // so the ini is written anew in each one.
    portable->writeIni(server.baseUrl());
    // QFile::copy does not overwrite: if an earlier test has already placed the catalogue, that
    // one stays in use.
    QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
        portable->path(QStringLiteral("sys/helioviewer_sources.json")));

    QProcess acquire;
    portable->start(&acquire,
        { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-03-01T00:00:00Z"),
            QStringLiteral("--end"), QStringLiteral("2024-03-01T12:00:00Z"), QStringLiteral("--cadence"),
            QStringLiteral("7200"), QStringLiteral("--source"), QStringLiteral("AIA 171"), QStringLiteral("--width"),
            QStringLiteral("512"), QStringLiteral("--difference"), QStringLiteral("running") });
    const CliRun acquired = CliPortable::finish(&acquire, 120000);
    // Comes before the output is read, because the last line is relied on as the session folder
    // and constLast needs a non-empty list. The message shows both streams of the failed run.
    QVERIFY2(acquired.exitCode == 0, qPrintable(acquired.out + acquired.err));
    QVERIFY(acquired.out.contains(QStringLiteral("Video completed: AIA 171 running difference")));
    const QString session = acquired.outLines().constLast();
    // Subfolder and videos share this stem: the source's name with an underscore for the space,
    // then the start as date and time.
    const QString archive = QStringLiteral("AIA_171_20240301_000000");
    const QDir folder(QDir(session).absoluteFilePath(archive));

    const VideoProbe::Facts normal = VideoProbe::probe(folder.absoluteFilePath(archive + ".mp4"));
    QCOMPARE(normal.codec, QStringLiteral("h264"));
    // 12 h at 7200 s make 6 steps and so 7 frames, both ends counted.
    QCOMPARE(normal.frames, 7);
    const VideoProbe::Facts running = VideoProbe::probe(folder.absoluteFilePath(archive + "_RD.mp4"));
    QCOMPARE(running.codec, QStringLiteral("h264"));
    // The first frame has no predecessor to subtract, so 7 frames give 6 differences.
    QCOMPARE(running.frames, 6);
    QCOMPARE(running.size, QSize(512, 512));

    // The ROI tool's command line on the stored session: a base difference of the western half.
    for (const QString &format : { QStringLiteral("webm"), QStringLiteral("gif") }) {
        const CliRun run = portable->run(
            { QStringLiteral("roi"), session, QStringLiteral("--roi"), QStringLiteral("West:0.5,0.25,0.5,0.5"),
                QStringLiteral("--format"), format, QStringLiteral("--difference"), QStringLiteral("base") });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // One run writes the plain ROI video and the difference beside it, told apart by _BD. The
        // number stays 01 in the second pass, as the same ROI is asked for again in another
        // format.
        const QString plain = folder.absoluteFilePath(archive + "__ROI_01_West." + format);
        const QString base = folder.absoluteFilePath(archive + "__ROI_01_West_BD." + format);
        // The program prints paths with the platform's separators, so the expected path is
        // converted before the comparison.
        QVERIFY2(run.out.contains(QStringLiteral("ROI video completed: %1").arg(QDir::toNativeSeparators(base))),
            qPrintable(run.out));
        const VideoProbe::Facts plainFacts = VideoProbe::probe(plain);
        const VideoProbe::Facts baseFacts = VideoProbe::probe(base);
        const QString codec = format == QLatin1String("webm") ? QStringLiteral("vp9") : QStringLiteral("gif");
        QCOMPARE(plainFacts.codec, codec);
        QCOMPARE(baseFacts.codec, codec);
        QCOMPARE(plainFacts.frames, 7);
        // The base frame itself is kept as a frame of the video, unlike in the running difference,
        // so the count stays at 7.
        QCOMPARE(baseFacts.frames, 7);
        // The ROI is given in fractions of the picture: 0.5 of 512 is 256 pixels on both axes.
        QCOMPARE(baseFacts.size, QSize(256, 256));
    }
    // Neither working folder may remain once the acquisition and both ROI runs have ended.
    // QDir::exists looks the name up inside the source's folder.
    QVERIFY(!folder.exists(QStringLiteral(".roi_video_frames")));
    QVERIFY(!folder.exists(QStringLiteral("difference_frames")));
}

void TestZelCliDifference::runningDifferenceByTimeLagIsRecorded()
{
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start, 3600, 13);
    portable->writeIni(server.baseUrl());
    QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
        portable->path(QStringLiteral("sys/helioviewer_sources.json")));

    QProcess acquire;
    portable->start(&acquire,
        { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-03-01T00:00:00Z"),
            QStringLiteral("--end"), QStringLiteral("2024-03-01T12:00:00Z"), QStringLiteral("--cadence"),
            QStringLiteral("7200"), QStringLiteral("--source"), QStringLiteral("AIA 171"), QStringLiteral("--width"),
            QStringLiteral("256"), QStringLiteral("--difference"), QStringLiteral("running"),
            QStringLiteral("--difference-lag"), QStringLiteral("9000") });
    const CliRun acquired = CliPortable::finish(&acquire, 120000);
    QVERIFY2(acquired.exitCode == 0, qPrintable(acquired.out + acquired.err));
    const QString session = acquired.outLines().constLast();
    const QString archive = QStringLiteral("AIA_171_20240301_000000");
    const QDir folder(QDir(session).absoluteFilePath(archive));
    // Frames every 2 h: each is paired with the one 4 h earlier, the nearest at least 2.5 h back.
    QCOMPARE(VideoProbe::probe(folder.absoluteFilePath(archive + "_RD.mp4")).frames, 5);

    QFile record(QDir(session).absoluteFilePath(QStringLiteral("session.json")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
    // The session's top level keeps the lag that was asked for; the source's entry below keeps the
    // lags really used, one for each difference frame.
    QCOMPARE(json.value("differenceLagSeconds").toInt(), 9000);
    const QJsonArray lags = json.value("sources").toArray().at(0).toObject().value("differenceLagSeconds").toArray();
    // The frames at 00:00 and 02:00 have none at least 9000 s before them, which leaves 04:00 to
    // 12:00. A missing key would read as an empty array and fail here, before the loop could pass
    // without checking anything.
    QCOMPARE(lags.size(), 5);
    for (const QJsonValue &lag : lags)
        QCOMPARE(lag.toInt(), 14400);

    const CliRun run = portable->run({ QStringLiteral("roi"), session, QStringLiteral("--roi"),
        QStringLiteral("West:0.5,0.25,0.5,0.5"), QStringLiteral("--difference"), QStringLiteral("running"),
        QStringLiteral("--difference-lag"), QStringLiteral("9000") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The two figures are the smallest and largest lag used. They agree because the frames are
    // evenly spaced: one step of 7200 s is less than 9000 s, so two steps are taken.
    QVERIFY2(run.out.contains(
                 QStringLiteral("Running difference of AIA 171 by time: lag 9000 s asked, 14400 to 14400 s used.")),
        qPrintable(run.out));
    // No --format is given here, and the result is expected as MP4.
    QCOMPARE(VideoProbe::probe(folder.absoluteFilePath(archive + "__ROI_01_West_RD.mp4")).frames, 5);
}

void TestZelCliDifference::ratioVideosOfTheSessionAndOfARoi()
{
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    const QDateTime start(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start, 3600, 13);
    portable->writeIni(server.baseUrl());
    QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
        portable->path(QStringLiteral("sys/helioviewer_sources.json")));

    QProcess acquire;
    portable->start(&acquire,
        { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-03-01T00:00:00Z"),
            QStringLiteral("--end"), QStringLiteral("2024-03-01T06:00:00Z"), QStringLiteral("--cadence"),
            QStringLiteral("3600"), QStringLiteral("--source"), QStringLiteral("AIA 171"), QStringLiteral("--width"),
            QStringLiteral("256"), QStringLiteral("--difference"), QStringLiteral("ratio"),
            QStringLiteral("--rotation-law"), QStringLiteral("carrington") });
    const CliRun acquired = CliPortable::finish(&acquire, 120000);
    QVERIFY2(acquired.exitCode == 0, qPrintable(acquired.out + acquired.err));
    // The ratio is taken against a derotated base, and the program has to say so in the video's
    // label.
    QVERIFY2(acquired.out.contains(QStringLiteral("Video completed: AIA 171 derotated base ratio")),
        qPrintable(acquired.out));
    QVERIFY2(acquired.out.contains(QStringLiteral("AIA 171 derotated base ratio: the metadata does not say where the "
                                                  "observer is; the Earth is assumed.")),
        qPrintable(acquired.out));
    const QString session = acquired.outLines().constLast();
    const QString archive = QStringLiteral("AIA_171_20240301_000000");
    const QDir folder(QDir(session).absoluteFilePath(archive));
    const VideoProbe::Facts ratio = VideoProbe::probe(folder.absoluteFilePath(archive + "_BR.mp4"));
    QCOMPARE(ratio.codec, QStringLiteral("h264"));
    // 6 h at 3600 s give 7 frames, and a base ratio keeps them all.
    QCOMPARE(ratio.frames, 7);

    QFile record(QDir(session).absoluteFilePath(QStringLiteral("session.json")));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
    QCOMPARE(json.value("differenceVideo").toString(), QStringLiteral("ratio"));
    QCOMPARE(json.value("rotationLaw").toString(), QStringLiteral("carrington"));
    // The record holds the bare file name, relative to the source's subfolder, and not a full
    // path.
    QCOMPARE(
        json.value("sources").toArray().at(0).toObject().value("differenceVideoFile").toString(), archive + "_BR.mp4");

    // The :track suffix makes the ROI follow the rotation. No --rotation-law is passed, so the law
    // can come only from the session recorded above.
    const CliRun run = portable->run({ QStringLiteral("roi"), session, QStringLiteral("--roi"),
        QStringLiteral("West:0.5,0.25,0.5,0.5:track"), QStringLiteral("--difference"), QStringLiteral("ratio") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QString roiRatio = folder.absoluteFilePath(archive + "__ROI_01_West_BR.mp4");
    QVERIFY2(run.out.contains(QStringLiteral("ROI video completed: %1").arg(QDir::toNativeSeparators(roiRatio))),
        qPrintable(run.out));
    QCOMPARE(VideoProbe::probe(roiRatio).frames, 7);
    // Half of the 256 pixel wide picture.
    QCOMPARE(VideoProbe::probe(roiRatio).size, QSize(128, 128));
    QVERIFY2(run.out.contains(QStringLiteral("ROI AIA 171 derotated base ratio: the metadata does not say where the "
                                             "observer is; the Earth is assumed.")),
        qPrintable(run.out));
    // A ROI that names no law turns by the session's.
    QVERIFY2(run.out.contains(QStringLiteral("ROI AIA 171 / West follows solar rotation from 2024-03-01T00:00:00Z "
                                             "(rigid Carrington rate).")),
        qPrintable(run.out));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestZelCliDifference)
#include "tst_zelclidifference.moc"
