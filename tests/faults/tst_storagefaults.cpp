#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "app/RuntimeSettings.h"
#include "faults/SessionInvariants.h"
#include "roi/RoiFile.h"
#include "roi/RoiRenderRun.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

using namespace EngineTest;

namespace {

// The session of the main fault matrix: AIA 171 (fast path) and LASCO C2 (probed), two minutes at
// 60 s, six lookups.
const int duration = 120;
const int cadence = 60;
const int lascoId = 4;
const int aiaId = 10;
const QString lascoFolder = QStringLiteral("LASCO_C2_20240101_000000");
const QString aiaFolder = QStringLiteral("AIA_171_20240101_000000");

enum class Fault {
    FfmpegUnfinished, // ffmpeg exits 0 but its video lacks the index
    DiskFull, // the output root fills up right after the session folder is made
    SharedInterval, // a second session over the same interval starts while the first runs
    LinksInSession, // the stored session's files are links that lead outside it
};

QStringList repeated(const QString &status, int count)
{
    QStringList statuses;
    for (int i = 0; i < count; ++i)
        statuses << status;
    return statuses;
}

bool anyLineStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Fault)

// The fault matrix's rows about what a session stores: a full disk, an encoder that claims a video
// it never finished, two sessions that want one folder, and links that lead out of a session.
class TestStorageFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void session_data();
    void session();

private:
    std::unique_ptr<AcquisitionController> startEngine(EngineRecorder **recorder, bool keepFrames);
    void verifyDiskFull(const EngineRecorder &recorder);
    void verifyLinksStayOutside(const QString &directory);

    std::unique_ptr<FakeHelioviewerServer> server;
    std::unique_ptr<SmallFileSystem> disk;
    std::unique_ptr<AcquisitionController> engine;
    std::unique_ptr<AcquisitionController> secondEngine;
};

void TestStorageFaults::initTestCase()
{
    QVERIFY(QFileInfo(TestEnvironment::portableCurl()).isFile());
    QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
}

void TestStorageFaults::init()
{
    server = std::make_unique<FakeHelioviewerServer>();
    QVERIFY(server->listen());
    server->addSourceWithCadence(aiaId, QStringLiteral("AIA 171"), at(0), cadence, 10);
    server->addSourceWithCadence(lascoId, QStringLiteral("LASCO C2"), at(0), cadence, 10, FakeImageGeometry::lascoC2());
    configure(*server);
}

void TestStorageFaults::cleanup()
{
    secondEngine.reset();
    engine.reset();
    disk.reset();
    server.reset();
}

std::unique_ptr<AcquisitionController> TestStorageFaults::startEngine(EngineRecorder **recorder, bool keepFrames)
{
    auto started = std::make_unique<AcquisitionController>(nullptr);
    *recorder = new EngineRecorder(started.get());
    AcquisitionSettings settings = settingsFor(
        { source(aiaId, "AIA 171", "SDO/AIA/171"), source(lascoId, "LASCO C2", "SOHO/LASCO/C2/white-light") }, duration,
        cadence);
    settings.imageWidth = 256;
    settings.keepFrames = keepFrames;
    settings.createVideos = true;
    settings.videoFps = 5;
    QString error;
    if (!started->start(settings, &error)) {
        qWarning("start refused: %s", qPrintable(error));
        return nullptr;
    }
    return started;
}

void TestStorageFaults::session_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("lines"); // each the start of at least one log line

    QTest::newRow("ffmpeg exits 0 without a finished video")
        << Fault::FfmpegUnfinished
        << QStringList { "FFMPEG ERROR for AIA 171: ffmpeg exited 0 but ",
               "FFMPEG ERROR for LASCO C2: ffmpeg exited 0 but " };
    QTest::newRow("disk full") << Fault::DiskFull
                               << QStringList { "ERROR LASCO C2 [downloadImage]: ", "ERROR: cannot write " };
    QTest::newRow("two sessions over one interval at once")
        << Fault::SharedInterval << QStringList { "Video completed: AIA 171" };
    QTest::newRow("links out of the stored session")
        << Fault::LinksInSession << QStringList { "Video completed: LASCO C2" };
}

void TestStorageFaults::session()
{
    QFETCH(Fault, fault);
    QFETCH(QStringList, lines);

    const QString bin = QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("bin"));
    if (fault == Fault::FfmpegUnfinished) {
        TestEnvironment::writeSettings({ { QStringLiteral("paths/ffmpeg"),
            ToolStandIns::unfinishedVideoTool(bin + "/ffmpeg-unfinished", TestEnvironment::portableFfmpeg()) } });
    }
    if (fault == Fault::DiskFull) {
        disk = std::make_unique<SmallFileSystem>(QDir(applicationDirectory()).absoluteFilePath("small-out"), 256);
        QString why;
        if (!disk->mount(&why))
            QSKIP(qPrintable(why));
        TestEnvironment::writeSettings({ { QStringLiteral("paths/output"), disk->folder() } });
    }

    EngineRecorder *recorder = nullptr;
    // Without keepFrames, a video wrongly taken for finished would cost every frame.
    engine = startEngine(&recorder, fault != Fault::FfmpegUnfinished);
    QVERIFY(engine);
    if (fault == Fault::DiskFull)
        QVERIFY(disk->fill());
    EngineRecorder *secondRecorder = nullptr;
    if (fault == Fault::SharedInterval) {
        secondEngine = startEngine(&secondRecorder, true);
        QVERIFY(secondEngine);
    }
    QVERIFY(recorder->waitFinished(90000));
    if (secondRecorder)
        QVERIFY(secondRecorder->waitFinished(90000));
    for (const QString &line : qAsConst(lines)) {
        if (!anyLineStartsWith(recorder->logs, line))
            qWarning().noquote() << recorder->logs.join("\n");
        QVERIFY2(anyLineStartsWith(recorder->logs, line), qPrintable(line));
    }

    SessionExpectation expected;
    expected.statuses = repeated(QStringLiteral("OK"), 6);
    expected.videos = 2;
    switch (fault) {
    case Fault::FfmpegUnfinished:
        // No video is claimed, none is left, and every frame stays.
        expected.videos = 0;
        SessionInvariants::verifySession(*recorder, expected);
        QCOMPARE(recorder->linesStartingWith(QStringLiteral("Video completed")), 0);
        QCOMPARE(recorder->linesStartingWith(QStringLiteral("Original and timestamped PNG frames removed")), 0);
        QCOMPARE(QDir(recorder->sessionDirectory + "/" + aiaFolder).entryList({ "*.mp4" }, QDir::Files), QStringList());
        QCOMPARE(
            QDir(recorder->sessionDirectory + "/" + lascoFolder).entryList({ "frame_*.png" }, QDir::Files).size(), 3);
        break;
    case Fault::DiskFull:
        verifyDiskFull(*recorder);
        break;
    case Fault::SharedInterval:
        // Each session has a folder, a manifest and videos of its own.
        SessionInvariants::verifySession(*recorder, expected);
        SessionInvariants::verifySession(*secondRecorder, expected);
        QCOMPARE(secondRecorder->sessionDirectory, recorder->sessionDirectory + "_2");
        QCOMPARE(sessionFolders(),
            QStringList({ "20240101_000000__20240101_000200", "20240101_000000__20240101_000200_2" }));
        break;
    case Fault::LinksInSession:
        SessionInvariants::verifySession(*recorder, expected);
        verifyLinksStayOutside(recorder->sessionDirectory);
        break;
    }
}

void TestStorageFaults::verifyDiskFull(const EngineRecorder &recorder)
{
    // Downloads fail, rows stay whole, and the record that cannot be written is an ERROR, not an
    // empty file; nothing on the full disk is half written.
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.logs.last(), QStringLiteral("Session completed."));
    const QString record = QDir(recorder.sessionDirectory).absoluteFilePath(QStringLiteral("session.json"));
    QVERIFY2(recorder.logs.contains(QStringLiteral("ERROR: cannot write %1 (No space left on device); the session "
                                                   "has no record.")
                                        .arg(QDir::toNativeSeparators(record))),
        qPrintable(recorder.logs.join('\n')));
    QVERIFY(!QFileInfo::exists(record));
    QList<QStringList> rows = readCsv(recorder.manifestFile());
    QCOMPARE(rows.size(), 7);
    QVERIFY(readAll(recorder.manifestFile()).endsWith('\n'));
    rows.removeFirst();
    for (const QStringList &row : qAsConst(rows)) {
        QCOMPARE(row.size(), 19);
        QCOMPARE(row.at(10), QStringLiteral("DOWNLOAD_ERROR"));
    }
    QDirIterator files(recorder.sessionDirectory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList left;
    while (files.hasNext())
        left << QDir(recorder.sessionDirectory).relativeFilePath(files.next());
    left.sort();
    // The resume record was written whole while there was room, and stays so.
    QCOMPARE(left, QStringList({ QStringLiteral("manifest.csv"), QStringLiteral("resume.json") }));
}

void TestStorageFaults::verifyLinksStayOutside(const QString &directory)
{
    // Someone turns parts of a finished session into links to files elsewhere: rois.json, one
    // original frame and a whole datasource folder. The ROI tool must neither read nor write there.
    const QString elsewhere = QDir(applicationDirectory()).absoluteFilePath(QStringLiteral("elsewhere"));
    QDir(elsewhere).removeRecursively();
    QVERIFY(QDir().mkpath(elsewhere + "/folder"));
    QVERIFY(QFile::copy(directory + "/" + lascoFolder + "/frame_000001.png", elsewhere + "/frame.png"));
    QFile notes(elsewhere + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("the user's own file\n");
    notes.close();
    QVERIFY(QFile::copy(directory + "/" + aiaFolder + "/frame_000000.png", elsewhere + "/folder/frame_000000.png"));

    QVERIFY(QFile::link(elsewhere + "/notes.txt", directory + "/rois.json"));
    QVERIFY(QFile::remove(directory + "/" + lascoFolder + "/frame_000000.png"));
    QVERIFY(QFile::link(elsewhere + "/frame.png", directory + "/" + lascoFolder + "/frame_000000.png"));
    QVERIFY(QDir(directory + "/" + aiaFolder).removeRecursively());
    QVERIFY(QFile::link(elsewhere + "/folder", directory + "/" + aiaFolder));
    const QMap<QString, QByteArray> outsideBefore = SessionInvariants::checksums(elsewhere);

    LoadedSession loaded;
    QString error;
    QVERIFY2(Roi::readSessionFolder(directory, &loaded, &error), qPrintable(error));
    // The linked datasource is not offered; the linked frame is not read.
    QCOMPARE(loaded.sources.size(), 1);
    QCOMPARE(loaded.sources.at(0).sourceId, lascoId);
    QCOMPARE(loaded.sources.at(0).frames.size(), 2);
    RoiDefinition roi;
    roi.name = QStringLiteral("Limb");
    roi.rect = QRectF(0.25, 0.25, 0.5, 0.5);
    QVERIFY(!Roi::writeRoisFile(directory + "/rois.json", Roi::roisDocument({ roi }, "s"), &error));
    RoiRenderJob job;
    job.sessionDirectory = loaded.directory;
    job.sources = loaded.sources;
    job.sourceIndexes = { 0 };
    job.rois = { roi };
    job.roiIndexes = { 0 };
    job.options.fps = 5;
    RoiVideoRenderer renderer;
    renderer.setJob(job);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(renderer.createdFiles(),
        QStringList({ directory + "/" + lascoFolder + "/" + lascoFolder + "__ROI_01_Limb.mp4" }));
    QCOMPARE(SessionInvariants::videoFrameCount(renderer.createdFiles().at(0)), 2);
    QCOMPARE(SessionInvariants::checksums(elsewhere), outsideBefore);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestStorageFaults test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_storagefaults.moc"
