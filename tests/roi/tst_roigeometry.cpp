/*
 * Checks how ROI rectangles given as fractions of a frame become whole pixels, and how rotation
 * angles map to the four combo entries and back. Each function ending in _data fills a table, and
 * Qt Test runs the function of the same name once per row. The tests call free functions and share
 * no state, so their order does not matter.
 */
#include "roi/RoiGeometry.h"

#include <QtTest>

using namespace Roi;

class TestRoiGeometry : public QObject {
    Q_OBJECT

private slots:
    void convertsToPixels_data();
    void convertsToPixels();
    void mapsRotationsToComboEntries_data();
    void mapsRotationsToComboEntries();
    void mapsComboEntriesToRotations();
};

void TestRoiGeometry::convertsToPixels_data()
{
    // Names and types of the columns must match the QFETCH lines of the test.
    QTest::addColumn<QRectF>("normalized");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("empty frame") << QRectF(0.1, 0.1, 0.5, 0.5) << QSize() << QRect();
    QTest::newRow("zero-width frame") << QRectF(0.1, 0.1, 0.5, 0.5) << QSize(0, 100) << QRect();
    QTest::newRow("quarter") << QRectF(0.25, 0.25, 0.5, 0.5) << QSize(1024, 1024) << QRect(256, 256, 512, 512);
    QTest::newRow("non-square frame") << QRectF(0.5, 0.5, 0.25, 0.5) << QSize(4096, 2048)
                                      << QRect(2048, 1024, 1024, 1024);
    // 0.5 x 201 = 100.5 becomes 101, while 0.2 x 201 = 40.2 becomes 40.
    QTest::newRow("halves away from zero") << QRectF(0.5, 0.5, 0.2, 0.2) << QSize(201, 201) << QRect(101, 101, 40, 40);
    QTest::newRow("odd sizes reduced") << QRectF(0, 0, 101.0 / 1024, 77.0 / 1024) << QSize(1024, 1024)
                                       << QRect(0, 0, 100, 76);
    QTest::newRow("clipped at the right edge") << QRectF(0.9, 0.0, 0.5, 0.5) << QSize(100, 100) << QRect(90, 0, 10, 50);
    QTest::newRow("odd remainder at the edge") << QRectF(0.0, 0.0, 1.0, 1.0) << QSize(101, 99) << QRect(0, 0, 100, 98);
    // The origin is pulled back to 98 so that the smallest size, 2 x 2, still fits.
    QTest::newRow("beyond the frame") << QRectF(1.2, 1.5, 0.3, 0.3) << QSize(100, 100) << QRect(98, 98, 2, 2);
    // The origin moves to 0 but the size stays 20; the part outside is not cut off.
    QTest::newRow("negative origin") << QRectF(-0.5, -0.1, 0.2, 0.2) << QSize(100, 100) << QRect(0, 0, 20, 20);
    QTest::newRow("no area grows to 2x2") << QRectF(0.5, 0.5, 0, 0) << QSize(100, 100) << QRect(50, 50, 2, 2);
    QTest::newRow("tiny frame") << QRectF(0.9, 0.9, 0.5, 0.5) << QSize(3, 3) << QRect(1, 1, 2, 2);
}

void TestRoiGeometry::convertsToPixels()
{
    QFETCH(QRectF, normalized);
    QFETCH(QSize, frame);
    QFETCH(QRect, pixels);
    const QRect result = pixelRect(normalized, frame);
    QCOMPARE(result, pixels);
    // Checks the even sides on their own, so a wrong row in the table cannot hide an odd size.
    if (!frame.isEmpty()) {
        QCOMPARE(result.width() % 2, 0);
        QCOMPARE(result.height() % 2, 0);
    }
}

void TestRoiGeometry::mapsRotationsToComboEntries_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("index");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("90") << 90 << 1;
    QTest::newRow("-90") << -90 << 2;
    QTest::newRow("270") << 270 << 2;
    QTest::newRow("180") << 180 << 3;
    QTest::newRow("-180") << -180 << 3;
    // Full turns are dropped first: 450 - 360 = 90.
    QTest::newRow("450") << 450 << 1;
    // Angles that are not quarter turns fall back to the first entry.
    QTest::newRow("45") << 45 << 0;
    QTest::newRow("-45") << -45 << 0;
}

void TestRoiGeometry::mapsRotationsToComboEntries()
{
    QFETCH(int, rotation);
    QFETCH(int, index);
    QCOMPARE(rotationComboIndex(rotation), index);
}

void TestRoiGeometry::mapsComboEntriesToRotations()
{
    QCOMPARE(rotationForComboIndex(0), 0);
    QCOMPARE(rotationForComboIndex(1), 90);
    QCOMPARE(rotationForComboIndex(2), -90);
    QCOMPARE(rotationForComboIndex(3), 180);
    // QComboBox reports -1 when no entry is current.
    QCOMPARE(rotationForComboIndex(-1), 0);
}

QTEST_GUILESS_MAIN(TestRoiGeometry)
#include "tst_roigeometry.moc"
