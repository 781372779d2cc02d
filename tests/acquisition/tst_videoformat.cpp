/*
 * Checks the video formats in two stages: the words, limits and ffmpeg argument lists are compared
 * as plain data, then short PNG sequences are encoded and the results probed. VideoEncodingOptions
 * links the stages, carrying format, quality and frame size into ffmpegVideoArguments. For mixed
 * sizes, planSequenceEncoding has to fill those options before the command line is built. The
 * encoding tests run ffmpeg inside the temporary folder, because the input pattern is relative.
 */
#include "acquisition/VideoEncoding.h"
#include "acquisition/VideoFormat.h"
#include "support/TestEnvironment.h"
#include "support/VideoProbe.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The video formats: names, file names and the ffmpeg command lines, checked as tables and
// then by encoding a short sequence with the real ffmpeg and reading it back with ffprobe.
class TestVideoFormat : public QObject {
    Q_OBJECT

private slots:
    void namesAndExtensions_data();
    void namesAndExtensions();
    void rejectsUnknownWords();
    void mapsTheCrfOntoVp9();
    void buildsTheEncoderArguments_data();
    void buildsTheEncoderArguments();
    void mp4CommandLineIsUnchanged();
    void boundsMemoryByFrameSize_data();
    void boundsMemoryByFrameSize();
    void bringsMixedSizesToOneInEveryFormat_data();
    void bringsMixedSizesToOneInEveryFormat();
    void encodesEveryFormat_data();
    void encodesEveryFormat();
};

void TestVideoFormat::namesAndExtensions_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp4") << "mp4" << int(VideoFormat::Mp4) << "mp4"
                         << ".mp4";
    // Surrounding spaces and letter case are ignored when parsing, while the key comes back in
    // lower case.
    QTest::newRow("webm upper case") << " WebM " << int(VideoFormat::WebM) << "webm"
                                     << ".webm";
    QTest::newRow("gif") << "gif" << int(VideoFormat::Gif) << "gif"
                         << ".gif";
}

void TestVideoFormat::namesAndExtensions()
{
    QFETCH(QString, word);
    QFETCH(int, format);
    QFETCH(QString, key);
    QFETCH(QString, extension);
    // Starts from a format other than the expected one, so a parser that returned true without
    // writing its result would fail. The gif row starts at Mp4, the other two at Gif.
    VideoFormat parsed = VideoFormat::Gif == VideoFormat(format) ? VideoFormat::Mp4 : VideoFormat::Gif;
    QVERIFY(parseVideoFormat(word, &parsed));
    QCOMPARE(int(parsed), format);
    QCOMPARE(videoFormatKey(parsed), key);
    QCOMPARE(videoFileExtension(parsed), extension);
    // Both spellings of the pattern are needed where file names are matched by case, so that
    // VIDEO.MP4 is found as well as video.mp4.
    QVERIFY(videoFileNamePatterns().contains("*" + extension));
    QVERIFY(videoFileNamePatterns().contains("*" + extension.toUpper()));
}

void TestVideoFormat::rejectsUnknownWords()
{
    VideoFormat format = VideoFormat::WebM;
    // Only outer spaces are forgiven: "mp 4" has one inside, and ".gif" is an extension rather
    // than a format word.
    for (const QString &word : { QString(), QStringLiteral("avi"), QStringLiteral("mp 4"), QStringLiteral(".gif") })
        QVERIFY2(!parseVideoFormat(word, &format), qPrintable(word));
    // A failed parse must leave the caller's value alone, so a default set beforehand survives.
    QCOMPARE(int(format), int(VideoFormat::WebM));
}

void TestVideoFormat::mapsTheCrfOntoVp9()
{
    // The expected values fit a straight scaling of H.264's 0 to 51 onto VP9's 0 to 63: 18 * 63 /
    // 51 = 22.2 gives 22, and 23 * 63 / 51 = 28.4 gives 28.
    QCOMPARE(vp9CrfFor(0), 0);
    QCOMPARE(vp9CrfFor(18), 22);
    QCOMPARE(vp9CrfFor(23), 28);
    QCOMPARE(vp9CrfFor(51), 63);
    // Input outside 0 to 51 is held at the ends, so -4 behaves as 0 and 99 as 51.
    QCOMPARE(vp9CrfFor(-4), 0);
    QCOMPARE(vp9CrfFor(99), 63);
    // A width below or above the limits becomes the nearest limit, and one between them passes
    // unchanged.
    QCOMPARE(clampGifMaxWidth(100), kMinGifMaxWidth);
    QCOMPARE(clampGifMaxWidth(800), 800);
    QCOMPARE(clampGifMaxWidth(100000), kMaxGifMaxWidth);
}

void TestVideoFormat::buildsTheEncoderArguments_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("crf");
    QTest::addColumn<int>("gifWidth");
    QTest::addColumn<QStringList>("expected");
    // The pad filter rounds each side up to an even number, since yuv420p stores colour at half
    // the width and height. A width of 1001 becomes 1002, and an even side gets no padding.
    QTest::newRow("mp4") << int(VideoFormat::Mp4) << 18 << 800
                         << QStringList { "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-crf", "18",
                                "-pix_fmt", "yuv420p" };
    // The CRF of 18 arrives here as 22 through the VP9 mapping. The zero bitrate belongs with it:
    // libvpx-vp9 takes the CRF as a constant quality target only when no bitrate is set.
    QTest::newRow("webm") << int(VideoFormat::WebM) << 18 << 800
                          << QStringList { "-c:v", "libvpx-vp9", "-crf", "22", "-b:v", "0", "-row-mt", "1", "-pix_fmt",
                                 "yuv420p" };
    // min(iw,800) shrinks wide frames but never enlarges narrow ones, and -1 derives the height
    // from the aspect ratio. The stream is split because one copy has to be read for the palette
    // before the other can be mapped onto it. The CRF has no place in a GIF, and -loop 0 repeats
    // without end.
    QTest::newRow("gif 800")
        << int(VideoFormat::Gif) << 18 << 800
        << QStringList { "-vf",
               "scale='min(iw,800)':-1:flags=lanczos,split[frames][copy];[copy]palettegen=stats_mode=full[palette];"
               "[frames][palette]paletteuse=dither=sierra2_4a",
               "-loop", "0" };
    // The limit of 10 appears as 480 in the filter, so the clamping takes place while the
    // arguments are built and callers need not do it first.
    QTest::newRow("gif limit clamped")
        << int(VideoFormat::Gif) << 30 << 10
        << QStringList { "-vf",
               "scale='min(iw,480)':-1:flags=lanczos,split[frames][copy];[copy]palettegen=stats_mode=full[palette];"
               "[frames][palette]paletteuse=dither=sierra2_4a",
               "-loop", "0" };
}

void TestVideoFormat::buildsTheEncoderArguments()
{
    QFETCH(int, format);
    QFETCH(int, crf);
    QFETCH(int, gifWidth);
    QFETCH(QStringList, expected);
    VideoEncodingOptions options;
    options.format = VideoFormat(format);
    options.crf = crf;
    options.gifMaxWidth = gifWidth;
    QCOMPARE(encoderArguments(options), expected);
    // No frame size is set, so no decoder threads stand before -i and the first eleven entries are
    // the same for each format. The name out.x shows that the format comes from the options, not
    // from the output's extension.
    const QStringList whole = ffmpegVideoArguments("in/frame_%06d.png", 12, options, "/s/out.x");
    QCOMPARE(whole.mid(0, 11),
        QStringList({ "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "12", "-start_number", "0",
            "-i", "in/frame_%06d.png" }));
    // ffmpeg applies options to the next file named, so the encoder's must stand after the input
    // and before the output.
    QCOMPARE(whole.mid(11, expected.size()), expected);
    QCOMPARE(whole.constLast(), QStringLiteral("/s/out.x"));
}

void TestVideoFormat::mp4CommandLineIsUnchanged()
{
    // The input path is relative, so this command works only when ffmpeg is started in the folder
    // that holds video_frames.
    QCOMPARE(ffmpegArguments(25, 18, "/s/A/A.mp4"),
        QStringList({ "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "25", "-start_number", "0",
            "-i", "video_frames/frame_%06d.png", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-crf",
            "18", "-pix_fmt", "yuv420p", "/s/A/A.mp4" }));
}

void TestVideoFormat::boundsMemoryByFrameSize_data()
{
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QStringList>("decoder");
    QTest::addColumn<QStringList>("x264");
    const QStringList none;
    // Sliced threads share the work within one frame instead of keeping several frames in
    // progress, and a shorter lookahead queues fewer frames; both lower the memory libx264 needs.
    // The larger the frame, the shorter the lookahead: 10 frames at 2048 x 2048, 5 from 4096 x
    // 2048.
    const QStringList slicedLong { "-threads", "8", "-x264-params", "sliced-threads=1:rc-lookahead=10" };
    const QStringList slicedShort { "-threads", "8", "-x264-params", "sliced-threads=1:rc-lookahead=5" };
    QTest::newRow("unknown") << QSize() << none << none;
    QTest::newRow("1024 px") << QSize(1024, 1024) << none << none;
    // 1448 x 1448 is 2,096,704 pixels and still runs without limits, while 2048 x 2048, at
    // 4,194,304, gets them. The switch lies between these two rows.
    QTest::newRow("1448 px") << QSize(1448, 1448) << none << none;
    QTest::newRow("2048 px") << QSize(2048, 2048) << QStringList { "-threads", "4" } << slicedLong;
    // The frame is 8,388,608 pixels, half of 4096 x 4096, yet it already gets the strictest
    // limits.
    QTest::newRow("4096 x 2048") << QSize(4096, 2048) << QStringList { "-threads", "2" } << slicedShort;
    QTest::newRow("4096 px") << QSize(4096, 4096) << QStringList { "-threads", "2" } << slicedShort;
}

void TestVideoFormat::boundsMemoryByFrameSize()
{
    QFETCH(QSize, frameSize);
    QFETCH(QStringList, decoder);
    QFETCH(QStringList, x264);
    QCOMPARE(decoderThreadArguments(frameSize), decoder);
    QCOMPARE(x264MemoryArguments(frameSize), x264);

    // The decoder's threads go before the input, libx264's after its other options; the sizes alone
    // change nothing else, and only H.264 takes the x264 options.
    VideoEncodingOptions options;
    options.frameSize = frameSize;
    const QStringList whole = ffmpegVideoArguments("frame_%06d.png", 25, options, "/s/out.mp4");
    // The CRF is not set in this test, so the 18 expected below also pins the default of
    // VideoEncodingOptions.
    QStringList expected { "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "25", "-start_number",
        "0" };
    // Appending an empty list adds nothing, so the small and unknown sizes give the plain command
    // line. The position tells the two -threads options apart: before -i it limits the decoder,
    // after it the encoder.
    expected << decoder << "-i"
             << "frame_%06d.png"
             << "-vf"
             << "pad=ceil(iw/2)*2:ceil(ih/2)*2"
             << "-c:v"
             << "libx264"
             << "-crf"
             << "18"
             << "-pix_fmt"
             << "yuv420p" << x264 << "/s/out.mp4";
    QCOMPARE(whole, expected);
    // The frame size stays set while the format changes, so in the large rows the x264 options
    // would show up here if they depended on size alone.
    options.format = VideoFormat::WebM;
    QVERIFY(!ffmpegVideoArguments("frame_%06d.png", 25, options, "/s/out.webm").contains("-x264-params"));
    options.format = VideoFormat::Gif;
    QVERIFY(!ffmpegVideoArguments("frame_%06d.png", 25, options, "/s/out.gif").contains("-x264-params"));
}

void TestVideoFormat::bringsMixedSizesToOneInEveryFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("mp4") << int(VideoFormat::Mp4);
    QTest::newRow("webm") << int(VideoFormat::WebM);
    QTest::newRow("gif") << int(VideoFormat::Gif);
}

void TestVideoFormat::bringsMixedSizesToOneInEveryFormat()
{
    QFETCH(int, format);
    // 16 frames, every third one answered at another size: GIF used to keep 6 of them, MP4 and
    // WebM shrank all to the first frame's size.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int frames = 16;
    for (int i = 0; i < frames; ++i) {
        // Frames 0, 3, 6, 9, 12 and 15 are 64 x 80, which makes 6, and the other 10 are 160 x 128.
        // The first frame belongs to the minority, so taking its size would be noticed.
        const QSize size = i % 3 == 0 ? QSize(64, 80) : QSize(160, 128);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(240, 160, 40));
        QVERIFY(image.save(dir.filePath(QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0')))));
    }
    VideoEncodingOptions options;
    options.format = VideoFormat(format);
    QString note;
    QString refusal;
    // Planning must come before the command line is built, because it writes the common size and
    // the mixed flag into the options.
    const bool planned = planSequenceEncoding(dir.path(), QStringLiteral("frame_%06d.png"), &options, &note, &refusal);
    if (options.format == VideoFormat::Gif) {
        // ffmpeg restarts the palette at every change of size: refused rather than cut short.
        QVERIFY(!planned);
        QCOMPARE(refusal,
            QStringLiteral("frames of 2 sizes (10 at 160 x 128, 6 at 64 x 80), which an animated GIF cannot take "
                           "without losing frames"));
        return;
    }
    QVERIFY(planned);
    QCOMPARE(options.frameSize, QSize(160, 128));
    QVERIFY(options.mixedSizes);
    QCOMPARE(note,
        QStringLiteral("frames of 2 sizes (10 at 160 x 128, 6 at 64 x 80); every frame is brought to 160 x 128 "
                       "(scaled to fit, black borders)"));

    const QString output = dir.filePath("video" + videoFileExtension(options.format));
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir.path());
    // ffmpeg writes its errors to standard error; merging the channels lets the failure message
    // below show them.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(TestEnvironment::portableFfmpeg(), ffmpegVideoArguments("frame_%06d.png", 10, options, output));
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0, ffmpeg.readAll().constData());
    const VideoProbe::Facts facts = VideoProbe::probe(output);
    // All 16 frames must come through; a change of size in the middle must not drop any.
    QCOMPARE(facts.frames, frames);
    QCOMPARE(facts.size, QSize(160, 128));
    // The narrow frame fills the height (scaled up to fit) with black bars at its sides.
    const QImage first = VideoProbe::frameAt(output, 0);
    QCOMPARE(first.size(), QSize(160, 128));
    // The 64 x 80 frame is scaled by min(160 / 64, 128 / 80) = 1.6 to about 102 x 128, which
    // leaves bars some 29 pixels wide. So (80, 64) lies in the picture and x = 8 in the left bar.
    // The colour is tested by ranges, as lossy encoding shifts it slightly from 240, 160, 40.
    const QColor centre = first.pixelColor(80, 64);
    QVERIFY2(centre.red() > 200 && centre.green() > 120 && centre.blue() < 90, qPrintable(centre.name()));
    QVERIFY2(qGray(first.pixel(8, 64)) < 30, qPrintable(first.pixelColor(8, 64).name()));
}

void TestVideoFormat::encodesEveryFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QSize>("videoSize");
    QTest::newRow("mp4") << int(VideoFormat::Mp4) << QSize(1000, 600) << "h264"
                         << "mp4" << QSize(1000, 600);
    // libx264 refuses odd sides: a column or row of padding keeps the pixels 1:1.
    QTest::newRow("mp4 odd width") << int(VideoFormat::Mp4) << QSize(1001, 600) << "h264"
                                   << "mp4" << QSize(1002, 600);
    // A non-square source such as EUI FSI (3040 x 3072) renders 1024 x 1035.
    QTest::newRow("mp4 odd height") << int(VideoFormat::Mp4) << QSize(1024, 1035) << "h264"
                                    << "mp4" << QSize(1024, 1036);
    QTest::newRow("mp4 both odd") << int(VideoFormat::Mp4) << QSize(641, 481) << "h264"
                                  << "mp4" << QSize(642, 482);
    QTest::newRow("webm") << int(VideoFormat::WebM) << QSize(1000, 600) << "vp9"
                          << "webm" << QSize(1000, 600);
    // The test sets no GIF width, so this row relies on a default limit of 800: 1000 x 600 shrinks
    // by 0.8 to 800 x 480.
    QTest::newRow("gif scaled to the limit") << int(VideoFormat::Gif) << QSize(1000, 600) << "gif"
                                             << "gif" << QSize(800, 480);
    QTest::newRow("gif narrower than the limit") << int(VideoFormat::Gif) << QSize(300, 200) << "gif"
                                                 << "gif" << QSize(300, 200);
}

void TestVideoFormat::encodesEveryFormat()
{
    QFETCH(int, format);
    QFETCH(QSize, frameSize);
    QFETCH(QString, codec);
    QFETCH(QString, container);
    QFETCH(QSize, videoSize);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int frames = 6;
    for (int i = 0; i < frames; ++i) {
        QImage image(frameSize, QImage::Format_RGB32);
        image.fill(QColor(20, 20, 20));
        QPainter painter(&image);
        painter.setBrush(QColor(255, 160, 40));
        // The disk moves 10 pixels to the right per frame, which puts it 50 pixels right of the
        // middle in frame 5. A wrong last frame would therefore show at the sampled point or its
        // colour.
        painter.drawEllipse(QPoint(frameSize.width() / 2 + i * 10, frameSize.height() / 2), 60, 60);
        painter.end();
        QVERIFY(image.save(dir.filePath(QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0')))));
    }
    VideoEncodingOptions options;
    options.format = VideoFormat(format);
    options.crf = 23;
    const QString output = dir.filePath("video" + videoFileExtension(options.format));
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir.path());
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(TestEnvironment::portableFfmpeg(), ffmpegVideoArguments("frame_%06d.png", 10, options, output));
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0, ffmpeg.readAll().constData());

    const VideoProbe::Facts facts = VideoProbe::probe(output);
    QCOMPARE(facts.codec, codec);
    // ffprobe can name several containers for one file, separated by commas, so the expected name
    // has to be one entry of that list.
    QVERIFY2(facts.formatName.split(',').contains(container), qPrintable(facts.formatName));
    QCOMPARE(facts.frames, frames);
    QCOMPARE(facts.size, videoSize);
    // The moving disk is still where it was drawn, in its colour, in the last frame.
    const QImage last = VideoProbe::frameAt(output, frames - 1);
    QCOMPARE(last.size(), videoSize);
    // Converts the drawn position to the encoded width. For the scaled GIF it is 800 / 1000 = 0.8,
    // so the disk's centre at 500 + 50 lands at x = 440; for a padded MP4 the factor is barely
    // above 1.
    const double sx = double(videoSize.width()) / frameSize.width();
    const QColor centre = last.pixelColor(int((frameSize.width() / 2 + 50) * sx), videoSize.height() / 2);
    QVERIFY2(centre.red() > 200 && centre.green() > 120 && centre.green() < 200 && centre.blue() < 90,
        qPrintable(centre.name()));
}

// A core application is enough here, since filling images and drawing ellipses into a QImage need
// no window system.
QTEST_GUILESS_MAIN(TestVideoFormat)
#include "tst_videoformat.moc"
