/*
 * Runs whole acquisition sessions of AcquisitionController against a local fake Helioviewer server
 * and checks what they report and what they leave on disk. The usual path is to script the server
 * or the settings, attach an EngineRecorder to a new engine, call start(), wait for the end, then
 * compare logs, states, progress, manifest.csv, session.json and the requests the server saw. The
 * recorder has to be attached before start(), because the engine already emits lines and states
 * inside that call. The server is shared by all tests, so init() resets it and rewrites the
 * settings before each one. A lookup here means one getClosestImage request, a probe one getJPX
 * request sent before the lookups are planned.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/SessionRecords.h"
#include "app/RuntimeSettings.h"
#include "client/HelioviewerClient.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace EngineTest;

namespace {

// Upper limit for waitFinished(), not a delay. The two tests with many failing requests pass
// longer limits of their own.
const int sessionTimeoutMs = 30000;

// Turns offsets from the session start into times. Order and repeats are kept and offsets may be
// negative: -5 becomes 2023-12-31T23:59:55Z.
QVector<QDateTime> instants(const QList<int> &seconds)
{
    QVector<QDateTime> list;
    for (int s : seconds)
        list << at(s);
    return list;
}

// Finds children by object name, so the client that looks up and downloads frames is not counted.
// The pointers belong to the engine and go stale when the probe clients are released, so ask again
// instead of keeping the list.
QList<HelioviewerClient *> probeClientsOf(AcquisitionController &engine)
{
    // The session's cadence probe names its clients.
    return engine.findChildren<HelioviewerClient *>(QStringLiteral("probeClient"));
}

// A getJPX answer with exactly these instants, as the service writes it.
FakeResponse jpxAnswer(const QVector<qint64> &seconds)
{
    // The values are seconds since the epoch, not offsets from the session start, so callers
    // convert first. They are written unsorted and with repeats, which lets a test check how the
    // engine cleans up such an answer. An empty list gives an empty frames array.
    QStringList items;
    for (qint64 s : seconds)
        items << QString::number(s);
    return FakeResponse::json(
        QStringLiteral("{\"message\":null,\"uri\":\"jpips://x.jpx\",\"frames\":[%1]}").arg(items.join(',')).toUtf8());
}

} // namespace

// Qt Test runs the private slots: initTestCase() once, init() before each test function and again
// before each data row, and a slot ending in _data to fill the table of the test with the same
// name.
class TestAcquisitionController : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so frames, faults and recorded requests would carry over
    // into the next test without init().
    FakeHelioviewerServer server;

    // AIA sources are sampled directly at the requested cadence, so a session with only these two
    // sends no getJPX request.
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");
    const SelectedSource aia193 = source(11, "AIA 193", "SDO/AIA/193");
    // The source that does get a cadence probe, for tests of the step before the lookups.
    const SelectedSource lasco = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all test functions, so a missing server or curl shows
        // up once instead of as a timeout in each test.
        QVERIFY(server.listen());
        QVERIFY(QFileInfo(TestEnvironment::portableCurl()).isFile());
    }

    // Runs before every data row too, so one row's changed tool path or server fault cannot reach
    // the next.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
        // These are all the ids that tests add to the server. A test that adds another id must
        // extend this list, or its frames stay visible to the tests after it.
        for (int id : { 4, 5, 6, 7, 8, 10, 11, 12 })
            server.removeSource(id);
        // Rewrites the settings file, which undoes paths and limits that the previous test
        // changed.
        configure(server);
    }

    void refusals_data()
    {
        // Only a key: the number picks the case in refusals() that spoils the settings. The row
        // and the case must be kept in step by hand.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no sources") << 0 << "Select at least one Helioviewer datasource.";
        QTest::newRow("invalid start") << 1 << "Invalid UTC time interval: the start is not a valid time.";
        QTest::newRow("invalid end") << 2 << "Invalid UTC time interval: the end is not a valid time.";
        // Built with the same arguments as the settings in refusals(), because the message quotes
        // both times. The end is one second before the start, 2023-12-31T23:59:59 against
        // 2024-01-01T00:00:00.
        const AcquisitionSettings reference = settingsFor({ aia171 }, 600, 60);
        QTest::newRow("end before start")
            << 3
            << QStringLiteral("Invalid UTC time interval: the end %1 is before the start %2.")
                   .arg(utcText(reference.startUtc.addSecs(-1)), utcText(reference.startUtc));
        QTest::newRow("zero cadence") << 4 << "Cadence must be greater than zero (0 s given).";
        QTest::newRow("negative cadence") << 5 << "Cadence must be greater than zero (-60 s given).";
        // The message names the default place of the tool and then the configured path that was
        // really tried, in the separators of the platform.
        QTest::newRow("curl missing") << 6
                                      << QStringLiteral("./bin/curl was not found. %1: no such file.")
                                             .arg(QDir::toNativeSeparators(QDir::temp().filePath("no-such-curl")));
        QTest::newRow("ffmpeg missing") << 7
                                        << QStringLiteral("./bin/ffmpeg was not found. %1: no such file.")
                                               .arg(QDir::toNativeSeparators(QDir::temp().filePath("no-such-ffmpeg")));
        QTest::newRow("neither frames kept nor videos made") << 8 << "Enable PNG frame storage or MP4 creation.";
        // Storing only originals does not count as output: with neither frames nor videos the same
        // message is expected.
        QTest::newRow("nor with originals only") << 9 << "Enable PNG frame storage or MP4 creation.";
        // The shared value limits hold for a caller that fills the settings itself.
        QTest::newRow("cadence over a day")
            << 10 << "Cadence (s) must be a whole number from 1 to 86400 (86401 given).";
        QTest::newRow("negative tolerance")
            << 11 << "Time tolerance (s) must be a whole number from 0 to 86400 (-1 given).";
        QTest::newRow("width 0") << 12 << "Image width (px) must be a whole number from 128 to 8192 (0 given).";
        QTest::newRow("width over 8192") << 13
                                         << "Image width (px) must be a whole number from 128 to 8192 (16384 given).";
        QTest::newRow("fps 0") << 14 << "Frame rate (fps) must be a whole number from 1 to 120 (0 given).";
        QTest::newRow("crf 52") << 15 << "CRF must be a whole number from 0 to 51 (52 given).";
        QTest::newRow("GIF width 100") << 16 << "GIF width (px) must be a whole number from 480 to 4096 (100 given).";
        QTest::newRow("difference step 0") << 17 << "Difference step must be a whole number from 1 to 100 (0 given).";
        QTest::newRow("negative difference lag")
            << 18 << "Difference lag (s) must be a whole number from 0 to 2592000 (-5 given).";
        QTest::newRow("seven in flight") << 19 << "Parallel requests must be a whole number from 1 to 6 (7 given).";
    }

    // Spoils one thing in good settings and expects start() to fail with the exact message. It
    // then checks that the refusal left no trace: no signal, no session folder, no request.
    void refusals()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        // The same kind of settings starts normally in other tests, so the refusal can be put down
        // to the change made by the case.
        AcquisitionSettings settings = settingsFor({ aia171 }, 600, 60);
        switch (kind) {
        case 0:
            settings.sources.clear();
            break;
        case 1:
            settings.startUtc = QDateTime();
            break;
        case 2:
            settings.endUtc = QDateTime();
            break;
        case 3:
            settings.endUtc = settings.startUtc.addSecs(-1);
            break;
        case 4:
            settings.cadenceSeconds = 0;
            break;
        case 5:
            settings.cadenceSeconds = -60;
            break;
        case 6:
            TestEnvironment::writeSettings({ { "paths/curl", QDir::temp().filePath("no-such-curl") } });
            break;
        case 7:
            // The path of ffmpeg matters only when videos are made. missingFfmpegWithoutVideos()
            // checks the other side.
            settings.createVideos = true;
            TestEnvironment::writeSettings({ { "paths/ffmpeg", QDir::temp().filePath("no-such-ffmpeg") } });
            break;
        case 8:
            settings.createVideos = false;
            settings.keepFrames = false;
            break;
        case 9:
            settings.createVideos = false;
            settings.keepFrames = false;
            settings.originalsOnly = true;
            break;
        case 10:
            settings.cadenceSeconds = 86401;
            break;
        case 11:
            settings.maxTimeErrorSeconds = -1;
            break;
        case 12:
            settings.imageWidth = 0;
            break;
        case 13:
            settings.imageWidth = 16384;
            break;
        case 14:
            settings.videoFps = 0;
            break;
        case 15:
            settings.videoCrf = 52;
            break;
        case 16:
            settings.videoFormat = VideoFormat::Gif;
            settings.gifMaxWidth = 100;
            break;
        case 17:
            // A difference mode is chosen so that the step, and in the next case the lag, belong
            // to a video that is asked for.
            settings.differenceVideo = DifferenceMode::Running;
            settings.differenceStep = 0;
            break;
        case 18:
            settings.differenceVideo = DifferenceMode::Running;
            settings.differenceLagSeconds = -5;
            break;
        case 19:
            settings.parallelRequests = 7;
            break;
        }
        // Frame rate, CRF, GIF width, difference step and lag are used only for videos, so video
        // creation is switched on for these five rows. Kinds 7 to 9 set the flag themselves.
        if (kind >= 14 && kind <= 18)
            settings.createVideos = true;
        AcquisitionController engine(nullptr);
        // Declared after the engine it was given, so it is destroyed first.
        EngineRecorder recorder(&engine);
        QString error;
        QVERIFY(!engine.start(settings, &error));
        QCOMPARE(error, message);
        QVERIFY(!engine.start(settings)); // a null message pointer is fine
        QVERIFY(!engine.isRunning());
        // start() has to check everything before it emits anything. A refused session that had
        // already logged a line or changed the state would fail here.
        QVERIFY(recorder.events.isEmpty());
        QCOMPARE(sessionFolders(), QStringList());
        QCOMPARE(server.requestCount(), 0);
    }

    // Puts a plain file where a parent folder of the output root would have to be, so the folder
    // cannot be created. The message must name both the wanted folder and the file in its way.
    void outputRootThatCannotBeCreated()
    {
        const QString blocker = QDir(applicationDirectory()).absoluteFilePath("out-blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Closing leaves an empty file on disk, which is all that is needed to block the path.
        file.close();
        TestEnvironment::writeSettings({ { "paths/output", QString(blocker + "/sessions") } });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QString error;
        QVERIFY(!engine.start(settingsFor({ aia171 }, 0, 60), &error));
        QCOMPARE(error,
            QStringLiteral("Cannot create output root directory. %1: a file is in the way (%2).")
                .arg(QDir::toNativeSeparators(blocker + "/sessions"), QDir::toNativeSeparators(blocker)));
        QVERIFY(!engine.isRunning());
        QVERIFY(recorder.events.isEmpty());
        QFile::remove(blocker);
    }

    // A relative output path counts from the application directory, not from the working
    // directory, and missing parent folders are created too.
    void relativeOutputRootIsCreated()
    {
        TestEnvironment::writeSettings({ { "paths/output", "sessions/nested" } });
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 1);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        // The folder is named after start and end. With a duration of 0 both halves are
        // 20240101_000000.
        const QString expected
            = QDir(applicationDirectory()).absoluteFilePath("sessions/nested/20240101_000000__20240101_000000");
        QCOMPARE(recorder.sessionDirectory, expected);
        QVERIFY(QFileInfo::exists(expected + "/session.json"));
        QDir(QDir(applicationDirectory()).absoluteFilePath("sessions")).removeRecursively();
    }

    // The ffmpeg check in start() applies only when videos are requested. The same kind of missing
    // path is refused in refusals() once createVideos is true.
    void missingFfmpegWithoutVideos()
    {
        TestEnvironment::writeSettings({ { "paths/ffmpeg", QDir::temp().filePath("no-such-ffmpeg") } });
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 2);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
    }

    void secondStartWhileRunning()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 2);
        // Keeps the first lookup open, so the session is certain to be running when the second
        // start() comes.
        server.setNeverAnswer("getClosestImage");
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QSignalSpy received(&server, &FakeHelioviewerServer::requestReceived);
        QVERIFY(engine.start(settingsFor({ aia171 }, 60, 60)));
        QVERIFY(received.wait(10000));
        // A refused second start must not add a line to the log of the running session, so the
        // count is compared afterwards.
        const int logsBefore = recorder.logs.size();
        QString error;
        QVERIFY(!engine.start(settingsFor({ aia171 }, 60, 60), &error));
        QCOMPARE(error, QStringLiteral("An acquisition is already running."));
        QVERIFY(engine.isRunning());
        QCOMPARE(recorder.logs.size(), logsBefore);
        QCOMPARE(sessionFolders().size(), 1);
        // stop() ends the session before it returns. That is why the finished count can be checked
        // at once, without running the event loop.
        engine.stop();
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(!engine.isRunning());
    }

    // Both ends of the interval belong to it, so a sampled interval has duration / cadence + 1
    // instants. Duration 0 gives one lookup, and 60 s at a cadence of 60 s gives two.
    void equalStartAndEnd()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(!recorder.canceled);
        QVERIFY(recorder.logs.contains(
            "Acquisition plan ready: 1 image lookup(s) (1 nominal at uniform requested cadence)."));
        // The header and one data row.
        QCOMPARE(readCsv(recorder.manifestFile()).size(), 2);
        QCOMPARE(QFileInfo(recorder.sessionDirectory).fileName(), QStringLiteral("20240101_000000__20240101_000000"));
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
        QCOMPARE(recorder.states.last(), QStringLiteral("Completed"));
    }

    // Checks the exact lines that start() logs before it returns, so their order does not depend
    // on how fast the server answers. One AIA and one LASCO source are used so that the direct
    // path and the probe both appear.
    void openingLinesAndFolders()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        server.addSourceWithCadence(4, "LASCO C2", at(0), 720, 3, FakeImageGeometry::lascoC2());
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171, lasco }, 600, 60);
        QVERIFY(engine.start(settings));
        const QString session = QDir(outputRoot()).absoluteFilePath("20240101_000000__20240101_001000");
        // Neighbouring literals without a comma are joined by the compiler, so this list has seven
        // entries. A lost or added comma would change the number of lines compared.
        const QStringList expected {
            "Session: " + QDir::toNativeSeparators(session),
            "Selected datasources (2): AIA 171 [sourceId=10], LASCO C2 [sourceId=4]",
            "Fast path: 1 dense AIA datasource(s) will use the requested 60 s cadence directly; full JPX archive scan "
            "skipped.",
            "Quick cadence probe: 1 datasource(s), one window up to 7200 per source, up to 3 request(s) in parallel.",
            "Source timing profiles enabled: AIA and SUVI use ./sys/zel.ini tolerances; other sources use the UI "
            "default.",
            "Timing AIA 171: profile=AIA, tolerance=30 s",
            "Timing LASCO C2: profile=DEFAULT, tolerance=30 s",
        };
        QCOMPARE(recorder.logs.mid(0, expected.size()), expected);
        // The total is 1, not 2, because only LASCO C2 is probed.
        QCOMPARE(recorder.progress.value(0), qMakePair(0, 1));
        QCOMPARE(recorder.states.value(0), QStringLiteral("Quick cadence probe"));
        QVERIFY(QFileInfo(session + "/AIA_171_20240101_000000/video_frames").isDir());
        QVERIFY(QFileInfo(session + "/LASCO_C2_20240101_000000/video_frames").isDir());
        // The header is written as soon as the session starts. Other tests read the fields by
        // position: 0 SourceId, 2 RequestIndex, 5 DeltaSeconds, 7 ImageId, 8 File, 10 Status, 14
        // SourceHeight.
        QCOMPARE(rawLines(session + "/manifest.csv").value(0),
            QStringLiteral("SourceId,Source,RequestIndex,RequestedUTC,ActualUTC,DeltaSeconds,ToleranceSeconds,"
                           "ImageId,File,VideoFrame,Status,Scale,ScaleCorrection,SourceWidth,SourceHeight,RSun,"
                           "RefPixelX,RefPixelY,Jp2File"));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
    }

    // With the profiles off, the tolerance from the settings applies to AIA as well, and one line
    // replaces the Timing line of each source.
    void profilesDisabledLine()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 1);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 0, 60);
        settings.useSourceTimingProfiles = false;
        settings.maxTimeErrorSeconds = 45;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.logs.contains("Source timing profiles disabled: tolerance=45 s for all sources."));
        // The space at the end of the prefix matters: it matches lines such as "Timing AIA 171:
        // ..." and leaves out other lines about timing.
        QCOMPARE(recorder.linesStartingWith("Timing "), 0);
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
    }

    // Repeats the same interval three times. A session never reuses an existing folder: the first
    // name has no suffix, the next two get _2 and _3.
    void sessionFolderSuffixes()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 1);
        for (int i = 0; i < 3; ++i) {
            // A new engine on each pass, so the number cannot come from a counter kept in the
            // engine object.
            AcquisitionController engine(nullptr);
            EngineRecorder recorder(&engine);
            QVERIFY(engine.start(settingsFor({ aia171 }, 0, 60)));
            QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        }
        QCOMPARE(sessionFolders(),
            QStringList({ "20240101_000000__20240101_000000", "20240101_000000__20240101_000000_2",
                "20240101_000000__20240101_000000_3" }));
    }

    // Three nicknames lead to nearly the same folder name. A space and a slash both become an
    // underscore, so the first two are equal, and the third differs only in case.
    void collidingArchiveNamesKeptApart()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 1);
        server.addSourceWithCadence(11, "AIA 171 b", at(0), 60, 1);
        server.addSourceWithCadence(12, "AIA 171 c", at(0), 60, 1);
        const SelectedSource first = source(10, "AIA 171", "SDO/AIA/171");
        const SelectedSource second = source(11, "AIA/171", "SDO/AIA/171b");
        const SelectedSource third = source(12, "aia 171", "SDO/AIA/171c");
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ first, second, third }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(sourceRecord(session, 10).value("archiveName").toString(), QStringLiteral("AIA_171_20240101_000000"));
        QCOMPARE(
            sourceRecord(session, 11).value("archiveName").toString(), QStringLiteral("AIA_171_20240101_000000_2"));
        // The third name gets _3 although its spelling is different. Names are compared without
        // regard to case, since "AIA_171" and "aia_171" are the same folder on a file system that
        // ignores case.
        QCOMPARE(
            sourceRecord(session, 12).value("archiveName").toString(), QStringLiteral("aia_171_20240101_000000_3"));
        QCOMPARE(
            sourceRecord(session, 11).value("videoFile").toString(), QStringLiteral("AIA_171_20240101_000000_2.mp4"));
        const QDir dir(recorder.sessionDirectory);
        for (const QString name :
            { "AIA_171_20240101_000000", "AIA_171_20240101_000000_2", "aia_171_20240101_000000_3" })
            QVERIFY2(QFileInfo(dir.filePath(name + QStringLiteral("/frame_000000.png"))).isFile(), qPrintable(name));
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.size(), 4);
        // Row 0 is the header, so row 2 belongs to the second source. The File field must carry
        // the suffixed folder, or the manifest would point at the first source's image.
        QCOMPARE(rows.at(2).at(8), QStringLiteral("AIA_171_20240101_000000_2/frame_000000.png"));
    }

    // With only AIA sources the engine skips the probe and goes straight to the lookups. The
    // timings it then reports come from the requested cadence, not from a measurement.
    void onlyAiaMakesNoProbe()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        server.addSourceWithCadence(11, "AIA 193", at(0), 60, 3);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        int mostClients = 0;
        // Takes a sample at each state change and keeps the highest count. The result of 1 shows
        // that both sources share a single client for lookups and downloads.
        connect(&engine, &AcquisitionController::stateChanged, this,
            [&] { mostClients = std::max(mostClients, int(engine.findChildren<HelioviewerClient *>().size())); });
        QVERIFY(engine.start(settingsFor({ aia171, aia193 }, 120, 60)));
        QVERIFY(recorder.logs.contains("No JPX cadence probe required; starting frame acquisition immediately."));
        QCOMPARE(recorder.states.value(0), QStringLiteral("Preparing frame requests"));
        QCOMPARE(recorder.states.value(1), QStringLiteral("Downloading frames"));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(mostClients, 1);
        QCOMPARE(server.requestCount("getJPX"), 0);
        QCOMPARE(recorder.timings.size(), 2);
        // In the timing report -1 means the archive was not probed, while 0 means a probe gave no
        // usable frames. session.json does not make this difference and stores 0 here.
        QCOMPARE(recorder.timings.at(0).uniqueFrames, -1);
        QCOMPARE(recorder.timings.at(0).median, 60);
        QVERIFY(recorder.logs.contains("Fast path AIA 171: direct 60 s sampling; no full JPX preflight."));
        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 10);
        QCOMPARE(record.value("preflightMode").toString(), QStringLiteral("direct-dense-source"));
        QCOMPARE(record.value("preflightUsed").toBool(), false);
        QCOMPARE(record.value("preflightUniqueFrames").toInt(), 0);
        QCOMPARE(record.value("effectiveCadenceMedianSeconds").toInt(), 60);
        QCOMPARE(record.value("effectiveCadenceMaxSeconds").toInt(), 60);
    }

    // Each row gives the frame times of a probe answer, the statistics expected from the gaps
    // between them and the lookups that should follow. For times 0, 720, 1440, 2880 the gaps are
    // 720, 720, 1440, so the median is 720, the minimum 720 and the maximum 1440.
    void probeStatistics_data()
    {
        QTest::addColumn<QVector<qint64>>("probed"); // seconds after the session start the probe answers
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("cadence");
        QTest::addColumn<int>("unique");
        QTest::addColumn<int>("median");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QVector<int>>("requested"); // seconds after the start the lookups ask for
        QTest::addColumn<QString>("line");

        // One lookup at each archive frame time: no drift, and a data gap costs no lookups.
        QTest::newRow("frames at 0 12 24 48 min")
            << QVector<qint64> { 0, 720, 1440, 2880 } << 3000 << 60 << 4 << 720 << 720 << 1440
            << QVector<int> { 0, 720, 1440, 2880 }
            << "Quick probe LASCO C2: 4 frame(s), observed median 720 s (min 720, max 1440); 4 lookup(s) at the "
               "archive's frame times.";
        // Lookups take the phase of the archive: the first one asks for 180 s, not for the start
        // of the session.
        QTest::newRow("in phase with the archive")
            << QVector<qint64> { 180, 900, 1620 } << 2000 << 60 << 3 << 720 << 720 << 720
            << QVector<int> { 180, 900, 1620 }
            << "Quick probe LASCO C2: 3 frame(s), observed median 720 s (min 720, max 720); 3 lookup(s) at the "
               "archive's frame times.";
        // The gaps are 717, 722, 720 and 719, sorted 717, 719, 720, 722. With an even number of
        // gaps the upper of the two middle values is the median, here 720.
        QTest::newRow("jittered archive") << QVector<qint64> { 2, 719, 1441, 2161, 2880 } << 3000 << 60 << 5 << 720
                                          << 717 << 722 << QVector<int> { 2, 719, 1441, 2161, 2880 }
                                          << "Quick probe LASCO C2: 5 frame(s), observed median 720 s (min 717, max "
                                             "722); 5 lookup(s) at the archive's frame times.";
        // Two gaps, 600 and 1200, again give the upper value as median. The lookups still follow
        // the frames themselves, so the large median does not make them skip the one at 600.
        QTest::newRow("a gap is not the step") << QVector<qint64> { 0, 600, 1800 } << 2400 << 60 << 3 << 1200 << 600
                                               << 1200 << QVector<int> { 0, 600, 1800 }
                                               << "Quick probe LASCO C2: 3 frame(s), observed median 1200 s (min "
                                                  "600, max 1200); 3 lookup(s) at the archive's frame times.";
        // Repeated and unsorted times are reduced to 0, 720, 1440 before the gaps are taken.
        // Otherwise the repeated 720 would add a gap of 0 and a lookup that could only yield a
        // duplicate.
        QTest::newRow("duplicates count once") << QVector<qint64> { 0, 720, 720, 1440, 0 } << 1440 << 60 << 3 << 720
                                               << 720 << 720 << QVector<int> { 0, 720, 1440 }
                                               << "Quick probe LASCO C2: 3 frame(s), observed median 720 s (min 720, "
                                                  "max 720); 3 lookup(s) at the archive's frame times.";
        // The cadence gives the instants 0, 900 and 1800. The frames nearest to them are 60, 780
        // and 1500, so all three frames are asked for even though the cadence is longer than the
        // gaps.
        QTest::newRow("cadence above the median")
            << QVector<qint64> { 60, 780, 1500 } << 1800 << 900 << 3 << 720 << 720 << 720
            << QVector<int> { 60, 780, 1500 }
            << "Quick probe LASCO C2: 3 frame(s), observed median 720 s (min 720, max 720); 3 lookup(s) at the "
               "archive's frame times.";
        // A denser archive is sampled at the cadence: the frame nearest to each of 0, 300, 600.
        QTest::newRow("archive denser than the cadence")
            << QVector<qint64> { 0, 60, 120, 180, 240, 290, 360, 420, 480, 540, 600 } << 600 << 300 << 11 << 60 << 50
            << 70 << QVector<int> { 0, 290, 600 }
            << "Quick probe LASCO C2: 11 frame(s), observed median 60 s (min 50, max 70); 3 lookup(s) at the "
               "archive's frame times.";
        // A single frame has no gap, so all three statistics are 0. It still fixes the plan: one
        // lookup at 60 s, not the three that a cadence of 60 s would give over 120 s.
        QTest::newRow("one frame") << QVector<qint64> { 60 } << 120 << 60 << 1 << 0 << 0 << 0 << QVector<int> { 60 }
                                   << "Quick probe LASCO C2: 1 frame(s); 1 lookup(s) at the archive's frame times.";
        // Only frames inside the asked window belong to the interval.
        QTest::newRow("frame outside the window")
            << QVector<qint64> { 300 } << 120 << 60 << 0 << 0 << 0 << 0 << QVector<int> { 0, 60, 120 }
            << "Quick probe LASCO C2: no frames returned; scheduling every 60 s with normal validation.";
        // An empty answer is not a failure. The lookups fall back to the regular instants 0, 60
        // and 120, but the source is still recorded as probed.
        QTest::newRow("no frames") << QVector<qint64> {} << 120 << 60 << 0 << 0 << 0 << 0 << QVector<int> { 0, 60, 120 }
                                   << "Quick probe LASCO C2: no frames returned; scheduling every 60 s with normal "
                                      "validation.";
    }

    // Answers the probe with the times of the row and compares the result in four places: the
    // timing report, the log line, the dates of the lookups and the record in session.json.
    void probeStatistics()
    {
        QFETCH(QVector<qint64>, probed);
        QFETCH(int, duration);
        QFETCH(int, cadence);
        QFETCH(int, unique);
        QFETCH(int, median);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(QVector<int>, requested);
        QFETCH(QString, line);

        QVector<qint64> epoch;
        for (qint64 s : probed)
            epoch << at(int(s)).toSecsSinceEpoch();
        server.setFault("getJPX", jpxAnswer(epoch));
        // The lookups may fail, since only the dates they ask for matter here. Refusing them also
        // means that no image is downloaded.
        server.setFault("getClosestImage", FakeResponse::badRequest("no lookups in this test"));

        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ lasco }, duration, cadence)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));

        // Every duration in the table fits in one window of 7200 s, so a single request must do.
        QCOMPARE(server.requestCount("getJPX"), 1);
        const FakeRequest jpx = server.requests("getJPX").first();
        QCOMPARE(jpx.item("sourceId"), QStringLiteral("4"));
        QCOMPARE(jpx.item("startTime"), QStringLiteral("2024-01-01T00:00:00Z"));
        // The window is clipped to the interval's end.
        QCOMPARE(jpx.item("endTime"), at(duration).toString(Qt::ISODate));
        QCOMPARE(jpx.item("cadence"), QString::number(cadence));
        QVERIFY(recorder.states.contains(QStringLiteral("Analyzing LASCO C2  2024-01-01T00:00:00Z -> %1  [1/1]")
                                             .arg(at(duration).toString(Qt::ISODate))));

        QCOMPARE(recorder.timings.size(), 1);
        QCOMPARE(recorder.timings.at(0).sourceId, 4);
        QCOMPARE(recorder.timings.at(0).uniqueFrames, unique);
        QCOMPARE(recorder.timings.at(0).median, median);
        QCOMPARE(recorder.timings.at(0).min, minimum);
        QCOMPARE(recorder.timings.at(0).max, maximum);
        QVERIFY2(recorder.logs.contains(line), qPrintable(recorder.logs.join('\n')));

        // The list is compared as a whole, so the order of the lookups is checked along with their
        // dates.
        QStringList asked;
        for (const FakeRequest &request : server.requests("getClosestImage"))
            asked << request.item("date");
        QStringList expected;
        for (int s : requested)
            expected << at(s).toString(Qt::ISODate);
        QCOMPARE(asked, expected);

        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 4);
        QCOMPARE(record.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        // True in every row, also in those where no frame was usable. Only a probe that failed is
        // recorded as not used, see failedAndMismatchedProbesFallBack().
        QCOMPARE(record.value("preflightUsed").toBool(), true);
        QCOMPARE(record.value("preflightUniqueFrames").toInt(), unique);
        // The configured window is recorded, not the clipped one: 7200 even when the interval
        // lasts only 120 s.
        QCOMPARE(record.value("preflightProbeSeconds").toInt(), 7200);
        QCOMPARE(record.value("effectiveCadenceMedianSeconds").toInt(), median);
        QCOMPARE(record.value("effectiveCadenceMinSeconds").toInt(), minimum);
        QCOMPARE(record.value("effectiveCadenceMaxSeconds").toInt(), maximum);
    }

    // A message from the service can come with a normal answer. It must reach the log under the
    // name of the source and must not stop the session, even if the answer has no frames.
    void probeMessageIsLogged()
    {
        server.setFault("getJPX",
            FakeResponse::json("{\"message\":\"Movie cadence has been changed.\",\"uri\":\"x\","
                               "\"frames\":[]}"));
        server.setFault("getClosestImage", FakeResponse::badRequest("no lookups in this test"));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ lasco }, 0, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.logs.contains("Preflight LASCO C2: Movie cadence has been changed."));
    }

    // Probes five sources with at most two requests at a time and checks that they are sent in the
    // order of the list, that progress runs from 0 to 5 and that the clients are released at the
    // end.
    void parallelProbeLimit()
    {
        configure(server, { { "network/preflightParallelRequests", 2 } });
        // Holds each answer back for a moment so that probes really overlap. With instant answers
        // a missing limit could go unnoticed.
        server.setDelay("getJPX", 150);
        server.setFault("getClosestImage", FakeResponse::badRequest("no lookups in this test"));
        QList<SelectedSource> sources;
        for (int id = 4; id <= 8; ++id) {
            server.addSourceWithCadence(
                id, QStringLiteral("EIT %1").arg(id), at(0), 720, 3, FakeImageGeometry::lascoC2());
            sources << source(id, QStringLiteral("EIT %1").arg(id), QStringLiteral("SOHO/EIT/%1").arg(id));
        }
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        int mostProbeClients = 0;
        int mostBusyAtDispatch = 0;
        // The engine changes its state each time it sends a probe, which makes this signal a good
        // moment to count clients. Counting only at the end would miss the peak.
        connect(&engine, &AcquisitionController::stateChanged, this, [&](const QString &text) {
            const QList<HelioviewerClient *> clients = probeClientsOf(engine);
            mostProbeClients = std::max(mostProbeClients, int(clients.size()));
            if (!text.startsWith("Analyzing"))
                return;
            int busy = 0;
            for (HelioviewerClient *client : clients)
                busy += client->isBusy() ? 1 : 0;
            // With a limit of two, at most one other client may be busy when the next probe is
            // announced.
            mostBusyAtDispatch = std::max(mostBusyAtDispatch, busy);
        });
        QVERIFY(engine.start(settingsFor(sources, 1800, 60)));
        QVERIFY(recorder.logs.contains(
            "Quick cadence probe: 5 datasource(s), one window up to 7200 per source, up to 2 request(s) in parallel."));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));

        QCOMPARE(mostProbeClients, 2);
        QVERIFY(mostBusyAtDispatch <= 1); // the client being dispatched is not busy yet
        QStringList analyzing;
        for (const QString &state : recorder.states) {
            if (state.startsWith("Analyzing"))
                analyzing << state;
        }
        QCOMPARE(analyzing.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(analyzing.at(i),
                QStringLiteral("Analyzing EIT %1  2024-01-01T00:00:00Z -> 2024-01-01T00:30:00Z  "
                               "[%2/5]")
                    .arg(i + 4)
                    .arg(i + 1));
        }
        // The total tells the two phases apart. Probe progress counts to 5, while the lookups
        // count to 15, three frames for each of five sources.
        QList<QPair<int, int>> probeProgress;
        for (const auto &p : recorder.progress) {
            if (p.second == 5)
                probeProgress << p;
        }
        QCOMPARE(probeProgress.first(), qMakePair(0, 5));
        QCOMPARE(probeProgress.last(), qMakePair(5, 5));
        QCOMPARE(server.requestCount("getJPX"), 5);
        QCOMPARE(recorder.timings.size(), 5);
        for (const auto &timing : recorder.timings)
            QCOMPARE(timing.median, 720);
        // Released when the session ended.
        QTRY_COMPARE_WITH_TIMEOUT(probeClientsOf(engine).size(), 0, 5000);
    }

    // A probe can fail in two ways: the service refuses it, or an answer arrives for a window that
    // was not asked for. Both must end in a warning and regular sampling for that source, without
    // ending the session.
    void failedAndMismatchedProbesFallBack()
    {
        const SelectedSource failing = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");
        const SelectedSource mismatched = source(5, "LASCO C3", "SOHO/LASCO/C3/white-light");
        // Source 4 is refused and the other probe is kept open. An empty result leaves the request
        // to the server's other rules, so the fault for getClosestImage set below still applies.
        server.setHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint != "getJPX")
                return std::nullopt;
            if (request.item("sourceId") == "4")
                return FakeResponse::badRequest("Invalid value for sourceId.");
            return FakeResponse::hold();
        });
        server.setFault("getClosestImage", FakeResponse::badRequest("no lookups in this test"));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ failing, mismatched }, 180, 60)));
        // Wait until the refused probe has been dealt with. After that the only busy probe client
        // is the one of source 5, which the loop below relies on.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.linesStartingWith("WARNING preflight LASCO C2: ") == 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server.heldConnections(), 1, 10000);
        // The server cannot give the wrong answer itself, so the test emits it from the waiting
        // client. The engine asked for 0 to 180 s and gets an answer for 0 to 60 s, which it has
        // to reject.
        HelioviewerClient *held = nullptr;
        for (HelioviewerClient *client : probeClientsOf(engine)) {
            if (client->isBusy())
                held = client;
        }
        QVERIFY(held);
        // An answer for another window than the one asked for.
        emit held->frameIndexReceived(5, at(0), at(60), instants({ 0, 60 }), QString());
        // The server never answers the held request, so the session can end only if the engine
        // counts the rejected answer as the end of that probe.
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));

        QVERIFY(recorder.logs.contains("WARNING preflight LASCO C3: response did not match the requested chunk."));
        QVERIFY(recorder.logs.contains("Cadence probe unavailable for LASCO C2: using regular 60 s sampling."));
        QVERIFY(recorder.logs.contains("Cadence probe unavailable for LASCO C3: using regular 60 s sampling."));
        QCOMPARE(recorder.timings.size(), 2);
        for (const auto &timing : recorder.timings) {
            // 0 rather than the -1 of a source that is never probed: this one was tried and gave
            // nothing usable.
            QCOMPARE(timing.uniqueFrames, 0);
            QCOMPARE(timing.median, 0);
            QCOMPARE(timing.max, 0);
        }
        QCOMPARE(server.requestCount("getClosestImage"), 8); // 4 instants each at 60 s
        const QJsonObject session = readJson(recorder.sessionJsonFile());
        for (int id : { 4, 5 }) {
            const QJsonObject record = sourceRecord(session, id);
            // A failed probe is marked as fallback and not used. An empty but valid answer stays a
            // quick-probe that was used.
            QCOMPARE(record.value("preflightMode").toString(), QStringLiteral("fallback"));
            QCOMPARE(record.value("preflightUsed").toBool(), false);
            QCOMPARE(record.value("effectiveCadenceMedianSeconds").toInt(), 0);
        }
    }

    // All sources share one queue, sorted by requested time and then by sourceId. RequestIndex
    // numbers that whole queue, not the lookups of one source.
    void queueOrderAndRequestIndex()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 11);
        server.addSourceWithCadence(11, "AIA 193", at(0), 60, 11);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // The later source first in the list: the queue still orders equal instants by sourceId.
        QVERIFY(engine.start(settingsFor({ aia193, aia171 }, 600, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.logs.contains(
            "Acquisition plan ready: 22 image lookup(s) (22 nominal at uniform requested cadence)."));
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.size(), 23);
        for (int i = 0; i < 22; ++i) {
            const QStringList &row = rows.at(i + 1);
            // Even rows belong to source 10 and odd rows to 11, and each pair shares one instant.
            // For i = 5 that is source 11 at 60 * 2 = 120 s.
            QCOMPARE(row.at(0), QString::number(i % 2 == 0 ? 10 : 11));
            QCOMPARE(row.at(2), QString::number(i));
            QCOMPARE(row.at(3), at(60 * (i / 2)).toString(Qt::ISODate));
            QCOMPARE(row.at(10), QStringLiteral("OK"));
        }
        // The state names the request that begins and its place among its datasource's lookups.
        const int lookups = recorder.states.indexOf("Downloading frames");
        // The numbers in the state text count within one source, so the first request of AIA 193
        // is again 1 of 11 although it is second in the queue. Each lookup is followed by its
        // download before the next lookup begins.
        QCOMPARE(recorder.states.value(lookups + 1), QStringLiteral("Looking up AIA 171 (1 / 11)"));
        QCOMPARE(recorder.states.value(lookups + 2), QStringLiteral("Downloading AIA 171 (1 / 11)"));
        QCOMPARE(recorder.states.value(lookups + 3), QStringLiteral("Looking up AIA 193 (1 / 11)"));
        QVERIFY(recorder.states.contains("Downloading AIA 193 (11 / 11)"));
        // Progress of the lookups runs 1..22 of 22.
        QCOMPARE(recorder.progress.count(qMakePair(22, 22)), 2); // the last request and the end of the session
        QVERIFY(recorder.progress.contains(qMakePair(1, 22)));
    }

    // The tolerance includes its limit. Lookups at 0, 600 and 1200 s find frames at 30, 631 and
    // 1169 s, so the differences are +30, +31 and -31: with 30 s allowed the first passes and the
    // other two are rejected.
    void toleranceBoundary()
    {
        server.addSource(10, "AIA 171", instants({ 30, 600 + 31, 1200 - 31 }));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 1200, 600);
        // Without this the AIA profile would set the tolerance, and the value on the next line
        // would not be what is tested.
        settings.useSourceTimingProfiles = false;
        settings.maxTimeErrorSeconds = 30;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(1).at(10), QStringLiteral("OK"));
        QCOMPARE(rows.at(1).at(5), QStringLiteral("30"));
        QCOMPARE(rows.at(2).at(10), QStringLiteral("REJECTED_TIME"));
        QCOMPARE(rows.at(2).at(5), QStringLiteral("31"));
        QCOMPARE(rows.at(3).at(10), QStringLiteral("REJECTED_TIME"));
        // The difference is actual time minus requested time, so a frame from before the requested
        // instant has a negative sign.
        QCOMPARE(rows.at(3).at(5), QStringLiteral("-31"));
        QCOMPARE(rows.at(3).at(6), QStringLiteral("30"));
        // A rejected row keeps the image id, so the frame can be traced, but its File field stays
        // empty.
        QVERIFY(!rows.at(3).at(7).isEmpty());
        QCOMPARE(rows.at(3).at(8), QString());
        QCOMPARE(rows.at(3).at(14), QStringLiteral("4096")); // metadata kept for a rejection
        QVERIFY(recorder.logs.contains("REJECT AIA 171: requested 2024-01-01T00:10:00Z, actual 2024-01-01T00:10:31Z, "
                                       "delta +31 s, tolerance 30 s"));
        QVERIFY(recorder.logs.contains("REJECT AIA 171: requested 2024-01-01T00:20:00Z, actual 2024-01-01T00:19:29Z, "
                                       "delta -31 s, tolerance 30 s"));
        // The time is checked before the download, so a rejected frame costs no image transfer.
        QCOMPARE(server.requestCount("downloadImage"), 1);
        QCOMPARE(sourceRecord(readJson(recorder.sessionJsonFile()), 10).value("rejectedTimeRequests").toInt(), 2);
    }

    // One frame at 30 s is the nearest to both lookups, at 0 and at 60 s, and lies within the
    // tolerance each time. The first lookup accepts it and the second is a duplicate.
    void duplicatesWithinOneSourceOnly()
    {
        const QVector<qlonglong> ids = server.addSource(10, "AIA 171", instants({ 30 }));
        // Gives source 11 a frame with the same image id. Accepted ids are kept for each source
        // separately, so its first lookup must still be OK.
        server.addFrame(11, at(30), ids.first());
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171, aia193 }, 60, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.size(), 5);
        QStringList statuses;
        for (int i = 1; i < rows.size(); ++i)
            statuses << rows.at(i).at(0) + ':' + rows.at(i).at(10);
        QCOMPARE(statuses, QStringList({ "10:OK", "11:OK", "10:DUPLICATE", "11:DUPLICATE" }));
        QCOMPARE(rows.at(3).at(7), QString::number(ids.first()));
        QCOMPARE(rows.at(3).at(5), QStringLiteral("-30"));
        QCOMPARE(rows.at(3).at(8), QString());
        QVERIFY(recorder.logs.contains(QStringLiteral("DUPLICATE AIA 171: imageId %1 already accepted; requested "
                                                      "2024-01-01T00:01:00Z, actual 2024-01-01T00:00:30Z, delta -30 s")
                                           .arg(ids.first())));
        // One download for each source. The duplicates cause none, and the equal id does not let
        // one source borrow the other's file.
        QCOMPARE(server.requestCount("downloadImage"), 2);
        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(sourceRecord(session, 10).value("duplicateRequests").toInt(), 1);
        QCOMPARE(sourceRecord(session, 11).value("duplicateRequests").toInt(), 1);
        QCOMPARE(sourceRecord(session, 11).value("acceptedFrames").toInt(), 1);
    }

    // One failed lookup gets its own row and the session goes on to the next instant.
    void lookupErrorRow()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        // The last argument limits the fault to one request. The first lookup is not repeated, so
        // the second one gets a normal answer.
        server.setFault("getClosestImage", FakeResponse::badRequest("Invalid date string."), 1);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 60, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171 [getClosestImage]: "), 1);
        const QStringList lines = rawLines(recorder.manifestFile());
        QCOMPARE(lines.size(), 3);
        // What is known before the request is filled in: source, index, requested time and
        // tolerance. Unknown text fields are written as a pair of quotes and unknown numbers are
        // left empty, so every row keeps the same number of fields.
        QCOMPARE(lines.at(1),
            QStringLiteral("10,\"AIA 171\",0,\"2024-01-01T00:00:00Z\",\"\",,30,,\"\",\"\","
                           "LOOKUP_ERROR,,,,,,,,\"\""));
        QCOMPARE(readCsv(recorder.manifestFile()).at(2).at(10), QStringLiteral("OK"));
        QVERIFY(!recorder.canceled);
    }

    // Stops while the probe is still open. The session must still end in good order: a finished
    // signal, a closing log line, a manifest with only its header and a session.json with all
    // counters at 0.
    void stopDuringPreflight()
    {
        server.setNeverAnswer("getJPX");
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QSignalSpy received(&server, &FakeHelioviewerServer::requestReceived);
        QVERIFY(engine.start(settingsFor({ lasco, aia171 }, 600, 60)));
        // Wait until the server has the request, so that stop() really interrupts a probe in
        // progress.
        QVERIFY(received.wait(10000));
        engine.stop();
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.canceled);
        QVERIFY(!engine.isRunning());
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session canceled."));
        QCOMPARE(recorder.states.last(), QStringLiteral("Canceled"));
        QVERIFY(recorder.logs.contains("Stop requested by user."));
        // A probe cut off by the user is not a failed probe, so it gives no warning and no
        // fallback. An interrupted lookup is different and does leave a line, see
        // stopDuringLookup().
        QCOMPARE(recorder.linesStartingWith("WARNING preflight"), 0);
        // Not even the AIA source, which needs no probe, has reported its timing at this point.
        QCOMPARE(recorder.timings.size(), 0);
        QCOMPARE(rawLines(recorder.manifestFile()).size(), 1);
        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(session.value("canceled").toBool(), true);
        for (int id : { 4, 10 }) {
            const QJsonObject record = sourceRecord(session, id);
            QCOMPARE(record.value("acceptedFrames").toInt(), 0);
            QCOMPARE(record.value("duplicateRequests").toInt(), 0);
            QCOMPARE(record.value("rejectedTimeRequests").toInt(), 0);
        }
        // The record still shows the planned mode, since the probe neither failed nor finished.
        QCOMPARE(sourceRecord(session, 4).value("preflightMode").toString(), QStringLiteral("quick-probe"));
        // Nothing more arrives afterwards.
        QTest::qWait(200);
        QCOMPARE(recorder.finishedCount, 1);
        QTRY_COMPARE_WITH_TIMEOUT(probeClientsOf(engine).size(), 0, 5000);
        engine.stop(); // no session: nothing happens
        QCOMPARE(recorder.finishedCount, 1);
    }

    // Stops while the first of three lookups is open. The lookup in progress gets a row, the two
    // that were never sent do not.
    void stopDuringLookup()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        server.setNeverAnswer("getClosestImage");
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QSignalSpy received(&server, &FakeHelioviewerServer::requestReceived);
        QVERIFY(engine.start(settingsFor({ aia171 }, 120, 60)));
        QVERIFY(received.wait(10000));
        engine.stop();
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.canceled);
        const int stopLine = recorder.indexOf("Stop requested by user.");
        QVERIFY(stopLine >= 0);
        // The aborted lookup keeps its ERROR line; it says what happened instead of "Process crashed".
        QCOMPARE(
            recorder.logs.value(stopLine + 1), QStringLiteral("ERROR AIA 171 [getClosestImage]: canceled by the user"));
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session canceled."));
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        // The header and the aborted lookup.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).at(10), QStringLiteral("LOOKUP_ERROR"));
        QCOMPARE(readJson(recorder.sessionJsonFile()).value("canceled").toBool(), true);
        // Gives the event loop time to send a further lookup, should the stopped queue still go
        // on.
        QTest::qWait(100);
        QCOMPARE(server.requestCount("getClosestImage"), 1);
        QCOMPARE(recorder.finishedCount, 1);
    }

    // Calls stop() from inside a signal of the engine, just before the announced request goes out.
    // The engine must check after the signal whether its session still exists.
    void stopFromTheLookupStateText()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        connect(&engine, &AcquisitionController::stateChanged, &engine, [&engine](const QString &text) {
            if (text == "Looking up AIA 171 (1 / 3)")
                engine.stop();
        });
        // start() returns true although the session has already ended inside the call: it did
        // begin, and the end is reported by the finished signal.
        QVERIFY(engine.start(settingsFor({ aia171 }, 120, 60)));
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.canceled);
        QTest::qWait(200);
        // The lookup announced by the state text is never sent once the session has ended.
        QCOMPARE(server.requestCount(), 0);
        // Only the header. The lookup was announced but never made, so it has no row either.
        QCOMPARE(rawLines(recorder.manifestFile()).size(), 1);
        QCOMPARE(recorder.finishedCount, 1);
    }

    // Makes 100000 requests fail at once and checks that the stack does not grow. If each failure
    // started the next request from within its own call, the calls would nest once per lookup and
    // overflow the stack.
    void boundedDepthWhenEveryRequestFailsAtOnce()
    {
        const int count = 100000;
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        // curl is there when the session is checked, gone when the lookups start:
        // every request then fails inside the call that makes it.
        connect(&engine, &AcquisitionController::logMessage, this, [](const QString &text) {
            if (text.startsWith("Session: "))
                TestEnvironment::writeSettings({ { "paths/curl", QDir::temp().filePath("curl-gone-for-this-test") } });
        });
        // Start values at the opposite ends of the range, so the first measurement replaces both.
        quintptr lowest = ~quintptr(0);
        quintptr highest = 0;
        int errors = 0;
        connect(&engine, &AcquisitionController::logMessage, this, [&](const QString &text) {
            if (!text.startsWith("ERROR "))
                return;
            ++errors;
            // The address of a local variable stands for the depth of the stack at this moment.
            // Equal depth at each error gives nearly equal addresses.
            int marker = 0;
            const auto here = reinterpret_cast<quintptr>(&marker);
            lowest = std::min(lowest, here);
            highest = std::max(highest, here);
        });
        // An interval of 99999 s at a cadence of 1 s has exactly 100000 instants. An AIA source is
        // used because it needs no probe.
        QVERIFY(engine.start(settingsFor({ aia171 }, count - 1, 1)));
        QVERIFY(recorder.waitFinished(240000));
        QCOMPARE(errors, count);
        // 65536 bytes over 100000 requests is less than one byte for each, so even a small amount
        // of stack kept per request would exceed the limit.
        QVERIFY2(highest - lowest < 64 * 1024, qPrintable(QString::number(highest - lowest)));
        // The last request's error comes right before the gap report of the session.
        const int report = recorder.logs.indexOf(QRegularExpression("Gaps AIA 171: 0/100000 lookup.*"));
        QVERIFY(report > 0);
        QCOMPARE(recorder.logs.value(report + 1).left(18), QStringLiteral("GAP AIA 171: 2024-"));
        QCOMPARE(recorder.logs.value(report - 1),
            QStringLiteral("ERROR AIA 171 [getClosestImage]: curl not found: %1")
                .arg(QDir::toNativeSeparators(QDir::temp().filePath("curl-gone-for-this-test"))));
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.size(), count + 1);
        // Looks at a sample of the rows to keep the test short. The last step lands on row 99700,
        // so the final row is checked separately below.
        for (int i = 0; i < count; i += 997) {
            QCOMPARE(rows.at(i + 1).at(2), QString::number(i));
            QCOMPARE(rows.at(i + 1).at(10), QStringLiteral("LOOKUP_ERROR"));
        }
        QCOMPARE(rows.last().at(2), QString::number(count - 1));
        // Failed lookups do not make a session canceled or failed. It counts as completed once the
        // queue is empty.
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
    }

    // The file exists, so start() accepts it, but it cannot be run. The error therefore appears
    // with each lookup instead of at the start, and the session still works through the whole
    // queue.
    void curlThatCannotStart()
    {
        const QString notExecutable
            = ToolStandIns::nonExecutableFile(QDir(applicationDirectory()).absoluteFilePath("bin/curl-not-executable"));
        TestEnvironment::writeSettings({ { "paths/curl", notExecutable } });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 19 * 60, 60)));
        QVERIFY(recorder.waitFinished(60000));
        // 19 minutes at a cadence of 60 s are 19 + 1 = 20 lookups, each with its own error line.
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171 [getClosestImage]: "), 20);
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QCOMPARE(rows.size(), 21);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(rows.at(i + 1).at(2), QString::number(i));
        QVERIFY(!recorder.canceled);
    }

    // Compares complete manifest rows and the record in session.json for one accepted and one
    // rejected lookup, with a nickname that needs escaping.
    void manifestAndRecordFields()
    {
        const SelectedSource quoted = source(10, "AIA \"hot\" 171", "SDO/AIA/171");
        // The only frame lies 5 s before the session. For the lookup at 0 s the difference is -5
        // and it is accepted. For the one at 60 s it is -65, outside the 30 s allowed.
        const QVector<qlonglong> ids = server.addSource(10, "AIA 171", instants({ -5 }));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ quoted }, 60, 60);
        settings.imageWidth = 512;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const QStringList lines = rawLines(recorder.manifestFile());
        QCOMPARE(lines.size(), 3);
        // The quotes are dropped from the folder name and spaces become underscores, while the
        // Source field and the record keep the nickname as given.
        const QString archive = "AIA_hot_171_20240101_000000";
        // Quotes inside a text field are doubled, as usual in CSV. The source size stays 4096
        // although the image is requested 512 wide, because these fields describe the original
        // image.
        QCOMPARE(lines.at(1),
            QStringLiteral("10,\"AIA \"\"hot\"\" 171\",0,\"2024-01-01T00:00:00Z\","
                           "\"2023-12-31T23:59:55Z\",-5,30,%1,\"%2/frame_000000.png\","
                           "\"%2/video_frames/frame_000000.png\",OK,0.6049,0.9861,4096,4096,"
                           "1611.2,2048.5,2048.5,\"\"")
                .arg(ids.first())
                .arg(archive));
        // This image was already accepted by the first lookup, yet the status is REJECTED_TIME and
        // not DUPLICATE: the time is checked before the id.
        QCOMPARE(lines.at(2),
            QStringLiteral("10,\"AIA \"\"hot\"\" 171\",1,\"2024-01-01T00:01:00Z\","
                           "\"2023-12-31T23:59:55Z\",-65,30,%1,\"\",\"\",REJECTED_TIME,0.6049,"
                           "0.9861,4096,4096,1611.2,2048.5,2048.5,\"\"")
                .arg(ids.first()));
        const FakeRequest download = server.requests("downloadImage").first();
        QCOMPARE(download.item("id"), QString::number(ids.first()));
        QCOMPARE(download.item("width"), QStringLiteral("512"));

        const QJsonObject session = readJson(recorder.sessionJsonFile());
        QCOMPARE(session.value("apiBase").toString(), server.baseUrl());
        QCOMPARE(session.value("imageWidth").toInt(), 512);
        QCOMPARE(session.value("canceled").toBool(), false);
        QCOMPARE(session.value("preflightParallelRequests").toInt(), 3);
        const QDateTime completed = QDateTime::fromString(session.value("completedUtc").toString(), Qt::ISODate);
        // The time in the record has to be close to now. The wide margin leaves room for a slow
        // machine.
        QVERIFY(qAbs(completed.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        const QJsonObject record = sourceRecord(session, 10);
        QCOMPARE(record.value("nickname").toString(), quoted.nickname);
        QCOMPARE(record.value("path").toString(), quoted.path);
        QCOMPARE(record.value("archiveName").toString(), archive);
        QCOMPARE(record.value("timingProfile").toString(), QStringLiteral("AIA"));
        QCOMPARE(record.value("maxTimeErrorSeconds").toInt(), 30);
        QCOMPARE(record.value("acceptedFrames").toInt(), 1);
        // Only the accepted frame counts here too. The rejected lookup appears solely in the
        // counter below.
        QCOMPARE(record.value("timestampedVideoFrames").toInt(), 1);
        QCOMPARE(record.value("rejectedTimeRequests").toInt(), 1);
        QCOMPARE(record.value("duplicateRequests").toInt(), 0);
    }
};

// Supplies main() with an application object, which the timers, processes and sockets of these
// tests need for their events. The include after it is required because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestAcquisitionController)
#include "tst_acquisitioncontroller.moc"
