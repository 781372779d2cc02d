#include "annotation/SolarDisk.h"
#include "annotation/SolarEphemeris.h"
#include "annotation/SolarRotation.h"
#include "annotation/SolarView.h"

#include <QDateTime>
#include <QJsonObject>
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

// The view from the Earth of a disk at an instant.
SolarView view(const SolarDisk &d, const QDateTime &when)
{
    return earthView(d, when);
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
    void earthMovesAtItsOrbitalRate_data();
    void earthMovesAtItsOrbitalRate();
    void meeusWorkedExamples();
    void lawWords();
    void viewFromMetadata();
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
    SolarView v = view(d, utc("2026-06-06T12:00:00"));
    for (double roll : { 0.0, 4.26, -173.6 }) {
        for (double b0 : { -7.25, 0.0, 3.0 }) {
            v.b0 = b0;
            v.roll = roll;
            for (double latitude : { -70.0, -30.0, 0.0, 12.5, 45.0 }) {
                for (double cmd : { -80.0, -10.0, 0.0, 33.0, 85.0 }) {
                    bool visible = false;
                    const QPointF pixel = SolarRotation::pixelFromHeliographic({ latitude, cmd }, v, &visible);
                    if (!visible)
                        continue;
                    HeliographicPoint back;
                    QVERIFY(SolarRotation::heliographicFromPixel(pixel, v, &back));
                    QVERIFY(std::abs(back.latitude - latitude) < 1e-6);
                    QVERIFY(std::abs(back.centralMeridianDistance - cmd) < 1e-6);
                }
            }
        }
    }
    // North is up: a northern point lies above the centre, a western one to its right.
    v.b0 = 0.0;
    v.roll = 0.0;
    const QPointF north = SolarRotation::pixelFromHeliographic({ 30.0, 0.0 }, v);
    QVERIFY(north.y() < d.centre.y());
    const QPointF west = SolarRotation::pixelFromHeliographic({ 0.0, 30.0 }, v);
    QVERIFY(west.x() > d.centre.x());
    QCOMPARE(west.y(), d.centre.y());
    // The limb seen from 215 radii lies where the line of sight grazes the sphere, 0.27 deg short of
    // 90 deg from the disk centre, and it lands on the disk's rim.
    const double grazing = 90.0 - std::asin(1.0 / v.distanceRadii) / kDegree;
    const QPointF limb = SolarRotation::pixelFromHeliographic({ 0.0, grazing }, v);
    QVERIFY2(std::abs(limb.x() - d.centre.x() - d.radius) < 1e-6, qPrintable(QString::number(limb.x())));
    // A rendering that must turn 90 deg counter-clockwise to put north up has north on its right.
    v.roll = 90.0;
    const QPointF turnedNorth = SolarRotation::pixelFromHeliographic({ 30.0, 0.0 }, v);
    QVERIFY(turnedNorth.x() > d.centre.x() + 100.0);
    QVERIFY(std::abs(turnedNorth.y() - d.centre.y()) < 1e-6);
}

void TestSolarRotation::trackMovesAtThePublishedRate_data()
{
    QTest::addColumn<QString>("law");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("cmd");
    QTest::addColumn<double>("hours");
    // Published sidereal rate of the law at the point's latitude, deg/day.
    QTest::addColumn<double>("publishedRate");

    // Howard, Harvey & Forgach 1990: 2.894 - 0.428 sin^2 - 0.370 sin^4 microrad/s = 14.326, -2.119, -1.832 deg/day.
    QTest::newRow("howard, disk centre, June")
        << "howard" << utc("2026-06-06T12:00:00") << qQNaN() << 0.0 << 24.0 << 14.326;
    QTest::newRow("howard, 30 N") << "howard" << utc("2026-06-06T12:00:00") << 30.0 << -20.0 << 24.0 << 13.682;
    QTest::newRow("howard, 30 S, March") << "howard" << utc("2026-03-07T00:00:00") << -30.0 << -40.0 << 24.0 << 13.682;
    QTest::newRow("howard, 30 N, backwards")
        << "howard" << utc("2026-06-06T12:00:00") << 30.0 << 20.0 << -24.0 << 13.682;
    QTest::newRow("howard, equator, 6 h") << "howard" << utc("2026-01-15T00:00:00") << 0.0 << -5.0 << 6.0 << 14.326;
    // Snodgrass & Ulrich 1990 magnetic features: 14.252 - 1.678 sin^2 - 2.401 sin^4.
    QTest::newRow("snodgrass, 30 N") << "snodgrass" << utc("2026-09-08T00:00:00") << 30.0 << -20.0 << 48.0 << 13.682;
    QTest::newRow("snodgrass, 60 S") << "snodgrass" << utc("2026-09-08T00:00:00") << -60.0 << 0.0 << 24.0 << 11.640;
    // Rigid at the Carrington rate, 360 deg in 25.38 days, whatever the latitude.
    QTest::newRow("carrington, 45 N") << "carrington" << utc("2026-12-01T00:00:00") << 45.0 << -30.0 << 24.0 << 14.184;
    // Snodgrass & Ulrich 1990 Doppler features: 14.713 - 2.396 sin^2 - 1.787 sin^4.
    QTest::newRow("doppler, disk centre, September")
        << "doppler" << utc("2026-09-08T00:00:00") << qQNaN() << 0.0 << 24.0 << 14.674;
    QTest::newRow("doppler, 30 N") << "doppler" << utc("2026-06-06T12:00:00") << 30.0 << -20.0 << 24.0 << 14.002;
}

void TestSolarRotation::trackMovesAtThePublishedRate()
{
    QFETCH(QString, law);
    QFETCH(QDateTime, from);
    QFETCH(double, latitude);
    QFETCH(double, cmd);
    QFETCH(double, hours);
    QFETCH(double, publishedRate);

    RotationLaw rotation = RotationLaw::Carrington;
    QVERIFY(parseRotationLaw(law, &rotation));
    const SolarDisk d = disk(1024.0, 1024.0, 900.0);
    const QDateTime to = from.addSecs(qint64(hours * 3600));
    const SolarView before = view(d, from);
    const SolarView after = view(d, to);
    const bool atCentre = std::isnan(latitude);
    const QPointF start = atCentre ? d.centre : SolarRotation::pixelFromHeliographic({ latitude, cmd }, before);

    const TrackedPoint moved = SolarRotation::track(start, before, after, rotation);
    QVERIFY(moved.valid);
    QVERIFY(!moved.atLimb);
    HeliographicPoint was;
    HeliographicPoint is;
    QVERIFY(SolarRotation::heliographicFromPixel(start, before, &was));
    QVERIFY(SolarRotation::heliographicFromPixel(moved.position, after, &is));
    QVERIFY(std::abs(is.latitude - was.latitude) < 1e-6);

    // Seen from the Earth, less the Earth's own heliographic motion meanwhile (about a degree a day).
    const double days = hours / 24.0;
    const double earth = after.observerLongitude - before.observerLongitude;
    QVERIFY(std::abs(earth / days - 0.9856) < 0.04);
    const double expected = publishedRate * days - earth;
    const double travelled = is.centralMeridianDistance - was.centralMeridianDistance;
    QVERIFY2(std::abs(travelled - expected) <= 0.0005 * std::abs(publishedRate * days),
        qPrintable(QStringLiteral("moved %1 deg, expected %2").arg(travelled).arg(expected)));
    if (atCentre) {
        // In the picture: westwards (to the right) by about R cos(B0) sin(rate x t), give or take 1 %.
        const double shift = d.radius * std::cos(before.b0 * kDegree) * std::sin(expected * kDegree);
        QVERIFY(std::abs((moved.position.x() - start.x()) - shift) <= 0.01 * shift);
    }
}

void TestSolarRotation::earthMovesAtItsOrbitalRate_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<double>("degreesPerDay");
    // The Earth's angular speed n (1 + e)^2 / (1 - e^2)^1.5 at perihelion, n (1 - e)^2 / (1 - e^2)^1.5 at
    // aphelion (n = 0.98561 deg/day, e = 0.01671), as heliographic longitude within 1 % of it.
    QTest::newRow("perihelion, early January") << utc("2014-01-04T12:00:00") << 1.0193;
    QTest::newRow("aphelion, early July") << utc("2014-07-04T00:00:00") << 0.9532;
}

void TestSolarRotation::earthMovesAtItsOrbitalRate()
{
    QFETCH(QDateTime, instant);
    QFETCH(double, degreesPerDay);
    const SolarEphemeris before = SolarEphemeris::at(instant.addSecs(-43200));
    const SolarEphemeris after = SolarEphemeris::at(instant.addSecs(43200));
    const double rate = after.observerLongitude - before.observerLongitude;
    QVERIFY2(std::abs(rate - degreesPerDay) < 0.01 * degreesPerDay, qPrintable(QString::number(rate, 'f', 4)));
    // The ecliptic longitude moves at the orbital rate itself.
    const double ecliptic = after.apparentLongitude - before.apparentLongitude;
    QVERIFY2(std::abs(ecliptic - degreesPerDay) < 0.0005, qPrintable(QString::number(ecliptic, 'f', 5)));
}

void TestSolarRotation::meeusWorkedExamples()
{
    // Meeus, Astronomical Algorithms, example 25.a: 1992 October 13, 0h TD: apparent longitude
    // 199.90895 deg (low-precision method), distance 0.99766 AU.
    const QDateTime instant = utc("1992-10-13T00:00:00");
    const SolarEphemeris sun = SolarEphemeris::at(instant);
    QVERIFY2(std::abs(sun.apparentLongitude - 199.90895) < 0.0002,
        qPrintable(QString::number(sun.apparentLongitude, 'f', 5)));
    QVERIFY2(std::abs(sun.distanceAu - 0.99766) < 0.00001, qPrintable(QString::number(sun.distanceAu, 'f', 6)));
    // Example 29.a, the same instant: B0 = +5.99 deg, L0 = 238.63 deg (given to two decimals; the
    // low-precision longitude leaves L0 about 0.02 deg off).
    QVERIFY2(std::abs(sun.b0 - 5.99) < 0.01, qPrintable(QString::number(sun.b0, 'f', 4)));
    QVERIFY2(std::abs(sun.carringtonL0 - 238.63) < 0.03, qPrintable(QString::number(sun.carringtonL0, 'f', 4)));
}

void TestSolarRotation::lawWords()
{
    for (RotationLaw law : rotationLaws()) {
        RotationLaw back = RotationLaw::SnodgrassDoppler;
        QVERIFY(parseRotationLaw(QStringLiteral(" %1 ").arg(rotationLawKey(law).toUpper()), &back));
        QCOMPARE(back, law);
        QVERIFY(!rotationLawTitle(law).isEmpty());
    }
    QVERIFY(!parseRotationLaw(QStringLiteral("allen"), nullptr));
    QVERIFY(!parseRotationLaw(QString(), nullptr));
    QCOMPARE(rotationLawKey(kDefaultRotationLaw), QStringLiteral("howard"));
}

void TestSolarRotation::zeroTimeStaysPut()
{
    const SolarDisk d = disk(512.0, 500.0, 400.0);
    const QDateTime when = utc("2026-09-08T06:30:00");
    for (const QPointF &pixel : { QPointF(512, 500), QPointF(700, 300), QPointF(200, 650), QPointF(900, 500) }) {
        const TrackedPoint moved = SolarRotation::track(pixel, view(d, when), view(d, when), kDefaultRotationLaw);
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
    const QPointF start = SolarRotation::pixelFromHeliographic({ latitude, cmd }, view(d, from));
    const TrackedPoint moved = SolarRotation::track(start, view(d, from), view(d, to), kDefaultRotationLaw);
    QVERIFY(moved.valid);
    QVERIFY(moved.atLimb);
    const QPointF offset = moved.position - d.centre;
    QVERIFY2(std::abs(std::hypot(offset.x(), offset.y()) - d.radius) < 0.01,
        qPrintable(QString::number(std::hypot(offset.x(), offset.y()))));
    QCOMPARE(offset.x() > 0, westLimb);
    // It stays at the latitude where it reached the limb.
    HeliographicPoint there;
    QVERIFY(SolarRotation::heliographicFromPixel(moved.position, view(d, to), &there));
    QVERIFY(std::abs(there.latitude - latitude) < 0.01);

    // Once at the limb, later pictures keep it there.
    const TrackedPoint later = SolarRotation::track(
        start, view(d, from), view(d, to.addSecs(days > 0 ? 86400 : -86400)), kDefaultRotationLaw);
    QVERIFY(later.atLimb);
    QVERIFY(std::abs(later.position.x() - moved.position.x()) < 1.0);
    QVERIFY(std::abs(later.position.y() - moved.position.y()) < 1.0);
}

void TestSolarRotation::offDiskOrUnknownGivesNoTrack()
{
    const SolarDisk d = disk(512.0, 512.0, 400.0);
    const QDateTime from = utc("2026-06-06T00:00:00");
    const QDateTime to = from.addSecs(3600);
    const auto track = [](const QPointF &pixel, const SolarView &a, const SolarView &b) {
        return SolarRotation::track(pixel, a, b, kDefaultRotationLaw);
    };
    QVERIFY(!track(QPointF(512 + 401, 512), view(d, from), view(d, to)).valid);
    QVERIFY(track(QPointF(512 + 399, 512), view(d, from), view(d, to)).valid);
    QVERIFY(!track(QPointF(512, 512), view(SolarDisk(), from), view(d, to)).valid);
    QVERIFY(!track(QPointF(512, 512), view(d, from), view(SolarDisk(), to)).valid);
    QVERIFY(!track(QPointF(512, 512), view(d, QDateTime()), view(d, to)).valid);
    QVERIFY(!track(QPointF(512, 512), view(d, from), view(d, QDateTime())).valid);
}

void TestSolarRotation::trackFollowsTheDiskOfEachPicture()
{
    // The same surface point in a picture at half the size, with the disk elsewhere: the point is found
    // through each picture's own disk centre and radius.
    const SolarDisk big = disk(1024.0, 1024.0, 800.0);
    const SolarDisk small = disk(300.0, 280.0, 200.0);
    const QDateTime when = utc("2026-09-08T00:00:00");
    const HeliographicPoint spot { 15.0, -30.0 };
    const QPointF inBig = SolarRotation::pixelFromHeliographic(spot, view(big, when));
    const QPointF inSmall = SolarRotation::pixelFromHeliographic(spot, view(small, when));
    const TrackedPoint moved = SolarRotation::track(inBig, view(big, when), view(small, when), kDefaultRotationLaw);
    QVERIFY(moved.valid);
    QVERIFY(std::abs(moved.position.x() - inSmall.x()) < 1e-6);
    QVERIFY(std::abs(moved.position.y() - inSmall.y()) < 1e-6);
}

void TestSolarRotation::viewFromMetadata()
{
    const QDateTime when = utc("2014-05-21T18:45:00");
    const SolarEphemeris earth = SolarEphemeris::at(when);
    const QSize picture(1024, 1024);
    const QJsonObject aia { { "width", 4096 }, { "height", 4096 }, { "rsun", 1600.0 }, { "refPixelX", 2048.5 },
        { "refPixelY", 2048.5 }, { "scale", 0.6 } };
    SolarViewNotes notes;
    // Without "dsun" the apparent radius, 1600 px x 0.6"/px = 960", gives the distance: 1 / sin(960").
    SolarView view = solarView(aia, picture, when, &notes);
    QVERIFY(view.isValid());
    QVERIFY2(std::abs(view.distanceRadii - 214.86) < 0.01, qPrintable(QString::number(view.distanceRadii, 'f', 3)));
    QVERIFY(notes.earthAssumed);
    QVERIFY(!notes.distanceAssumed);
    QVERIFY(notes.problem.isEmpty());
    QVERIFY(std::abs(view.b0 - earth.b0) < 1e-12);
    QCOMPARE(view.disk.radius, 400.0);

    QJsonObject withDistance = aia;
    withDistance.insert("dsun", 151000000000.0);
    withDistance.insert("CROTA2", 4.26);
    notes = SolarViewNotes();
    view = solarView(withDistance, picture, when, &notes);
    QVERIFY(std::abs(view.distanceRadii - 151000000000.0 / 695700000.0) < 1e-9);
    QVERIFY(notes.rolled);
    QCOMPARE(view.roll, 4.26);

    // Solar Orbiter EUI FSI: 627 px x 4.44"/px = 2784", 0.345 AU, and no position: not the Earth.
    const QJsonObject fsi { { "width", 3040 }, { "height", 3072 }, { "rsun", 627.0 }, { "refPixelX", 1520.5 },
        { "refPixelY", 1348.0 }, { "scale", 4.44 } };
    notes = SolarViewNotes();
    solarView(fsi, picture, when, &notes);
    QVERIFY2(notes.problem.startsWith("the observer is 0.345 AU from the Sun"), qPrintable(notes.problem));
    // With its position in the metadata it is seen from there.
    QJsonObject placed = fsi;
    placed.insert("hgln_obs", -35.5);
    placed.insert("hglt_obs", "-4.25");
    notes = SolarViewNotes();
    view = solarView(placed, picture, when, &notes);
    QVERIFY(notes.problem.isEmpty());
    QVERIFY(!notes.earthAssumed);
    QCOMPARE(view.b0, -4.25);
    QVERIFY(std::abs(view.observerLongitude - (earth.observerLongitude - 35.5)) < 1e-9);

    // Nothing but the disk: the Earth's distance stands in.
    notes = SolarViewNotes();
    view = solarView(QJsonObject { { "width", 4096 }, { "height", 4096 }, { "rsun", 1600.0 } }, picture, when, &notes);
    QVERIFY(notes.distanceAssumed);
    QVERIFY(std::abs(view.distanceRadii - earth.distanceAu * kAstronomicalUnitMetres / 695700000.0) < 1e-9);
}

QTEST_APPLESS_MAIN(TestSolarRotation)
#include "tst_solarrotation.moc"
