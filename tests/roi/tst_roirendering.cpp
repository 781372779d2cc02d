/*
 * Checks the steps that turn a ROI into a video: names for folders and files, frame and progress
 * counts, the zoom intro, drawing, rotation, the ffmpeg arguments and the choice of datasources.
 * For the intro, introStartRect() gives the first view, introViewRect() moves it towards the ROI,
 * and renderRegion() draws each view at the output size. No test starts ffmpeg or touches files;
 * images are built in memory and compared by pixel.
 */
#include "roi/RoiGeometry.h"
#include "roi/RoiRendering.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Distinct colours per quadrant, so positions survive scaling and turning.
QImage quadrants(const QSize &size)
{
    // A new QImage has undefined content, so the four rectangles have to cover every pixel. With
    // an odd size the right and bottom parts take the extra column or row.
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

// Scaling may blend colours slightly, so each channel, alpha included, may differ by the
// tolerance.
bool near(QRgb a, QRgb b, int tolerance = 8)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance && qAbs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// The frames are default entries; only their number matters to renderableSources().
SessionSource sourceWithFrames(int count)
{
    SessionSource source;
    source.frames.resize(count);
    return source;
}

} // namespace

class TestRoiRendering : public QObject {
    Q_OBJECT

private slots:
    void sanitizesNames_data();
    void sanitizesNames();
    void namesFoldersFramesAndVideos();
    void countsIntroFrames_data();
    void countsIntroFrames();
    void totalsProgressSteps_data();
    void totalsProgressSteps();
    void startsTheIntroOnTheWholeFrame_data();
    void startsTheIntroOnTheWholeFrame();
    void easesTheIntroFromStartToEnd();
    void introEndsOnTheExactRoiAndStartsLetterboxed();
    void rendersOutsideTheFrameBlack();
    void rendersNothingForEmptyInput();
    void rotatesAsTheEditorNamesIt_data();
    void rotatesAsTheEditorNamesIt();
    void buildsTheFfmpegCommandLine();
    void buildsTheCompletionSuffix_data();
    void buildsTheCompletionSuffix();
    void picksRenderableSources();
};

void TestRoiRendering::sanitizesNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The blank and the "#" next to each other become a single underscore.
    QTest::newRow("blank and number sign") << "Active region #1"
                                           << "Active_region_1";
    // Trimming comes first and leaves nothing, so the fallback name is used.
    QTest::newRow("only blanks") << "    "
                                 << "ROI";
    QTest::newRow("empty") << ""
                           << "ROI";
    QTest::newRow("trimmed") << "  flare  "
                             << "flare";
    QTest::newRow("underscore and dash kept") << "a_b-c"
                                              << "a_b-c";
    QTest::newRow("runs collapse") << "a___b"
                                   << "a_b";
    // Dots and both kinds of slash are replaced, so a ROI name cannot lead out of the datasource's
    // folder.
    QTest::newRow("path separators") << "../up/and\\back"
                                     << "_up_and_back";
    QTest::newRow("unicode letters kept") << QString::fromUtf8("Région Süd") << QString::fromUtf8("Région_Süd");
    // The symbol becomes an underscore, so the name is not empty and the fallback does not apply.
    QTest::newRow("only symbols") << "#"
                                  << "_";
}

void TestRoiRendering::sanitizesNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Roi::sanitizeRoiName(name), expected);
}

void TestRoiRendering::namesFoldersFramesAndVideos()
{
    QCOMPARE(Roi::temporaryFramesFolderName(), QStringLiteral(".roi_video_frames"));
    // Frame folders count from 0 with three digits, while the video names below count from 1 with
    // at least two: index 0 gives roi_000 and ROI_01, and index 99 gives ROI_100.
    QCOMPARE(Roi::roiFrameFolderName(0, QStringLiteral("Active region #1")), QStringLiteral("roi_000_Active_region_1"));
    QCOMPARE(Roi::roiFrameFolderName(12, QStringLiteral(" ")), QStringLiteral("roi_012_ROI"));
    // Six digits starting at 0, which has to agree with frame_%06d.png and the start number in the
    // ffmpeg arguments.
    QCOMPARE(Roi::roiFrameFileName(0), QStringLiteral("frame_000000.png"));
    QCOMPARE(Roi::roiFrameFileName(63), QStringLiteral("frame_000063.png"));
    QCOMPARE(Roi::roiVideoFileName(QStringLiteral("AIA_171"), 0, QStringLiteral("ROI 1")),
        QStringLiteral("AIA_171__ROI_01_ROI_1.mp4"));
    QCOMPARE(Roi::roiVideoFileName(QStringLiteral("AIA_171"), 1, QStringLiteral("ROI 2")),
        QStringLiteral("AIA_171__ROI_02_ROI_2.mp4"));
    QCOMPARE(Roi::roiVideoFileName(QStringLiteral("X"), 99, QStringLiteral("r")), QStringLiteral("X__ROI_100_r.mp4"));
    // A hand-edited session may name its folder with a percent sign; it must reach the file name as written.
    QCOMPARE(Roi::roiVideoFileName(QStringLiteral("AIA%2_%3"), 0, QStringLiteral("A")),
        QStringLiteral("AIA%2_%3__ROI_01_A.mp4"));
}

void TestRoiRendering::countsIntroFrames_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("frames");
    QTest::newRow("2.5 s at 25 fps rounds 62.5 up") << 2.5 << 25 << 63;
    // 0.5 x 1 would round to a single frame, but a zoom needs a first and a last view, so the
    // count is raised to 2.
    QTest::newRow("0.5 s at 1 fps takes the minimum") << 0.5 << 1 << 2;
    QTest::newRow("15 s at 120 fps") << 15.0 << 120 << 1800;
    QTest::newRow("1.5 s at 1 fps rounds half up") << 1.5 << 1 << 2;
    QTest::newRow("2.5 s at 1 fps") << 2.5 << 1 << 3;
    // 12.5 becomes 13; rounding halves to the even number would give 12.
    QTest::newRow("0.5 s at 25 fps") << 0.5 << 25 << 13;
}

void TestRoiRendering::countsIntroFrames()
{
    QFETCH(double, seconds);
    QFETCH(int, fps);
    QFETCH(int, frames);
    QCOMPARE(Roi::introFrameCount(seconds, fps), frames);
}

void TestRoiRendering::totalsProgressSteps_data()
{
    QTest::addColumn<QVector<int>>("frames");
    QTest::addColumn<int>("zoomFrames");
    QTest::addColumn<int>("rois");
    QTest::addColumn<int>("total");
    // Each ROI takes one step per frame plus one for encoding, in every source: (10 + 1) x 2 = 22.
    QTest::newRow("two ROIs, ten frames, no intro") << QVector<int> { 10 } << 0 << 2 << 22;
    // The intro frames are rendered again for each ROI: (10 + 63 + 1) x 2 = 148.
    QTest::newRow("intro counted per ROI") << QVector<int> { 10 } << 63 << 2 << 148;
    // The intro and the encoding step count for each source: (3 + 2 + 1) + (5 + 2 + 1) = 14.
    QTest::newRow("two sources") << QVector<int> { 3, 5 } << 2 << 1 << 14;
    // The true total is about 12 billion, so the sum must not be formed in an int before it is
    // capped.
    QTest::newRow("capped at the largest int")
        << QVector<int> { 2000000000, 2000000000 } << 0 << 3 << std::numeric_limits<int>::max();
}

void TestRoiRendering::totalsProgressSteps()
{
    QFETCH(QVector<int>, frames);
    QFETCH(int, zoomFrames);
    QFETCH(int, rois);
    QFETCH(int, total);
    QCOMPARE(Roi::progressTotal(frames, zoomFrames, rois), total);
}

void TestRoiRendering::startsTheIntroOnTheWholeFrame_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QRectF>("start");
    // The view takes the aspect of the output and must hold the whole frame. A square around 4096
    // x 2048 is 4096 high, and the extra 2048 rows are split evenly, so the top lies at -1024.
    QTest::newRow("square ROI on a wide frame") << QSize(4096, 2048) << QSize(200, 200) << QRectF(0, -1024, 4096, 4096);
    // At 2:1 the view is 2000 wide for a frame of 1000, which leaves 500 on each side.
    QTest::newRow("wide ROI on a square frame") << QSize(1000, 1000) << QSize(400, 200) << QRectF(-500, 0, 2000, 1000);
    QTest::newRow("tall ROI on a square frame") << QSize(1000, 1000) << QSize(200, 400) << QRectF(0, -500, 1000, 2000);
    QTest::newRow("same aspect") << QSize(1024, 1024) << QSize(64, 64) << QRectF(0, 0, 1024, 1024);
    // No aspect can be worked out from an empty size, so the result is an empty rectangle.
    QTest::newRow("empty output") << QSize(1024, 1024) << QSize() << QRectF();
    QTest::newRow("empty frame") << QSize() << QSize(64, 64) << QRectF();
}

void TestRoiRendering::startsTheIntroOnTheWholeFrame()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, output);
    QFETCH(QRectF, start);
    QCOMPARE(Roi::introStartRect(frame, output), start);
}

void TestRoiRendering::easesTheIntroFromStartToEnd()
{
    const QRectF start(0, -1024, 4096, 4096);
    const QRectF end(1000, 500, 200, 200);
    // Frame numbers run from 0 to count - 1, so 62 is the last of 63 and must give the ROI
    // exactly.
    QCOMPARE(Roi::introViewRect(start, end, 0, 63), start);
    QCOMPARE(Roi::introViewRect(start, end, 62, 63), end);
    // Frame 31 of 63 is t = 0.5, where smoothstep is 0.5: halfway on every side.
    const QRectF middle = Roi::introViewRect(start, end, 31, 63);
    // Left (0 + 1000) / 2 = 500, top (-1024 + 500) / 2 = -262, and both sides (4096 + 200) / 2 =
    // 2148.
    QCOMPARE(middle, QRectF(500, -262, 2148, 2148));
    // Slow at both ends: the first and last steps are much shorter than the middle one.
    const double firstStep = Roi::introViewRect(start, end, 1, 63).width() - start.width();
    const double middleStep = Roi::introViewRect(start, end, 32, 63).width() - middle.width();
    const double lastStep = end.width() - Roi::introViewRect(start, end, 61, 63).width();
    // The width changes by about 3 pixels in the first step and by about 94 in the middle one, so
    // a factor of 10 leaves ample room, while a linear zoom would fail.
    QVERIFY(qAbs(firstStep) < qAbs(middleStep) / 10);
    QVERIFY(qAbs(lastStep) < qAbs(middleStep) / 10);
    // Fewer than two frames show the ROI at once.
    QCOMPARE(Roi::introViewRect(start, end, 0, 1), end);
    // 3 x 0.25² - 2 x 0.25³ = 0.1875 - 0.03125 = 0.15625.
    QCOMPARE(Roi::smoothstep(0.25), 0.15625);
}

void TestRoiRendering::introEndsOnTheExactRoiAndStartsLetterboxed()
{
    // A wide ROI on a square frame: the first view shows the whole frame with black left and right.
    const QImage frame = quadrants(QSize(400, 400));
    const QRect crop = Roi::pixelRect(QRectF(0.1, 0.2, 0.5, 0.25), frame.size());
    QCOMPARE(crop, QRect(40, 80, 200, 100));
    // The 2:1 output gives a start view of 800 x 400 from x = -200. Drawn at 200 x 100, the frame
    // fills columns 50 to 149, and the rest is black.
    const QRectF start = Roi::introStartRect(frame.size(), crop.size());
    const int count = Roi::introFrameCount(2.5, 25);

    const QImage first = Roi::renderRegion(frame, Roi::introViewRect(start, crop, 0, count), crop.size());
    QCOMPARE(first.size(), QSize(200, 100));
    QCOMPARE(first.pixel(10, 50), qRgb(0, 0, 0)); // bar left of the frame
    QCOMPARE(first.pixel(190, 50), qRgb(0, 0, 0)); // bar right of it
    // Output pixel (75, 25) shows the frame at (100, 100): -200 + 75 x 4 across and 25 x 4 down.
    QVERIFY(near(first.pixel(75, 25), qRgb(255, 0, 0))); // the frame's top-left quadrant, at a quarter
    QVERIFY(near(first.pixel(125, 75), qRgb(255, 255, 255)));

    // The last view is the ROI at its own size, so nothing is scaled and the image can be compared
    // exactly, without tolerance.
    const QImage last = Roi::renderRegion(frame, Roi::introViewRect(start, crop, count - 1, count), crop.size());
    QCOMPARE(last, frame.copy(crop));

    // The middle view lies halfway between start and the ROI on every side.
    const QRectF middle = Roi::introViewRect(start, crop, (count - 1) / 2, count);
    // This is exact only because the count of 63 is odd: frame 31 then lies at t = 0.5.
    QCOMPARE(middle.left(), (start.left() + crop.left()) / 2);
    QCOMPARE(middle.top(), (start.top() + QRectF(crop).top()) / 2);
    QCOMPARE(middle.width(), (start.width() + crop.width()) / 2);
}

void TestRoiRendering::rendersOutsideTheFrameBlack()
{
    const QImage frame = quadrants(QSize(100, 100));
    // The view starts 50 pixels left of the frame, so output column x shows frame column x - 50.
    // Column 10 lies outside and is black, while (60, 10) shows the red pixel at (10, 10).
    const QImage image = Roi::renderRegion(frame, QRectF(-50, 0, 100, 100), QSize(100, 100));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(image.pixel(10, 10), qRgb(0, 0, 0));
    QVERIFY(near(image.pixel(60, 10), qRgb(255, 0, 0)));
    QVERIFY(near(image.pixel(90, 90), qRgb(0, 0, 255)));
    // A view that misses the frame altogether still gives an image, all black.
    const QImage away = Roi::renderRegion(frame, QRectF(500, 500, 10, 10), QSize(8, 8));
    QCOMPARE(away.pixel(4, 4), qRgb(0, 0, 0));
}

void TestRoiRendering::rendersNothingForEmptyInput()
{
    // Without a source image the result still has the requested size, so the caller gets a full
    // black frame.
    const QImage none = Roi::renderRegion(QImage(), QRectF(0, 0, 10, 10), QSize(6, 4));
    QCOMPARE(none.size(), QSize(6, 4));
    QCOMPARE(none.pixel(3, 2), qRgb(0, 0, 0));
    QCOMPARE(Roi::renderRegion(quadrants(QSize(10, 10)), QRectF(), QSize(6, 4)).pixel(0, 0), qRgb(0, 0, 0));
    // Only an empty output size gives a null image, as there is nothing to draw on.
    QVERIFY(Roi::renderRegion(quadrants(QSize(10, 10)), QRectF(0, 0, 5, 5), QSize()).isNull());
}

void TestRoiRendering::rotatesAsTheEditorNamesIt_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("redAt"); // where the red top-left quadrant ends up
    // 400 x 200: red is the top-left 200 x 100 block.
    QTest::newRow("none") << 0 << QSize(400, 200) << QPoint(50, 50);
    // The turned image is 200 x 400, and red fills its top-right 100 x 200 block, which holds
    // (150, 50).
    QTest::newRow("90 deg clockwise: top-left goes top-right") << 90 << QSize(200, 400) << QPoint(150, 50);
    QTest::newRow("90 deg counter-clockwise: top-left goes bottom-left") << -90 << QSize(200, 400) << QPoint(50, 350);
    // The same quarter turn as -90, written as a positive angle, so size and position must match
    // the row above.
    QTest::newRow("270 as stored counter-clockwise") << 270 << QSize(200, 400) << QPoint(50, 350);
    QTest::newRow("180 deg: top-left goes bottom-right") << 180 << QSize(400, 200) << QPoint(350, 150);
    QTest::newRow("360 is none") << 360 << QSize(400, 200) << QPoint(50, 50);
}

void TestRoiRendering::rotatesAsTheEditorNamesIt()
{
    QFETCH(int, rotation);
    QFETCH(QSize, size);
    QFETCH(QPoint, redAt);
    const QImage turned = Roi::rotateFrame(quadrants(QSize(400, 200)), rotation);
    QCOMPARE(turned.size(), size);
    // One point well inside the red block is enough, because the four quadrants differ in colour.
    QVERIFY(near(turned.pixel(redAt), qRgb(255, 0, 0)));
}

void TestRoiRendering::buildsTheFfmpegCommandLine()
{
    // The frame pattern has no folder, so ffmpeg has to run in the folder that holds the frames.
    // The pad filter rounds odd sides up, such as 101 to 102, because libx264 needs even sides for
    // yuv420p. With -y an existing video is replaced without a question.
    const QStringList expected = { "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "30",
        "-start_number", "0", "-i", "frame_%06d.png", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-crf",
        "23", "-pix_fmt", "yuv420p", "/s/AIA/AIA__ROI_01_ROI_1.mp4" };
    QCOMPARE(Roi::roiFfmpegArguments(30, 23, QStringLiteral("/s/AIA/AIA__ROI_01_ROI_1.mp4")), expected);
}

void TestRoiRendering::buildsTheCompletionSuffix_data()
{
    QTest::addColumn<int>("zoomFrames");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QString>("suffix");
    // The intro part depends on the number of intro frames, not on the seconds: a duration is set
    // here, yet nothing is added.
    QTest::newRow("neither") << 0 << 2.5 << 0 << "";
    QTest::newRow("intro and counter-clockwise") << 63 << 2.5 << -90 << "; intro zoom 2.5 s; rotation -90 deg";
    QTest::newRow("intro only, one decimal") << 2 << 0.5 << 0 << "; intro zoom 0.5 s";
    // One decimal is always written, so 15 appears as "15.0".
    QTest::newRow("whole seconds keep the decimal") << 30 << 15.0 << 0 << "; intro zoom 15.0 s";
    QTest::newRow("rotation only") << 0 << 2.5 << 180 << "; rotation 180 deg";
}

void TestRoiRendering::buildsTheCompletionSuffix()
{
    QFETCH(int, zoomFrames);
    QFETCH(double, seconds);
    QFETCH(int, rotation);
    QFETCH(QString, suffix);
    QCOMPARE(Roi::roiCompletionSuffix(zoomFrames, seconds, rotation), suffix);
}

void TestRoiRendering::picksRenderableSources()
{
    const QVector<SessionSource> sources = { sourceWithFrames(3), sourceWithFrames(0), sourceWithFrames(2) };
    // With all datasources chosen, the current index has no effect, and the one without frames is
    // left out. The result holds indexes into the list, not the sources.
    QCOMPARE(Roi::renderableSources(sources, true, 1), (QVector<int> { 0, 2 }));
    QCOMPARE(Roi::renderableSources(sources, false, 2), QVector<int> { 2 });
    // The current datasource has no frames, and no other one takes its place.
    QCOMPARE(Roi::renderableSources(sources, false, 1), QVector<int>());
    // An index of -1 means no current datasource and must not be used to access the list.
    QCOMPARE(Roi::renderableSources(sources, false, -1), QVector<int>());
}

// Painting goes only to QImage, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestRoiRendering)
#include "tst_roirendering.moc"
