/*
 * Pins down how picture scale is derived from the "rsun" and "width" metadata, and what happens
 * when they are unusable. metadataNumber is lenient and turns numeric text into a number, with 0
 * for anything it cannot use. kmPerPixel accepts the same text and also answers 0 when no scale
 * can be given, while hasScaleMetadata demands real JSON numbers above zero. The last tests fix
 * the exact floating-point result and the wording that names the radius used.
 */
#include "annotation/SolarScale.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestSolarScale : public QObject {
    Q_OBJECT

private slots:
    void metadataNumberReadsNumbersAndNumericText_data();
    void metadataNumberReadsNumbersAndNumericText();
    void kmPerPixelFromRadiusAndWidth_data();
    void kmPerPixelFromRadiusAndWidth();
    void kmPerPixelKeepsItsGrouping();
    void hasScaleMetadataWantsJsonNumbers_data();
    void hasScaleMetadataWantsJsonNumbers();
    void scaleBasisText();
};

namespace {

QJsonObject frameMetadata(const QJsonValue &rsun, const QJsonValue &width)
{
    QJsonObject metadata { { QStringLiteral("id"), 123456 }, { QStringLiteral("height"), 4096 } };
    // An undefined value stands for an absent key, so the table rows can test missing entries as
    // well as bad ones. The other keys stay, so the object is not empty even then.
    if (!rsun.isUndefined())
        metadata.insert(QStringLiteral("rsun"), rsun);
    if (!width.isUndefined())
        metadata.insert(QStringLiteral("width"), width);
    return metadata;
}

} // namespace

void TestSolarScale::metadataNumberReadsNumbersAndNumericText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("number") << QJsonValue(1600.5) << 1600.5;
    QTest::newRow("negative number") << QJsonValue(-3) << -3.0;
    QTest::newRow("numeric text") << QJsonValue(QStringLiteral("1600.25")) << 1600.25;
    QTest::newRow("text with exponent") << QJsonValue(QStringLiteral("1.5e3")) << 1500.0;
    QTest::newRow("non-numeric text") << QJsonValue(QStringLiteral("large")) << 0.0;
    QTest::newRow("empty text") << QJsonValue(QString()) << 0.0;
    QTest::newRow("nan text") << QJsonValue(QStringLiteral("nan")) << 0.0;
    QTest::newRow("inf text") << QJsonValue(QStringLiteral("inf")) << 0.0;
    // A JSON true must not count as 1.
    QTest::newRow("bool") << QJsonValue(true) << 0.0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0.0;
    QTest::newRow("array") << QJsonValue(QJsonArray { 1600 }) << 0.0;
    QTest::newRow("object") << QJsonValue(QJsonObject { { QStringLiteral("v"), 1600 } }) << 0.0;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0.0;
}

void TestSolarScale::metadataNumberReadsNumbersAndNumericText()
{
    QFETCH(QJsonValue, value);
    QFETCH(double, expected);
    QJsonObject metadata { { QStringLiteral("other"), 7 } };
    if (!value.isUndefined())
        metadata.insert(QStringLiteral("rsun"), value);
    QCOMPARE(metadataNumber(metadata, QStringLiteral("rsun")), expected);
}

void TestSolarScale::kmPerPixelFromRadiusAndWidth_data()
{
    QTest::addColumn<QJsonValue>("rsun");
    QTest::addColumn<QJsonValue>("width");
    QTest::addColumn<int>("pictureWidth");
    QTest::addColumn<double>("expected");

    const QJsonValue absent(QJsonValue::Undefined);
    // The expected value is 695700 / 1600 = 434.8125 km per native pixel, times 4096 / 1024 = 4
    // native pixels per picture pixel, giving 1739.25.
    QTest::newRow("quarter-size rendering") << QJsonValue(1600) << QJsonValue(4096) << 1024 << 1739.25;
    QTest::newRow("full-size rendering") << QJsonValue(1600) << QJsonValue(4096) << 4096 << 434.8125;
    QTest::newRow("rsun as text") << QJsonValue(QStringLiteral("1600")) << QJsonValue(4096) << 1024 << 1739.25;
    QTest::newRow("width as text") << QJsonValue(1600) << QJsonValue(QStringLiteral("4096")) << 1024 << 1739.25;
    // From here on one input at a time is unusable, and the answer must be 0 rather than an
    // infinite or negative scale. Both rsun and the picture width are divisors.
    QTest::newRow("rsun zero") << QJsonValue(0) << QJsonValue(4096) << 1024 << 0.0;
    QTest::newRow("rsun negative") << QJsonValue(-1600) << QJsonValue(4096) << 1024 << 0.0;
    QTest::newRow("rsun absent") << absent << QJsonValue(4096) << 1024 << 0.0;
    QTest::newRow("rsun non-numeric text") << QJsonValue(QStringLiteral("n/a")) << QJsonValue(4096) << 1024 << 0.0;
    QTest::newRow("rsun wrong type") << QJsonValue(true) << QJsonValue(4096) << 1024 << 0.0;
    QTest::newRow("width zero") << QJsonValue(1600) << QJsonValue(0) << 1024 << 0.0;
    QTest::newRow("width absent") << QJsonValue(1600) << absent << 1024 << 0.0;
    QTest::newRow("picture width zero") << QJsonValue(1600) << QJsonValue(4096) << 0 << 0.0;
    QTest::newRow("picture width negative") << QJsonValue(1600) << QJsonValue(4096) << -1024 << 0.0;
}

void TestSolarScale::kmPerPixelFromRadiusAndWidth()
{
    QFETCH(QJsonValue, rsun);
    QFETCH(QJsonValue, width);
    QFETCH(int, pictureWidth);
    QFETCH(double, expected);
    // QCOMPARE is relative for doubles, so a row expecting 0.0 passes only on zero itself, not on
    // a tiny remainder.
    QCOMPARE(kmPerPixel(frameMetadata(rsun, width), pictureWidth), expected);
}

void TestSolarScale::kmPerPixelKeepsItsGrouping()
{
    // Here the two groupings differ in the last bit; every user must see the same value.
    const double grouped = (695700.0 / 1600.0) * (1000.0 / 1920);
    const double leftToRight = 695700.0 / 1600.0 * 1000.0 / 1920;
    // Guards the test itself: if both groupings gave the same double for these inputs, the check
    // below could not tell them apart.
    QVERIFY(grouped != leftToRight);
    const double value = kmPerPixel(frameMetadata(1600, 1000), 1920);
    // Uses == because QCOMPARE would tolerate the last-bit difference this test is about.
    // Seventeen digits are enough to show any double exactly enough to tell it from its
    // neighbours.
    QVERIFY2(value == grouped, qPrintable(QString::number(value, 'g', 17)));
}

void TestSolarScale::hasScaleMetadataWantsJsonNumbers_data()
{
    QTest::addColumn<QJsonValue>("rsun");
    QTest::addColumn<QJsonValue>("width");
    QTest::addColumn<bool>("expected");

    const QJsonValue absent(QJsonValue::Undefined);
    QTest::newRow("numbers") << QJsonValue(1600) << QJsonValue(4096) << true;
    // Values below 1 must pass, so the test for being positive cannot go through an integer.
    QTest::newRow("fractional numbers") << QJsonValue(0.5) << QJsonValue(0.25) << true;
    // Text is refused here although kmPerPixel computes 1739.25 from the same metadata, so a false
    // answer does not mean that kmPerPixel returns 0.
    QTest::newRow("rsun as text") << QJsonValue(QStringLiteral("1600")) << QJsonValue(4096) << false;
    QTest::newRow("width as text") << QJsonValue(1600) << QJsonValue(QStringLiteral("4096")) << false;
    QTest::newRow("rsun zero") << QJsonValue(0) << QJsonValue(4096) << false;
    QTest::newRow("width negative") << QJsonValue(1600) << QJsonValue(-4096) << false;
    QTest::newRow("rsun absent") << absent << QJsonValue(4096) << false;
    QTest::newRow("width absent") << QJsonValue(1600) << absent << false;
    QTest::newRow("both absent") << absent << absent << false;
}

void TestSolarScale::hasScaleMetadataWantsJsonNumbers()
{
    QFETCH(QJsonValue, rsun);
    QFETCH(QJsonValue, width);
    QFETCH(bool, expected);
    QCOMPARE(hasScaleMetadata(frameMetadata(rsun, width)), expected);
}

void TestSolarScale::scaleBasisText()
{
    // The leading :: is needed because this slot has the same name as the free function and would
    // hide it.
    QCOMPARE(::scaleBasisText(), QStringLiteral("Helioviewer rsun + IAU nominal solar radius 695700 km"));
    // The text spells out the radius, so a change to the constant must be made in the wording too.
    QCOMPARE(NOMINAL_SUN_RADIUS_KM, 695700.0);
}

// No application object is created; these tests need only JSON values and arithmetic.
QTEST_APPLESS_MAIN(TestSolarScale)
#include "tst_solarscale.moc"
