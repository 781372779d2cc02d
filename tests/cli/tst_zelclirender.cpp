/*
 * Checks that zel-cli render remakes a session's videos from the files on disk, and that a render
 * which fails, is interrupted or is refused leaves them as they were. One real acquisition against
 * the fake server provides the session; after that the server refuses connections. The session is
 * copied afresh before a test, and afterwards the server must have seen no request. Tests run the
 * command as a separate process and judge it by exit code, messages, frame counts, the JSON
 * records and file hashes. The installation is shared, so a test that changes its settings has to
 * put them back.
 */
#include "app/SessionLock.h"
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QDateTime dayStart(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
// Follows from --start and --end of the acquisition in initTestCase and must change with them.
const QString sessionName = QStringLiteral("20240501_000000__20240501_030000");
// Names both the source's folder in the session and, with an extension added, the video inside it.
const QString archive = QStringLiteral("AIA_171_20240501_000000");
const QString lascoArchive = QStringLiteral("LASCO_C2_20240501_000000");

// ffprobe decodes the first video stream and counts the frames it read, so the result does not
// rest on the container's header. -1 means no such file, -2 that ffprobe did not start or did not
// end within 30 s, and output that is no number gives 0; none of these can pass for the counts
// expected here.
int videoFrameCount(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return -1;
    QProcess probe;
    probe.start(TestEnvironment::ffprobe(),
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
            "csv=p=0", file });
    if (!probe.waitForFinished(30000))
        return -2;
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toInt();
}

// A file that cannot be opened gives an empty array, which differs from the 40 hex digits of one
// that was read.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

// Every file of the folder (the lock file aside) by relative path, with its hash.
QMap<QString, QByteArray> folderHashes(const QString &folder)
{
    QMap<QString, QByteArray> hashes;
    // Hidden files are included so that a leftover dot file shows up as a difference. Folders are
    // not listed, so an empty one goes unnoticed. The map is sorted by path, so two snapshots
    // compare equal whatever order the disk returns.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != SessionLock::fileName())
            hashes.insert(QDir(folder).relativeFilePath(path), fileHash(path));
    }
    return hashes;
}

bool copyFolder(const QString &from, const QString &to)
{
    // Removes what the previous test left; QFile::copy does not overwrite an existing file and
    // would fail on it.
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).absoluteFilePath(QDir(from).relativeFilePath(path));
        // The iterator gives a folder before its contents, so the target folder is there when its
        // files are copied.
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

QJsonObject readRecord(const QString &file)
{
    QFile record(file);
    return record.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(record.readAll()).object() : QJsonObject();
}

} // namespace

// zel-cli render with the service gone: the session made by a real acquisition against the fake
// server, then the server refuses every connection and the settings name a closed port.
class TestZelCliRender : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    std::unique_ptr<CliPortable> portable;
    QString original; // the acquired session, never rendered
    QString session; // a fresh copy for each test
    // Frame counts of the acquired videos, taken once in initTestCase; a re-render from the same
    // frames must reach the same numbers.
    int aiaFrames = 0;
    int lascoFrames = 0;

    QString sessionFile(const QString &relative) const { return QDir(session).absoluteFilePath(relative); }
    CliRun render(const QStringList &extra) const { return portable->run(QStringList { "render", session } + extra); }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        // One frame a minute from 23:55 the day before, 240 in all, so a frame lies exactly on
        // each 10-minute step from 00:00 to 03:00.
        server.addSourceWithCadence(10, "AIA 171", dayStart.addSecs(-300), 60, 4 * 60, FakeImageGeometry::aia());
        // Eight frames half an hour apart stand against 19 steps, so several steps share their
        // nearest frame; the check on lascoFrames therefore asks for at least 5 and not for 19.
        server.addSourceWithCadence(4, "LASCO C2", dayStart.addSecs(60), 1800, 8, FakeImageGeometry::lascoC2());
        QVERIFY(server.listen());
        portable = std::make_unique<CliPortable>();
        portable->writeIni(server.baseUrl());
        QFile catalog(TestEnvironment::testDataPath("helioviewer-catalog.json"));
        QFile cache(portable->path("sys/helioviewer_sources.json"));
        QVERIFY(catalog.open(QIODevice::ReadOnly) && cache.open(QIODevice::WriteOnly));
        cache.write(catalog.readAll());
        // Closed by hand because the object lives to the end of this function while zel-cli starts
        // on the next statement; buffered text might not be on disk by then.
        cache.close();
        const CliRun acquired
            = portable->run({ "acquire", "--start", "2024-05-01T00:00:00Z", "--end", "2024-05-01T03:00:00Z", "--source",
                "AIA 171,LASCO C2", "--cadence", "600", "--width", "128", "--fps", "5" });
        QVERIFY2(acquired.exitCode == 0, qPrintable(acquired.out + acquired.err));
        original = portable->path("out/" + sessionName);
        aiaFrames = videoFrameCount(original + "/" + archive + "/" + archive + ".mp4");
        lascoFrames = videoFrameCount(original + "/" + lascoArchive + "/" + lascoArchive + ".mp4");
        // Three hours at 600 s make 18 intervals, so 19 frames with both ends.
        QCOMPARE(aiaFrames, 19);
        QVERIFY2(lascoFrames >= 5, qPrintable(QString::number(lascoFrames)));
        // Moves the acquired session aside so that the copy made before each test can take the
        // folder name the acquisition gave it. The frames are counted before this because their
        // paths use the old name.
        QVERIFY(QDir(original).rename(original, original + ".original"));
        original += ".original";

        // The network is gone: nothing answers at the address the settings name.
        server.refuseConnections();
        portable->writeIni(QStringLiteral("http://127.0.0.1:9"));
        session = portable->path("out/" + sessionName);
    }

    // A failed copy makes QtTest skip the test function. Clearing the requests also drops those of
    // the acquisition, so the count in cleanup covers one test alone.
    void init()
    {
        QVERIFY(copyFolder(original, session));
        server.clearRequests();
    }

    void cleanup() { QCOMPARE(server.requestCount(), 0); }

    // The timestamp, scale bar and source label are part of the PNG copies in video_frames, so
    // changing one of them needs new copies as well as new videos. Frame rate, quality and format
    // concern the encoding and must leave the copies untouched. recordKey is looked up in
    // session.json, in its history entry and in the settings of resume.json.
    void remakesTheVideos_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("copiesRemade");
        QTest::addColumn<QString>("recordKey");
        QTest::addColumn<QJsonValue>("recordValue");

        QTest::newRow("fps") << QStringList { "--fps", "12" } << ".mp4" << false << "videoFps" << QJsonValue(12);
        QTest::newRow("crf") << QStringList { "--crf", "30" } << ".mp4" << false << "videoCrf" << QJsonValue(30);
        QTest::newRow("webm") << QStringList { "--format", "webm" } << ".webm" << false << "videoFormat"
                              << QJsonValue("webm");
        QTest::newRow("no timestamp") << QStringList { "--no-timestamp" } << ".mp4" << true << "timestampOverlay"
                                      << QJsonValue(false);
        QTest::newRow("scale bar") << QStringList { "--scale-bar" } << ".mp4" << true << "scaleOverlay"
                                   << QJsonValue(true);
        QTest::newRow("no source label") << QStringList { "--no-source-label" } << ".mp4" << true << "sourceOverlay"
                                         << QJsonValue(false);
    }

    void remakesTheVideos()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, extension);
        QFETCH(bool, copiesRemade);
        QFETCH(QString, recordKey);
        QFETCH(QJsonValue, recordValue);

        // frame_000003.png exists twice: the original in the source's folder and the copy in
        // video_frames that the video is made from. Hashes from before the render tell which was
        // rewritten; the original and manifest.csv must stay the same in all rows.
        const QString copy = sessionFile(archive + "/video_frames/frame_000003.png");
        const QByteArray copyBefore = fileHash(copy);
        const QByteArray manifestBefore = fileHash(sessionFile("manifest.csv"));
        const QByteArray originalBefore = fileHash(sessionFile(archive + "/frame_000003.png"));
        const CliRun run = render(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("Re-render completed: 2 video(s)."), qPrintable(run.out));

        QCOMPARE(videoFrameCount(sessionFile(archive + "/" + archive + extension)), aiaFrames);
        QCOMPARE(videoFrameCount(sessionFile(lascoArchive + "/" + lascoArchive + extension)), lascoFrames);
        // Comparing with the flag tests both directions: the copy must change when an overlay
        // option changed, and must keep its bytes otherwise.
        QCOMPARE(fileHash(copy) != copyBefore, copiesRemade);
        QCOMPARE(fileHash(sessionFile(archive + "/frame_000003.png")), originalBefore);
        QCOMPARE(fileHash(sessionFile("manifest.csv")), manifestBefore);
        // After a completed render nothing may remain of the old copies and video set aside under
        // these names.
        QVERIFY(!QFileInfo::exists(sessionFile(archive + "/video_frames.before-render")));
        QVERIFY(!QFileInfo::exists(sessionFile(archive + "/" + archive + ".mp4.before-render")));

        const QJsonObject record = readRecord(sessionFile("session.json"));
        QCOMPARE(record.value(recordKey), recordValue);
        const QJsonArray history = record.value("history").toArray();
        // Entry 0 is the acquisition, entry 1 this render.
        QCOMPARE(history.size(), 2);
        const QJsonObject entry = history.at(1).toObject();
        QCOMPARE(entry.value("kind").toString(), QStringLiteral("render"));
        QCOMPARE(entry.value("outcome").toString(), QStringLiteral("completed"));
        QCOMPARE(entry.value("videos").toInt(), 2);
        QCOMPARE(entry.value("timestampedCopiesRemade").toBool(), copiesRemade);
        QCOMPARE(entry.value(recordKey), recordValue);
        // The recorded name must follow the format: in the webm row it has to end in .webm.
        QCOMPARE(record.value("sources").toArray().at(0).toObject().value("videoFile").toString(),
            QString(archive + extension));
        // A later resume encodes the same way.
        const QJsonObject resume = readRecord(sessionFile("resume.json"));
        QCOMPARE(resume.value("settings").toObject().value(recordKey), recordValue);
    }

    void differenceVideoFromTheOriginals()
    {
        const CliRun run = render({ "--difference", "running", "--difference-step", "2" });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(videoFrameCount(sessionFile(archive + "/" + archive + ".mp4")), aiaFrames);
        // With a step of 2 a frame is set against the one two places before it, so the first two
        // have no partner: 19 frames give 17.
        QCOMPARE(videoFrameCount(sessionFile(archive + "/" + archive + "_RD.mp4")), aiaFrames - 2);
        const QJsonObject record = readRecord(sessionFile("session.json"));
        QCOMPARE(record.value("differenceVideo").toString(), QStringLiteral("running"));
        QCOMPARE(record.value("differenceStep").toInt(), 2);
        QCOMPARE(record.value("sources").toArray().at(0).toObject().value("differenceVideoFile").toString(),
            QString(archive + "_RD.mp4"));
    }

    void twoRendersKeepBothInTheHistory()
    {
        QCOMPARE(render({ "--fps", "8" }).exitCode, 0);
        // This render does not name --fps, yet videoFps must still be 8 afterwards: a render
        // starts from the settings the session already has.
        QCOMPARE(render({ "--crf", "28" }).exitCode, 0);
        const QJsonObject record = readRecord(sessionFile("session.json"));
        QCOMPARE(record.value("videoFps").toInt(), 8);
        QCOMPARE(record.value("videoCrf").toInt(), 28);
        const QJsonArray history = record.value("history").toArray();
        QCOMPARE(history.size(), 3);
        QCOMPARE(history.at(1).toObject().value("videoFps").toInt(), 8);
        QCOMPARE(history.at(2).toObject().value("videoCrf").toInt(), 28);
    }

    void failedVideoLeavesTheSessionAsItWas()
    {
        // The new copies are made, then ffmpeg cannot start: the old copies and videos come back.
        const QMap<QString, QByteArray> before = folderHashes(session);
        portable->writeIni(QStringLiteral("http://127.0.0.1:9"), { { "paths/ffmpeg", portable->path("bin/none") } });
        // --no-timestamp makes new copies necessary, so the copies as well as the videos have to
        // be put back.
        const CliRun run = render({ "--no-timestamp" });
        // Restored before the first check, because a failed check leaves the function at once and
        // later tests use the same installation.
        portable->writeIni(
            QStringLiteral("http://127.0.0.1:9"), { { "paths/ffmpeg", TestEnvironment::portableFfmpeg() } });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("the session is as it was"), qPrintable(run.out));
        QMap<QString, QByteArray> after = folderHashes(session);
        // Only session.json differs: its history tells of the attempt.
        QVERIFY(after.contains("session.json"));
        const QJsonArray history = readRecord(sessionFile("session.json")).value("history").toArray();
        QCOMPARE(history.last().toObject().value("outcome").toString(), QStringLiteral("failed"));
        // The option of the failed attempt must not be taken over into the session's settings.
        QCOMPARE(readRecord(sessionFile("session.json")).value("timestampOverlay").toBool(), true);
        after.remove("session.json");
        QMap<QString, QByteArray> expected = before;
        expected.remove("session.json");
        QCOMPARE(after, expected);
    }

    void interruptedRenderLeavesTheSessionAsItWas()
    {
        const QMap<QString, QByteArray> before = folderHashes(session);
        QProcess process;
        portable->start(&process, { "render", session, "--no-timestamp", "--difference", "running" });
        bool sent = false;
        QString out;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            out += QString::fromUtf8(process.readAllStandardOutput());
            // At its first line the render has not made its first copy yet: they come one a turn of its loop.
            if (!sent && out.contains("Re-rendering")) {
                ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                sent = true;
            }
        });
        const CliRun run = CliPortable::finish(&process, 120000);
        QVERIFY(sent);
        QCOMPARE(run.exitCode, 130);
        // The handler took part of the output and finish returns its own share, so the message is
        // looked for in both.
        const QString lines = out + run.out;
        QVERIFY2(lines.contains("Re-render stopped; the session is as it was."), qPrintable(lines));
        QMap<QString, QByteArray> after = folderHashes(session);
        const QJsonArray history = readRecord(sessionFile("session.json")).value("history").toArray();
        QCOMPARE(history.last().toObject().value("outcome").toString(), QStringLiteral("canceled"));
        after.remove("session.json");
        QMap<QString, QByteArray> expected = before;
        expected.remove("session.json");
        // A difference video left behind, or a file still under a .before-render name, would
        // appear here as an extra key.
        QCOMPARE(after, expected);
    }

    // Exit code 1 marks a session that cannot be rendered as it stands, 2 a command line that is
    // turned down. Rows with an empty first column leave the session whole, so the arguments alone
    // cause the refusal.
    void refusals_data()
    {
        QTest::addColumn<QString>("removed"); // a file or folder taken out of the session first
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("interrupted") << "session.json" << QStringList {} << 1 << "Resume it first";
        // Leaving out the timestamp means remaking the copies from the original PNGs, and one of
        // the 19 is taken away.
        QTest::newRow("originals gone") << archive + "/frame_000004.png" << QStringList { "--no-timestamp" } << 1
                                        << "1 of 19 original PNG(s) are missing";
        QTest::newRow("no frames") << "manifest.csv" << QStringList {} << 1 << "manifest.csv";
        QTest::newRow("bad fps") << "" << QStringList { "--fps", "0" } << 2 << "--fps needs a whole number";
        QTest::newRow("both switches") << "" << QStringList { "--scale-bar", "--no-scale-bar" } << 2
                                       << "--scale-bar and --no-scale-bar exclude each other.";
        QTest::newRow("typo") << "" << QStringList { "--fpss", "3" } << 2 << "did you mean --fps?";
    }

    void refusals()
    {
        QFETCH(QString, removed);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        if (!removed.isEmpty())
            QVERIFY(QFile::remove(sessionFile(removed)));
        // Taken after the removal, so the comparison at the end shows what the command itself did.
        // A refusal may not even add a history entry.
        const QMap<QString, QByteArray> before = folderHashes(session);
        const CliRun run = render(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(folderHashes(session), before);
    }

    void anotherWriterIsRefused()
    {
        SessionLock lock;
        // The test process holds the lock while zel-cli runs as another process. folderHashes
        // leaves the lock file out, so the lock itself does not disturb the comparison.
        QVERIFY(lock.acquire(session, "acquisition"));
        const QMap<QString, QByteArray> before = folderHashes(session);
        const CliRun run = render({ "--fps", "9" });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("being written by another Zel process"), qPrintable(run.err));
        QCOMPARE(folderHashes(session), before);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestZelCliRender)
#include "tst_zelclirender.moc"
