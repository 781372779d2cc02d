#include "annotation/FrameAnnotator.h"
#include "annotation/SolarView.h"
#include "events/EventAnswer.h"
#include "events/EventGeometry.h"
#include "events/EventMarkers.h"

#include <QImage>
#include <QJsonObject>
#include <QtTest>

namespace {

const QDateTime noon(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);

QJsonObject aiaMetadata()
{
    return QJsonObject { { "width", 4096 }, { "height", 4096 }, { "rsun", 1611.2 }, { "refPixelX", 2048.5 },
        { "refPixelY", 2048.5 }, { "scale", 0.6049 }, { "dsun", 147912000000.0 } };
}

// Solar Orbiter's imager seen as if from the Earth: off-centre disk in a picture that is not square.
QJsonObject offCentreMetadata()
{
    return QJsonObject { { "width", 3040 }, { "height", 3072 }, { "rsun", 1570.0 }, { "refPixelX", 1520.5 },
        { "refPixelY", 1348.2 }, { "scale", 0.62 } };
}

SolarEvent eventAt(const QString &type, double x, double y, const QDateTime &seen)
{
    SolarEvent event;
    event.id = "ivo://test/" + type;
    event.type = type;
    event.goesClass = type == "FL" ? "M1.4" : QString();
    event.startUtc = noon.addSecs(-3600);
    event.endUtc = noon.addSecs(3600);
    event.sightings.append({ seen, x, y });
    return event;
}

// The centre of the pixels of a marker colour, and how many there are.
QPointF colourCentroid(const QImage &image, const QColor &colour, int *count)
{
    double sx = 0;
    double sy = 0;
    *count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40
                && qAbs(pixel.blue() - colour.blue()) < 40) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++*count;
            }
        }
    }
    return *count > 0 ? QPointF(sx / *count, sy / *count) : QPointF();
}

} // namespace

class TestEventMarkers : public QObject {
    Q_OBJECT

private slots:
    // The position in a picture follows from the reference pixel (y from the bottom) and the scale at the
    // picture's width, checked here against the plain formula of the service's notes.
    void arcsecondsToPixels_data()
    {
        QTest::addColumn<QJsonObject>("metadata");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("AIA at 1024, north-east") << aiaMetadata() << QSize(1024, 1024) << -350.0 << 220.0;
        QTest::newRow("AIA at 512, south-west") << aiaMetadata() << QSize(512, 512) << 600.0 << -700.0;
        QTest::newRow("AIA at 4096, off the limb") << aiaMetadata() << QSize(4096, 4096) << -1100.0 << 400.0;
        QTest::newRow("off-centre disk at 1024") << offCentreMetadata() << QSize(1024, 1035) << 100.0 << 300.0;
    }

    void arcsecondsToPixels()
    {
        QFETCH(QJsonObject, metadata);
        QFETCH(QSize, picture);
        QFETCH(double, x);
        QFETCH(double, y);
        const double width = metadata.value("width").toDouble();
        const double height = metadata.value("height").toDouble();
        const double perPixel = metadata.value("scale").toDouble() * width / picture.width();
        const QPointF expected((metadata.value("refPixelX").toDouble() - 0.5) * picture.width() / width + x / perPixel,
            (height - metadata.value("refPixelY").toDouble() + 0.5) * picture.height() / height - y / perPixel);
        SolarViewNotes notes;
        const SolarView view = solarView(metadata, picture, noon, &notes);
        QVERIFY(view.isValid());
        const double scale = arcsecondsPerPixel(metadata, view, picture.width());
        QVERIFY(qAbs(scale - perPixel) < 1e-9);
        const QPointF pixel = pixelFromHelioprojective(view, scale, x, y);
        QVERIFY2(QLineF(pixel, expected).length() < 0.02,
            qPrintable(QString("%1,%2 vs %3,%4").arg(pixel.x()).arg(pixel.y()).arg(expected.x()).arg(expected.y())));
        double backX = 0;
        double backY = 0;
        helioprojectiveFromPixel(view, scale, pixel, &backX, &backY);
        QVERIFY(qAbs(backX - x) < 1e-6 && qAbs(backY - y) < 1e-6);
    }

    void rolledPicture()
    {
        QJsonObject metadata = aiaMetadata();
        metadata.insert("rotation", 90.0);
        SolarViewNotes notes;
        const SolarView view = solarView(metadata, QSize(1024, 1024), noon, &notes);
        const double scale = arcsecondsPerPixel(metadata, view, 1024);
        // Solar north lies 90 degrees clockwise from up: a point to the north is drawn to the right.
        const QPointF north = pixelFromHelioprojective(view, scale, 0.0, 484.0);
        QVERIFY(qAbs(north.x() - (512.0 + 484.0 / scale)) < 0.01);
        QVERIFY(qAbs(north.y() - 512.0) < 0.01);
    }

    // Between two queries the position moves with the rotation law: a spot at the disk centre goes west.
    void movedBetweenQueries()
    {
        const SolarEvent region = eventAt("AR", 0.0, 0.0, noon);
        const QVector<EventMarker> atQuery
            = placeEventMarkers({ region }, aiaMetadata(), QSize(1024, 1024), noon, RotationLaw::HowardMagnetic);
        const QVector<EventMarker> later = placeEventMarkers(
            { region }, aiaMetadata(), QSize(1024, 1024), noon.addSecs(3000), RotationLaw::HowardMagnetic);
        QCOMPARE(atQuery.size(), 1);
        QCOMPARE(later.size(), 1);
        // About 13.3 degrees a day at the equator: 0.46 degree in 50 minutes, 7.8 arcsec on the disk.
        const double scale = 0.6049 * 4;
        const double moved = later.at(0).position.x() - atQuery.at(0).position.x();
        QVERIFY2(moved > 6.5 / scale && moved < 9.0 / scale, qPrintable(QString::number(moved * scale)));
        // Only while active.
        QVERIFY(placeEventMarkers(
            { region }, aiaMetadata(), QSize(1024, 1024), noon.addSecs(3601), RotationLaw::HowardMagnetic)
                    .isEmpty());
        // No geometry, no marker.
        QVERIFY(placeEventMarkers(
            { region }, QJsonObject { { "width", 4096 } }, QSize(1024, 1024), noon, RotationLaw::HowardMagnetic)
                    .isEmpty());
    }

    void keptInsideAndClear_data()
    {
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QPointF>("expected");
        const QRect timestamp(8, 480, 200, 24);
        const QRect scaleBar(400, 8, 104, 40);
        QTest::newRow("free") << QPointF(200, 200) << QPointF(200, 200);
        QTest::newRow("left edge") << QPointF(2, 200) << QPointF(10, 200);
        QTest::newRow("right edge") << QPointF(600, 200) << QPointF(502, 200);
        QTest::newRow("under the timestamp") << QPointF(100, 490) << QPointF(100, 469);
        QTest::newRow("under the scale bar") << QPointF(450, 20) << QPointF(450, 59);
    }

    void keptInsideAndClear()
    {
        QFETCH(QPointF, position);
        QFETCH(QPointF, expected);
        const QVector<QRect> boxes { QRect(8, 480, 200, 24), QRect(400, 8, 104, 40) };
        const QPointF kept = keptMarkerCentre(position, 10, QSize(512, 512), boxes);
        QCOMPARE(kept, expected);
        const QRect ring(int(kept.x()) - 10, int(kept.y()) - 10, 21, 21);
        for (const QRect &box : boxes)
            QVERIFY(!ring.intersects(box));
    }

    // A marker drawn into a picture is found again where its arcseconds put it, its text beside it and
    // off the time and the scale bar.
    void drawnWhereComputed_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("on the disk") << -350.0 << 220.0;
        QTest::newRow("near the west limb") << 900.0 << -100.0;
    }

    void drawnWhereComputed()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QImage image(1024, 1024, QImage::Format_RGB32);
        image.fill(Qt::black);
        const QVector<QRect> boxes = overlayBoxes(image.size(), noon, "AIA 171", true, true, true, 700.0);
        QCOMPARE(boxes.size(), 3);
        drawOverlays(image, noon, "AIA 171", true, true, true, 700.0);
        const QVector<EventMarker> markers = placeEventMarkers(
            { eventAt("FL", x, y, noon) }, aiaMetadata(), image.size(), noon, RotationLaw::HowardMagnetic);
        QCOMPARE(markers.size(), 1);
        QCOMPARE(markers.at(0).text, QStringLiteral("M1.4"));
        drawEventMarkers(image, markers, boxes);
        int count = 0;
        const QPointF found = colourCentroid(image, eventMarkerColor("FL"), &count);
        QVERIFY(count > 20);
        const QPointF expected(512.0 + x / (0.6049 * 4), 512.0 - y / (0.6049 * 4));
        QVERIFY2(QLineF(found, expected).length() <= 1.0,
            qPrintable(QString("%1,%2 vs %3,%4").arg(found.x()).arg(found.y()).arg(expected.x()).arg(expected.y())));
        // Nothing of the marker inside the boxes of the other overlays: they still look as drawn alone.
        QImage plain(1024, 1024, QImage::Format_RGB32);
        plain.fill(Qt::black);
        drawOverlays(plain, noon, "AIA 171", true, true, true, 700.0);
        for (const QRect &box : boxes)
            QCOMPARE(image.copy(box), plain.copy(box));
    }
};

QTEST_MAIN(TestEventMarkers)
#include "tst_eventmarkers.moc"
