#include "compose/ComposePainter.h"
#include "compose/DiskRegistration.h"

#include <QJsonObject>
#include <QPainter>
#include <QtTest>

#include <cmath>

// Registration of overlay layers by disk (or by plate scale) and the blend, checked at pixels.
class TestDiskRegistration : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void transformMapsDiskOntoDisk_data();
    void transformMapsDiskOntoDisk();
    void coronagraphNames_data();
    void coronagraphNames();
    void blendAtPixels();
    void missingLayerIsMarked_data();
    void missingLayerIsMarked();
};

namespace {

// Metadata of a native picture `native` pixels square with the disk at FITS reference pixels and rsun.
QJsonObject metadata(double native, double refX, double refY, double rsun, double scale, double rotation = 0.0)
{
    QJsonObject object { { "width", native }, { "height", native }, { "refPixelX", refX }, { "refPixelY", refY },
        { "scale", scale } };
    if (rsun > 0.0)
        object.insert(QStringLiteral("rsun"), rsun);
    if (rotation != 0.0)
        object.insert(QStringLiteral("rotation"), rotation);
    return object;
}

bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

} // namespace

void TestDiskRegistration::placement_data()
{
    QTest::addColumn<QJsonObject>("meta");
    QTest::addColumn<int>("picture");
    QTest::addColumn<bool>("coronagraph");
    QTest::addColumn<bool>("byPlateScale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("arcsec");

    // Reference pixel 2048.5 of 4096 is the middle; rendered at 1024 the disk of 1600 px is 400 px.
    QTest::newRow("disk") << metadata(4096, 2048.5, 2048.5, 1600, 0.6) << 1024 << false << false << QPointF(512, 512)
                          << 400.0 << 2.4;
    // y counts from the bottom: a reference pixel low in FITS is low in the picture too.
    QTest::newRow("disk low left") << metadata(1000, 300.5, 200.5, 100, 1.0) << 500 << false << false
                                   << QPointF(150, 400) << 50.0 << 2.0;
    QTest::newRow("coronagraph by plate scale")
        << metadata(1024, 512.5, 512.5, 245, 11.9) << 512 << true << true << QPointF(256, 256) << 0.0 << 23.8;
    QTest::newRow("no rsun falls back to plate scale")
        << metadata(1024, 512.5, 512.5, 0, 11.9) << 1024 << false << true << QPointF(512, 512) << 0.0 << 11.9;
}

void TestDiskRegistration::placement()
{
    QFETCH(QJsonObject, meta);
    QFETCH(int, picture);
    QFETCH(bool, coronagraph);
    QFETCH(bool, byPlateScale);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(double, arcsec);
    const LayerPlacement placement = layerPlacement(meta, QSize(picture, picture), coronagraph);
    QVERIFY(placement.valid);
    QCOMPARE(placement.byPlateScale, byPlateScale);
    QVERIFY2(near(placement.centre, centre),
        qPrintable(QStringLiteral("%1,%2").arg(placement.centre.x()).arg(placement.centre.y())));
    if (!byPlateScale)
        QCOMPARE(placement.radius, radius);
    QCOMPARE(placement.arcsecPerPixel, arcsec);
}

void TestDiskRegistration::transformMapsDiskOntoDisk_data()
{
    QTest::addColumn<QJsonObject>("base");
    QTest::addColumn<QJsonObject>("layer");
    QTest::addColumn<double>("turn"); // expected counter-clockwise turn of the layer, deg

    QTest::newRow("shifted and smaller") << metadata(1000, 500.5, 500.5, 300, 1.0)
                                         << metadata(800, 300.5, 450.5, 120, 2.5) << 0.0;
    QTest::newRow("rolled layer") << metadata(1000, 500.5, 500.5, 300, 1.0)
                                  << metadata(1000, 400.5, 600.5, 200, 1.5, 30.0) << 30.0;
}

void TestDiskRegistration::transformMapsDiskOntoDisk()
{
    QFETCH(QJsonObject, base);
    QFETCH(QJsonObject, layer);
    QFETCH(double, turn);
    const LayerPlacement b = layerPlacement(base, QSize(1000, 1000), false);
    const LayerPlacement l = layerPlacement(layer, QSize(800, 800), false);
    bool ok = false;
    const QTransform t = registrationTransform(l, b, &ok);
    QVERIFY(ok);
    // Centre onto centre, and a limb point onto the base's limb.
    QVERIFY(near(t.map(l.centre), b.centre));
    const QPointF limb = t.map(l.centre + QPointF(l.radius, 0));
    QCOMPARE(std::hypot(limb.x() - b.centre.x(), limb.y() - b.centre.y()), b.radius);
    // The layer's north (up from its centre) lands turned back by its roll: north that lay `turn`
    // clockwise of up is put upright, so the layer's up goes `turn` counter-clockwise.
    const QPointF up = t.map(l.centre + QPointF(0, -l.radius)) - b.centre;
    const double angle = std::atan2(-up.x(), -up.y()) * 180.0 / M_PI; // counter-clockwise from up
    QVERIFY2(std::abs(angle - turn) < 1e-6, qPrintable(QString::number(angle)));
}

void TestDiskRegistration::coronagraphNames_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<bool>("coronagraph");
    QTest::newRow("LASCO C2") << "LASCO C2" << true;
    QTest::newRow("COR2-A") << "COR2-A" << true;
    QTest::newRow("AIA 171") << "AIA 171" << false;
    QTest::newRow("HMI Mag") << "HMI Mag" << false;
    QTest::newRow("CORONA word") << "CORONAL 195" << false;
}

void TestDiskRegistration::coronagraphNames()
{
    QFETCH(QString, nickname);
    QFETCH(bool, coronagraph);
    QCOMPARE(isCoronagraph(nickname), coronagraph);
}

void TestDiskRegistration::blendAtPixels()
{
    // Base: grey 100 disk of radius 100 at (200, 200) on black, 400 px. Layer: white disk of radius
    // 40 at (60, 140) of a 200 px picture, to be scaled 2.5 times onto the base's disk.
    QImage base(400, 400, QImage::Format_RGB32);
    base.fill(Qt::black);
    {
        QPainter p(&base);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(100, 100, 100));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(200, 200), 100, 100);
    }
    QImage layer(200, 200, QImage::Format_RGB32);
    layer.fill(Qt::black);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(60, 140), 40, 40);
    }
    const QJsonObject baseMeta = metadata(400, 200.5, 200.5, 100, 1.0);
    const QJsonObject layerMeta = metadata(200, 60.5, 60.5, 40, 2.5); // y 140 from the top is 60 from the bottom
    const LayerPlacement b = layerPlacement(baseMeta, base.size(), false);
    const LayerPlacement l = layerPlacement(layerMeta, layer.size(), false);
    bool ok = false;
    const QTransform t = registrationTransform(l, b, &ok);
    QVERIFY(ok);
    QVector<LayerPicture> layers { { base, QTransform(), 1.0, false, QString() }, { layer, t, 0.4, false, QString() } };
    OverlaySettings none { false, false, false };
    const QImage out = overlayFrame(base.size(), layers, QString(), QDateTime(), 0.0, none);
    QCOMPARE(out.size(), QSize(400, 400));
    // Inside both disks: 0.6 x 100 + 0.4 x 255 = 162; the layer's disk covers the base's exactly.
    QVERIFY(std::abs(qGray(out.pixel(200, 200)) - 162) <= 2);
    QVERIFY(std::abs(qGray(out.pixel(200, 120)) - 162) <= 2);
    QVERIFY(std::abs(qGray(out.pixel(270, 200)) - 162) <= 2);
    // Outside both: black, so the layer's disk did not land elsewhere.
    QVERIFY(qGray(out.pixel(200, 320)) <= 2);
    QVERIFY(qGray(out.pixel(40, 40)) <= 2);
    // Without registration the layer's disk would lie at (60, 140) scaled to (120, 280): there it is black.
    QVERIFY(qGray(out.pixel(120, 280)) <= 2);
}

void TestDiskRegistration::missingLayerIsMarked_data()
{
    QTest::addColumn<bool>("baseMissing");
    QTest::addColumn<bool>("layerMissing");
    QTest::addColumn<int>("expectedGrey"); // inside both disks
    QTest::addColumn<int>("marks");

    // Base 100, layer 255 at 40 %: 0.6 x 100 + 0.4 x 255 = 162. A missing layer goes at half its opacity:
    // 0.8 x 100 + 0.2 x 255 = 131. A missing base is dimmed to 35 % before the layer: 0.6 x 35 + 102 = 123.
    QTest::newRow("both there") << false << false << 162 << 0;
    QTest::newRow("layer missing") << false << true << 131 << 1;
    QTest::newRow("base missing") << true << false << 123 << 1;
    QTest::newRow("both missing") << true << true << 79 << 2;
}

void TestDiskRegistration::missingLayerIsMarked()
{
    QFETCH(bool, baseMissing);
    QFETCH(bool, layerMissing);
    QFETCH(int, expectedGrey);
    QFETCH(int, marks);
    QImage base(400, 400, QImage::Format_RGB32);
    base.fill(QColor(100, 100, 100));
    QImage layer(400, 400, QImage::Format_RGB32);
    layer.fill(Qt::white);
    const QVector<LayerPicture> layers { { base, QTransform(), 1.0, baseMissing,
                                             QStringLiteral("AIA 171: no frame within 60 s") },
        { layer, QTransform(), 0.4, layerMissing, QStringLiteral("HMI Mag: no frame within 60 s") } };
    const QImage out = overlayFrame(base.size(), layers, QString(), QDateTime(), 0.0, { false, false, false });
    QVERIFY2(std::abs(qGray(out.pixel(200, 300)) - expectedGrey) <= 2,
        qPrintable(QString::number(qGray(out.pixel(200, 300)))));
    // One amber box per missing layer, stacked in the top-left corner.
    int amberRows = 0;
    bool inBox = false;
    for (int y = 0; y < 120; ++y) {
        bool amber = false;
        for (int x = 0; x < 200 && !amber; ++x) {
            const QRgb p = out.pixel(x, y);
            amber = qRed(p) > 200 && qRed(p) - qBlue(p) > 150;
        }
        if (amber && !inBox)
            ++amberRows;
        inBox = amber;
    }
    // Each box has a top and a bottom edge (and text rows between them): two runs at least per box.
    QVERIFY2(marks == 0 ? amberRows == 0 : amberRows >= marks, qPrintable(QString::number(amberRows)));
}

QTEST_MAIN(TestDiskRegistration)
#include "tst_diskregistration.moc"
