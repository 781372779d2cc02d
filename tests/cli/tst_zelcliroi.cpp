/*
 * Runs the built command line tool as a child process on a small session folder and judges it by
 * exit code, standard output and error, and the files left on disk. Before a test row, init
 * creates the portable environment first and then the session inside it, because makeSession asks
 * the environment for its path. A test then either runs the tool to its end, or starts it, waits
 * for a sign of progress on disk, sends a signal and collects the result. The small helpers below
 * rebuild the expected paths and log lines and read back ROIs, videos and leftovers, so a changed
 * name or folder in the fixture must be changed in them too.
 */
#include "cli/CliProcess.h"
#include "roi/RoiVideoProbe.h"
#include "support/FakeHelioviewerServer.h"
#include "support/SessionFixture.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <memory>

// "zel-cli roi" end to end: the built tool on session folders, with the real ffmpeg (checked with ffprobe).
class TestZelCliRoi : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots: initTestCase runs once, init and
    // cleanup run around each data row, and a slot ending in _data supplies the rows for the test
    // of the same name.
    void initTestCase();
    void init();
    void cleanup();

    void rendersFromRoisJson_data();
    void rendersFromRoisJson();
    void roiOptionsReplaceTheSet();
    void sourceSelection_data();
    void sourceSelection();
    void sessionFromAcquire();
    void refusedRuns_data();
    void refusedRuns();
    void argumentErrors_data();
    void argumentErrors();
    void skipsAFrameThatCannotBeDecoded_data();
    void skipsAFrameThatCannotBeDecoded();
    void signalCancelsRendering_data();
    void signalCancelsRendering();
    void terminalInterruptDuringEncoding();
    void signalDuringEncodingEndsFfmpeg();

private:
    // Three datasources: AIA 304 without originals (listed first), AIA 171 with 4 frames, AIA 193 with 3.
    QString makeSession();
    // Folder name of a datasource, which is also the start of its video names. It must agree with
    // the names given to the fixture in makeSession.
    QString archive(int sourceId) const;
    QString sourceFolder(int sourceId) const { return QDir(sessionDir).absoluteFilePath(archive(sourceId)); }
    QString video(int sourceId, int number, const QString &name) const;
    void writeRois(const QJsonArray &rois) const;
    QJsonArray roisOnDisk() const;
    QStringList videosInSession() const;
    QStringList temporaryFolders() const;
    // Puts the subcommand and the session folder in front, so callers pass options only. Tests
    // that need another session argument, or none, call the portable object directly.
    CliRun runRoi(const QStringList &arguments) const
    {
        return portable->run(QStringList { QStringLiteral("roi"), sessionDir } + arguments);
    }
    // The session's own records and originals, which a run must never change.
    QMap<QString, QByteArray> inputs() const;

    std::unique_ptr<CliPortable> portable;
    // Lies below the portable folder and is set anew by init, so it is meaningful only while
    // portable is set.
    QString sessionDir;
    // Expected sizes follow from this: the region 0.25,0.25,0.5,0.5 is 160 x 128 px with its
    // corner at (80, 64).
    const QSize frameSize { 320, 256 };
};

namespace {

// Matches a stamp such as "[12:34:56] " at the start of a line. That is 11 characters, the number
// logTexts cuts off.
const QRegularExpression stamped(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\] "));

// One entry of the "rois" array. Position and size are fractions of the frame, rotation is in
// degrees, and "enabled" is the check state; the defaults give an unrotated, checked region.
QJsonObject roiObject(
    const QString &name, double x, double y, double w, double h, int rotation = 0, bool enabled = true)
{
    return QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("x"), x }, { QStringLiteral("y"), y },
        { QStringLiteral("width"), w }, { QStringLiteral("height"), h }, { QStringLiteral("rotation"), rotation },
        { QStringLiteral("enabled"), enabled } };
}

// The log lines of standard output without their time stamps; every line must have one.
QStringList logTexts(const CliRun &run)
{
    QStringList texts;
    for (const QString &line : run.outLines()) {
        // The offending line becomes the sole entry, so a later comparison fails and shows it,
        // instead of working on text cut at the wrong place.
        if (!line.contains(stamped))
            return { QStringLiteral("unstamped: ") + line };
        texts << line.mid(11);
    }
    return texts;
}

// The suffix carries the optional parts in the tool's order, intro zoom before rotation, with
// their leading "; ". The path is in native separators, as the log prints it.
QString completedLine(const QString &video, const QString &suffix = QString())
{
    return QStringLiteral("ROI video completed: ") + QDir::toNativeSeparators(video) + suffix;
}

} // namespace

void TestZelCliRoi::initTestCase()
{
    // Makes the enum known to Qt's meta-type system, which is needed to carry it through queued
    // signals or to record it with a signal spy.
    qRegisterMetaType<QProcess::ExitStatus>();
}

// Runs before each data row, so a rois.json or video from one row is not there for the next. If a
// check fails here, Qt Test skips the test function for that row.
void TestZelCliRoi::init()
{
    portable = std::make_unique<CliPortable>();
    QVERIFY(portable->isValid());
    // No test here needs Helioviewer: the sessions carry their scale metadata. Port 9 is discard on loopback.
    portable->writeIni(QStringLiteral("http://127.0.0.1:9"));
    // Must come after portable is created, since the session folder is placed under its path.
    sessionDir = makeSession();
}

void TestZelCliRoi::cleanup()
{
    portable.reset();
}

QString TestZelCliRoi::makeSession()
{
    // The folder name matters: rendersFromRoisJson expects it again as the "session" value in the
    // rewritten rois.json.
    SessionFixture fixture(portable->path(QStringLiteral("out/20240101_000000__20240101_010000")));
    // Listed first but without frames, so "first datasource with originals" and "first datasource"
    // give different answers: the default has to pass over 12 and take 10.
    fixture.addSourceEntry(12, QStringLiteral("AIA 304"), QStringLiteral("AIA_304_20240101_000000"));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171_20240101_000000"), 4, frameSize);
    fixture.addSourceWithFrames(11, QStringLiteral("AIA 193"), QStringLiteral("AIA_193_20240101_000000"), 3, frameSize);
    // The window restores these; 10 fps makes a 0.5 s intro 5 frames long.
    fixture.setRecordValue(QStringLiteral("videoFps"), 10);
    fixture.setRecordValue(QStringLiteral("videoCrf"), 23);
    fixture.writeAll();
    return fixture.directory();
}

QString TestZelCliRoi::archive(int sourceId) const
{
    // Any id other than 10 and 11 gives the AIA 304 folder, so an id unknown to the session is not
    // caught here.
    switch (sourceId) {
    case 10:
        return QStringLiteral("AIA_171_20240101_000000");
    case 11:
        return QStringLiteral("AIA_193_20240101_000000");
    default:
        return QStringLiteral("AIA_304_20240101_000000");
    }
}

QString TestZelCliRoi::video(int sourceId, int number, const QString &name) const
{
    // The number is the ROI's position in the list counted from 1, padded to two digits, and the
    // name must already be in its file form. For example video(10, 3, "East_limb") ends in
    // "AIA_171_20240101_000000__ROI_03_East_limb.mp4".
    return QDir(sourceFolder(sourceId))
        .absoluteFilePath(
            QStringLiteral("%1__ROI_%2_%3.mp4").arg(archive(sourceId)).arg(number, 2, 10, QLatin1Char('0')).arg(name));
}

void TestZelCliRoi::writeRois(const QJsonArray &rois) const
{
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("rois.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the "rois" key is written. A "session" key found after a run therefore comes from the
    // tool and not from this helper.
    file.write(QJsonDocument(QJsonObject { { QStringLiteral("rois"), rois } }).toJson());
}

QJsonArray TestZelCliRoi::roisOnDisk() const
{
    // A missing file and one that is not valid JSON both give an empty array, so callers compare
    // the size before they look at entries.
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("rois.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("rois")).toArray();
}

QStringList TestZelCliRoi::videosInSession() const
{
    QStringList videos;
    // The Hidden filter also makes the iterator enter folders whose names start with a dot, so a
    // video left in a temporary folder would be found as well.
    QDirIterator it(sessionDir, { QStringLiteral("*.mp4") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        videos << it.next();
    // The iterator promises no order. Sorted paths put AIA 171 before AIA 193 and ROI_01 before
    // ROI_02, and the expected lists are written in that order.
    videos.sort();
    return videos;
}

QStringList TestZelCliRoi::temporaryFolders() const
{
    QStringList folders;
    // The folder name starts with a dot, so without QDir::Hidden the search would find nothing and
    // the checks for leftovers would pass regardless.
    QDirIterator it(
        sessionDir, { QStringLiteral(".roi_video_frames") }, QDir::Dirs | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    return folders;
}

QMap<QString, QByteArray> TestZelCliRoi::inputs() const
{
    // Removes from the checksums what a run may legitimately write: the videos and the rois.json
    // directly in the session folder. Because whole maps are compared, an entry that was added or
    // has vanished counts as a change, just like altered content.
    QMap<QString, QByteArray> sums = RoiVideoProbe::checksums(sessionDir);
    // The loop header has no increment, because erase already returns the next entry; stepping
    // again after it would skip one.
    for (auto it = sums.begin(); it != sums.end();) {
        if (it.key().endsWith(QLatin1String(".mp4")) || it.key() == QLatin1String("rois.json"))
            it = sums.erase(it);
        else
            ++it;
    }
    return sums;
}

void TestZelCliRoi::rendersFromRoisJson_data()
{
    // Both ways of naming the same session must give identical results, so the test body does not
    // distinguish them after building the argument.
    QTest::addColumn<QString>("sessionArgument"); // relative to the session folder
    QTest::newRow("session folder") << QString();
    QTest::newRow("its session.json") << QStringLiteral("session.json");
}

void TestZelCliRoi::rendersFromRoisJson()
{
    QFETCH(QString, sessionArgument);
    // The unchecked region sits in the middle on purpose: the videos must then be numbered 01 and
    // 03, which shows that positions in the full list are used and not a count of the rendered
    // regions.
    writeRois({ roiObject(QStringLiteral("Core"), 0.25, 0.25, 0.5, 0.5),
        roiObject(QStringLiteral("Unchecked"), 0, 0, 0.5, 0.5, 0, false),
        roiObject(QStringLiteral("East limb"), 0, 0.4, 0.2, 0.2, 90) });
    // Taken just before the run and compared at the end, to show that records and originals were
    // left alone.
    const auto before = inputs();

    const QString session = sessionArgument.isEmpty() ? sessionDir : QDir(sessionDir).absoluteFilePath(sessionArgument);
    const CliRun run
        = portable->run({ QStringLiteral("roi"), session, QStringLiteral("--zoom-intro"), QStringLiteral("0.5") });
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

    // The checked ROIs keep their list positions in the names; the first datasource with frames is rendered.
    const QString core = video(10, 1, QStringLiteral("Core"));
    // The space in "East limb" becomes an underscore in the file name, while the progress lines
    // keep the name as written.
    const QString limb = video(10, 3, QStringLiteral("East_limb"));
    QCOMPARE(videosInSession(), (QStringList { core, limb }));
    const QStringList log = logTexts(run);
    // All three datasources are counted, but AIA 304 has no frames, hence 2 with originals.
    QCOMPARE(log.value(0), QStringLiteral("Session loaded: 3 datasource(s), 2 with original PNG frames."));
    QVERIFY2(log.contains(completedLine(core, QStringLiteral("; intro zoom 0.5 s"))), qPrintable(run.out));
    QVERIFY2(
        log.contains(completedLine(limb, QStringLiteral("; intro zoom 0.5 s; rotation 90 deg"))), qPrintable(run.out));
    QCOMPARE(log.constLast(), QStringLiteral("Completed: 2 ROI video(s) created."));

    // 4 originals after 5 intro frames (0.5 s at the session's 10 fps); the quarter turn swaps the sides.
    const RoiVideoProbe::Info coreInfo = RoiVideoProbe::probe(core);
    QCOMPARE(coreInfo.codec, QStringLiteral("h264"));
    // Half of 320 x 256.
    QCOMPARE(coreInfo.size, QSize(160, 128));
    QCOMPARE(coreInfo.frames, 9);
    const RoiVideoProbe::Info limbInfo = RoiVideoProbe::probe(limb);
    // The region is 0.2 x 320 = 64 px wide and 0.2 x 256 = 51.2 px high, which is expected as the
    // even 50. The rotation by 90 degrees then turns 64 x 50 into 50 x 64.
    QCOMPARE(limbInfo.size, QSize(50, 64));
    QCOMPARE(limbInfo.frames, 9);

    // Progress on standard error, one step per saved frame and per video.
    const QStringList progress = run.errLines().filter(stamped);
    // Keeps the stamped lines of standard error only. The check for an empty list must stay ahead
    // of constLast, which needs at least one entry.
    QVERIFY2(!progress.isEmpty(), qPrintable(run.err));
    QVERIFY2(
        progress.constLast().endsWith(QLatin1String("] Completed  20 / 20  (100%)")), qPrintable(progress.constLast()));
    // The counter in the label covers the 4 originals, not the 9 frames of the finished video. The
    // 20 steps above are 2 ROIs x 9 frames plus 2 videos.
    QVERIFY(!progress.filter(QStringLiteral("] AIA 171 - East limb: frame 4 / 4  ")).isEmpty());

    // rois.json rewritten by the window's writer, check states kept; originals and records untouched.
    const QJsonArray rois = roisOnDisk();
    QCOMPARE(rois.size(), 3);
    // The default is the opposite of the expected value, so a missing "enabled" key fails too. The
    // checks for true below pass false for the same reason.
    QCOMPARE(rois.at(1).toObject().value(QStringLiteral("enabled")).toBool(true), false);
    QCOMPARE(rois.at(2).toObject().value(QStringLiteral("rotation")).toInt(), 90);
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("rois.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file prepared by writeRois had no such key, so this value proves that the tool rewrote
    // the file. It is the folder's name in both data rows.
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("session")).toString(),
        QStringLiteral("20240101_000000__20240101_010000"));
    QCOMPARE(inputs(), before);
    QVERIFY(temporaryFolders().isEmpty());
}

void TestZelCliRoi::roiOptionsReplaceTheSet()
{
    // This region must be gone afterwards: --roi on the command line replaces the stored set and
    // does not add to it.
    writeRois({ roiObject(QStringLiteral("Old"), 0.1, 0.1, 0.3, 0.3) });

    // Gives one --roi as two arguments and the other in the "--roi=" form, so both spellings are
    // covered. The 5 fps override the 10 fps stored in the session, and the overlays are switched
    // off for the pixel comparison at the end.
    const CliRun run
        = runRoi({ QStringLiteral("--all-sources"), QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5"),
            QStringLiteral("--roi=Limb:0,0.4,0.2,0.2:-90"), QStringLiteral("--zoom-intro"), QStringLiteral("1"),
            QStringLiteral("--fps"), QStringLiteral("5"), QStringLiteral("--crf"), QStringLiteral("30"),
            QStringLiteral("--no-timestamp"), QStringLiteral("--no-source-label"), QStringLiteral("--no-scale-bar") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

    // rois.json holds exactly the given regions, all checked.
    const QJsonArray rois = roisOnDisk();
    // Checked before the entries are read by index, since "Old" still being present would shift or
    // extend the list.
    QCOMPARE(rois.size(), 2);
    const QJsonObject core = rois.at(0).toObject();
    QCOMPARE(core.value(QStringLiteral("name")).toString(), QStringLiteral("Core"));
    QCOMPARE(core.value(QStringLiteral("x")).toDouble(), 0.25);
    QCOMPARE(core.value(QStringLiteral("y")).toDouble(), 0.25);
    QCOMPARE(core.value(QStringLiteral("width")).toDouble(), 0.5);
    QCOMPARE(core.value(QStringLiteral("height")).toDouble(), 0.5);
    QCOMPARE(core.value(QStringLiteral("rotation")).toInt(), 0);
    QCOMPARE(core.value(QStringLiteral("enabled")).toBool(false), true);
    const QJsonObject limb = rois.at(1).toObject();
    QCOMPARE(limb.value(QStringLiteral("name")).toString(), QStringLiteral("Limb"));
    QCOMPARE(limb.value(QStringLiteral("rotation")).toInt(), -90);
    QCOMPARE(limb.value(QStringLiteral("enabled")).toBool(false), true);

    // Every datasource with originals, both ROIs; 5 intro frames at --fps 5.
    const QStringList expected { video(10, 1, QStringLiteral("Core")), video(10, 2, QStringLiteral("Limb")),
        video(11, 1, QStringLiteral("Core")), video(11, 2, QStringLiteral("Limb")) };
    QCOMPARE(videosInSession(), expected);
    // AIA 171 has 4 originals, so 5 + 4 = 9 frames; AIA 193 has 3, so 5 + 3 = 8.
    QCOMPARE(RoiVideoProbe::probe(expected.at(0)).frames, 9);
    QCOMPARE(RoiVideoProbe::probe(expected.at(2)).frames, 8);
    // The same region as "East limb" in the test above; turning it by -90 instead of 90 swaps the
    // sides in the same way.
    QCOMPARE(RoiVideoProbe::probe(expected.at(3)).size, QSize(50, 64));
    const QStringList log = logTexts(run);
    // The duration is printed with one decimal, so the argument "1" is logged as "1.0 s".
    QVERIFY2(log.contains(completedLine(expected.at(3), QStringLiteral("; intro zoom 1.0 s; rotation -90 deg"))),
        qPrintable(run.out));
    QCOMPARE(log.constLast(), QStringLiteral("Completed: 4 ROI video(s) created."));

    // No overlay at all: the last frame of the crop is the original's pixels (up to the codec's loss).
    const QImage last = RoiVideoProbe::frameAt(expected.at(0), 8);
    // Frame index 8 is the last of 9, after the 5 intro frames, and so shows the fourth original,
    // whose file number counts from 0. The copied rectangle is the Core region in pixels: 0.25 x
    // 320 = 80, 0.25 x 256 = 64, then 160 x 128.
    const QImage original = QImage(QDir(sourceFolder(10)).absoluteFilePath(QStringLiteral("frame_000003.png")))
                                .copy(80, 64, 160, 128)
                                .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(last.size(), original.size());
    // Inside the boxes of the timestamp (bottom left), the label (bottom right) and the scale bar (top right).
    for (const QPoint point : { QPoint(12, 116), QPoint(148, 116), QPoint(148, 12) }) {
        // The points lie 12 px from the nearest edges of the 160 x 128 crop: 148 = 160 - 12 and
        // 116 = 128 - 12. An overlay drawn there would move the colour away from the original.
        const QColor got = last.pixelColor(point);
        const QColor want = original.pixelColor(point);
        // Lossy encoding at CRF 30 rules out an exact match, so red and green may each differ by
        // up to 23 of 255 steps. Blue is not compared.
        QVERIFY2(qAbs(got.red() - want.red()) < 24 && qAbs(got.green() - want.green()) < 24,
            qPrintable(
                QStringLiteral("(%1, %2): %3 vs %4").arg(point.x()).arg(point.y()).arg(got.name(), want.name())));
    }
}

void TestZelCliRoi::sourceSelection_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The ids are given in the sorted order of the video paths, because the test compares whole
    // lists.
    QTest::addColumn<QList<int>>("sourceIds");
    // 10 and not 12, although 12 is listed first in the session, because 12 has no original
    // frames.
    QTest::newRow("default: the first with originals") << QStringList() << QList<int> { 10 };
    QTest::newRow("sourceId") << QStringList { QStringLiteral("--source"), QStringLiteral("11") } << QList<int> { 11 };
    QTest::newRow("nickname") << QStringList { QStringLiteral("--source"), QStringLiteral("AIA 193") }
                              << QList<int> { 11 };
    QTest::newRow("all with originals") << QStringList { QStringLiteral("--all-sources") } << QList<int> { 10, 11 };
}

void TestZelCliRoi::sourceSelection()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<int>, sourceIds);
    // The single region gets number 1 in whichever datasource is rendered, so the expected names
    // differ only in the archive part.
    const CliRun run = runRoi(arguments + QStringList { QStringLiteral("--roi"), QStringLiteral("A:0,0,0.5,0.5") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QStringList expected;
    for (int sourceId : sourceIds)
        expected << video(sourceId, 1, QStringLiteral("A"));
    // Comparing the full list also shows that no datasource outside the selection received a
    // video.
    QCOMPARE(videosInSession(), expected);
}

void TestZelCliRoi::sessionFromAcquire()
{
    // A session as "zel-cli acquire" leaves it, against the fake server.
    FakeHelioviewerServer server;
    QVERIFY(server.listen());
    const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // Frames every 36 s from 11:55:00, 40 of them. Between 12:00:00 and 12:02:00 fall the ones at
    // 12:00:24, 12:01:00 and 12:01:36; the next, at 12:02:12, is too late. These are the three
    // frames counted at the end.
    server.addSourceWithCadence(10, QStringLiteral("AIA 171"), start.addSecs(-300), 36, 40, FakeImageGeometry::aia());
    portable->writeIni(server.baseUrl());
    QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
        portable->path(QStringLiteral("sys/helioviewer_sources.json")));
    QProcess acquire;
    portable->start(&acquire,
        { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-05-01T12:00:00Z"),
            QStringLiteral("--end"), QStringLiteral("2024-05-01T12:02:00Z"), QStringLiteral("--source"),
            QStringLiteral("AIA 171"), QStringLiteral("--width"), QStringLiteral("256"),
            QStringLiteral("--scale-bar") });
    const CliRun acquired = CliPortable::finish(&acquire, 120000);
    // Has to pass before the last output line is used, since a failed run need not have printed a
    // session path.
    QVERIFY2(acquired.exitCode == 0, qPrintable(acquired.out + acquired.err));
    // The acquire command prints the session folder as its last line of standard output, and the
    // roi command takes it from there unchanged.
    const QString session = acquired.outLines().constLast();
    // Counted between the two runs, so that the comparison at the end covers the requests of the
    // roi command alone.
    const int requestsAfterAcquire = server.requestCount();

    const CliRun run = portable->run({ QStringLiteral("roi"), session, QStringLiteral("--roi"),
        QStringLiteral("Centre:0.25,0.25,0.5,0.5"), QStringLiteral("--zoom-intro"), QStringLiteral("0.5") });
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // The time in the name is the requested start of the range, 12:00:00, and not that of the
    // first image.
    const QString archiveName = QStringLiteral("AIA_171_20240501_120000");
    const QString output = QDir(session).absoluteFilePath(
        archiveName + QLatin1Char('/') + archiveName + QStringLiteral("__ROI_01_Centre.mp4"));
    QVERIFY2(logTexts(run).contains(completedLine(output, QStringLiteral("; intro zoom 0.5 s"))), qPrintable(run.out));
    // Three accepted frames after 13 intro frames (0.5 s at the session's 25 fps).
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(output);
    // Images were requested 256 px wide, and the region covers half of each side.
    QCOMPARE(info.size, QSize(128, 128));
    // 0.5 s x 25 fps is 12.5, which is rounded up to 13 intro frames; 13 + 3 = 16.
    QCOMPARE(info.frames, 16);
    // The manifest carries the scale metadata: the scale bar needs no request.
    QCOMPARE(server.requestCount(), requestsAfterAcquire);
}

void TestZelCliRoi::refusedRuns_data()
{
    // A key that refusedRuns turns into a prepared fault; an empty string leaves the session as
    // init made it. The text must match the branches there exactly, or the row would run without
    // its fault.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("roisWritten"); // the window writes rois.json before it looks at the datasources

    const QStringList core { QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5") };
    // Needs no preparation, because a new session has no rois.json and no --roi is given.
    QTest::newRow("no rois.json") << QString() << QStringList() << QStringLiteral("Create and check at least one ROI.")
                                  << false;
    QTest::newRow("no checked ROI") << QStringLiteral("unchecked") << QStringList()
                                    << QStringLiteral("Create and check at least one ROI.") << false;
    // Datasource 12 exists in the session, so the arguments are valid and the run is refused
    // later, with exit code 1. An id the session does not know is an argument error instead, with
    // exit code 2.
    QTest::newRow("datasource without originals")
        << QString() << core + QStringList { QStringLiteral("--source"), QStringLiteral("12") }
        << QStringLiteral("No original PNG frames are available for the selected datasource(s).") << true;
    // The %1 is filled in by the test, since the path lies in a folder known only at run time.
    QTest::newRow("ffmpeg missing") << QStringLiteral("no ffmpeg") << core
                                    << QStringLiteral("FFmpeg failed for AIA 171 / Core:\n\nffmpeg not found: %1")
                                    << true;
    QTest::newRow("ffmpeg fails half-way")
        << QStringLiteral("failing ffmpeg") << core
        << QStringLiteral("FFmpeg failed for AIA 171 / Core:\n\nUnknown encoder") << true;
    QTest::newRow("no session.json") << QStringLiteral(
        "no session.json") << core << QStringLiteral("The selected directory does not contain a readable session.json.")
                                     << false;
    QTest::newRow("session.json not JSON")
        << QStringLiteral("bad session.json") << core << QStringLiteral("Invalid session.json: %1") << false;
}

void TestZelCliRoi::refusedRuns()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(bool, roisWritten);

    const QString sessionJson = QDir(sessionDir).absoluteFilePath(QStringLiteral("session.json"));
    if (situation == QLatin1String("unchecked")) {
        writeRois({ roiObject(QStringLiteral("Off"), 0, 0, 0.5, 0.5, 0, false) });
    } else if (situation == QLatin1String("no ffmpeg")) {
        // Nothing is created at this path, so the configured ffmpeg cannot be started.
        const QString missing = portable->path(QStringLiteral("bin/no-ffmpeg"));
        portable->writeIni(QStringLiteral("http://127.0.0.1:9"), { { QStringLiteral("paths/ffmpeg"), missing } });
        message = message.arg(QDir::toNativeSeparators(missing));
    } else if (situation == QLatin1String("failing ffmpeg")) {
        // Writes the start of a video, then gives up as a broken encoder would.
        const QString tool = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/ffmpeg-fails")),
            "for last; do :; done\nprintf 'not a video' > \"$last\"\necho 'Unknown encoder'\nexit 1");
        portable->writeIni(QStringLiteral("http://127.0.0.1:9"), { { QStringLiteral("paths/ffmpeg"), tool } });
    } else if (situation == QLatin1String("no session.json")) {
        // The session is spoiled before the checksums are taken below, so the spoiled state is
        // what must be left unchanged.
        QVERIFY(QFile::remove(sessionJson));
    } else if (situation == QLatin1String("bad session.json")) {
        QFile file(sessionJson);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"sources\": [");
        QJsonParseError error;
        // Parses the same text as the one written to the file, to get Qt's own wording and offset
        // for the message. The two literals must stay identical.
        QJsonDocument::fromJson("{\"sources\": [", &error);
        message = message.arg(error.errorString());
    }
    // A missing file gives empty bytes here and again after the run, so one comparison covers both
    // "still absent" and "not modified".
    const QByteArray roisBefore = [this] {
        QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("rois.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const auto before = inputs();

    const CliRun run = runRoi(arguments);
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // Exit code 1 means the run was refused or failed. Wrong arguments give 2 and a canceled run
    // gives 130, as the other tests check.
    QVERIFY2(run.exitCode == 1, qPrintable(run.out + run.err));
    // The window's message, once, on standard error.
    QVERIFY2(run.err.contains(QStringLiteral("zel-cli: ") + message + QLatin1Char('\n')), qPrintable(run.err));
    // Together with the check above this rules out a second message, for example a general failure
    // reported on top of the specific one.
    QCOMPARE(run.err.count(QStringLiteral("zel-cli: ")), 1);

    QVERIFY2(videosInSession().isEmpty(), qPrintable(videosInSession().join(QLatin1Char(' '))));
    QVERIFY(temporaryFolders().isEmpty());
    QCOMPARE(inputs(), before);
    QFile rois(QDir(sessionDir).absoluteFilePath(QStringLiteral("rois.json")));
    if (roisWritten) {
        // The set from --roi is stored even though no video was made, and it holds just the one
        // region from the row.
        QCOMPARE(roisOnDisk().size(), 1);
        QCOMPARE(roisOnDisk().at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Core"));
    } else {
        QCOMPARE(rois.open(QIODevice::ReadOnly) ? rois.readAll() : QByteArray(), roisBefore);
    }
}

void TestZelCliRoi::argumentErrors_data()
{
    QTest::addColumn<QStringList>("arguments"); // after "roi"; "%S" stands for the session folder
    QTest::addColumn<QString>("message");

    const QString s = QStringLiteral("%S");
    // Builds the arguments for a row in which the --roi text itself is wrong.
    auto withRoi = [s](const QString &spec) { return QStringList { s, QStringLiteral("--roi"), spec }; };
    // Supplies a valid region, so that the option added after it is the only thing the tool can
    // object to.
    auto withOption = [s](const QString &option, const QString &value) {
        return QStringList { s, QStringLiteral("--roi"), QStringLiteral("A:0,0,0.5,0.5"), option, value };
    };
    QTest::newRow("no session") << QStringList() << QStringLiteral("A session folder is required.");
    QTest::newRow("two sessions") << QStringList { s, QStringLiteral("other") }
                                  << QStringLiteral("Unexpected argument \"other\".");
    QTest::newRow("unknown option") << QStringList { s, QStringLiteral("--fast") }
                                    << QStringLiteral("Unknown option 'fast'.");
    QTest::newRow("roi without name part")
        << withRoi(QStringLiteral("0,0,0.5,0.5"))
        << QStringLiteral("--roi \"0,0,0.5,0.5\" is not NAME:x,y,w,h[:rotation][:track[=LAW]].");
    QTest::newRow("roi of three numbers")
        << withRoi(QStringLiteral("A:0,0,0.5"))
        << QStringLiteral("--roi \"A:0,0,0.5\" is not NAME:x,y,w,h[:rotation][:track[=LAW]].");
    QTest::newRow("roi word") << withRoi(QStringLiteral("A:0,zero,0.5,0.5"))
                              << QStringLiteral("--roi \"A:0,zero,0.5,0.5\": x, y, width and height are fractions of "
                                                "the frame from 0 to 1.");
    QTest::newRow("roi in pixels") << withRoi(QStringLiteral("A:100,100,50,50"))
                                   << QStringLiteral("--roi \"A:100,100,50,50\": x, y, width and height are fractions "
                                                     "of the frame from 0 to 1.");
    QTest::newRow("roi without area") << withRoi(QStringLiteral(
        "A:0.1,0.1,0,0.5")) << QStringLiteral("--roi \"A:0.1,0.1,0,0.5\": width and height must be greater than 0.");
    // 0.6 + 0.5 = 1.1 passes the right edge, although each number alone is a valid fraction.
    QTest::newRow("roi outside the frame")
        << withRoi(QStringLiteral("A:0.6,0.1,0.5,0.5"))
        << QStringLiteral("--roi \"A:0.6,0.1,0.5,0.5\": the region reaches outside the frame (x + width and y + "
                          "height must not exceed 1).");
    // 0.01 x 320 = 3.2 px is below the minimum of 4, while 0.5 x 256 = 128 px is fine. This check
    // needs the frame size of the selected datasource, so it cannot be made from the arguments
    // alone, yet it still counts as an argument error and must come before rois.json is written.
    QTest::newRow("roi of a few pixels")
        << withRoi(QStringLiteral("Speck:0.1,0.1,0.01,0.5"))
        << QStringLiteral("--roi \"Speck\": the region is 3.2 x 128 px on the 320 x 256 px frames of AIA 171; it needs "
                          "at least 4 x 4 px.");
    QTest::newRow("roi rotation 45") << withRoi(QStringLiteral(
        "A:0,0,0.5,0.5:45")) << QStringLiteral("--roi \"A:0,0,0.5,0.5:45\": the rotation must be 0, 90, -90 or 180.");
    // The numeric rows use a value just outside the permitted range, here 0 for a range that
    // starts at 1.
    QTest::newRow("fps zero") << withOption(QStringLiteral("--fps"), QStringLiteral("0"))
                              << QStringLiteral("--fps needs a whole number from 1 to 120, not \"0\".");
    QTest::newRow("crf high") << withOption(QStringLiteral("--crf"), QStringLiteral("52"))
                              << QStringLiteral("--crf needs a whole number from 0 to 51, not \"52\".");
    QTest::newRow("zoom too short") << withOption(QStringLiteral("--zoom-intro"), QStringLiteral("0.2"))
                                    << QStringLiteral("--zoom-intro needs seconds from 0.5 to 15, not \"0.2\".");
    QTest::newRow("zoom word") << withOption(QStringLiteral("--zoom-intro"), QStringLiteral("long"))
                               << QStringLiteral("--zoom-intro needs seconds from 0.5 to 15, not \"long\".");
    QTest::newRow("source and all sources") << withOption(QStringLiteral("--source"), QStringLiteral("10"))
            + QStringList { QStringLiteral("--all-sources") }
                                            << QStringLiteral("--source and --all-sources exclude each other.");
    QTest::newRow("source twice") << withOption(QStringLiteral("--source"), QStringLiteral("10"))
            + QStringList { QStringLiteral("--source"), QStringLiteral("11") }
                                  << QStringLiteral("--source may be given only once.");
    // The id can be judged only after the session has been read, but the run still ends as an
    // argument error and writes nothing.
    QTest::newRow("datasource not in the session") << withOption(QStringLiteral("--source"),
        QStringLiteral("99")) << QStringLiteral("No datasource with the sourceId or nickname \"99\" in this session.");
}

void TestZelCliRoi::argumentErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Done at run time because the session folder is new for each row. Only the arguments contain
    // the placeholder, so the message stays as it is.
    arguments.replaceInStrings(QStringLiteral("%S"), sessionDir);
    // Uses the full checksums and not inputs(), which would leave out the videos and rois.json;
    // here those must not appear either.
    const auto before = RoiVideoProbe::checksums(sessionDir);

    // Calls the portable object directly, because the rows bring their own session argument and
    // one row has none.
    const CliRun run = portable->run(QStringList { QStringLiteral("roi") } + arguments);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 2, qPrintable(run.out + run.err));
    // The message has to be the first line of standard error and the hint to the help text the
    // last.
    QCOMPARE(run.errLines().value(0), QStringLiteral("zel-cli: ") + message);
    QCOMPARE(run.errLines().constLast(), QStringLiteral("Run \"zel-cli roi --help\" for the options."));
    // Nothing written into the session: no rois.json, no frames, no video.
    QCOMPARE(RoiVideoProbe::checksums(sessionDir), before);
    QVERIFY(!QFile::exists(QDir(sessionDir).absoluteFilePath(QStringLiteral("rois.json"))));
}

void TestZelCliRoi::skipsAFrameThatCannotBeDecoded_data()
{
    QTest::addColumn<bool>("jpeg"); // else the PNG cut to half its length
    QTest::newRow("truncated PNG") << false;
    QTest::newRow("JPEG under the PNG name") << true;
}

void TestZelCliRoi::skipsAFrameThatCannotBeDecoded()
{
    QFETCH(bool, jpeg);
    const QStringList frames
        = QDir(sourceFolder(10)).entryList({ QStringLiteral("frame_*.png") }, QDir::Files, QDir::Name);
    // Guards the index below and fixes the starting count from which the expected 3 frames follow.
    QCOMPARE(frames.size(), 4);
    // Sorted by name, index 1 is the second frame, so intact frames lie on both sides and the tool
    // has to carry on after the failure.
    const QString spoiled = QDir(sourceFolder(10)).absoluteFilePath(frames.at(1));
    if (jpeg) {
        // The picture has to be loaded before the file is removed, since the same path is then
        // written again.
        const QImage picture(spoiled);
        QVERIFY(!picture.isNull());
        QFile::remove(spoiled);
        // The explicit format is essential: without it Qt would choose PNG from the file suffix
        // and the frame would not be spoiled.
        QVERIFY(picture.save(spoiled, "JPG"));
    } else {
        QFile file(spoiled);
        // ReadWrite keeps the existing content, where WriteOnly alone would empty the file before
        // it can be halved.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    }
    const CliRun run = runRoi({ QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5") });
    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    // A frame that cannot be decoded is worth a warning, not a failure, as long as others remain
    // to make the video.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    const QStringList warnings = logTexts(run).filter(QRegularExpression(QStringLiteral("^WARNING")));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).startsWith(QStringLiteral("WARNING AIA 171: frame skipped, it cannot be decoded: ")
                 + QDir::toNativeSeparators(spoiled)),
        qPrintable(warnings.at(0)));
    // The other three originals make the video.
    const QString core = video(10, 1, QStringLiteral("Core"));
    QCOMPARE(videosInSession(), QStringList { core });
    // No intro was asked for, so the frame count is simply 4 originals less the spoiled one.
    QCOMPARE(RoiVideoProbe::probe(core).frames, 3);
    QCOMPARE(logTexts(run).constLast(), QStringLiteral("Completed: 1 ROI video(s) created."));
    QVERIFY(temporaryFolders().isEmpty());
}

void TestZelCliRoi::signalCancelsRendering_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestZelCliRoi::signalCancelsRendering()
{
    QFETCH(int, signalNumber);
    // A 15 s intro at 120 fps is 1800 frames per ROI: long enough to be interrupted while frames are written.
    QProcess process;
    // Only starts the tool; the test goes on while it renders and collects the output through
    // finish after the signal.
    portable->start(&process,
        { QStringLiteral("roi"), sessionDir, QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5"),
            QStringLiteral("--zoom-intro"), QStringLiteral("15"), QStringLiteral("--fps"), QStringLiteral("120") });
    // The temporary folder numbers the ROIs from 0 with three digits, unlike the video names,
    // which count from 1 with two.
    const QDir frames(QDir(sourceFolder(10)).absoluteFilePath(QStringLiteral(".roi_video_frames/roi_000_Core")));
    // Twenty files prove that writing has begun, while far more are still to come, so the signal
    // arrives in the middle of the work.
    QTRY_VERIFY_WITH_TIMEOUT(frames.entryList(QDir::Files).size() >= 20, 60000);
    QVERIFY(process.state() == QProcess::Running);
    // A positive process id addresses this one process; the interrupt of a whole group is tested
    // separately below.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    const CliRun run = CliPortable::finish(&process, 60000);

    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    // The tool must catch the signal, clean up and return by itself. Being killed by the signal
    // would be reported as a crash exit.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // The same code is expected for both signals, not a separate one for SIGTERM. Only the end of
    // standard error is shown on failure, because the progress of so many frames is long.
    QVERIFY2(run.exitCode == 130, qPrintable(run.out + run.err.right(2000)));
    QCOMPARE(
        logTexts(run).constLast(), QStringLiteral("ROI video generation canceled. Original frames were not modified."));
    QVERIFY(run.err.contains(QLatin1String("zel-cli: interrupted; canceling the ROI videos.\n")));
    QVERIFY(temporaryFolders().isEmpty());
    QVERIFY(videosInSession().isEmpty());
}

void TestZelCliRoi::terminalInterruptDuringEncoding()
{
    // Ctrl-C on a terminal reaches the whole process group: ffmpeg dies with zel-cli's cancel pending.
    // The stand-in starts the video and then waits, as a long encoding does.
    const QString tool = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/ffmpeg-slow")),
        "for last; do :; done\nprintf 'half a video' > \"$last\"\nexec sleep 600");
    // Replaces the settings written by init, so it must come before the tool is started.
    portable->writeIni(QStringLiteral("http://127.0.0.1:9"), { { QStringLiteral("paths/ffmpeg"), tool } });
    const QString output = video(10, 1, QStringLiteral("Core"));

    QProcess process;
    // setsid puts zel-cli at the head of a process group of its own, as a shell's job is.
    portable->start(&process,
        { QStringLiteral("roi"), sessionDir, QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5") },
        QStringLiteral("setsid"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 0, 60000);
    // A negative id signals the whole process group. It works because setsid, started by a process
    // that does not lead a group, keeps its process id when it becomes the tool, so the id of the
    // child is also the id of the group.
    QCOMPARE(::kill(-static_cast<pid_t>(process.processId()), SIGINT), 0);
    const CliRun run = CliPortable::finish(&process, 60000);

    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    QVERIFY2(run.exitCode == 130, qPrintable(run.out + run.err));
    const QStringList log = logTexts(run);
    // The partial file is removed by the tool and the removal is logged, so the user learns why
    // the video is missing.
    QVERIFY2(log.contains(QStringLiteral("WARNING unfinished ROI video removed: ") + QDir::toNativeSeparators(output)),
        qPrintable(run.out));
    QCOMPARE(log.constLast(), QStringLiteral("ROI video generation canceled. Original frames were not modified."));
    // The encoder ends by the same interrupt, and its abnormal end must count as part of the
    // cancel and not be reported as an encoding error.
    QVERIFY(!run.err.contains(QLatin1String("FFmpeg failed")));
    QVERIFY(!QFile::exists(output));
    QVERIFY(temporaryFolders().isEmpty());
}

void TestZelCliRoi::signalDuringEncodingEndsFfmpeg()
{
    // One SIGTERM to zel-cli alone (a service manager's stop): the encoder it waits for must end
    // with it, leaving neither a running ffmpeg, nor temporary frames, nor half a video.
    const QString pidFile = portable->path(QStringLiteral("ffmpeg.pid"));
    // The shell writes its own process id first, and exec then replaces the shell by sleep under
    // that same id. The number in the file therefore belongs to the process the tool is waiting
    // for, and it is written before the video appears.
    const QString tool = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/ffmpeg-hangs")),
        "echo $$ > '" + pidFile.toLocal8Bit()
            + "'\nfor last; do :; done\nprintf 'half a video' > \"$last\"\n"
              "exec sleep 600");
    portable->writeIni(QStringLiteral("http://127.0.0.1:9"), { { QStringLiteral("paths/ffmpeg"), tool } });
    const QString output = video(10, 1, QStringLiteral("Core"));

    QProcess process;
    // Started without setsid, since the signal below goes to a single process and no group is
    // needed.
    portable->start(&process,
        { QStringLiteral("roi"), sessionDir, QStringLiteral("--roi"), QStringLiteral("Core:0.25,0.25,0.5,0.5") });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 10000);
    QFile pidText(pidFile);
    QVERIFY(pidText.open(QIODevice::ReadOnly));
    // Text that is not a number gives 0. The check that follows is needed because kill with 0
    // would address the test's own process group and not the encoder.
    const pid_t ffmpegPid = static_cast<pid_t>(pidText.readAll().trimmed().toLongLong());
    QVERIFY(ffmpegPid > 0);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    // The limit is far shorter than the 600 s sleep, so a tool that merely waited for its encoder
    // would not finish in time. The final kill with signal 0 sends nothing and only asks whether
    // the process exists, which is still true of one that has ended but has not been waited for.
    const CliRun run = CliPortable::finish(&process, 30000);

    QVERIFY2(run.finished, qPrintable(run.out + run.err));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY2(run.exitCode == 130, qPrintable(run.out + run.err));
    QCOMPARE(
        logTexts(run).constLast(), QStringLiteral("ROI video generation canceled. Original frames were not modified."));
    QVERIFY(!run.err.contains(QLatin1String("FFmpeg failed")));
    // The killed encoder has been reaped: no such process is left.
    QVERIFY(::kill(ffmpegPid, 0) != 0);
    QVERIFY(!QFile::exists(output));
    QVERIFY(temporaryFolders().isEmpty());
}

// Creates a core application only, so the test needs no display; loading and saving QImage works
// without one. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestZelCliRoi)
#include "tst_zelcliroi.moc"
