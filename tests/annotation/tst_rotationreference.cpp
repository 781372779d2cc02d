/*
 * Compares the solar projection, the rotation tracking and the ephemeris distance with a reference
 * table computed elsewhere. The table is read once into memory before the tests, which then turn
 * its rows into SolarView objects and measure distances in pixels on a 4096 px frame. Start
 * positions are checked on their own first, so an error in the projection can be told apart from
 * one in the rotation laws.
 */
#include "annotation/SolarEphemeris.h"
#include "annotation/SolarRotation.h"
#include "annotation/SolarView.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Tracking against an independent implementation: the table in tests/data/rotation was made once with
// SunPy (see its script). It holds, on a 4096-pixel frame of 0.6"/px seen from the Earth, where points of
// six dates in 2014 and latitudes up to 60 deg lie after 1 h to 5 days of rotation by each law.
class TestRotationReference : public QObject {
    Q_OBJECT

private slots:
    // Run by Qt Test before the other slots; if it fails, they are not run, so they may rely on a
    // complete table.
    void initTestCase();
    void startPositionsMatch();
    void trackedPositionsMatch_data();
    void trackedPositionsMatch();
    void earthDistanceMatches();

private:
    // One line of the table. Fields ending in 0 hold the state at the start, those ending in 1 the
    // state after the given hours. x and y are pixels, rho is the distance from the disc centre as
    // a fraction of the radius, and dsun is in metres.
    struct Row {
        QString law;
        QDateTime start;
        int hours = 0;
        double latitude = 0, longitude = 0;
        double dsun0 = 0, rsun0 = 0, x0 = 0, y0 = 0, rho0 = 0;
        double dsun1 = 0, rsun1 = 0, x1 = 0, y1 = 0, rho1 = 0;
        bool visible1 = false;
    };
    QVector<Row> rows;
};

namespace {

constexpr QSize kFrame(4096, 4096);

// The reference pixel (4096 + 1) / 2 = 2048.5 is the middle of the frame when pixels are counted
// from 1. Only the radius and the distance vary between rows.
QJsonObject frameMetadata(double rsun, double dsun)
{
    return QJsonObject { { "width", 4096 }, { "height", 4096 }, { "rsun", rsun }, { "refPixelX", 2048.5 },
        { "refPixelY", 2048.5 }, { "dsun", dsun }, { "rotation", 0 } };
}

// Takes a copy because sorting reorders it. With an even count the upper of the two middle values
// is returned: 1, 2, 3, 4 gives 3.
double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

void TestRotationReference::initTestCase()
{
    QFile file(TestEnvironment::testDataPath(QStringLiteral("rotation/sunpy-table.csv")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Cells are read by position below, so any change in the column order must stop the test here.
    QCOMPARE(lines.constFirst(),
        QByteArray("law,start,hours,latitude,longitude,dsun0,rsun0,x0,y0,rho0,dsun1,rsun1,x1,y1,rho1,visible1"));
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i).split(',');
        // Skips the empty piece after the last line break. Other damaged lines are skipped too,
        // but then the row count at the end no longer matches.
        if (cells.size() != 16)
            continue;
        Row row;
        row.law = QString::fromLatin1(cells.at(0));
        row.start = QDateTime::fromString(QString::fromLatin1(cells.at(1)), Qt::ISODate).toUTC();
        row.hours = cells.at(2).toInt();
        // Pointers in the order of columns 3 to 14, so cell 3 + c goes to numbers[c]. A new field
        // has to be added at the same place here and in the header above.
        double *numbers[] = { &row.latitude, &row.longitude, &row.dsun0, &row.rsun0, &row.x0, &row.y0, &row.rho0,
            &row.dsun1, &row.rsun1, &row.x1, &row.y1, &row.rho1 };
        for (int c = 0; c < 12; ++c)
            *numbers[c] = cells.at(3 + c).toDouble();
        row.visible1 = cells.at(15).toInt() == 1;
        QVERIFY(row.start.isValid());
        rows.append(row);
    }
    QCOMPARE(rows.size(), 3240);
}

void TestRotationReference::startPositionsMatch()
{
    // Before any rotation: the perspective projection and B0 alone, over the whole grid.
    double worst = 0.0;
    for (const Row &row : qAsConst(rows)) {
        const SolarView view = solarView(frameMetadata(row.rsun0, row.dsun0), kFrame, row.start, nullptr);
        bool visible = false;
        const QPointF pixel = SolarRotation::pixelFromHeliographic({ row.latitude, row.longitude }, view, &visible);
        QVERIFY(visible);
        // Straight-line distance in pixels; the worst row decides, so one bad point cannot hide
        // behind a good average.
        worst = std::max(worst, std::hypot(pixel.x() - row.x0, pixel.y() - row.y0));
    }
    qInfo("start positions: at most %.3f px from SunPy", worst);
    QVERIFY2(worst <= 0.25, qPrintable(QString::number(worst)));
}

void TestRotationReference::trackedPositionsMatch_data()
{
    QTest::addColumn<QString>("law");
    QTest::addColumn<int>("hours");
    QTest::addColumn<double>("limit"); // px at 4096 px
    for (const char *law : { "howard", "rigid", "snodgrass-magnetic" }) {
        for (int hours : { 1, 6, 24, 48, 120 }) {
            // Wanted: at most 1 px up to a day, 2 px up to five days; held to a quarter of that.
            QTest::addRow("%s, %d h", law, hours) << QString::fromLatin1(law) << hours << (hours <= 24 ? 0.25 : 0.5);
        }
    }
}

void TestRotationReference::trackedPositionsMatch()
{
    QFETCH(QString, law);
    QFETCH(int, hours);
    QFETCH(double, limit);
    RotationLaw rotation = kDefaultRotationLaw;
    // The table and the parser use different names for two of the laws: "rigid" is parsed as
    // "carrington" and "snodgrass-magnetic" as "snodgrass". "howard" is passed on unchanged.
    QVERIFY(parseRotationLaw(law == QLatin1String("rigid") ? QStringLiteral("carrington")
            : law == QLatin1String("snodgrass-magnetic")   ? QStringLiteral("snodgrass")
                                                           : law,
        &rotation));

    QVector<double> errors;
    for (const Row &row : qAsConst(rows)) {
        if (row.law != law || row.hours != hours)
            continue;
        // Centres within 0.9 of the radius, before and after.
        if (row.rho0 > 0.9 || row.rho1 > 0.9 || !row.visible1)
            continue;
        const SolarView from = solarView(frameMetadata(row.rsun0, row.dsun0), kFrame, row.start, nullptr);
        // The later view has its own radius and distance, since the Earth's distance to the Sun
        // changes within five days.
        const SolarView to = solarView(
            frameMetadata(row.rsun1, row.dsun1), kFrame, row.start.addSecs(qint64(row.hours) * 3600), nullptr);
        // Starts from the table's pixel, not from its latitude and longitude, so the way from
        // pixel to Sun and back is tested along with the rotation.
        const TrackedPoint moved = SolarRotation::track(QPointF(row.x0, row.y0), from, to, rotation);
        QVERIFY(moved.valid);
        QVERIFY(!moved.atLimb);
        errors.append(std::hypot(moved.position.x() - row.x1, moved.position.y() - row.y1));
    }
    // Guards against a filter that drops nearly all rows; max_element below also needs at least
    // one value to point to.
    QVERIFY(errors.size() > 20);
    const double worst = *std::max_element(errors.cbegin(), errors.cend());
    qInfo("%s after %d h: %d points, median %.3f px, max %.3f px from SunPy", qPrintable(law), hours,
        int(errors.size()), median(errors), worst);
    QVERIFY2(worst <= limit, qPrintable(QString::number(worst)));
}

void TestRotationReference::earthDistanceMatches()
{
    // Without "dsun" the ephemeris gives the distance: within 1e-4 of SunPy's (15000 km).
    for (const Row &row : qAsConst(rows)) {
        // Dividing the two distances makes the limit relative. Only the start instants are
        // compared.
        const double distance = SolarEphemeris::at(row.start).distanceAu * kAstronomicalUnitMetres;
        QVERIFY2(std::abs(distance / row.dsun0 - 1.0) < 1e-4, qPrintable(row.start.toString(Qt::ISODate)));
    }
}

// Nothing is painted and no font is used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestRotationReference)
#include "tst_rotationreference.moc"
