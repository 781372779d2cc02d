/*
 * Checks how one common frame size is chosen for a video, first from lists of sizes in memory and
 * then from PNG files in a temporary folder. The table drives planFrameSizes and compares its size
 * and note, or its refusal. The disk test reads a numbered sequence with sequenceFrameSizes, then
 * adds an undecodable file and expects planSequenceEncoding to pass the refusal on. The steps of
 * the disk test build on each other, so their order matters.
 */
#include "acquisition/VideoEncoding.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// How the frames of one video are brought to one size: the choice as a table, and the sizes read
// from a sequence on disk.
class TestVideoEncoding : public QObject {
    Q_OBJECT

private slots:
    void plansOneFrameSize_data();
    void plansOneFrameSize();
    void readsTheSizesOfASequence();
};

void TestVideoEncoding::plansOneFrameSize_data()
{
    QTest::addColumn<QVector<QSize>>("sizes");
    // The format travels as an int, which needs no meta-type registration, and is cast back to
    // VideoFormat in the test.
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<QString>("text"); // the note, or the refusal
    const QSize big(1024, 1024);
    const QSize small(512, 512);
    const int mp4 = int(VideoFormat::Mp4);
    QTest::newRow("one size") << QVector<QSize> { big, big, big } << mp4 << true << big << false << "";
    QTest::newRow("most frames win, even when the first is another size")
        << QVector<QSize> { small, big, big } << mp4 << true << big << true
        << "frames of 2 sizes (2 at 1024 x 1024, 1 at 512 x 512); every frame is brought to 1024 x 1024 (scaled to "
           "fit, black borders)";
    // The count decides before the area: two frames at 512 outweigh one at 1024, although the
    // large frame then loses detail.
    QTest::newRow("a few large frames do not set the size")
        << QVector<QSize> { small, small, big } << mp4 << true << small << true
        << "frames of 2 sizes (2 at 512 x 512, 1 at 1024 x 1024); every frame is brought to 512 x 512 (scaled to "
           "fit, black borders)";
    // With one frame of each size the count cannot decide, so the larger area wins, although the
    // small frame comes first.
    QTest::newRow("equally common: the larger") << QVector<QSize> { small, big } << mp4 << true << big << true
                                                << "frames of 2 sizes (1 at 1024 x 1024, 1 at 512 x 512); every frame "
                                                   "is brought to 1024 x 1024 (scaled to fit, black borders)";
    // The note lists sizes by falling count and, for equal counts, by falling area: 1024 x 1035
    // comes before 512 x 512, with one frame each.
    QTest::newRow("three sizes") << QVector<QSize> { QSize(1024, 1035), big, big, small } << mp4 << true << big << true
                                 << "frames of 3 sizes (2 at 1024 x 1024, 1 at 1024 x 1035, 1 at 512 x 512); every "
                                    "frame is brought to 1024 x 1024 (scaled to fit, black borders)";
    QTest::newRow("GIF of one size") << QVector<QSize> { small, small } << int(VideoFormat::Gif) << true << small
                                     << false << "";
    QTest::newRow("GIF of mixed sizes")
        << QVector<QSize> { big, small } << int(VideoFormat::Gif) << false << QSize() << false
        << "frames of 2 sizes (1 at 1024 x 1024, 1 at 512 x 512), which an animated GIF "
           "cannot take without losing frames";
    QTest::newRow("no frame") << QVector<QSize>() << mp4 << false << QSize() << false << "there is no frame";
    // A default QSize is invalid and stands for a frame that could not be read. Frames are
    // numbered from zero, so the second entry is reported as frame 1.
    QTest::newRow("unreadable frame") << QVector<QSize> { big, QSize(), big } << mp4 << false << QSize() << false
                                      << "frame 1 has no readable size";
}

void TestVideoEncoding::plansOneFrameSize()
{
    QFETCH(QVector<QSize>, sizes);
    QFETCH(int, format);
    QFETCH(bool, ok);
    QFETCH(QSize, size);
    QFETCH(bool, mixed);
    QFETCH(QString, text);
    const FrameSizePlan plan = planFrameSizes(sizes, VideoFormat(format));
    QCOMPARE(plan.ok, ok);
    // The mixed flag counts only for an accepted plan; the refused GIF row has two sizes but lists
    // false here, and that value is not compared.
    if (ok)
        QCOMPARE(plan.mixed, mixed);
    if (ok) {
        QCOMPARE(plan.size, size);
        QCOMPARE(plan.note, text);
        QVERIFY(plan.refusal.isEmpty());
    } else {
        QCOMPARE(plan.refusal, text);
    }
}

void TestVideoEncoding::readsTheSizesOfASequence()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("video_frames"));
    const QVector<QSize> written { QSize(64, 48), QSize(64, 48), QSize(32, 30) };
    for (int i = 0; i < written.size(); ++i) {
        QImage image(written.at(i), QImage::Format_RGB32);
        image.fill(Qt::gray);
        // The number is padded with zeros to six digits, so i = 2 gives frame_000002.png, the form
        // the sequence pattern looks for.
        QVERIFY(image.save(dir.filePath(QStringLiteral("video_frames/frame_%1.png").arg(i, 6, 10, QLatin1Char('0')))));
    }
    // A gap ends the sequence, as it ends ffmpeg's.
    QImage late(QSize(8, 8), QImage::Format_RGB32);
    late.fill(Qt::gray);
    // Numbers 3 and 4 are absent, so the reading has to stop after three sizes; an 8 x 8 entry in
    // the result would mean the gap was skipped.
    QVERIFY(late.save(dir.filePath("video_frames/frame_000005.png")));
    QCOMPARE(sequenceFrameSizes(dir.path(), videoFramesPattern()), written);

    // A file that is no PNG has no size, and the video is refused with the reason.
    QFile broken(dir.filePath("video_frames/frame_000003.png"));
    // Filling number 3 lengthens the sequence to frames 0 to 3. Number 4 is still absent, so frame
    // 5 remains outside.
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    VideoEncodingOptions options;
    QString refusal;
    // The note pointer is null here, so a caller that needs only the refusal may leave it out.
    QVERIFY(!planSequenceEncoding(dir.path(), videoFramesPattern(), &options, nullptr, &refusal));
    QCOMPARE(refusal, QStringLiteral("frame 3 has no readable size"));
    // After a refusal the options must not carry a frame size that an encoder call could pick up.
    QVERIFY(!options.frameSize.isValid());
}

QTEST_MAIN(TestVideoEncoding)
#include "tst_videoencoding.moc"
