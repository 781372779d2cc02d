#include "annotation/SolarDisk.h"
#include "annotation/SolarRotation.h"

#include <QDateTime>
#include <QtTest>

#include <cmath>

namespace {

SolarDisk disk(double cx, double cy, double radius)
{
    SolarDisk d;
    d.centre = QPointF(cx, cy);
    d.radius = radius;
    d.valid = true;
    return d;
}

QDateTime utc(const char *text)
{
    QDateTime instant = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    instant.setTimeSpec(Qt::UTC);
    return instant;
}

constexpr double kDegree = 3.14159265358979323846 / 180.0;

} // namespace

class TestSolarRotation : public QObject {
    Q_OBJECT

private slots:
    void b0OfTheDate_data();
    void b0OfTheDate();
    void pixelAndSurfaceRoundTrip();
    void trackMovesAtThePublishedRate_data();
    void trackMovesAtThePublishedRate();
    void zeroTimeStaysPut();
    void pointStopsAtTheLimb_data();
    void pointStopsAtTheLimb();
    void offDiskOrUnknownGivesNoTrack();
    void trackFollowsTheDiskOfEachPicture();
};

void TestSolarRotation::b0OfTheDate_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<double>("b0");
    QTest::addColumn<double>("tolerance");

    // Meeus, Astronomical Algorithms, example 29.a: 1992 October 13, 0h TD.
    QTest::newRow("Meeus example 29.a") << utc("1992-10-13T00:00:00") << 5.99 << 0.01;
    // The extremes of +-7.25 deg fall in early March and September, the zeros in early June and December.
    QTest::newRow("early March: south pole towards Earth") << utc("2026-03-07T00:00:00") << -7.25 << 0.02;
    QTest::newRow("early September: north pole towards Earth") << utc("2026-09-08T00:00:00") << 7.25 << 0.02;
    QTest::newRow("early June: edge-on") << utc("2026-06-06T12:00:00") << 0.0 << 0.2;
    QTest::newRow("early December: edge-on") << utc("2026-12-08T00:00:00") << 0.0 << 0.2;
}

void TestSolarRotation::b0OfTheDate()
{
    QFETCH(QDateTime, instant);
    QFETCH(double, b0);
    QFETCH(double, tolerance);
    const double computed = SolarRotation::b0Angle(instant);
    QVERIFY2(std::abs(computed - b0) <= tolerance, qPrintable(QString::number(computed, 'f', 4)));
}

void TestSolarRotation::pixelAndSurfaceRoundTrip()
{
    const SolarDisk d = disk(1000.5, 980.25, 800.0);
    for (double b0 : { -7.25, 0.0, 3.0 }) {
        for (double latitude : { -70.0, -30.0, 0.0, 12.5, 45.0 }) {
            for (double cmd : { -80.0, -10.0, 0.0, 33.0, 85.0 }) {
                bool visible = false;
                const QPointF pixel = SolarRotation::pixelFromHeliographic({ latitude, cmd }, d, b0, &visible);
                if (!visible)
                    continue;
                HeliographicPoint back;
                QVERIFY(SolarRotation::heliographicFromPixel(pixel, d, b0, &back));
                QVERIFY(std::abs(back.latitude - latitude) < 1e-6);
                QVERIFY(std::abs(back.centralMeridianDistance - cmd) < 1e-6);
            }
        }
    }
    // North is up: a northern point lies above the centre, a western one to its right.
    const QPointF north = SolarRotation::pixelFromHeliographic({ 30.0, 0.0 }, d, 0.0);
    QVERIFY(north.y() < d.centre.y());
    const QPointF west = SolarRotation::pixelFromHeliographic({ 0.0, 30.0 }, d, 0.0);
    QVERIFY(west.x() > d.centre.x());
    QCOMPARE(west.y(), d.centre.y());
}

void TestSolarRotation::trackMovesAtThePublishedRate_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("cmd");
    QTest::addColumn<double>("hours");
    // Published Snodgrass & Ulrich synodic rate at the point's latitude, deg/day.
    QTest::addColumn<double>("publishedRate");

    // The disk centre lies at latitude B0 (near 0 in early June, 7.25 deg in early September).
    QTest::newRow("disk centre, June") << utc("2026-06-06T12:00:00") << qQNaN() << 0.0 << 24.0 << 13.727;
    QTest::newRow("disk centre, September") << utc("2026-09-08T00:00:00") << qQNaN() << 0.0 << 24.0 << 13.689;
    QTest::newRow("latitude 30 N") << utc("2026-06-06T12:00:00") << 30.0 << -20.0 << 24.0 << 13.017;
    QTest::newRow("latitude 30 S, March") << utc("2026-03-07T00:00:00") << -30.0 << -40.0 << 24.0 << 13.017;
    QTest::newRow("latitude 30 N, backwards") << utc("2026-06-06T12:00:00") << 30.0 << 20.0 << -24.0 << 13.017;
    QTest::newRow("equator, 6 h") << utc("2026-01-15T00:00:00") << 0.0 << -5.0 << 6.0 << 13.727;
}

void TestSolarRotation::trackMovesAtThePublishedRate()
{
    QFETCH(QDateTime, from);
    QFETCH(double, latitude);
    QFETCH(double, cmd);
    QFETCH(double, hours);
    QFETCH(double, publishedRate);

    const SolarDisk d = disk(1024.0, 1024.0, 900.0);
    const double b0From = SolarRotation::b0Angle(from);
    const QDateTime to = from.addSecs(qint64(hours * 3600));
    const double b0To = SolarRotation::b0Angle(to);
    const bool atCentre = std::isnan(latitude);
    const QPointF start = atCentre ? d.centre : SolarRotation::pixelFromHeliographic({ latitude, cmd }, d, b0From);

    const TrackedPoint moved = SolarRotation::track(start, d, from, d, to);
    QVERIFY(moved.valid);
    QVERIFY(!moved.atLimb);
    HeliographicPoint before;
    HeliographicPoint after;
    QVERIFY(SolarRotation::heliographicFromPixel(start, d, b0From, &before));
    QVERIFY(SolarRotation::heliographicFromPixel(moved.position, d, b0To, &after));
    QVERIFY(std::abs(after.latitude - before.latitude) < 1e-6);

    const double expected = publishedRate * hours / 24.0;
    const double travelled = after.centralMeridianDistance - before.centralMeridianDistance;
    QVERIFY2(std::abs(travelled - expected) <= 0.01 * std::abs(expected),
        qPrintable(QStringLiteral("moved %1 deg, expected %2").arg(travelled).arg(expected)));
    if (atCentre) {
        // In the picture: westwards (to the right) by R cos(B0) sin(rate x t), give or take 1 %.
        const double shift = d.radius * std::cos(b0From * kDegree) * std::sin(expected * kDegree);
        QVERIFY(std::abs((moved.position.x() - start.x()) - shift) <= 0.01 * shift);
    }
}

void TestSolarRotation::zeroTimeStaysPut()
{
    const SolarDisk d = disk(512.0, 500.0, 400.0);
    const QDateTime when = utc("2026-09-08T06:30:00");
    for (const QPointF &pixel : { QPointF(512, 500), QPointF(700, 300), QPointF(200, 650), QPointF(900, 500) }) {
        const TrackedPoint moved = SolarRotation::track(pixel, d, when, d, when);
        QVERIFY(moved.valid);
        QVERIFY(!moved.atLimb);
        QVERIFY(std::abs(moved.position.x() - pixel.x()) < 1e-9);
        QVERIFY(std::abs(moved.position.y() - pixel.y()) < 1e-9);
    }
}

void TestSolarRotation::pointStopsAtTheLimb_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("cmd");
    QTest::addColumn<double>("days");
    QTest::addColumn<bool>("westLimb");

    QTest::newRow("equator over the west limb") << 0.0 << 80.0 << 2.0 << true;
    QTest::newRow("equator, long after") << 0.0 << 80.0 << 10.0 << true;
    // More than half a turn: the point must not come up again on the east limb.
    QTest::newRow("20 days: not back on the east limb") << 0.0 << 80.0 << 20.0 << true;
    QTest::newRow("north, over the west limb") << 40.0 << 70.0 << 3.0 << true;
    QTest::newRow("backwards over the east limb") << -25.0 << -75.0 << -2.0 << false;
}

void TestSolarRotation::pointStopsAtTheLimb()
{
    QFETCH(double, latitude);
    QFETCH(double, cmd);
    QFETCH(double, days);
    QFETCH(bool, westLimb);

    const SolarDisk d = disk(1024.0, 1024.0, 900.0);
    const QDateTime from = utc("2026-09-08T00:00:00");
    const QDateTime to = from.addSecs(qint64(days * 86400));
    const QPointF start = SolarRotation::pixelFromHeliographic({ latitude, cmd }, d, SolarRotation::b0Angle(from));
    const TrackedPoint moved = SolarRotation::track(start, d, from, d, to);
    QVERIFY(moved.valid);
    QVERIFY(moved.atLimb);
    const QPointF offset = moved.position - d.centre;
    QVERIFY2(std::abs(std::hypot(offset.x(), offset.y()) - d.radius) < 0.01,
        qPrintable(QString::number(std::hypot(offset.x(), offset.y()))));
    QCOMPARE(offset.x() > 0, westLimb);
    // It stays at the latitude where it reached the limb.
    HeliographicPoint there;
    QVERIFY(SolarRotation::heliographicFromPixel(moved.position, d, SolarRotation::b0Angle(to), &there));
    QVERIFY(std::abs(there.latitude - latitude) < 0.01);

    // Once at the limb, later pictures keep it there.
    const TrackedPoint later = SolarRotation::track(start, d, from, d, to.addSecs(days > 0 ? 86400 : -86400));
    QVERIFY(later.atLimb);
    QVERIFY(std::abs(later.position.x() - moved.position.x()) < 1.0);
    QVERIFY(std::abs(later.position.y() - moved.position.y()) < 1.0);
}

void TestSolarRotation::offDiskOrUnknownGivesNoTrack()
{
    const SolarDisk d = disk(512.0, 512.0, 400.0);
    const QDateTime from = utc("2026-06-06T00:00:00");
    const QDateTime to = from.addSecs(3600);
    QVERIFY(!SolarRotation::track(QPointF(512 + 401, 512), d, from, d, to).valid);
    QVERIFY(SolarRotation::track(QPointF(512 + 399, 512), d, from, d, to).valid);
    QVERIFY(!SolarRotation::track(QPointF(512, 512), SolarDisk(), from, d, to).valid);
    QVERIFY(!SolarRotation::track(QPointF(512, 512), d, from, SolarDisk(), to).valid);
    QVERIFY(!SolarRotation::track(QPointF(512, 512), d, QDateTime(), d, to).valid);
    QVERIFY(!SolarRotation::track(QPointF(512, 512), d, from, d, QDateTime()).valid);
}

void TestSolarRotation::trackFollowsTheDiskOfEachPicture()
{
    // The same surface point in a picture at half the size, with the disk elsewhere: the point is found
    // through each picture's own disk centre and radius.
    const SolarDisk big = disk(1024.0, 1024.0, 800.0);
    const SolarDisk small = disk(300.0, 280.0, 200.0);
    const QDateTime when = utc("2026-09-08T00:00:00");
    const double b0 = SolarRotation::b0Angle(when);
    const HeliographicPoint spot { 15.0, -30.0 };
    const QPointF inBig = SolarRotation::pixelFromHeliographic(spot, big, b0);
    const QPointF inSmall = SolarRotation::pixelFromHeliographic(spot, small, b0);
    const TrackedPoint moved = SolarRotation::track(inBig, big, when, small, when);
    QVERIFY(moved.valid);
    QVERIFY(std::abs(moved.position.x() - inSmall.x()) < 1e-6);
    QVERIFY(std::abs(moved.position.y() - inSmall.y()) < 1e-6);
}

QTEST_APPLESS_MAIN(TestSolarRotation)
#include "tst_solarrotation.moc"
