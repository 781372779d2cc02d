/*
 * Drives RoiVideoRenderer through complete runs and checks the files left on disk, the signals and
 * errorText. In a run, session() writes a fixture below the temporary directory and loads it,
 * job() selects every ROI, setJob hands the job over, and renderToEnd returns Completed, Failed or
 * Canceled. Faults are brought in by spoiling files after loading, by changing the job's data, or
 * by pointing the paths/ffmpeg setting at another program. The settings and m_dir are shared
 * state, and init() renews both. Spies and lambdas are connected before renderToEnd, since the run
 * emits the signals.
 */
#include "roi/RoiGeometry.h"
#include "roi/RoiRenderRun.h"
#include "roi/RoiRendering.h"
#include "roi/RoiVideoProbe.h"
#include "roi/RoiVideoRenderer.h"
#include "roi/SessionLoader.h"
#include "support/SessionFixture.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// rect is in fractions of the frame, so QRectF(0, 0, 0.5, 0.5) is the top left quarter at any
// frame size. rotation is in degrees; the tests use 90, -90 and 180.
RoiDefinition region(const QString &name, const QRectF &rect, int rotation = 0)
{
    RoiDefinition roi;
    roi.name = name;
    roi.rect = rect;
    roi.rotation = rotation;
    return roi;
}

// Mean absolute difference per channel, for comparing a decoded H.264 frame with what was encoded.
double meanDifference(const QImage &a, const QImage &b)
{
    // Images of different size get a value that no limit such as < 4.0 lets through, so a wrong
    // size fails instead of reading outside the smaller image.
    if (a.size() != b.size())
        return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    // One pixel of (10, 20, 30) against (13, 20, 33) sums to 6 and gives 6 / 3 = 2. Two null
    // images have equal sizes and give 0 / 0, a NaN that fails both < and >.
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

// Qt Test runs the private slots in declared order, with initTestCase once at the start and init
// before each test and each data row. The _data slots only supply rows, and the private helpers
// below are not run as tests.
class TestRoiVideoRenderer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rendersTheZoomIntroBeforeTheFrames();
    void turnsQuarterTurnsIntoUprightVideos();
    void countsStepsAndNumbersVideosByRoiPosition();
    void cutsFrameMajor();
    void logsEachVideoWithItsSuffixes();
    void leavesOriginalsAndRemovesTemporaryFrames();
    void overwritesAnEarlierVideo();
    void cancelRemovesTheTemporaryFolderAndWritesNoVideo();
    void reportsAMissingFfmpeg();
    void reportsTheTailOfFfmpegOutput();
    void unfinishedVideoIsAFailure();
    void linkUnderTheOutputNameIsNotFollowed();
    void skipsUndecodableFrames_data();
    void skipsUndecodableFrames();
    void failsWhenNoFrameDecodes_data();
    void failsWhenNoFrameDecodes();
    void bringsCutsOfMixedFramesToOneSize();
    void reportsATemporaryFolderThatCannotBeMade();
    void frameOnAFullDiskIsAFailure();
    void refusesAnEmptySelection();

private:
    // A session with one datasource of `count` frames of `size` (with manifest rows), loaded.
    LoadedSession session(int count, const QSize &size);
    RoiRenderJob job(const LoadedSession &loaded, const QVector<RoiDefinition> &rois) const;
    QString temporaryFolder(const LoadedSession &loaded) const;
    QStringList videos(const LoadedSession &loaded) const;

    // Holds the current test's files. init() replaces it, which deletes the previous directory
    // with all its contents, so paths must not be kept from one test to the next.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestRoiVideoRenderer::initTestCase()
{
    QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
    QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
}

// Some tests point paths/ffmpeg at a missing or substitute program. Resetting the settings before
// each test keeps that from reaching the next one, even when the earlier test stopped halfway at a
// failed check.
void TestRoiVideoRenderer::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    TestEnvironment::resetSettings({ { QStringLiteral("paths/ffmpeg"), TestEnvironment::portableFfmpeg() } });
}

// This function returns a value, so QVERIFY, which leaves with a plain return, cannot be used in
// it. The folder name is fixed, so a second call within one test would write into the same
// session.
LoadedSession TestRoiVideoRenderer::session(int count, const QSize &size)
{
    SessionFixture fixture(m_dir->filePath(QStringLiteral("session")));
    fixture.addSourceWithFrames(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171"), count, size);
    fixture.writeAll();
    LoadedSession loaded;
    Roi::readSessionFolder(fixture.directory(), &loaded);
    return loaded;
}

// Selects datasource 0 and every ROI in the list. CRF 18 keeps the loss low, which the pixel
// comparisons rely on. Tests override options on the copy they get, before setJob.
RoiRenderJob TestRoiVideoRenderer::job(const LoadedSession &loaded, const QVector<RoiDefinition> &rois) const
{
    RoiRenderJob job;
    job.sessionDirectory = loaded.directory;
    job.sources = loaded.sources;
    job.sourceIndexes = { 0 };
    job.rois = rois;
    for (int i = 0; i < rois.size(); ++i)
        job.roiIndexes.append(i);
    job.options.fps = 25;
    job.options.crf = 18;
    return job;
}

// The name is spelled out here and has to be kept in step with the renderer: with a wrong name,
// the checks that the folder is gone would pass without testing anything.
QString TestRoiVideoRenderer::temporaryFolder(const LoadedSession &loaded) const
{
    return QDir(loaded.sources.at(0).folder).absoluteFilePath(QStringLiteral(".roi_video_frames"));
}

QStringList TestRoiVideoRenderer::videos(const LoadedSession &loaded) const
{
    return QDir(loaded.sources.at(0).folder).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name);
}

void TestRoiVideoRenderer::rendersTheZoomIntroBeforeTheFrames()
{
    const LoadedSession loaded = session(3, QSize(256, 256));
    // On a 256 x 256 frame this is the pixel rectangle 128 x 64 at (64, 128), twice as wide as
    // high while the frame is square.
    RoiRenderJob work = job(loaded, { region(QStringLiteral("Wide"), QRectF(0.25, 0.5, 0.5, 0.25)) });
    // No overlays, so the decoded video can be compared with the geometry alone.
    work.options.drawTimestamp = work.options.drawLabel = work.options.drawScale = false;
    work.options.zoomIntro = true;
    work.options.zoomSeconds = 2.5;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    // 2.5 s at 25 fps is 62.5, which becomes 63 frames, so the intro indexes run from 0 to 62.
    QCOMPARE(renderer.zoomFrames(), 63);
    QCOMPARE(renderer.totalSteps(), 63 + 3 + 1);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);

    const QString video
        = QDir(loaded.sources.at(0).folder).absoluteFilePath(QStringLiteral("AIA_171__ROI_01_Wide.mp4"));
    QCOMPARE(renderer.createdFiles(), QStringList { video });
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(video);
    QCOMPARE(info.size, QSize(128, 64));
    QCOMPARE(info.frames, 66);
    QCOMPARE(info.codec, QStringLiteral("h264"));
    QCOMPARE(info.pixelFormat, QStringLiteral("yuv420p"));

    const QImage frame(loaded.sources.at(0).frames.at(0).file);
    const QRect crop = Roi::pixelRect(work.rois.at(0).rect, frame.size());
    const QRectF start = Roi::introStartRect(frame.size(), crop.size());
    // Intro frame 0: the whole frame, black to its left and right (the ROI is wider than the frame).
    const QImage first = RoiVideoProbe::frameAt(video, 0);
    // H.264 with yuv420p loses some detail and colour, so decoded frames are compared within a
    // limit of 4.0 and not for equality.
    QVERIFY(meanDifference(first, Roi::renderRegion(frame, start, crop.size())) < 4.0);
    // The square frame fills the 64 rows and so covers 64 of the 128 columns, x 32..95. Columns 4
    // and 123 lie in the black bars on either side.
    QVERIFY(qGray(first.pixel(4, 32)) < 20);
    QVERIFY(qGray(first.pixel(123, 32)) < 20);
    // Frame 31 (t = 0.5) halfway, frame 62 exactly the ROI, then the first original's cut.
    const QImage middle = RoiVideoProbe::frameAt(video, 31);
    QVERIFY(
        meanDifference(middle, Roi::renderRegion(frame, Roi::introViewRect(start, crop, 31, 63), crop.size())) < 4.0);
    QVERIFY(meanDifference(middle, first) > 10.0);
    // The last intro frame and the first original show the same cut, so the zoom passes into the
    // frames without a jump.
    QVERIFY(meanDifference(RoiVideoProbe::frameAt(video, 62), frame.copy(crop)) < 4.0);
    QVERIFY(meanDifference(RoiVideoProbe::frameAt(video, 63), frame.copy(crop)) < 4.0);
    const QImage third(loaded.sources.at(0).frames.at(2).file);
    QVERIFY(meanDifference(RoiVideoProbe::frameAt(video, 65), third.copy(crop)) < 4.0);
}

void TestRoiVideoRenderer::turnsQuarterTurnsIntoUprightVideos()
{
    // A 400 x 200 cut of an 800 x 400 frame.
    const LoadedSession loaded = session(2, QSize(800, 400));
    RoiRenderJob work = job(loaded, { region(QStringLiteral("Turned"), QRectF(0, 0, 0.5, 0.5), 90) });
    work.options.zoomIntro = true;
    work.options.zoomSeconds = 0.5;
    work.options.fps = 4;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(renderer.createdFiles().value(0));
    // The quarter turn swaps width and height. The intro frames have to be turned as well, because
    // all frames of the video share one size.
    QCOMPARE(info.size, QSize(200, 400));
    QCOMPARE(info.frames, 2 + 2);
}

void TestRoiVideoRenderer::countsStepsAndNumbersVideosByRoiPosition()
{
    const LoadedSession loaded = session(10, QSize(64, 64));
    RoiRenderJob work = job(loaded,
        { region(QStringLiteral("Active region #1"), QRectF(0, 0, 0.5, 0.5)),
            region(QStringLiteral("Second"), QRectF(0.5, 0.5, 0.5, 0.5)) });
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    // Each ROI takes 10 frames and one encoding, so 2 * 11 = 22.
    QCOMPARE(renderer.totalSteps(), 22);
    QSignalSpy progress(&renderer, &RoiVideoRenderer::progressChanged);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(progress.count(), 22);
    QCOMPARE(progress.last().at(0).toInt(), 22);
    QCOMPARE(videos(loaded), (QStringList { "AIA_171__ROI_01_Active_region_1.mp4", "AIA_171__ROI_02_Second.mp4" }));

    // Only the second ROI: its file still carries 02, its position in the ROI list.
    QFile::remove(QDir(loaded.sources.at(0).folder).absoluteFilePath(videos(loaded).at(1)));
    // The list of ROIs stays as it is and only the selection shrinks. The number in the name comes
    // from the position in the list, not in the selection, so rendering a subset does not take
    // over the number of another ROI.
    work.roiIndexes = { 1 };
    RoiVideoRenderer second;
    second.setJob(work);
    QCOMPARE(second.totalSteps(), 11);
    QCOMPARE(renderToEnd(second), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(QFileInfo(second.createdFiles().value(0)).fileName(), QStringLiteral("AIA_171__ROI_02_Second.mp4"));
}

void TestRoiVideoRenderer::cutsFrameMajor()
{
    const LoadedSession loaded = session(2, QSize(64, 64));
    RoiRenderJob work = job(loaded,
        { region(QStringLiteral("A"), QRectF(0, 0, 0.5, 0.5)),
            region(QStringLiteral("B"), QRectF(0.5, 0.5, 0.5, 0.5)) });
    work.options.zoomIntro = true;
    work.options.zoomSeconds = 0.5;
    // 0.5 s at 1 fps is only half a frame, yet the labels below count two, so even a very short
    // zoom keeps a start and an end view.
    work.options.fps = 1;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QSignalSpy labels(&renderer, &RoiVideoRenderer::progressLabelChanged);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QStringList texts;
    for (const QList<QVariant> &arguments : qAsConst(labels))
        texts << arguments.at(0).toString();
    // Intro per ROI, then each original once for every ROI, then one encoding per ROI.
    const QStringList expected = { "AIA 171 - A\nzoom 1 / 2", "AIA 171 - A\nzoom 2 / 2", "AIA 171 - B\nzoom 1 / 2",
        "AIA 171 - B\nzoom 2 / 2", "AIA 171 - A\nframe 1 / 2", "AIA 171 - B\nframe 1 / 2", "AIA 171 - A\nframe 2 / 2",
        "AIA 171 - B\nframe 2 / 2", "Encoding AIA 171 - A...", "Encoding AIA 171 - B..." };
    QCOMPARE(texts, expected);
}

// Suffixes appear only where they apply: the turned ROI logs its rotation, the other none. The log
// shows native separators, while the signals carry the path with forward slashes as QDir returns
// it.
void TestRoiVideoRenderer::logsEachVideoWithItsSuffixes()
{
    const LoadedSession loaded = session(2, QSize(64, 64));
    RoiRenderJob work = job(loaded,
        { region(QStringLiteral("Left"), QRectF(0, 0, 0.5, 1), -90),
            region(QStringLiteral("Plain"), QRectF(0, 0, 1, 1)) });
    work.options.zoomIntro = true;
    work.options.zoomSeconds = 2.5;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QSignalSpy log(&renderer, &RoiVideoRenderer::logMessage);
    QSignalSpy completed(&renderer, &RoiVideoRenderer::videoCompleted);
    QSignalSpy encoding(&renderer, &RoiVideoRenderer::encodingStarted);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);

    const QString folder = loaded.sources.at(0).folder;
    const QString left = QDir::toNativeSeparators(QDir(folder).absoluteFilePath("AIA_171__ROI_01_Left.mp4"));
    const QString plain = QDir::toNativeSeparators(QDir(folder).absoluteFilePath("AIA_171__ROI_02_Plain.mp4"));
    QStringList lines;
    for (const QList<QVariant> &arguments : qAsConst(log))
        lines << arguments.at(0).toString();
    const QStringList expected
        = { "ROI ffmpeg: " + left, "ROI video completed: " + left + "; intro zoom 2.5 s; rotation -90 deg",
              "ROI ffmpeg: " + plain, "ROI video completed: " + plain + "; intro zoom 2.5 s" };
    QCOMPARE(lines, expected);
    QCOMPARE(encoding.count(), 2);
    QCOMPARE(encoding.at(0).at(0).toString(), QDir(folder).absoluteFilePath("AIA_171__ROI_01_Left.mp4"));
    QCOMPARE(completed.count(), 2);
    QCOMPARE(completed.at(1).at(0).toString(), QDir(folder).absoluteFilePath("AIA_171__ROI_02_Plain.mp4"));
}

void TestRoiVideoRenderer::leavesOriginalsAndRemovesTemporaryFrames()
{
    const LoadedSession loaded = session(3, QSize(96, 96));
    // Taken before the stale folder is made, so that folder is not part of the state compared at
    // the end.
    const auto before = RoiVideoProbe::checksums(loaded.directory);
    // An interrupted earlier run left frames behind; they go first.
    QDir().mkpath(temporaryFolder(loaded) + "/roi_000_Old");
    RoiRenderJob work = job(loaded, { region(QStringLiteral("R"), QRectF(0.1, 0.1, 0.5, 0.5), 180) });
    work.options.zoomIntro = true;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));

    auto after = RoiVideoProbe::checksums(loaded.directory);
    // The new video is taken out of the map first; remove returns 1 only if it was there. What
    // remains must equal the earlier map, so no original was changed, added or deleted.
    QVERIFY(after.remove(QStringLiteral("AIA_171/AIA_171__ROI_01_R.mp4")) == 1);
    QCOMPARE(after, before);
}

void TestRoiVideoRenderer::overwritesAnEarlierVideo()
{
    const LoadedSession loaded = session(2, QSize(64, 64));
    const RoiRenderJob work = job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) });
    const QString video = QDir(loaded.sources.at(0).folder).absoluteFilePath(QStringLiteral("AIA_171__ROI_01_R.mp4"));
    {
        QFile stale(video);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("not a video");
    }
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(RoiVideoProbe::probe(video).frames, 2);
    // The first pass replaces plain text, the second a real video. The single file name at the end
    // shows that no second copy is made beside it.
    RoiVideoRenderer again;
    again.setJob(work);
    QCOMPARE(renderToEnd(again), RoiVideoRenderer::Outcome::Completed);
    QCOMPARE(RoiVideoProbe::probe(video).frames, 2);
    QCOMPARE(videos(loaded), QStringList { QStringLiteral("AIA_171__ROI_01_R.mp4") });
}

// Cancels from inside the progress signal, after 3 of the 7 steps (6 frames and one encoding), so
// frames exist but no encoding has begun.
void TestRoiVideoRenderer::cancelRemovesTheTemporaryFolderAndWritesNoVideo()
{
    const LoadedSession loaded = session(6, QSize(64, 64));
    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    bool sawFrames = false;
    connect(&renderer, &RoiVideoRenderer::progressChanged, &renderer, [&](int value) {
        if (value == 3) {
            // The frames folder is named after the zero-based ROI index in three digits and the
            // ROI name. The finding is kept in a flag because a failed QVERIFY in a lambda would
            // only leave the lambda.
            sawFrames = QDir(temporaryFolder(loaded) + "/roi_000_R").entryList(QDir::Files).size() == 3;
            renderer.cancel();
        }
    });
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Canceled);
    QVERIFY(sawFrames);
    QVERIFY(renderer.isCancelRequested());
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
    QVERIFY(videos(loaded).isEmpty());
    QVERIFY(renderer.createdFiles().isEmpty());
}

void TestRoiVideoRenderer::reportsAMissingFfmpeg()
{
    const QString missing = m_dir->filePath(QStringLiteral("nowhere/ffmpeg"));
    TestEnvironment::writeSettings({ { QStringLiteral("paths/ffmpeg"), missing } });
    const LoadedSession loaded = session(2, QSize(64, 64));
    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("Active region #1"), QRectF(0, 0, 0.5, 0.5)) }));
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Failed);
    // The message uses the ROI name as typed, not the Active_region_1 form of the file name, and
    // carries the full path that was tried.
    QCOMPARE(renderer.errorText(),
        QStringLiteral("FFmpeg failed for AIA 171 / Active region #1:\n\nffmpeg not found: %1")
            .arg(QDir::toNativeSeparators(missing)));
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
    QVERIFY(videos(loaded).isEmpty());
}

void TestRoiVideoRenderer::reportsTheTailOfFfmpegOutput()
{
    const QString tool = ToolStandIns::exitingTool(
        m_dir->filePath(QStringLiteral("bin/ffmpeg")), 1, QByteArray(5000, 'x') + "\nUnknown encoder 'libx264'\n");
    TestEnvironment::writeSettings({ { QStringLiteral("paths/ffmpeg"), tool } });
    const LoadedSession loaded = session(2, QSize(64, 64));
    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Failed);
    const QString prefix = QStringLiteral("FFmpeg failed for AIA 171 / R:\n\n");
    QVERIFY(renderer.errorText().startsWith(prefix));
    const QString tail = renderer.errorText().mid(prefix.size());
    // The encoder line has 25 characters and a line break before it, which leaves 4000 - 26 = 3974
    // filler characters. The output's final line break is gone although the tail is still 4000
    // long, so trimming comes before cutting.
    QCOMPARE(tail.size(), 4000);
    QVERIFY(tail.endsWith(QStringLiteral("Unknown encoder 'libx264'")));
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
}

void TestRoiVideoRenderer::unfinishedVideoIsAFailure()
{
    // ffmpeg exits 0, but the video lacks its index: no video is claimed, none is left.
    const QString tool = ToolStandIns::unfinishedVideoTool(
        m_dir->filePath(QStringLiteral("bin/ffmpeg-unfinished")), TestEnvironment::portableFfmpeg());
    TestEnvironment::writeSettings({ { QStringLiteral("paths/ffmpeg"), tool } });
    const LoadedSession loaded = session(3, QSize(64, 64));
    RoiVideoRenderer renderer;
    QStringList logs;
    connect(&renderer, &RoiVideoRenderer::logMessage, &renderer, [&](const QString &text) { logs << text; });
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Failed);
    const QString video = QDir(loaded.sources.at(0).folder)
                              .absoluteFilePath(loaded.sources.at(0).archiveName + QStringLiteral("__ROI_01_R.mp4"));
    // Exit code 0 is not taken as proof of a video: the box structure of the MP4 is checked too,
    // and an mdat box that claims more bytes than the file holds means the file is incomplete.
    QCOMPARE(renderer.errorText(),
        QStringLiteral("FFmpeg failed for AIA 171 / R:\n\nffmpeg exited 0 but %1 is not a finished video (its mdat box "
                       "runs past the end).")
            .arg(QDir::toNativeSeparators(video)));
    QVERIFY(!QFileInfo::exists(video));
    QVERIFY(renderer.createdFiles().isEmpty());
    for (const QString &line : qAsConst(logs))
        QVERIFY2(!line.startsWith(QStringLiteral("ROI video completed")), qPrintable(line));
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
    QCOMPARE(QDir(loaded.sources.at(0).folder).entryList({ "frame_*.png" }, QDir::Files).size(), 3);
}

void TestRoiVideoRenderer::linkUnderTheOutputNameIsNotFollowed()
{
    const LoadedSession loaded = session(2, QSize(64, 64));
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    QFile target(outside);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("not a video\n");
    // Closing writes the text out and allows the same QFile to be opened again for reading after
    // the run.
    target.close();
    const QString video = QDir(loaded.sources.at(0).folder)
                              .absoluteFilePath(loaded.sources.at(0).archiveName + QStringLiteral("__ROI_01_R.mp4"));
    // A program that opened this name for writing would write through the link into outside.txt,
    // so the link itself has to give way to a regular file.
    QVERIFY(QFile::link(outside, video));

    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("not a video\n"));
    QVERIFY(!QFileInfo(video).isSymLink());
    QVERIFY(QFileInfo(video).isFile());
    QCOMPARE(RoiVideoProbe::probe(video).frames, 2);
}

void TestRoiVideoRenderer::skipsUndecodableFrames_data()
{
    QTest::addColumn<bool>("intro");
    QTest::addColumn<int>("spoiled");
    // An empty problem means that only the start of the warning is checked; otherwise the whole
    // line must match.
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QByteArray>("content");
    // The \x89 escape ends at P, which is no hex digit, so the bytes begin like a PNG signature
    // and then turn into plain text.
    const QByteArray broken("\x89PNG broken");
    QTest::newRow("first frame with the intro") << true << 0 << "" << broken;
    QTest::newRow("a later frame") << false << 1 << "" << broken;
    // Rejected from its header, never decoded: a JPEG under the PNG name.
    QImage picture(QSize(64, 64), QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    QTest::newRow("a JPEG named .png") << false << 1 << " (the file is JPEG data, not a PNG)" << jpeg;
}

void TestRoiVideoRenderer::skipsUndecodableFrames()
{
    QFETCH(bool, intro);
    QFETCH(int, spoiled);
    QFETCH(QString, problem);
    QFETCH(QByteArray, content);
    const LoadedSession loaded = session(3, QSize(64, 64));
    const QString file = loaded.sources.at(0).frames.at(spoiled).file;
    {
        // The frame list was loaded before the file is spoiled, so the session still names this
        // frame and the renderer has to deal with it.
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(content);
    }
    RoiRenderJob work = job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) });
    work.options.zoomIntro = intro;
    work.options.zoomSeconds = 0.5;
    work.options.fps = 4;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QStringList logs;
    connect(&renderer, &RoiVideoRenderer::logMessage, &renderer, [&](const QString &text) { logs << text; });
    // One bad file costs its own frame, not the run: the other two are rendered.
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    const QString warning
        = QStringLiteral("WARNING AIA 171: frame skipped, it cannot be decoded: ") + QDir::toNativeSeparators(file);
    QStringList warnings;
    for (const QString &line : qAsConst(logs)) {
        if (line.startsWith(QStringLiteral("WARNING")))
            warnings << line;
    }
    // With the intro, frame 0 is wanted twice, for the zoom and as a frame, yet it is reported
    // once.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).startsWith(warning), qPrintable(warnings.at(0)));
    if (!problem.isEmpty())
        QCOMPARE(warnings.at(0), warning + problem);
    QCOMPARE(renderer.createdFiles().size(), 1);
    // Three originals less the bad one leave 2. The intro adds 0.5 s * 4 fps = 2 even when frame 0
    // is the bad one, so it must have been drawn from a later frame.
    QCOMPARE(RoiVideoProbe::probe(renderer.createdFiles().at(0)).frames, 2 + (intro ? 2 : 0));
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
}

void TestRoiVideoRenderer::failsWhenNoFrameDecodes_data()
{
    QTest::addColumn<bool>("intro");
    QTest::addColumn<QString>("message");
    QTest::newRow("frames") << false << "No frame of AIA 171 can be decoded; its ROI videos cannot be made.";
    QTest::newRow("intro") << true << "Cannot decode first frame for zoom intro:\n%1";
}

void TestRoiVideoRenderer::failsWhenNoFrameDecodes()
{
    QFETCH(bool, intro);
    QFETCH(QString, message);
    const LoadedSession loaded = session(2, QSize(64, 64));
    for (const SessionFrame &frame : loaded.sources.at(0).frames) {
        QFile broken(frame.file);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("\x89PNG broken");
    }
    RoiRenderJob work = job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) });
    work.options.zoomIntro = intro;
    RoiVideoRenderer renderer;
    renderer.setJob(work);
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Failed);
    // Only the intro message contains %1; arg() leaves the other text unchanged.
    QCOMPARE(renderer.errorText(), message.arg(QDir::toNativeSeparators(loaded.sources.at(0).frames.at(0).file)));
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
    QVERIFY(videos(loaded).isEmpty());
}

void TestRoiVideoRenderer::bringsCutsOfMixedFramesToOneSize()
{
    // One original answered at twice the width: its cut is twice as large as the others.
    const LoadedSession loaded = session(4, QSize(64, 64));
    QImage larger(QSize(128, 128), QImage::Format_RGB32);
    larger.fill(QColor(200, 120, 40));
    // The ROI takes half of each side, so this frame gives a cut of 64 x 64 while the other three
    // give 32 x 32.
    QVERIFY(larger.save(loaded.sources.at(0).frames.at(1).file, "PNG"));
    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    QStringList logs;
    connect(&renderer, &RoiVideoRenderer::logMessage, &renderer, [&](const QString &text) { logs << text; });
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Completed);
    QVERIFY2(logs.contains(QStringLiteral("WARNING ROI AIA 171 / R: frames of 2 sizes (3 at 32 x 32, 1 at 64 x 64); "
                                          "every frame is brought to 32 x 32 (scaled to fit, black borders)")),
        qPrintable(logs.join('\n')));
    const RoiVideoProbe::Info info = RoiVideoProbe::probe(renderer.createdFiles().value(0));
    QCOMPARE(info.size, QSize(32, 32));
    QCOMPARE(info.frames, 4);
}

void TestRoiVideoRenderer::reportsATemporaryFolderThatCannotBeMade()
{
    LoadedSession loaded = session(2, QSize(64, 64));
    // A plain file where the datasource folder should be: nothing can be made inside it.
    const QString blocked = m_dir->filePath(QStringLiteral("session/blocked"));
    // session() has made the session folder by now, which opening this file for writing depends
    // on, as QFile creates no folders.
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Only the output folder is redirected; the frames keep their own paths and stay readable, so
    // the failure can come from the folder alone.
    loaded.sources[0].folder = blocked;
    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Failed);
    QCOMPARE(renderer.errorText(),
        QStringLiteral("Cannot create temporary directory:\n%1")
            .arg(QDir::toNativeSeparators(blocked + QStringLiteral("/.roi_video_frames"))));
}

void TestRoiVideoRenderer::frameOnAFullDiskIsAFailure()
{
    LoadedSession loaded = session(2, QSize(64, 64));
    SmallFileSystem disk(m_dir->filePath(QStringLiteral("disk")), 64);
    QString why;
    // Mounting may be impossible on the machine running the tests; the test is then skipped with
    // the reason and not failed.
    if (!disk.mount(&why))
        QSKIP(qPrintable(why));
    // The datasource folder on a disk that is full before the first temporary frame: a cut frame
    // would be skipped by ffmpeg, which still exits 0 with a shorter video.
    loaded.sources[0].folder = disk.folder();
    // The originals lie outside this disk, so they can still be read and only saving the cut
    // frames fails.
    QVERIFY(disk.fill());
    RoiVideoRenderer renderer;
    renderer.setJob(job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) }));
    QCOMPARE(renderToEnd(renderer), RoiVideoRenderer::Outcome::Failed);
    QVERIFY2(
        renderer.errorText().startsWith(QStringLiteral("Cannot save temporary")), qPrintable(renderer.errorText()));
    QCOMPARE(renderer.createdFiles(), QStringList());
    QCOMPARE(QDir(disk.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestRoiVideoRenderer::refusesAnEmptySelection()
{
    const LoadedSession loaded = session(1, QSize(64, 64));
    RoiRenderJob work = job(loaded, {});
    RoiVideoRenderer noRois;
    noRois.setJob(work);
    QCOMPARE(renderToEnd(noRois), RoiVideoRenderer::Outcome::Failed);
    QCOMPARE(noRois.errorText(), QStringLiteral("Create and check at least one ROI."));

    work = job(loaded, { region(QStringLiteral("R"), QRectF(0, 0, 0.5, 0.5)) });
    // work holds its own copy of the sources, so clearing the frames leaves loaded and the files
    // on disk as they are.
    work.sources[0].frames.clear();
    RoiVideoRenderer noFrames;
    noFrames.setJob(work);
    // With no frames there is nothing to count, not even the encoding.
    QCOMPARE(noFrames.totalSteps(), 0);
    QCOMPARE(renderToEnd(noFrames), RoiVideoRenderer::Outcome::Failed);
    QCOMPARE(
        noFrames.errorText(), QStringLiteral("No original PNG frames are available for the selected datasource(s)."));
    QVERIFY(!QFileInfo::exists(temporaryFolder(loaded)));
}

QTEST_MAIN(TestRoiVideoRenderer)
#include "tst_roivideorenderer.moc"
