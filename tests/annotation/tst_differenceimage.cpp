/*
 * Checks the arithmetic that turns two luminance planes into a difference or ratio picture, then
 * the sequences that apply it to image files. The first tests feed uniform planes or tiny images
 * and compare exact greys, where 128 means no change. The alignment tests draw limb-darkened disks
 * at known places and measure how far the result strays from 128 with and without registration.
 * The sequence tests write such disks to a temporary directory with matching metadata, and so
 * cover loading, pairing, aligning and mapping in one pass.
 */
#include "annotation/DifferenceImage.h"
#include "annotation/DifferenceSequence.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A limb-darkened disk of radius r centred at (cx, cy) (continuous pixel coordinates), brightness offset added.
QImage diskImage(const QSize &size, double cx, double cy, double r, int offset = 0)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Measured from the pixel's centre, so a disk centred at (100, 100) in a 200 x 200
            // picture is symmetric.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            int v = 10 + offset;
            if (d <= r)
                v = int(60 + 150 * std::sqrt(1.0 - d * d / (r * r))) + offset;
            // The disk falls from 210 at the centre to 60 at the limb, against a sky of 10. That
            // edge of 50 levels makes a misplaced disk stand out. Offsets up to 45 stay unclipped,
            // so frames drawn with offsets 8 apart differ by exactly 8 in every pixel.
            v = std::clamp(v, 0, 255);
            image.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return image;
}

// Metadata that puts the disk of a picture of the source's own size at (cx, cy) with radius r:
// FITS reference pixels are 1-based and count rows from the bottom.
QJsonObject diskMetadata(const QSize &size, double cx, double cy, double r)
{
    // For a disk at (86, 76) in a 160 x 160 picture the reference pixel is (86.5, 84.5): half a
    // pixel for the 1-based count, and y measured from the bottom.
    return QJsonObject { { "width", size.width() }, { "height", size.height() }, { "rsun", r },
        { "refPixelX", cx + 0.5 }, { "refPixelY", size.height() - cy + 0.5 } };
}

double meanAbsoluteGreyOffset(const QImage &image, const QRect &area)
{
    // Zero means no change anywhere in the area. The area must not be empty and must lie inside
    // the picture. QRect's bottom() and right() are the last row and column themselves, hence the
    // <= in the loops.
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += std::abs(qGray(image.pixel(x, y)) - 128);
    return sum / (area.width() * area.height());
}

LuminancePlane flatPlane(const QSize &size, float value)
{
    LuminancePlane plane;
    plane.size = size;
    // One value per pixel, so the plane's size and its data agree.
    plane.values.fill(value, size.width() * size.height());
    return plane;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name; the others run once.
class TestDifferenceImage : public QObject {
    Q_OBJECT

private slots:
    void modeWords_data();
    void modeWords();
    void luminanceUsesRec601Weights();
    void mapsDifferencesToGrey_data();
    void mapsDifferencesToGrey();
    void mapsRatiosToGrey_data();
    void mapsRatiosToGrey();
    void refusesPlanesOfDifferentSizes();
    void alignsWheneverTheDiskDiffers_data();
    void alignsWheneverTheDiskDiffers();
    void alignmentRemovesAShiftAndAScale();
    void countsOutputFrames_data();
    void countsOutputFrames();
    void runningAndBaseDifferencesOfABrighteningDisk();
    void ratioOfABrighteningDisk();
    void sequenceRegistersAMovedDisk();
    void sequenceReportsAnUnreadableFrame();
};

void TestDifferenceImage::modeWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("none") << "none" << int(DifferenceMode::None) << "";
    // Spaces and capitals in the word are ignored.
    QTest::newRow("running") << " Running " << int(DifferenceMode::Running) << "_RD";
    QTest::newRow("base") << "BASE" << int(DifferenceMode::Base) << "_BD";
    // Both base modes share one suffix, so a file name does not tell a derotated base difference
    // from a plain one.
    QTest::newRow("plain base") << "plain-base" << int(DifferenceMode::PlainBase) << "_BD";
    QTest::newRow("ratio") << "Ratio" << int(DifferenceMode::Ratio) << "_BR";
}

void TestDifferenceImage::modeWords()
{
    QFETCH(QString, word);
    QFETCH(int, mode);
    QFETCH(QString, suffix);
    DifferenceMode parsed = DifferenceMode::None;
    QVERIFY(parseDifferenceMode(word, &parsed));
    QCOMPARE(int(parsed), mode);
    // Parsing and writing the key are inverse up to case and outer spaces: " Running " comes back
    // as "running".
    QCOMPARE(differenceModeKey(parsed), word.trimmed().toLower());
    QCOMPARE(differenceFileSuffix(parsed), suffix);
    // An unknown word is refused and leaves the mode from the earlier parse untouched.
    QVERIFY(!parseDifferenceMode(QStringLiteral("diff"), &parsed));
    QCOMPARE(int(parsed), mode);
}

void TestDifferenceImage::luminanceUsesRec601Weights()
{
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(2, 0, qRgb(255, 255, 255));
    const LuminancePlane plane = luminancePlane(image);
    QCOMPARE(plane.size, QSize(3, 1));
    // 0.299 x 255 = 76.245 and, for green, 0.587 x 255 = 149.685. The plane keeps fractions
    // instead of rounding to whole levels. White at 255 shows that the weights add up to 1, which
    // fixes blue without a pixel of its own.
    QVERIFY(std::abs(plane.at(0, 0) - 76.245f) < 1e-3f);
    QVERIFY(std::abs(plane.at(1, 0) - 149.685f) < 1e-3f);
    QVERIFY(std::abs(plane.at(2, 0) - 255.0f) < 1e-3f);
    QVERIFY(luminancePlane(QImage()).isNull());
}

void TestDifferenceImage::mapsDifferencesToGrey_data()
{
    QTest::addColumn<float>("current");
    QTest::addColumn<float>("earlier");
    QTest::addColumn<int>("grey");
    // NaN marks a pixel without data, such as one that alignment takes from beyond the picture's
    // edge. It is drawn as 128, the same grey as no change.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("no change") << 90.0f << 90.0f << 128;
    QTest::newRow("half the clip brighter") << 116.0f << 100.0f << 192; // 128 + 63.5, rounded
    QTest::newRow("clip brighter") << 132.0f << 100.0f << 255;
    // A drop of exactly 32 levels gives 128 - 127 = 1. Grey 0 is reached only beyond the clip, so
    // the limit acts on the grey value and not on the difference.
    QTest::newRow("clip darker") << 68.0f << 100.0f << 1;
    QTest::newRow("far brighter is clipped") << 255.0f << 0.0f << 255;
    QTest::newRow("far darker is clipped") << 0.0f << 255.0f << 0;
    QTest::newRow("one level darker") << 99.0f << 100.0f << 124; // 128 - 3.97
    QTest::newRow("no data now") << nan << 100.0f << 128;
    QTest::newRow("no data before") << 100.0f << nan << 128;
}

void TestDifferenceImage::mapsDifferencesToGrey()
{
    QFETCH(float, current);
    QFETCH(float, earlier);
    QFETCH(int, grey);
    // No clip is passed, so the rows depend on the default of 32 levels: each level is worth 127 /
    // 32, about 3.97 greys.
    const QImage image = differenceImage(flatPlane(QSize(2, 2), current), flatPlane(QSize(2, 2), earlier));
    QCOMPARE(image.size(), QSize(2, 2));
    QCOMPARE(image.pixel(1, 1), qRgb(grey, grey, grey));
}

void TestDifferenceImage::mapsRatiosToGrey_data()
{
    QTest::addColumn<float>("current");
    QTest::addColumn<float>("earlier");
    QTest::addColumn<int>("grey");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The ratio is of the values plus one level: 199 over 99 is twice as bright.
    QTest::newRow("no change") << 90.0f << 90.0f << 128;
    QTest::newRow("twice as bright is white") << 199.0f << 99.0f << 255;
    // (49 + 1) / (99 + 1) is one half, whose log2 is -1, giving 128 - 127 = 1. Doubling and
    // halving thus lie equally far from the middle grey.
    QTest::newRow("half as bright is black") << 49.0f << 99.0f << 1;
    QTest::newRow("one and a half") << 149.0f << 99.0f << 202; // 128 + 127 x log2(1.5) = 202.3
    QTest::newRow("two thirds") << 65.0f << 98.0f << 54; // 128 - 127 x log2(1.5)
    // The added level keeps this case defined: 1 over 1 instead of 0 over 0.
    QTest::newRow("black sky over black sky") << 0.0f << 0.0f << 128;
    QTest::newRow("bright over black is clipped") << 255.0f << 0.0f << 255;
    // A difference picture would show these 16 levels as 192; the ratio weighs them against the
    // bright base.
    QTest::newRow("same difference, brighter base") << 216.0f << 200.0f << 142; // 16 levels: 128 + 14.1
    QTest::newRow("no data now") << nan << 100.0f << 128;
    QTest::newRow("no data before") << 100.0f << nan << 128;
}

void TestDifferenceImage::mapsRatiosToGrey()
{
    QFETCH(float, current);
    QFETCH(float, earlier);
    QFETCH(int, grey);
    const QImage image = ratioImage(flatPlane(QSize(2, 2), current), flatPlane(QSize(2, 2), earlier));
    QCOMPARE(image.size(), QSize(2, 2));
    // Both planes are uniform, so one pixel stands for the picture; the last one also shows that
    // the fill reaches the far corner.
    QCOMPARE(image.pixel(1, 1), qRgb(grey, grey, grey));
}

void TestDifferenceImage::refusesPlanesOfDifferentSizes()
{
    QVERIFY(differenceImage(flatPlane(QSize(2, 2), 1), flatPlane(QSize(3, 2), 1)).isNull());
    // Two null planes have equal sizes but are still refused.
    QVERIFY(differenceImage(LuminancePlane(), LuminancePlane()).isNull());
    QVERIFY(ratioImage(flatPlane(QSize(2, 2), 1), flatPlane(QSize(3, 2), 1)).isNull());
    // The planes match here, so it is the limit of 1.0 that is refused.
    QVERIFY(ratioImage(flatPlane(QSize(2, 2), 1), flatPlane(QSize(2, 2), 1), 1.0).isNull());
}

void TestDifferenceImage::alignsWheneverTheDiskDiffers_data()
{
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("align");
    QTest::newRow("same disk") << QPointF(100, 100) << 50.0 << true << false;
    // There is no tolerance of a pixel or so: a shift of 0.1 pixel, or a radius larger by 0.01,
    // already calls for resampling.
    QTest::newRow("a tenth of a pixel off") << QPointF(100.1, 100) << 50.0 << true << true;
    QTest::newRow("a pixel off") << QPointF(101, 100) << 50.0 << true << true;
    QTest::newRow("a pixel and a half off") << QPointF(101.5, 100) << 50.0 << true << true;
    QTest::newRow("diagonal beyond a pixel") << QPointF(100.8, 100.8) << 50.0 << true << true;
    QTest::newRow("radius a hundredth larger") << QPointF(100, 100) << 50.01 << true << true;
    QTest::newRow("radius two pixels larger") << QPointF(100, 100) << 52.0 << true << true;
    // The centre is 40 pixels off, but a disk that is not valid gives nothing to align by.
    QTest::newRow("unknown disk") << QPointF(140, 100) << 50.0 << false << false;
}

void TestDifferenceImage::alignsWheneverTheDiskDiffers()
{
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(bool, valid);
    QFETCH(bool, align);
    SolarDisk reference;
    reference.centre = QPointF(100, 100);
    reference.radius = 50;
    reference.valid = true;
    SolarDisk disk;
    disk.centre = centre;
    disk.radius = radius;
    disk.valid = valid;
    // The reference is valid in every row, so the outcome depends on the tested disk alone.
    QCOMPARE(needsAlignment(disk, reference), align);
}

void TestDifferenceImage::alignmentRemovesAShiftAndAScale()
{
    const QSize size(200, 200);
    SolarDisk reference { QPointF(100, 100), 60.0, true };
    // Shifted by (8, -5) and 1.1 times as large. Undoing it takes the limb point (160, 100) of the
    // output from (174, 95) of the moved picture.
    SolarDisk moved { QPointF(108, 95), 66.0, true };
    const LuminancePlane base = luminancePlane(diskImage(size, 100, 100, 60));
    const LuminancePlane shifted = luminancePlane(diskImage(size, 108, 95, 66));

    // Its corners are about 42 pixels from the centre of a disk of radius 60, so this square
    // checks the disk's interior without the limb.
    const QRect inside(70, 70, 60, 60);
    const QImage raw = differenceImage(shifted, base);
    // Only the moved plane is resampled, onto the disk of the base; the base itself stays as it
    // was.
    const QImage registered = differenceImage(alignedPlane(shifted, moved, reference, size), base);
    QVERIFY2(meanAbsoluteGreyOffset(raw, QRect(30, 30, 140, 140)) > 10.0,
        qPrintable(QString::number(meanAbsoluteGreyOffset(raw, QRect(30, 30, 140, 140)))));
    // This square holds the whole disk and some sky. All of it maps to points inside the moved
    // picture, so no pixel without data, which would be drawn as 128, makes the mean look better.
    const double residual = meanAbsoluteGreyOffset(registered, QRect(30, 30, 140, 140));
    QVERIFY2(residual < 2.0, qPrintable(QString::number(residual)));
    QVERIFY2(meanAbsoluteGreyOffset(registered, inside) < 2.0,
        qPrintable(QString::number(meanAbsoluteGreyOffset(registered, inside))));

    // Without disks the plane is only scaled to the output size; what lies outside has no data.
    const LuminancePlane scaled = alignedPlane(base, SolarDisk(), SolarDisk(), QSize(100, 100));
    QCOMPARE(scaled.size, QSize(100, 100));
    // Pixel 50 at half size covers source pixels 100 and 101, so it is compared with a tolerance
    // and not for equality.
    QVERIFY(std::abs(scaled.at(50, 50) - base.at(100, 100)) < 2.0f);
    // With the source disk centred on the corner, output pixel (0, 0) would come from about (-100,
    // -100), beyond the picture.
    const LuminancePlane outside = alignedPlane(base, SolarDisk { QPointF(0, 0), 60.0, true }, reference, size);
    QVERIFY(std::isnan(outside.at(0, 0)));
}

void TestDifferenceImage::countsOutputFrames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("outputs");
    // A running difference loses as many frames as the step: 10 - 1 = 9, 10 - 3 = 7, and none are
    // left at a step of 10.
    QTest::newRow("running step 1") << int(DifferenceMode::Running) << 1 << 10 << 9;
    QTest::newRow("running step 3") << int(DifferenceMode::Running) << 3 << 10 << 7;
    QTest::newRow("running step as long as the frames") << int(DifferenceMode::Running) << 10 << 10 << 0;
    QTest::newRow("running step 0 counts as 1") << int(DifferenceMode::Running) << 0 << 4 << 3;
    // Base and ratio modes ignore the step and give one output for each frame, the first being
    // compared with itself.
    QTest::newRow("base") << int(DifferenceMode::Base) << 5 << 10 << 10;
    QTest::newRow("base of one frame") << int(DifferenceMode::Base) << 1 << 1 << 1;
    QTest::newRow("plain base") << int(DifferenceMode::PlainBase) << 5 << 10 << 10;
    QTest::newRow("ratio") << int(DifferenceMode::Ratio) << 5 << 10 << 10;
    QTest::newRow("none") << int(DifferenceMode::None) << 1 << 10 << 0;
}

void TestDifferenceImage::countsOutputFrames()
{
    QFETCH(int, mode);
    QFETCH(int, step);
    QFETCH(int, frames);
    QFETCH(int, outputs);
    // This overload needs only the counts, so no frames or files are built.
    QCOMPARE(DifferenceSequence::outputCount(DifferenceMode(mode), step, frames), outputs);
}

void TestDifferenceImage::runningAndBaseDifferencesOfABrighteningDisk()
{
    QTemporaryDir dir;
    const QSize size(120, 120);
    QVector<DifferenceFrameSource> frames;
    for (int i = 0; i < 4; ++i) {
        const QString file = dir.filePath(QStringLiteral("frame_%1.png").arg(i));
        // Each frame is 8 grey levels brighter than the one before it.
        QVERIFY(diskImage(size, 60, 60, 40, 8 * i).save(file));
        // The null time rules out derotation, so any change in the pictures comes from the
        // brightness alone.
        frames.append({ file, diskMetadata(size, 60, 60, 40), QDateTime() });
    }

    DifferenceSequence running(DifferenceMode::Running, 1, frames);
    QCOMPARE(running.outputCount(), 3);
    for (int output = 0; output < 3; ++output) {
        // Output 0 shows frame 1, because the first frame has no earlier partner.
        QCOMPARE(running.sourceIndex(output), output + 1);
        const QImage image = running.frame(output);
        QCOMPARE(image.size(), size);
        QCOMPARE(qGray(image.pixel(60, 60)), 160); // 128 + 8 x 127 / 32 = 159.75
        // All frames share one disk, so there is nothing to align and the greys come from
        // unresampled pixels.
        QVERIFY(!running.wasAligned(output));
    }

    DifferenceSequence stepTwo(DifferenceMode::Running, 2, frames);
    QCOMPARE(stepTwo.outputCount(), 2);
    QCOMPARE(qGray(stepTwo.frame(1).pixel(60, 60)), 192); // 16 levels over two frames

    // Without frame times a base difference cannot be derotated and subtracts the first frame as it was.
    DifferenceSequence base(DifferenceMode::Base, 1, frames);
    QCOMPARE(base.outputCount(), 4);
    QCOMPARE(qGray(base.frame(0).pixel(60, 60)), 128); // the first frame minus itself
    QCOMPARE(qGray(base.frame(1).pixel(60, 60)), 160);
    QCOMPARE(qGray(base.frame(2).pixel(60, 60)), 192);
    QCOMPARE(qGray(base.frame(3).pixel(60, 60)), 223); // 128 + 24 x 127 / 32 = 223.25
    // An index past the last output gives a null picture.
    QVERIFY(base.frame(4).isNull());
    QVERIFY(!base.wasDerotated(3));
}

void TestDifferenceImage::ratioOfABrighteningDisk()
{
    QTemporaryDir dir;
    const QSize size(120, 120);
    QVector<DifferenceFrameSource> frames;
    // The same disk 1.5 times as bright (plus the one level the ratio adds), the sky unchanged.
    for (int i = 0; i < 2; ++i) {
        const QString file = dir.filePath(QStringLiteral("frame_%1.png").arg(i));
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool onDisk = std::hypot(x + 0.5 - 60, y + 0.5 - 60) <= 40;
                // The disk is flat, unlike that of diskImage, so the ratio is (149 + 1) / (99 + 1)
                // = 1.5 all over it.
                const int v = !onDisk ? 10 : (i == 0 ? 99 : 149);
                image.setPixel(x, y, qRgb(v, v, v));
            }
        }
        QVERIFY(image.save(file));
        frames.append({ file, diskMetadata(size, 60, 60, 40), QDateTime() });
    }
    DifferenceSequence ratio(DifferenceMode::Ratio, 1, frames);
    QCOMPARE(ratio.outputCount(), 2);
    QCOMPARE(ratio.sourceIndex(1), 1);
    QCOMPARE(ratio.earlierIndex(1), 0);
    QCOMPARE(qGray(ratio.frame(0).pixel(60, 60)), 128); // the first frame over itself
    const QImage image = ratio.frame(1);
    QCOMPARE(image.size(), size);
    QCOMPARE(qGray(image.pixel(60, 60)), 202);
    // This pixel is about 29.5 from the centre, still inside the radius of 40.
    QCOMPARE(qGray(image.pixel(30, 60)), 202);
    QCOMPARE(qGray(image.pixel(5, 5)), 128); // the sky did not change
    // The base difference of the same pair reads the 50 levels, clipped at 32.
    DifferenceSequence base(DifferenceMode::Base, 1, frames);
    // 128 + 50 x 127 / 32 is about 326, well past white.
    QCOMPARE(qGray(base.frame(1).pixel(60, 60)), 255);
}

void TestDifferenceImage::sequenceRegistersAMovedDisk()
{
    QTemporaryDir dir;
    const QSize size(160, 160);
    const QString first = dir.filePath("a.png");
    const QString second = dir.filePath("b.png");
    QVERIFY(diskImage(size, 80, 80, 50).save(first));
    // Shifted by (6, -4) and 1.06 times as large as the first disk.
    QVERIFY(diskImage(size, 86, 76, 53).save(second));

    // With the disk of each frame known, the second one is moved onto the first: nothing changed.
    DifferenceSequence known(DifferenceMode::Running, 1,
        { { first, diskMetadata(size, 80, 80, 50), {} }, { second, diskMetadata(size, 86, 76, 53), {} } });
    const QImage registered = known.frame(0);
    // Asked after frame(0) has been made, so the answer is about that picture.
    QVERIFY(known.wasAligned(0));
    // The square runs from 20 to 139 and holds the whole first disk, which spans 30 to 130, so a
    // limb left in the wrong place would count.
    const double residual = meanAbsoluteGreyOffset(registered, QRect(20, 20, 120, 120));
    QVERIFY2(residual < 2.0, qPrintable(QString::number(residual)));

    // Without metadata the same frames give a bright crescent where the disk moved.
    DifferenceSequence unknown(
        DifferenceMode::Running, 1, { { first, QJsonObject(), {} }, { second, QJsonObject(), {} } });
    const QImage raw = unknown.frame(0);
    // Empty metadata gives no disk, so the frames are subtracted pixel by pixel as they lie.
    QVERIFY(!unknown.wasAligned(0));
    QVERIFY(meanAbsoluteGreyOffset(raw, QRect(20, 20, 120, 120)) > 10.0);
}

void TestDifferenceImage::sequenceReportsAnUnreadableFrame()
{
    QTemporaryDir dir;
    const QString good = dir.filePath("a.png");
    QVERIFY(diskImage(QSize(40, 40), 20, 20, 10).save(good));
    QFile broken(dir.filePath("b.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The file exists and can be opened, but its content is no picture, so the failure comes from
    // decoding and not from a missing file.
    broken.write("\x89PNG not really");
    // Closing writes the buffered bytes out before the sequence opens the file.
    broken.close();
    DifferenceSequence sequence(
        DifferenceMode::Running, 1, { { good, QJsonObject(), {} }, { broken.fileName(), {}, {} } });
    QString error;
    // The frame comes back null and the error names the broken file, although its partner is
    // readable.
    QVERIFY(sequence.frame(0, &error).isNull());
    // The message shows the path with the platform's own separators, so the expected text has to
    // convert it too.
    QCOMPARE(error, QStringLiteral("cannot decode %1").arg(QDir::toNativeSeparators(broken.fileName())));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDifferenceImage)
#include "tst_differenceimage.moc"
