/*
 * Checks detectBlankRegion by painting blank rectangles into grey frames, passing them in with
 * disk metadata, and comparing the returned text with an exact message, or with an empty string
 * where nothing should be found. Qt Test runs each _data function before the slot of the same
 * name, which then fetches one row at a time. The helpers work in rendered pixels counted from the
 * top left, while the metadata is in source pixels and its reference row counts from the bottom.
 */
#include "acquisition/BlankRegionDetector.h"

#include <QImage>
#include <QJsonObject>
#include <QtTest>

class TestBlankRegionDetector : public QObject {
    Q_OBJECT

private slots:
    void blockPatterns_data();
    void blockPatterns();
    void blankPixelValues_data();
    void blankPixelValues();
    void samplingThreshold_data();
    void samplingThreshold();
    void framesAndMetadata_data();
    void framesAndMetadata();
    void imageFormats_data();
    void imageFormats();
    void opaqueFormatIgnoresTheTopByte();
};

namespace {

const QRgb grey = 0xff808080;
const QRgb black = 0xff000000;

// A 1024 x 1024 rendering of a 4096 x 4096 source, disk centred, rsun 1600:
// r = 400 rendered pixels, 64-pixel blocks, centre block at column 8, row 8.
QJsonObject aiaMetadata()
{
    return QJsonObject { { QStringLiteral("id"), 987654 }, { QStringLiteral("width"), 4096 },
        { QStringLiteral("height"), 4096 }, { QStringLiteral("rsun"), 1600 }, { QStringLiteral("refPixelX"), 2048.5 },
        { QStringLiteral("refPixelY"), 2048.5 } };
}

// Geometry in source pixels: with a width of 4096 and a 1024-pixel frame, an rsun of 1600 becomes
// a radius of 400. A refY of 1696.5 out of 4096 lies about 600 rendered pixels from the top.
QJsonObject metadata(double width, double height, double rsun, double refX, double refY)
{
    return QJsonObject { { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
        { QStringLiteral("rsun"), rsun }, { QStringLiteral("refPixelX"), refX },
        { QStringLiteral("refPixelY"), refY } };
}

void paint(QImage &image, const QRect &rect, QRgb value)
{
    // A rectangle wholly outside the image becomes empty here and skips both loops; QRect's bottom
    // and right are inclusive, hence the <= below.
    const QRect clipped = rect.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            image.setPixel(x, y, value);
}

QImage frame(const QSize &size, const QVector<QRect> &blankRects, QRgb blank = black, QRgb background = grey)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(background);
    for (const QRect &rect : blankRects)
        paint(image, rect, blank);
    return image;
}

// One cell of the detector's grid in pixels; column 6, row 4 gives x 384, y 256. The size must
// match the block size the detector uses for the frame, 64 at 1024 pixels and 256 at 4096, or the
// rectangle no longer fits the grid.
QRect block(int col, int row, int size = 64)
{
    return QRect(col * size, row * size, size, size);
}

QVector<QRect> blocks(const QVector<QPoint> &cells)
{
    QVector<QRect> rects;
    for (const QPoint &cell : cells)
        rects << block(cell.x(), cell.y());
    return rects;
}

// Tests compare the whole text, so this wording must change together with the detector's message.
// Position and size describe the bounding box of the blank blocks, not their exact area.
QString report(int x, int y, int width, int height)
{
    return QStringLiteral("possible blank renderer block at x=%1 y=%2, approx. %3x%4 px")
        .arg(x)
        .arg(y)
        .arg(width)
        .arg(height);
}

} // namespace

void TestBlankRegionDetector::blockPatterns_data()
{
    QTest::addColumn<QVector<QPoint>>("cells"); // (column, row) of 64-pixel blank blocks
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing blank") << QVector<QPoint> {} << QString();
    QTest::newRow("2 x 2 square") << QVector<QPoint> { { 6, 4 }, { 7, 4 }, { 6, 5 }, { 7, 5 } }
                                  << report(384, 256, 128, 128);
    QTest::newRow("single block") << QVector<QPoint> { { 6, 4 } } << report(384, 256, 64, 64);
    // Three of the four blocks in the 2 x 2 bounding box are blank. That share must still pass,
    // and the report gives the whole box.
    QTest::newRow("L shape fills exactly 75 %")
        << QVector<QPoint> { { 6, 4 }, { 7, 4 }, { 6, 5 } } << report(384, 256, 128, 128);
    QTest::newRow("L shape opening up-left")
        << QVector<QPoint> { { 7, 4 }, { 6, 5 }, { 7, 5 } } << report(384, 256, 128, 128);
    // Only blocks that share an edge are joined. Joined diagonally, this pair would fill 2 of 4
    // blocks, 50 %, and go unreported; apart, the first one fills its own box.
    QTest::newRow("corner-touching blocks are two components")
        << QVector<QPoint> { { 6, 4 }, { 7, 5 } } << report(384, 256, 64, 64);
    // Shared edges make these five one component in a 3 x 3 box, so the fill is about 56 % and
    // falls short.
    QTest::newRow("staircase fills 5 of 9")
        << QVector<QPoint> { { 9, 5 }, { 10, 5 }, { 10, 6 }, { 11, 6 }, { 11, 7 } } << QString();
    QTest::newRow("first in scan order beats a bigger one")
        << QVector<QPoint> { { 10, 4 }, { 5, 6 }, { 6, 6 }, { 5, 7 }, { 6, 7 } } << report(640, 256, 64, 64);
    QTest::newRow("component holding the centre block")
        << QVector<QPoint> { { 7, 7 }, { 8, 7 }, { 7, 8 }, { 8, 8 } } << QString();
    // Rejecting the component at the disk centre must not end the search: the separate block at
    // row 11 is still found.
    QTest::newRow("centre component passed over, later one reported")
        << QVector<QPoint> { { 8, 8 }, { 9, 8 }, { 10, 11 } } << report(640, 704, 64, 64);
    // The limit is 0.9 x 400 = 360 pixels from the centre at about (512, 512). Column 2 starts at
    // x 128, some 384 pixels away, so it fails.
    QTest::newRow("corner beyond 90 % of the radius") << QVector<QPoint> { { 2, 8 } } << QString();
    // Column 3 starts at x 192. Its farthest corner (192, 576) is 320 pixels across and 64 down,
    // about 326 away, so it passes.
    QTest::newRow("all corners within 90 % of the radius") << QVector<QPoint> { { 3, 8 } } << report(192, 512, 64, 64);
}

void TestBlankRegionDetector::blockPatterns()
{
    QFETCH(QVector<QPoint>, cells);
    QFETCH(QString, expected);
    QCOMPARE(detectBlankRegion(frame(QSize(1024, 1024), blocks(cells)), aiaMetadata()), expected);
}

// A pixel is blank if its alpha is at most 1, whatever its colour, or if red, green and blue are
// each at most 1, whatever its alpha. The rows sit on both sides of these limits.
void TestBlankRegionDetector::blankPixelValues_data()
{
    QTest::addColumn<QRgb>("value");
    QTest::addColumn<bool>("blank");

    QTest::newRow("opaque black") << QRgb(0xff000000) << true;
    QTest::newRow("opaque 1,1,1") << QRgb(0xff010101) << true;
    QTest::newRow("opaque 0,1,0") << QRgb(0xff000100) << true;
    QTest::newRow("transparent white") << QRgb(0x00ffffff) << true;
    QTest::newRow("alpha 1 colour") << QRgb(0x01ff8040) << true;
    QTest::newRow("alpha 2 black") << QRgb(0x02000000) << true;
    QTest::newRow("opaque 2,0,0") << QRgb(0xff020000) << false;
    QTest::newRow("opaque 0,0,2") << QRgb(0xff000002) << false;
    QTest::newRow("opaque 1,1,2") << QRgb(0xff010102) << false;
    QTest::newRow("alpha 2 grey") << QRgb(0x02808080) << false;
}

void TestBlankRegionDetector::blankPixelValues()
{
    QFETCH(QRgb, value);
    QFETCH(bool, blank);
    const QString result = detectBlankRegion(frame(QSize(1024, 1024), { block(6, 4) }, value), aiaMetadata());
    QCOMPARE(result, blank ? report(384, 256, 64, 64) : QString());
}

void TestBlankRegionDetector::samplingThreshold_data()
{
    // A 64-pixel block is sampled every 2 pixels: 32 x 32 = 1024 samples, and
    // 99.8 % of them must be blank, so at most 2 may not be.
    QTest::addColumn<int>("litSamples");
    QTest::addColumn<bool>("litBetweenSamples");
    QTest::addColumn<bool>("flagged");

    QTest::newRow("no lit sample") << 0 << false << true;
    QTest::newRow("1 lit sample") << 1 << false << true;
    QTest::newRow("2 lit samples (0.2 %)") << 2 << false << true;
    // With 3 lit samples 1021 of 1024 are blank, 99.71 %, just under the limit; with 2 lit ones
    // the share is 99.80 %.
    QTest::newRow("3 lit samples (0.3 %)") << 3 << false << false;
    QTest::newRow("5 lit samples") << 5 << false << false;
    QTest::newRow("lit pixels only between samples") << 0 << true << true;
}

void TestBlankRegionDetector::samplingThreshold()
{
    QFETCH(int, litSamples);
    QFETCH(bool, litBetweenSamples);
    QFETCH(bool, flagged);
    QImage image = frame(QSize(1024, 1024), { block(6, 4) });
    // Even offsets from the block's corner land on the sampling grid; an odd one would light a
    // pixel that is not sampled. The largest, i = 4, gives (408, 296), still inside the block.
    for (int i = 0; i < litSamples; ++i)
        image.setPixel(384 + 2 * (3 * i), 256 + 2 * (5 * i), grey); // scattered sample positions
    if (litBetweenSamples) {
        // Odd offsets in both directions fall between the samples. This lights 1024 pixels, a
        // quarter of the block, and the block is still flagged.
        for (int y = 257; y < 320; y += 2)
            for (int x = 385; x < 448; x += 2)
                image.setPixel(x, y, grey);
    }
    QCOMPARE(detectBlankRegion(image, aiaMetadata()), flagged ? report(384, 256, 64, 64) : QString());
}

void TestBlankRegionDetector::framesAndMetadata_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QJsonObject>("meta");
    QTest::addColumn<QVector<QRect>>("blankRects");
    QTest::addColumn<QString>("expected");

    const QJsonObject aia = aiaMetadata();
    // With complete metadata this square is reported, so an empty result in the metadata rows
    // below comes from the metadata alone.
    const QVector<QRect> square = blocks({ { 6, 4 }, { 7, 4 }, { 6, 5 }, { 7, 5 } });

    QTest::newRow("black frame") << QSize(1024, 1024) << aia << QVector<QRect> { QRect(0, 0, 1024, 1024) } << QString();
    QTest::newRow("255 x 255") << QSize(255, 255) << metadata(255, 255, 100, 128, 128)
                               << QVector<QRect> { QRect(0, 0, 100, 100) } << QString();
    QTest::newRow("256 wide, 255 high") << QSize(256, 255) << aia << QVector<QRect> { QRect(0, 0, 256, 255) }
                                        << QString();
    // Without a radius or a source size the disk cannot be placed in the frame, and the expected
    // answer is silence rather than an assumed geometry. A width of 0 counts as missing.
    QJsonObject noRsun = aia;
    noRsun.remove(QStringLiteral("rsun"));
    QTest::newRow("no rsun") << QSize(1024, 1024) << noRsun << square << QString();
    QJsonObject noHeight = aia;
    noHeight.remove(QStringLiteral("height"));
    QTest::newRow("no height") << QSize(1024, 1024) << noHeight << square << QString();
    QJsonObject zeroWidth = aia;
    zeroWidth.insert(QStringLiteral("width"), 0);
    QTest::newRow("width 0") << QSize(1024, 1024) << zeroWidth << square << QString();
    QJsonObject textual = aia;
    textual.insert(QStringLiteral("rsun"), QStringLiteral("1600"));
    textual.insert(QStringLiteral("width"), QStringLiteral("4096"));
    QTest::newRow("numbers as text") << QSize(1024, 1024) << textual << square << report(384, 256, 128, 128);

    // Disk centre at (600, 600) from the top: the centre block moves to column 9, row 9.
    QTest::newRow("off-centre disk") << QSize(1024, 1024) << metadata(4096, 4096, 1600, 2400.5, 1696.5)
                                     << QVector<QRect> { block(8, 8) } << report(512, 512, 64, 64);
    // The reference row counts from the bottom: this centre block is row 9 (y 600), not row 6 (y 424).
    QTest::newRow("reference row from the bottom") << QSize(1024, 1024) << metadata(4096, 4096, 1600, 2400.5, 1696.5)
                                                   << QVector<QRect> { block(9, 9) } << QString();
    // EUI FSI: 3040 x 3072 rendered 1024 x 1035, refPixelY 1348 from the bottom puts the disk centre at
    // y 581 (r 211); a blank block in the lower half of the disk lies outside a circle centred at y 454.
    QTest::newRow("non-square, disk below the middle")
        << QSize(1024, 1035) << metadata(3040, 3072, 627, 1520.5, 1348) << QVector<QRect> { QRect(448, 640, 128, 64) }
        << report(448, 640, 128, 64);
    // Both coordinates fall back together. With only x replaced, the disk centre would be near
    // (512, 424), in row 6, and the blank block in row 8 would be reported instead of being taken
    // for the centre block.
    QTest::newRow("refPixelX 0: image centre used")
        << QSize(1024, 1024) << metadata(4096, 4096, 1600, 0, 2400) << QVector<QRect> { block(8, 8) } << QString();
    QTest::newRow("no reference pixel: image centre used")
        << QSize(1024, 1024)
        << QJsonObject { { QStringLiteral("width"), 4096 }, { QStringLiteral("height"), 4096 },
               { QStringLiteral("rsun"), 1600 } }
        << QVector<QRect> { block(8, 8) } << QString();

    // 1000 px: blocks stay 64, the last column is 40 px wide and reported clipped.
    QTest::newRow("clipped last column") << QSize(1000, 1000) << metadata(1000, 1000, 450, 900, 500)
                                         << QVector<QRect> { QRect(960, 448, 40, 64) } << report(960, 448, 40, 64);
    // 1050 px: 65-pixel blocks, the last column is a 10 px sliver.
    QTest::newRow("edge sliver ignored") << QSize(1050, 1050) << metadata(1050, 1050, 450, 1000, 525)
                                         << QVector<QRect> { QRect(1040, 520, 10, 65) } << QString();
    QTest::newRow("4096 frame: 256-pixel blocks")
        << QSize(4096, 4096) << metadata(4096, 4096, 1600, 2048, 2048) << QVector<QRect> { block(6, 4, 256) }
        << report(1536, 1024, 256, 256);
    // The hole covers one sixteenth of its 256-pixel block, far below the share of blank samples a
    // block needs.
    QTest::newRow("4096 frame: a 64-pixel hole is too small")
        << QSize(4096, 4096) << metadata(4096, 4096, 1600, 2048, 2048) << QVector<QRect> { QRect(1536, 1024, 64, 64) }
        << QString();
    QTest::newRow("landscape frame") << QSize(1024, 768) << metadata(1024, 768, 350, 512, 384)
                                     << QVector<QRect> { block(5, 4) } << report(320, 256, 64, 64);
}

void TestBlankRegionDetector::framesAndMetadata()
{
    QFETCH(QSize, size);
    QFETCH(QJsonObject, meta);
    QFETCH(QVector<QRect>, blankRects);
    QFETCH(QString, expected);
    QCOMPARE(detectBlankRegion(frame(size, blankRects), meta), expected);
}

// The blank value is painted in ARGB32 and then converted, so the rows for formats without alpha
// use opaque colours and the transparent values go only to formats that can hold them.
void TestBlankRegionDetector::imageFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QRgb>("blank");
    QTest::addColumn<bool>("reported");

    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << QRgb(black) << true;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << QRgb(black) << true;
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8) << QRgb(black) << true;
    QTest::newRow("premultiplied, transparent") << int(QImage::Format_ARGB32_Premultiplied) << QRgb(0x00000000) << true;
    QTest::newRow("RGBA8888, transparent") << int(QImage::Format_RGBA8888) << QRgb(0x00ffffff) << true;
    QTest::newRow("RGB888, dark but not blank") << int(QImage::Format_RGB888) << QRgb(0xff020202) << false;
}

void TestBlankRegionDetector::imageFormats()
{
    QFETCH(int, format);
    QFETCH(QRgb, blank);
    QFETCH(bool, reported);
    const QImage image = frame(QSize(1024, 1024), { block(6, 4) }, blank).convertToFormat(QImage::Format(format));
    QCOMPARE(int(image.format()), format);
    QCOMPARE(detectBlankRegion(image, aiaMetadata()), reported ? report(384, 256, 64, 64) : QString());
}

void TestBlankRegionDetector::opaqueFormatIgnoresTheTopByte()
{
    // RGB32 promises an opaque top byte; a stray 0 there must not make a grey block blank.
    QImage image = frame(QSize(1024, 1024), {}).convertToFormat(QImage::Format_RGB32);
    for (int y = 256; y < 320; ++y) {
        // Written through scanLine because setPixel on an RGB32 image would set the top byte to
        // 0xff, and this test needs it to be 0.
        quint32 *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 384; x < 448; ++x)
            line[x] = 0x00808080u;
    }
    // A deep copy, so the comparison after the call can show whether the detector altered the
    // pixels it was given.
    const QImage before = image.copy();
    QCOMPARE(detectBlankRegion(image, aiaMetadata()), QString());
    QVERIFY(image == before);
    QCOMPARE(detectBlankRegion(QImage(), aiaMetadata()), QString());
}

QTEST_APPLESS_MAIN(TestBlankRegionDetector)
#include "tst_blankregiondetector.moc"
