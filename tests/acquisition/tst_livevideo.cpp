/*
 * Feeds frames to a LiveVideo one at a time and checks which state it ends in and what it leaves
 * on disk. In a full run, liveJob() describes an encoder that writes to the partial name,
 * writeFrame() puts numbered PNG files in a subfolder, addFrame() hands them over and endFrames()
 * closes the sequence. The result is measured against a second video that VideoRunner makes from
 * the same files. For some failures a shell script takes the encoder's place, so that the moment
 * it stops is known. The tests share one temporary folder, renewed before each of them.
 */
#include "acquisition/LiveVideo.h"
#include "acquisition/LiveVideos.h"
#include "acquisition/VideoFormat.h"
#include "acquisition/VideoRunner.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"
#include "support/VideoProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A video fed frame by frame while the frames arrive: the same video as one encoded from the
// finished sequence, under its name only when whole, and no file at all when the run is given up,
// fails or is cut short.
class TestLiveVideo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void encoderFits_data();
    void encoderFits();
    void partialName();
    void sameVideoAsFromAllFrames_data();
    void sameVideoAsFromAllFrames();
    void framesOutOfLineGiveUp_data();
    void framesOutOfLineGiveUp();
    void ffmpegEndingEarlyFails();
    void destructionMidRunLeavesNoFile();

private:
    QString writeFrame(int number, const QSize &size, const QString &folder = QStringLiteral("video_frames")) const;
    VideoJob liveJob(const QString &program, VideoFormat format, const QSize &size) const;
    QStringList leftovers() const;

    QScopedPointer<QTemporaryDir> m_dir;
};

void TestLiveVideo::init()
{
    // QTest calls init() before every test function and every data row. Resetting the pointer
    // deletes the previous folder, so files of one row cannot be counted as leftovers of the next.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString TestLiveVideo::writeFrame(int number, const QSize &size, const QString &folder) const
{
    QDir(m_dir->path()).mkpath(folder);
    QImage image(size, QImage::Format_RGB32);
    // A gradient that moves from frame to frame, so that frames differ in more than a flat colour.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 3 + number * 17) % 256, (y * 2 + number * 5) % 256, (x + y) % 256));
    }
    // Number 3 gives frame_000003.png: six digits, to match the frame_%06d.png pattern the
    // comparison run reads.
    const QString file = QDir(m_dir->filePath(folder))
                             .absoluteFilePath(QStringLiteral("frame_%1.png").arg(number, 6, 10, QLatin1Char('0')));
    // A failed save yields an empty path, the same value that makes addFrame() give up over a
    // missing copy.
    return image.save(file) ? file : QString();
}

VideoJob TestLiveVideo::liveJob(const QString &program, VideoFormat format, const QSize &size) const
{
    VideoEncodingOptions options;
    options.format = format;
    options.frameSize = size;
    VideoJob job;
    job.program = program;
    job.workingDirectory = m_dir->path();
    job.outputFile = m_dir->filePath(QStringLiteral("AIA_171") + videoFileExtension(format));
    job.arguments = ffmpegPipeArguments(10, options, LiveVideo::partialFileName(job.outputFile));
    job.format = format;
    job.displayName = QStringLiteral("AIA 171");
    return job;
}

QStringList TestLiveVideo::leftovers() const
{
    // Hidden files are listed because the partial name begins with a dot. The frames lie in a
    // subfolder, which this listing does not enter, so an empty list means that neither a video
    // nor a partial file remains.
    return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
}

void TestLiveVideo::encoderFits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("busy");
    QTest::addColumn<bool>("fits");
    // The busy column is the memory other encoders already hold, so the rows state it in multiples
    // of what one encoder takes.
    const qint64 oneAt1024 = encoderMemoryBytes(QSize(1024, 1024));
    QTest::newRow("1024 px alone") << QSize(1024, 1024) << qint64(0) << true;
    QTest::newRow("1024 px beside one more") << QSize(1024, 1024) << oneAt1024 << true;
    // The bound lies between two and three encoders at 1024 px: one fits beside one, but not
    // beside two.
    QTest::newRow("1024 px beside two more") << QSize(1024, 1024) << 2 * oneAt1024 << false;
    QTest::newRow("512 px beside one at 1024") << QSize(512, 512) << oneAt1024 << true;
    // Two encoders at 1024 px leave no room even for a small one, although seven at 512 px fit
    // together in the next row.
    QTest::newRow("512 px beside two at 1024") << QSize(512, 512) << 2 * oneAt1024 << false;
    QTest::newRow("512 px beside six more") << QSize(512, 512) << 6 * encoderMemoryBytes(QSize(512, 512)) << true;
    // Beside the frame workers of such frames the encoder would break the session's memory bound.
    QTest::newRow("2048 px alone") << QSize(2048, 2048) << qint64(0) << false;
    QTest::newRow("4096 px alone") << QSize(4096, 4096) << qint64(0) << false;
    // 1448 x 1448 is 2,096,704 pixels, just under the 2,097,152 of two 1024 px frames, and still
    // fits; 2048 x 2048 has the pixels of four and does not.
    QTest::newRow("1448 x 1448") << QSize(1448, 1448) << qint64(0) << true;
    // QSize() is -1 x -1, while 0 x 512 is valid to Qt but empty. Both are refused even when
    // nothing is busy, so a check for validity alone would not do.
    QTest::newRow("no size") << QSize() << qint64(0) << false;
    QTest::newRow("empty") << QSize(0, 512) << qint64(0) << false;
}

void TestLiveVideo::encoderFits()
{
    QFETCH(QSize, size);
    QFETCH(qint64, busy);
    QFETCH(bool, fits);
    QCOMPARE(LiveVideos::fits(size, busy), fits);
}

void TestLiveVideo::partialName()
{
    // Hidden, and matching no video pattern: no reader takes it for a video.
    const QString partial = LiveVideo::partialFileName(QStringLiteral("/data/out/AIA_171_20240101_000000.mp4"));
    QCOMPARE(partial, QStringLiteral("/data/out/.AIA_171_20240101_000000.mp4.partial"));
    for (const QString &pattern : videoFileNamePatterns())
        QVERIFY(!QDir::match(pattern, QFileInfo(partial).fileName()));
}

void TestLiveVideo::sameVideoAsFromAllFrames_data()
{
    // The format travels as an int and is cast back in the test, so this table needs no metatype
    // for the enum.
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("mp4") << int(VideoFormat::Mp4) << QSize(96, 64);
    QTest::newRow("mp4, odd sides") << int(VideoFormat::Mp4) << QSize(97, 63);
    QTest::newRow("webm") << int(VideoFormat::WebM) << QSize(96, 64);
}

void TestLiveVideo::sameVideoAsFromAllFrames()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    const VideoFormat videoFormat = VideoFormat(format);
    const int frames = 7;
    const VideoJob job = liveJob(TestEnvironment::portableFfmpeg(), videoFormat, size);
    LiveVideo live(job, size);
    QSignalSpy finished(&live, &LiveVideo::finished);
    for (int i = 0; i < frames; ++i) {
        const QString file = writeFrame(i, size);
        QVERIFY(!file.isEmpty());
        live.addFrame(i, file);
        QCOMPARE(live.state(), LiveVideo::State::Running);
        // The frames come while the encoder works, not all at once.
        QTest::qWait(20);
    }
    // The count passed here has to equal the number of frames added; a larger one makes the run
    // give up instead of ending.
    live.endFrames(frames);
    QCOMPARE(live.state(), LiveVideo::State::Ending);
    // wait() sees only a signal sent after it is called, so this also requires that finished does
    // not come from inside endFrames().
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.constFirst().at(0).toBool(), true);
    QCOMPARE(live.state(), LiveVideo::State::Succeeded);
    QCOMPARE(live.framesTaken(), frames);
    QVERIFY(!QFileInfo::exists(LiveVideo::partialFileName(job.outputFile)));

    // The same frames encoded from the sequence on disk, as a video after the last frame is.
    VideoEncodingOptions options;
    options.format = videoFormat;
    options.frameSize = size;
    VideoJob whole = job;
    whole.outputFile = m_dir->filePath(QStringLiteral("whole") + videoFileExtension(videoFormat));
    // The pattern is relative to the working directory copied from the live job, and reads the
    // very files that were fed above. Rate, format and size are the same too, so a difference can
    // come only from the way the frames were delivered.
    whole.arguments
        = ffmpegVideoArguments(QStringLiteral("video_frames/frame_%06d.png"), 10, options, whole.outputFile);
    VideoRunner runner;
    QSignalSpy wholeFinished(&runner, &VideoRunner::finished);
    QVERIFY(runner.start(whole));
    QVERIFY(wholeFinished.wait(60000));
    QVERIFY(wholeFinished.constFirst().at(0).toBool());

    const VideoProbe::Facts liveFacts = VideoProbe::probe(job.outputFile);
    const VideoProbe::Facts wholeFacts = VideoProbe::probe(whole.outputFile);
    // The live video is held to the known count first, since two videos that both lost a frame
    // would still agree with each other.
    QCOMPARE(liveFacts.frames, frames);
    QCOMPARE(liveFacts.frames, wholeFacts.frames);
    QCOMPARE(liveFacts.codec, wholeFacts.codec);
    QCOMPARE(liveFacts.formatName, wholeFacts.formatName);
    QCOMPARE(liveFacts.frameRate, wholeFacts.frameRate);
    // Steps of three compare frames 0, 3 and 6: the first, the middle and the last of the seven.
    for (int i = 0; i < frames; i += 3)
        QCOMPARE(VideoProbe::frameAt(job.outputFile, i), VideoProbe::frameAt(whole.outputFile, i));
}

void TestLiveVideo::framesOutOfLineGiveUp_data()
{
    // The fault picks the branch that breaks the sequence after two good frames; the reason is the
    // exact text expected from reason().
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another size") << "size"
                                  << "frame 2 is 64 x 64, the first was 96 x 64";
    QTest::newRow("a frame without its copy") << "copy"
                                              << "frame 2 has no timestamped copy";
    QTest::newRow("a frame number skipped") << "gap"
                                            << "frame 3 came after frame 1";
    QTest::newRow("fewer frames than accepted") << "count"
                                                << "2 frame(s) were taken of 3";
}

void TestLiveVideo::framesOutOfLineGiveUp()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QSize size(96, 64);
    const VideoJob job = liveJob(TestEnvironment::portableFfmpeg(), VideoFormat::Mp4, size);
    {
        LiveVideo live(job, size);
        QSignalSpy finished(&live, &LiveVideo::finished);
        live.addFrame(0, writeFrame(0, size));
        live.addFrame(1, writeFrame(1, size));
        if (fault == QLatin1String("size")) {
            live.addFrame(2, writeFrame(2, QSize(64, 64)));
        } else if (fault == QLatin1String("copy")) {
            live.addFrame(2, QString());
        } else if (fault == QLatin1String("gap")) {
            live.addFrame(3, writeFrame(3, size));
        } else {
            // Only frames 0 and 1 were added, so announcing three must give up rather than close a
            // video that is one frame short.
            live.endFrames(3);
        }
        QCOMPARE(live.state(), LiveVideo::State::GivenUp);
        QCOMPARE(live.reason(), reason);
        // Nothing more is taken, and nothing is reported.
        live.addFrame(2, writeFrame(2, size));
        live.endFrames(3);
        QCOMPARE(live.state(), LiveVideo::State::GivenUp);
        // Events run for a while here, so that a late finished from the killed process would be
        // caught by the count below.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
    }
    // The killed run leaves neither a video nor its partial file.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(leftovers(), QStringList());
}

void TestLiveVideo::ffmpegEndingEarlyFails()
{
    // An encoder that writes the start of a file and ends well, before its input ended.
    const QString tool = ToolStandIns::writeScript(m_dir->filePath(QStringLiteral("bin/ffmpeg")),
        "for last; do :; done\nprintf 'half a video' > \"$last\"\nexit 0");
    const QSize size(96, 64);
    const VideoJob job = liveJob(tool, VideoFormat::Mp4, size);
    LiveVideo live(job, size);
    QSignalSpy finished(&live, &LiveVideo::finished);
    live.addFrame(0, writeFrame(0, size));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    QCOMPARE(live.state(), LiveVideo::State::Failed);
    QVERIFY(!live.reason().isEmpty());
    QVERIFY(!QFileInfo::exists(job.outputFile));
    QVERIFY(!QFileInfo::exists(LiveVideo::partialFileName(job.outputFile)));
}

void TestLiveVideo::destructionMidRunLeavesNoFile()
{
    // The session ends (its engine is destroyed) while the encoder has begun its file.
    const QString tool = ToolStandIns::writeScript(m_dir->filePath(QStringLiteral("bin/ffmpeg")),
        "for last; do :; done\nhead -c 4096 /dev/zero > \"$last\"\nexec sleep 600");
    const QSize size(96, 64);
    const VideoJob job = liveJob(tool, VideoFormat::Mp4, size);
    const QString partial = LiveVideo::partialFileName(job.outputFile);
    {
        LiveVideo live(job, size);
        live.addFrame(0, writeFrame(0, size));
        // Waiting for all 4096 bytes proves that there is a partial file to remove; without it the
        // checks after the block could pass because nothing had been written yet.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(4096), 10000);
        QCOMPARE(live.state(), LiveVideo::State::Running);
    }
    QVERIFY(!QFileInfo::exists(partial));
    QVERIFY(!QFileInfo::exists(job.outputFile));
}

// A core application is enough: QImage needs no window system, and signals and processes need only
// the event loop.
QTEST_GUILESS_MAIN(TestLiveVideo)
#include "tst_livevideo.moc"
