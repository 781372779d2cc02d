// Each case replays an input a fuzzer found (kept under inputs/) and checks the sane answer.
#include "client/HelioviewerResponse.h"
#include "roi/RoiFile.h"
#include "roi/RoiGeometry.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <limits>

namespace {

QString inputPath(const char *name)
{
    return QStringLiteral(ZEL_SOURCE_DIR "/tests/regression/inputs/") + QLatin1String(name);
}

QByteArray inputBytes(const char *name)
{
    QFile file(inputPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing input %s", name);
    return file.readAll();
}

} // namespace

class TestFuzzFindings : public QObject {
    Q_OBJECT

private slots:
    void frameTimesBeyondDateRange();
    void pixelRectFarOutsideFrame_data();
    void pixelRectFarOutsideFrame();
    void roisFarOutsideFrame();
};

// A frame time given as a string too large for QDateTime's milliseconds used to wrap around
// into an arbitrary instant; it is no frame time, like the same value given as a number.
void TestFuzzFindings::frameTimesBeyondDateRange()
{
    QJsonObject response;
    QString error;
    QVERIFY(HelioviewerApi::parseResponseObject(inputBytes("jpx-frames-beyond-range.json"), &response, &error));
    const QVector<QDateTime> frames = HelioviewerApi::frameTimes(response);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0), QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    QCOMPARE(frames.at(1), QDateTime::fromSecsSinceEpoch(160, Qt::UTC));
}

void TestFuzzFindings::pixelRectFarOutsideFrame_data()
{
    QTest::addColumn<QRectF>("normalized");
    QTest::addColumn<QRect>("expected");
    const double huge = 1e10;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A 640 x 480 frame: whatever lies beyond an edge sticks to that edge at the smallest size.
    QTest::newRow("far right and above") << QRectF(huge, -huge, 1e9, 3) << QRect(638, 0, 2, 480);
    QTest::newRow("far left and below") << QRectF(-huge, huge, 0.5, 0.5) << QRect(0, 478, 320, 2);
    QTest::newRow("huge size") << QRectF(0.25, 0.25, huge, huge) << QRect(160, 120, 480, 360);
    QTest::newRow("not a number") << QRectF(nan, nan, nan, nan) << QRect(0, 0, 2, 2);
    QTest::newRow("ordinary") << QRectF(0.25, 0.5, 0.25, 0.25) << QRect(160, 240, 160, 120);
}

// qRound overflowed int for coordinates far outside the frame (undefined behaviour; on x86 the
// region jumped to the opposite edge).
void TestFuzzFindings::pixelRectFarOutsideFrame()
{
    QFETCH(QRectF, normalized);
    QFETCH(QRect, expected);
    QCOMPARE(Roi::pixelRect(normalized, QSize(640, 480)), expected);
}

// The rois.json the fuzzer used: both ROIs load and map inside the frame.
void TestFuzzFindings::roisFarOutsideFrame()
{
    const QVector<RoiDefinition> rois = Roi::readRoisFile(inputPath("rois-far-outside.json"));
    QCOMPARE(rois.size(), 2);
    const QSize frame(1024, 1024);
    for (const RoiDefinition &roi : rois) {
        const QRect pixels = Roi::pixelRect(roi.rect, frame);
        QVERIFY2(QRect(QPoint(0, 0), frame).contains(pixels), qPrintable(roi.name));
        QVERIFY(pixels.width() >= 2 && pixels.height() >= 2);
    }
    QCOMPARE(Roi::pixelRect(rois.at(0).rect, frame), QRect(1022, 0, 2, 1024));
}

QTEST_GUILESS_MAIN(TestFuzzFindings)
#include "tst_fuzzfindings.moc"
