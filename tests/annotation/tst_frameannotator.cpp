/*
 * Checks the overlay drawing on blank white frames, so that every pixel that is no longer white
 * must come from drawOverlays. The number and text helpers (metrics, nice lengths, digit grouping,
 * font fitting) are pinned first with fixed tables. The drawing tests then build the expected
 * rectangles from those same helpers and compare them with the bounds of the changed pixels.
 * Rectangles alone would not show what was painted, so single pixels are probed as well, for the
 * dark fill, the white text and the white bar. Exact text widths depend on the installed fonts,
 * which is why boxes are computed at run time and not written down as numbers.
 */
#include "annotation/FrameAnnotator.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>

// Qt Test runs every private slot as a test function and first calls the slot of the same name
// with the _data suffix, which fills the table that QFETCH reads row by row. A renamed test needs
// its _data partner renamed too, and the column names and types must match the QFETCH calls.
class TestFrameAnnotator : public QObject {
    Q_OBJECT

private slots:
    void metricsFollowTheWidth_data();
    void metricsFollowTheWidth();
    void niceLengthIsOneTwoOrFiveTimesAPowerOfTen_data();
    void niceLengthIsOneTwoOrFiveTimesAPowerOfTen();
    void scaleBarLengthAndLabel_data();
    void scaleBarLengthAndLabel();
    void digitsGroupedInThrees_data();
    void digitsGroupedInThrees();
    void textFitsOrStopsAtSixPixels_data();
    void textFitsOrStopsAtSixPixels();
    void timestampBoxSitsBottomLeft_data();
    void timestampBoxSitsBottomLeft();
    void labelBoxSitsBottomRight_data();
    void labelBoxSitsBottomRight();
    void labelStacksAboveACoveredTimestamp_data();
    void labelStacksAboveACoveredTimestamp();
    void stackingRule_data();
    void stackingRule();
    void scaleBarBoxAndGeometry_data();
    void scaleBarBoxAndGeometry();
    void scaleBarLeftOut_data();
    void scaleBarLeftOut();
    void bottomBoxesLeftOut_data();
    void bottomBoxesLeftOut();
    void instantPrintedInUtc();
    void nullAndUnpaintableImagesAreLeftAlone();
};

namespace {

const QRgb white = qRgb(255, 255, 255);
// Black at alpha 165 over white.
const int fillLevel = 90;

// The 32-bit format matters: changedBounds reads each scan line directly as an array of QRgb.
QImage whiteFrame(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(white);
    return image;
}

// The smallest rectangle holding every pixel that is no longer white.
QRect changedBounds(const QImage &image)
{
    // The limits start inverted, so the first changed pixel sets all four. If right is still -1 at
    // the end, nothing was drawn and the null QRect() is returned, which bottomBoxesLeftOut
    // compares against.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != white) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Built from two corner points, so both corners are inside the rectangle. Changed columns 12
    // to 200 give left() 12, right() 200 and a width of 189.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// True for an opaque neutral grey within one level of fillLevel, since 255 - 165 = 90 may round
// either way when blended. Antialiased text edges and doubly filled areas fall outside that range.
bool isFill(const QImage &image, int x, int y)
{
    const QRgb pixel = image.pixel(x, y);
    return std::abs(qRed(pixel) - fillLevel) <= 1 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)
        && qAlpha(pixel) == 255;
}

// Highest red value in the area, both ends included. Red alone is enough because overlay pixels
// are expected to be grey or white.
int brightest(const QImage &image, int x0, int x1, int y0, int y1)
{
    int level = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            level = std::max(level, qRed(image.pixel(x, y)));
    return level;
}

// Rebuilds the box of a bottom overlay from the public metrics and the fitted font. It therefore
// checks placement and padding only; a wrong font size would go unnoticed here and is caught by
// textFitsOrStopsAtSixPixels.
QRect expectedBottomBox(const QString &text, const QImage &image, bool right)
{
    const OverlayMetrics m = overlayMetrics(image.width());
    const QFontMetrics metrics(fittedOverlayFont(text, image.width()));
    // Text that is too long even at the smallest size is cut to the space between the two margins.
    // At 1024 px that is 1024 - 2 * 12 = 1000 px.
    const int width = std::min(metrics.horizontalAdvance(text) + 2 * m.padX, image.width() - 2 * m.margin);
    const int left = right ? image.width() - width - m.margin : m.margin;
    return QRect(left, image.height() - metrics.height() - 2 * m.padY - m.margin, width, metrics.height() + 2 * m.padY);
}

// Given explicitly in UTC so that the expected text does not depend on the time zone of the
// machine.
const QDateTime sampleInstant(QDate(2024, 5, 1), QTime(12, 0, 7), Qt::UTC);

} // namespace

void TestFrameAnnotator::metricsFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    // All seven values travel in one vector; their order here must stay the same as in the vector
    // built by metricsFollowTheWidth.
    QTest::addColumn<QVector<int>>("expected"); // margin padX padY base label tick pen

    QTest::newRow("1024") << 1024 << QVector<int> { 12, 8, 4, 18, 15, 5, 1 };
    QTest::newRow("4096") << 4096 << QVector<int> { 51, 34, 18, 74, 63, 22, 4 };
    QTest::newRow("1920") << 1920 << QVector<int> { 24, 16, 8, 34, 29, 10, 2 };
    // At this width the sizes no longer shrink in proportion: the margin stays at 8 and the text
    // at 8, whereas 1024 px gives 12 and 18.
    QTest::newRow("small image keeps the lower bounds") << 100 << QVector<int> { 8, 6, 4, 8, 8, 5, 1 };
}

void TestFrameAnnotator::metricsFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(QVector<int>, expected);
    const OverlayMetrics m = overlayMetrics(width);
    const QVector<int> actual { m.margin, m.padX, m.padY, m.baseTextSize, m.scaleLabelSize, m.tickHeight,
        m.barPenWidth };
    QCOMPARE(actual, expected);
}

// The result is the largest 1, 2 or 5 times a power of ten that does not exceed the target.
// 356198.4 lies between 200000 and 500000, so it gives 200000; 9999.9 has not reached 10000 and
// gives 5000. The rows at and just below each step guard the comparisons against being off by one
// side.
void TestFrameAnnotator::niceLengthIsOneTwoOrFiveTimesAPowerOfTen_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("expected");

    QTest::newRow("356198.4") << 356198.4 << 200000.0;
    QTest::newRow("exactly 5") << 5.0 << 5.0;
    QTest::newRow("just below 5") << 4.999 << 2.0;
    QTest::newRow("exactly 2") << 2.0 << 2.0;
    QTest::newRow("just below 2") << 1.999 << 1.0;
    QTest::newRow("exactly a power of ten") << 1000.0 << 1000.0;
    QTest::newRow("just below a power of ten") << 9999.9 << 5000.0;
    // A target below one needs a negative power of ten: 0.3 is 3 times 0.1, which steps down to 2
    // times 0.1.
    QTest::newRow("below one") << 0.3 << 0.2;
    // Targets without a usable logarithm give 0, which the callers can take as "no bar".
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -500.0 << 0.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
}

void TestFrameAnnotator::niceLengthIsOneTwoOrFiveTimesAPowerOfTen()
{
    QFETCH(double, target);
    QFETCH(double, expected);
    // QCOMPARE allows a tiny relative error between doubles, but against an expected 0.0 only an
    // exact zero passes.
    QCOMPARE(niceScaleLength(target), expected);
}

// The rows agree with a target of a fifth of the frame: 1024 * 1739.25 / 5 = 356198.4 km, stepped
// down to 200000 km, and 200000 / 1739.25 = 114.99 is drawn as 115 px. The 4096 frame shows the
// same span at four times the resolution, so it keeps the label and gets 460 px.
void TestFrameAnnotator::scaleBarLengthAndLabel_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("kmPerPixel");
    QTest::addColumn<double>("kilometres");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QString>("label");

    QTest::newRow("1024 wide AIA frame") << 1024 << 1739.25 << 200000.0 << 115 << "200 000 km";
    QTest::newRow("4096 wide AIA frame") << 4096 << 434.8125 << 200000.0 << 460 << "200 000 km";
    QTest::newRow("100 km per pixel") << 1024 << 100.0 << 20000.0 << 200 << "20 000 km";
    QTest::newRow("60 wide") << 60 << 1000.0 << 10000.0 << 10 << "10 000 km";
    // The target 20 * 0.4 / 5 = 1.6 km becomes 1 km, and 1 / 0.4 = 2.5 px must round to 3, not 2.
    QTest::newRow("half rounds up") << 20 << 0.4 << 1.0 << 3 << "1 km";
    // The length stays 0.2 km, but the label is written in whole kilometres and so reads 0.
    QTest::newRow("below a kilometre") << 1000 << 0.001 << 0.2 << 200 << "0 km";
    // Without a positive scale all three fields are empty: length 0, width 0 and no label.
    QTest::newRow("no scale") << 1024 << 0.0 << 0.0 << 0 << "";
    QTest::newRow("negative scale") << 1024 << -5.0 << 0.0 << 0 << "";
}

void TestFrameAnnotator::scaleBarLengthAndLabel()
{
    QFETCH(int, width);
    QFETCH(double, kmPerPixel);
    QFETCH(double, kilometres);
    QFETCH(int, pixels);
    QFETCH(QString, label);
    const ScaleBarLength bar = scaleBarLength(width, kmPerPixel);
    QCOMPARE(bar.kilometres, kilometres);
    QCOMPARE(bar.pixels, pixels);
    QCOMPARE(bar.label, label);
}

// Groups are counted from the right, so a short group can only come first, as in "1 234 567". The
// minus sign is not a digit: -1234 gives "-1 234".
void TestFrameAnnotator::digitsGroupedInThrees_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("three digits") << qint64(999) << "999";
    QTest::newRow("four digits") << qint64(1000) << "1 000";
    QTest::newRow("six digits") << qint64(200000) << "200 000";
    QTest::newRow("seven digits") << qint64(1234567) << "1 234 567";
    QTest::newRow("negative") << qint64(-1234) << "-1 234";
    // Nineteen digits, the longest positive value of the type, make one single digit followed by
    // six full groups.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9 223 372 036 854 775 807";
}

void TestFrameAnnotator::digitsGroupedInThrees()
{
    QFETCH(qint64, value);
    QFETCH(QString, expected);
    QCOMPARE(groupDigits(value), expected);
}

void TestFrameAnnotator::textFitsOrStopsAtSixPixels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    // Exact sizes are given only where they do not depend on the font: the full size from the
    // metrics, or the floor of 6. How far a text shrinks in between varies with the installed
    // font.
    QTest::addColumn<int>("expectedSize"); // -1: only the fitting rule is checked

    const QString timestamp = overlayTimestampText(sampleInstant);
    QTest::newRow("timestamp at 1024") << timestamp << 1024 << 18;
    QTest::newRow("timestamp at 4096") << timestamp << 4096 << 74;
    QTest::newRow("timestamp shrinks at 180") << timestamp << 180 << -1;
    QTest::newRow("label shrinks at 240") << QStringLiteral("SDO AIA 171 and a little more") << 240 << -1;
    QTest::newRow("very long label") << QString(300, QLatin1Char('W')) << 200 << 6;
}

// The fitted font must be the largest one that fits, between 6 px and the base size. This is shown
// from both sides: the chosen size fits, and one pixel more would not.
void TestFrameAnnotator::textFitsOrStopsAtSixPixels()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, expectedSize);
    const OverlayMetrics m = overlayMetrics(width);
    // Room left for the text once margin and padding are taken off both sides: 1024 - 2 * (8 + 12)
    // = 984 px. The lower limit of 1 keeps the value positive on tiny frames.
    const int available = std::max(1, width - 2 * (m.padX + m.margin));
    const QFont font = fittedOverlayFont(text, width);
    const int size = font.pixelSize();

    QVERIFY(font.bold());
    // bold() is true for any weight above medium, so the exact weight is checked as well.
    QCOMPARE(font.weight(), int(QFont::Bold));
    QVERIFY(size >= 6 && size <= m.baseTextSize);
    if (expectedSize > 0)
        QCOMPARE(size, expectedSize);
    // At 6 px the text may be too wide, because shrinking stops there; 300 letters W on a 200 px
    // frame are such a case.
    if (size > 6)
        QVERIFY(QFontMetrics(font).horizontalAdvance(text) <= available);
    // Skipped at the base size, where the text may have room to spare and the size is held down by
    // the upper limit instead.
    if (size < m.baseTextSize) {
        QFont larger = font;
        larger.setPixelSize(size + 1);
        QVERIFY(QFontMetrics(larger).horizontalAdvance(text) > available);
    }
}

void TestFrameAnnotator::timestampBoxSitsBottomLeft_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024 x 768") << QSize(1024, 768);
    QTest::newRow("4096 x 4096") << QSize(4096, 4096);
    QTest::newRow("narrow 150 x 120") << QSize(150, 120);
}

void TestFrameAnnotator::timestampBoxSitsBottomLeft()
{
    QFETCH(QSize, size);
    QImage image = whiteFrame(size.width(), size.height());
    drawOverlays(image, sampleInstant, QStringLiteral("SDO AIA 171"), true, false, false, 1739.25);

    // Computed after drawing, but only from the width and height of the image, which the overlay
    // does not change.
    const QRect expected = expectedBottomBox(overlayTimestampText(sampleInstant), image, false);
    const int margin = overlayMetrics(size.width()).margin;
    QCOMPARE(expected.left(), margin);
    // QRect::bottom() is the last row inside the box, hence the - 1: a 768 px high frame with a
    // margin of 12 ends the box at row 755, leaving rows 756 to 767 free.
    QCOMPARE(expected.bottom(), size.height() - margin - 1);
    // Equality of the bounds shows both that the box fills its whole rectangle and that nothing
    // was painted outside it, including the label and scale bar that were switched off.
    QCOMPARE(changedBounds(image), expected);
    // Opposite corners of plain fill also show that the box is neither rounded nor softened at its
    // edges.
    QVERIFY(isFill(image, expected.left(), expected.top()));
    QVERIFY(isFill(image, expected.right(), expected.bottom()));
    // White text somewhere inside the box.
    QVERIFY(brightest(image, expected.left(), expected.right(), expected.top(), expected.bottom()) > 200);
}

void TestFrameAnnotator::labelBoxSitsBottomRight_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("label");
    // The text the box must be sized for; it differs from the label where blanks are trimmed
    // before measuring and drawing.
    QTest::addColumn<QString>("drawnText");

    QTest::newRow("1024 x 1024") << QSize(1024, 1024) << "SDO AIA 171"
                                 << "SDO AIA 171";
    QTest::newRow("4096 x 4096") << QSize(4096, 4096) << "SDO AIA 171"
                                 << "SDO AIA 171";
    QTest::newRow("surrounding blanks trimmed") << QSize(1024, 1024) << "  LASCO C2 \t"
                                                << "LASCO C2";
    QTest::newRow("long label clipped to the margins")
        << QSize(200, 100) << QString(120, QLatin1Char('W')) << QString(120, QLatin1Char('W'));
}

void TestFrameAnnotator::labelBoxSitsBottomRight()
{
    QFETCH(QSize, size);
    QFETCH(QString, label);
    QFETCH(QString, drawnText);
    QImage image = whiteFrame(size.width(), size.height());
    // The timestamp is off, so the label has no neighbour to avoid and must stay in the corner.
    drawOverlays(image, sampleInstant, label, false, true, false, 0.0);

    const QRect expected = expectedBottomBox(drawnText, image, true);
    const int margin = overlayMetrics(size.width()).margin;
    QCOMPARE(expected.right(), size.width() - margin - 1);
    QCOMPARE(expected.bottom(), size.height() - margin - 1);
    // The 120-letter label cannot fit on 200 px even at the smallest size, so its box has to stop
    // at the margins.
    QVERIFY(expected.width() <= size.width() - 2 * margin);
    QCOMPARE(changedBounds(image), expected);
    QVERIFY(isFill(image, expected.left(), expected.top()));
    QVERIFY(isFill(image, expected.right(), expected.bottom()));
}

void TestFrameAnnotator::labelStacksAboveACoveredTimestamp_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("stacked");

    QTest::newRow("128 px frame") << QSize(128, 128) << "AIA 171" << true;
    QTest::newRow("narrow ROI video 200 x 120") << QSize(200, 120) << "SDO AIA 171" << true;
    QTest::newRow("512 px frame, side by side") << QSize(512, 512) << "AIA 171" << false;
    QTest::newRow("1024 px frame, side by side") << QSize(1024, 1024) << "SDO AIA 171" << false;
}

void TestFrameAnnotator::labelStacksAboveACoveredTimestamp()
{
    QFETCH(QSize, size);
    QFETCH(QString, label);
    QFETCH(bool, stacked);
    QImage timestampOnly = whiteFrame(size.width(), size.height());
    // Reference picture: the same frame and label text, but with the label switched off.
    drawOverlays(timestampOnly, sampleInstant, label, true, false, false, 0.0);
    QImage both = whiteFrame(size.width(), size.height());
    drawOverlays(both, sampleInstant, label, true, true, false, 0.0);

    // The timestamp is never covered: its box is the same pixel for pixel with or without the label.
    const QRect timestampBox = expectedBottomBox(overlayTimestampText(sampleInstant), both, false);
    QCOMPARE(changedBounds(timestampOnly), timestampBox);
    QCOMPARE(both.copy(timestampBox), timestampOnly.copy(timestampBox));

    const OverlayMetrics m = overlayMetrics(size.width());
    const QRect cornerBox = expectedBottomBox(label, both, true);
    // The position comes from stackedLabelBox itself, whose arithmetic is pinned with plain
    // numbers in stackingRule. Here it matters that drawOverlays uses it with padY as the gap.
    const QRect labelBox = stackedLabelBox(timestampBox, cornerBox, m.padY);
    QCOMPARE(labelBox != cornerBox, stacked);
    if (stacked) {
        // Leaves exactly padY free rows between the two boxes. Only the height changes, so the
        // right edge stays at the margin.
        QCOMPARE(labelBox.bottom(), timestampBox.top() - m.padY - 1);
        QCOMPARE(labelBox.right(), size.width() - m.margin - 1);
    }
    QVERIFY(isFill(both, labelBox.left(), labelBox.top()));
    QVERIFY(isFill(both, labelBox.right(), labelBox.bottom()));
    QVERIFY(brightest(both, labelBox.left(), labelBox.right(), labelBox.top(), labelBox.bottom()) > 200);
    // The bounds of all changed pixels are the smallest rectangle around both boxes, so nothing
    // may be drawn beyond either of them.
    QCOMPARE(changedBounds(both), timestampBox.united(labelBox));
}

// The label moves up only if fewer than 4 columns are free between the boxes. With the timestamp
// ending at column 67, a label starting at 72 leaves columns 68 to 71 and stays, while one
// starting at 71 leaves three and moves. Its new top is the timestamp's top less the gap and the
// label's own height: 100 - 4 - 20 = 76, or 100 - 4 - 18 = 78 for the lower box.
void TestFrameAnnotator::stackingRule_data()
{
    QTest::addColumn<QRect>("timestamp");
    QTest::addColumn<QRect>("label");
    QTest::addColumn<QRect>("expected");

    const QRect timestamp(8, 100, 60, 20); // right edge 67
    QTest::newRow("apart") << timestamp << QRect(80, 100, 40, 20) << QRect(80, 100, 40, 20);
    QTest::newRow("exactly the gap apart") << timestamp << QRect(72, 100, 40, 20) << QRect(72, 100, 40, 20);
    QTest::newRow("closer than the gap") << timestamp << QRect(71, 100, 40, 20) << QRect(71, 76, 40, 20);
    QTest::newRow("overlapping") << timestamp << QRect(50, 102, 70, 18) << QRect(50, 78, 70, 18);
    // A null rectangle stands for a timestamp that is not drawn and must not push the label up.
    QTest::newRow("no timestamp") << QRect() << QRect(50, 100, 70, 20) << QRect(50, 100, 70, 20);
}

void TestFrameAnnotator::stackingRule()
{
    QFETCH(QRect, timestamp);
    QFETCH(QRect, label);
    QFETCH(QRect, expected);
    QCOMPARE(stackedLabelBox(timestamp, label, 4), expected);
}

// The widths are chosen to cover pen widths 1 to 4, odd and even, because an even pen cannot lie
// symmetrically around a pixel centre. Bar lengths follow the rule of scaleBarLength: 1800 * 400 /
// 5 = 144000 km steps down to 100000 km, which is 250 px.
void TestFrameAnnotator::scaleBarBoxAndGeometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("kmPerPixel");
    QTest::addColumn<int>("barPixels");

    QTest::newRow("1024, 1739.25 km/px") << 1024 << 1739.25 << 115;
    QTest::newRow("4096, 434.8125 km/px") << 4096 << 434.8125 << 460;
    QTest::newRow("1024, 100 km/px") << 1024 << 100.0 << 200;
    QTest::newRow("128, 13914 km/px") << 128 << 13914.0 << 14;
    QTest::newRow("512, 3478.5 km/px") << 512 << 3478.5 << 57;
    QTest::newRow("1800, 400 km/px, pen 2") << 1800 << 400.0 << 250;
    QTest::newRow("2700, 100 km/px, pen 3") << 2700 << 100.0 << 500;
}

void TestFrameAnnotator::scaleBarBoxAndGeometry()
{
    QFETCH(int, width);
    QFETCH(double, kmPerPixel);
    QFETCH(int, barPixels);
    QImage image = whiteFrame(width, width);
    drawOverlays(image, sampleInstant, QStringLiteral("SDO AIA 171"), false, false, true, kmPerPixel);

    const OverlayMetrics m = overlayMetrics(width);
    const ScaleBarLength bar = scaleBarLength(width, kmPerPixel);
    QCOMPARE(bar.pixels, barPixels);
    const QFontMetrics labelMetrics(overlayFont(m.scaleLabelSize));
    // The wider of bar and label decides the width, so a 14 px bar still gets a box that holds its
    // label.
    const int boxWidth
        = std::min(std::max(barPixels, labelMetrics.horizontalAdvance(bar.label)) + 2 * m.padX, width - 2 * m.margin);
    // From top to bottom: padding, label, a gap of 4, the tick height, padding. The bar itself
    // runs along the foot of the ticks.
    const int boxHeight = labelMetrics.height() + 4 + m.tickHeight + 2 * m.padY;
    const QRect box(width - boxWidth - m.margin, m.margin, boxWidth, boxHeight);
    QCOMPARE(changedBounds(image), box);
    QVERIFY(isFill(image, box.left(), box.top()));
    QVERIFY(isFill(image, box.right(), box.bottom()));

    // The label is centred over the box.
    int textLeft = box.right(), textRight = box.left();
    // Stops after the label rows; the bar and its ticks further down are bright too and would
    // spoil the measured span.
    for (int y = box.top() + m.padY; y < box.top() + m.padY + labelMetrics.height(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qRed(image.pixel(x, y)) > 200) {
                textLeft = std::min(textLeft, x);
                textRight = std::max(textRight, x);
            }
    QVERIFY(textRight > textLeft);
    // Compares the sums of the edges, which are twice the centres, so a difference of 6 means 3
    // px. The slack covers the blank space that glyphs carry at their sides.
    QVERIFY2(std::abs((textLeft + textRight) - (box.left() + box.right())) <= 6,
        qPrintable(QStringLiteral("label spans %1..%2").arg(textLeft).arg(textRight)));

    // The bar lies padY + 2 above the bottom edge, right-aligned padX before the right edge.
    const int y = box.bottom() - 2 - m.padY;
    const int x2 = box.right() - m.padX;
    const int x1 = x2 - barPixels;
    const int mid = (x1 + x2) / 2;
    // On pixel centres a line of width p covers p whole rows (columns for the ticks), all of them pure white:
    // rows y - p/2 .. y - p/2 + p - 1, and columns x1 - p/2 .. x2 + (p - 1)/2 with the square caps.
    const int p = m.barPenWidth;
    // Integer division puts the extra row of an even pen above the line: a pen of 4 covers y - 2
    // to y + 1, a pen of 3 covers y - 1 to y + 1.
    const int firstRow = y - p / 2;
    const int lastRow = firstRow + p - 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        // For 4096 px, x1 = 3550, x2 = 4010 and the pen is 4, so columns 3548 to 4011 must be
        // white.
        for (int x = x1 - p / 2; x <= x2 + (p - 1) / 2; ++x)
            QVERIFY2(image.pixel(x, row) == white, qPrintable(QStringLiteral("bar pixel %1, %2").arg(x).arg(row)));
    }
    // Plain fill directly above and below the bar shows that it is neither thicker than the pen
    // nor blurred into the next row. The middle column is used because the ticks would hide this
    // at the ends.
    QVERIFY(isFill(image, mid, firstRow - 1));
    QVERIFY(isFill(image, mid, lastRow + 1));
    QVERIFY(isFill(image, mid, y - m.tickHeight)); // no tick in the middle
    QVERIFY(isFill(image, x1 - p / 2 - 1, y)); // nothing left of the bar
    QVERIFY(isFill(image, x2 + (p - 1) / 2 + 1, y)); // nor right of it
    // Ticks rise tickHeight above the bar at both ends, as white as the bar.
    for (int row = y - m.tickHeight + 1; row <= y; ++row) {
        for (int x : { x1, x2 }) {
            for (int column = x - p / 2; column < x - p / 2 + p; ++column)
                QVERIFY2(image.pixel(column, row) == white,
                    qPrintable(QStringLiteral("tick pixel %1, %2").arg(column).arg(row)));
        }
    }
    const int tickRow = y - m.tickHeight + 1;
    // Just inside each tick the fill must show again, otherwise the ticks would be wider than the
    // pen.
    QVERIFY(isFill(image, x1 + p / 2 + 2, tickRow));
    QVERIFY(isFill(image, x2 - p / 2 - 2, tickRow));
}

void TestFrameAnnotator::scaleBarLeftOut_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("kmPerPixel");
    QTest::addColumn<bool>("drawScale");

    // The target 60 * 1000 / 5 = 12000 km gives 10000 km, a bar of only 10 px, which is too short
    // to be drawn. The 14 px bar in scaleBarBoxAndGeometry does appear.
    QTest::newRow("60 wide: 10 px bar") << QSize(60, 60) << 1000.0 << true;
    QTest::newRow("scale switched off") << QSize(1024, 768) << 1739.25 << false;
    QTest::newRow("no scale known") << QSize(1024, 768) << 0.0 << true;
    QTest::newRow("negative") << QSize(1024, 768) << -1739.25 << true;
    QTest::newRow("infinite") << QSize(1024, 768) << std::numeric_limits<double>::infinity() << true;
    QTest::newRow("not a number") << QSize(1024, 768) << std::numeric_limits<double>::quiet_NaN() << true;
}

void TestFrameAnnotator::scaleBarLeftOut()
{
    QFETCH(QSize, size);
    QFETCH(double, kmPerPixel);
    QFETCH(bool, drawScale);
    QImage image = whiteFrame(size.width(), size.height());
    drawOverlays(image, sampleInstant, QStringLiteral("SDO AIA 171"), true, true, drawScale, kmPerPixel);

    const QRect changed = changedBounds(image);
    QVERIFY(!changed.isEmpty()); // the bottom boxes still appear
    const OverlayMetrics m = overlayMetrics(size.width());
    // On a narrow frame the label stacks above the timestamp; nothing is drawn above the two.
    const QRect timestampBox = expectedBottomBox(overlayTimestampText(sampleInstant), image, false);
    const QRect labelBox
        = stackedLabelBox(timestampBox, expectedBottomBox(QStringLiteral("SDO AIA 171"), image, true), m.padY);
    const int bottomBoxesTop = std::min(timestampBox.top(), labelBox.top());
    // A scale bar box would begin at the top margin, far above this line on the 768 px high
    // frames. Two rows of slack are allowed above the bottom boxes.
    QVERIFY2(changed.top() >= bottomBoxesTop - 2, qPrintable(QString::number(changed.top())));
    // The left edge belongs to the timestamp and the right edge to the label, so together they
    // show that leaving out the bar did not drop either one.
    QCOMPARE(changed.left(), m.margin);
    QCOMPARE(changed.right(), size.width() - m.margin - 1);
}

void TestFrameAnnotator::bottomBoxesLeftOut_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("drawTimestamp");
    QTest::addColumn<bool>("drawLabel");

    // Each row but the last asks for just the one overlay that has nothing to show, so an empty
    // box would be noticed.
    QTest::newRow("invalid instant") << QDateTime() << "SDO AIA 171" << true << false;
    QTest::newRow("label of spaces") << sampleInstant << "    " << false << true;
    QTest::newRow("empty label") << sampleInstant << "" << false << true;
    QTest::newRow("both switched off") << sampleInstant << "SDO AIA 171" << false << false;
}

void TestFrameAnnotator::bottomBoxesLeftOut()
{
    QFETCH(QDateTime, instant);
    QFETCH(QString, label);
    QFETCH(bool, drawTimestamp);
    QFETCH(bool, drawLabel);
    QImage image = whiteFrame(512, 512);
    drawOverlays(image, instant, label, drawTimestamp, drawLabel, false, 0.0);
    QCOMPARE(changedBounds(image), QRect());
}

void TestFrameAnnotator::instantPrintedInUtc()
{
    // The same instant as sampleInstant, written two hours ahead: 14:00:07 at +02:00 is 12:00:07
    // UTC.
    const QDateTime local(QDate(2024, 5, 1), QTime(14, 0, 7), Qt::OffsetFromUTC, 2 * 3600);
    QCOMPARE(overlayTimestampText(sampleInstant), QStringLiteral("2024-05-01 12:00:07 UTC"));
    QCOMPARE(overlayTimestampText(local), QStringLiteral("2024-05-01 12:00:07 UTC"));

    QImage fromUtc = whiteFrame(640, 480);
    QImage fromLocal = whiteFrame(640, 480);
    QImage later = whiteFrame(640, 480);
    drawOverlays(fromUtc, sampleInstant, QString(), true, false, false, 0.0);
    drawOverlays(fromLocal, local, QString(), true, false, false, 0.0);
    drawOverlays(later, sampleInstant.addSecs(3600), QString(), true, false, false, 0.0);
    QVERIFY(fromUtc == fromLocal);
    // An hour later must look different; without this, the equality above would also hold if no
    // text were drawn.
    QVERIFY(fromUtc != later);
}

void TestFrameAnnotator::nullAndUnpaintableImagesAreLeftAlone()
{
    QImage null;
    drawOverlays(null, sampleInstant, QStringLiteral("SDO AIA 171"), true, true, true, 1739.25);
    QVERIFY(null.isNull());

    // QPainter cannot paint on an 8-bit indexed image: begin() fails with a warning and
    // drawOverlays has to return without touching the pixels.
    QImage indexed(64, 64, QImage::Format_Indexed8);
    indexed.setColorTable({ white, qRgb(0, 0, 0) });
    indexed.fill(0);
    const QImage before = indexed;
    // Must come before the call. It also makes the warning mandatory: the test fails if no message
    // matching the pattern arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QPainter::begin")));
    drawOverlays(indexed, sampleInstant, QStringLiteral("SDO AIA 171"), true, true, true, 1739.25);
    QVERIFY(indexed == before);
}

// The GUI variant of the main function is needed because fonts and font metrics require a GUI
// application object.
QTEST_MAIN(TestFrameAnnotator)
#include "tst_frameannotator.moc"
