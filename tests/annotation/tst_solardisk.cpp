/*
 * Checks, row by row, where solarDiskInPicture places the disk when metadata measured on the
 * native image is applied to a picture of another size.
 */
#include "annotation/SolarDisk.h"

#include <QJsonObject>
#include <QSize>
#include <QtTest>

class TestSolarDisk : public QObject {
    Q_OBJECT

private slots:
    void diskFromReferencePixels_data();
    void diskFromReferencePixels();
};

void TestSolarDisk::diskFromReferencePixels_data()
{
    QTest::addColumn<QJsonObject>("metadata");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");

    // The reference pixel counts pixel centres from 1, so 2048.5 becomes 2048 when measured from
    // the picture's edge.
    const QJsonObject aia { { "width", 4096 }, { "height", 4096 }, { "rsun", 1600.0 }, { "refPixelX", 2048.5 },
        { "refPixelY", 2048.5 } };
    QTest::newRow("centred, native size") << aia << QSize(4096, 4096) << true << QPointF(2048, 2048) << 1600.0;
    QTest::newRow("centred, quarter size") << aia << QSize(1024, 1024) << true << QPointF(512, 512) << 400.0;

    // Solar Orbiter EUI FSI: non-square, the disk below the middle (y counts from the bottom).
    const QJsonObject eui { { "width", 3040 }, { "height", 3072 }, { "rsun", 1000.0 }, { "refPixelX", 1520.5 },
        { "refPixelY", "1348" } };
    // Flipping y gives 3072 - 1348 + 0.5 = 1724.5 from the top. This metadata carries refPixelY as
    // text, which must be read as a number.
    QTest::newRow("off centre, native") << eui << QSize(3040, 3072) << true << QPointF(1520, 3072 - 1348 + 0.5)
                                        << 1000.0;
    const double s = 1024.0 / 3040.0;
    // An exact height would be 1034.78; rounding it to 1035 makes the two scales differ slightly.
    // Each coordinate uses its own scale and the radius their mean, about 336.88.
    const double sy = 1035.0 / 3072.0;
    QTest::newRow("off centre, odd height")
        << eui << QSize(1024, 1035) << true << QPointF(1520 * s, (3072 - 1348 + 0.5) * sy) << 1000.0 * (s + sy) / 2;

    QJsonObject noReference = aia;
    noReference.remove("refPixelX");
    // The mean scale also holds for a stretched picture: 1600 x (0.2441 + 0.1953) / 2 = 351.5625.
    QTest::newRow("no reference pixel: middle")
        << noReference << QSize(1000, 800) << true << QPointF(500, 400) << 1600.0 * (1000.0 / 4096 + 800.0 / 4096) / 2;

    QJsonObject noRadius = aia;
    noRadius.remove("rsun");
    QTest::newRow("no radius") << noRadius << QSize(1024, 1024) << false << QPointF() << 0.0;
    QTest::newRow("empty picture") << aia << QSize(0, 0) << false << QPointF() << 0.0;
}

void TestSolarDisk::diskFromReferencePixels()
{
    QFETCH(QJsonObject, metadata);
    QFETCH(QSize, picture);
    QFETCH(bool, valid);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);

    const SolarDisk disk = solarDiskInPicture(metadata, picture);
    QCOMPARE(disk.valid, valid);
    // For an invalid disk the centre and radius carry no promise, so the values in those rows are
    // only placeholders.
    if (!valid)
        return;
    QVERIFY2(qAbs(disk.centre.x() - centre.x()) < 1e-9, qPrintable(QString::number(disk.centre.x())));
    QVERIFY2(qAbs(disk.centre.y() - centre.y()) < 1e-9, qPrintable(QString::number(disk.centre.y())));
    QVERIFY(qAbs(disk.radius - radius) < 1e-9);
}

QTEST_APPLESS_MAIN(TestSolarDisk)
#include "tst_solardisk.moc"
