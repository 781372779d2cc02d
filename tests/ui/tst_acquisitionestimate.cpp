/*
 * Checks the texts and sizes computed for the acquisition estimate, the video duration and the
 * frame preview, by calling free functions with fixed input. Qt Test runs each _data() slot first
 * and then the slot of the same name once per row. QFETCH finds values by column name, so names
 * and types must agree between the two.
 */
#include "ui/AcquisitionEstimate.h"
#include "ui/FramePreview.h"

#include <QTest>

class TestAcquisitionEstimate : public QObject {
    Q_OBJECT

private slots:
    void estimate_data();
    void estimate();
    void videoDuration_data();
    void videoDuration();
    void previewTarget_data();
    void previewTarget();
    void previewMeta_data();
    void previewMeta();
};

namespace {

// The date is fixed, so rows differ by time of day alone and their intervals can be read off
// directly.
QDateTime utc(int hour, int minute, int second)
{
    return QDateTime(QDate(2025, 3, 2), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

void TestAcquisitionEstimate::estimate_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<int>("cadence");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("text");
    // The frame at the start counts even when the interval is empty: 0 / 60 + 1 = 1 frame, and 1 /
    // 25 s is 40 ms.
    QTest::newRow("start equals end") << utc(8, 0, 0) << utc(8, 0, 0) << 60 << 25
                                      << "Nominal estimate: 1 frame(s) per datasource  |  video 00:00:00.040 @ 25 fps";
    // Both ends are sampled: 3600 / 60 + 1 = 61 frames, and 61 / 25 = 2.440 s.
    QTest::newRow("one hour 25 fps") << utc(8, 0, 0) << utc(9, 0, 0) << 60 << 25
                                     << "Nominal estimate: 61 frame(s) per datasource  |  video 00:00:02.440 @ 25 fps";
    // 61 / 24 = 2.5416... s, which is rounded to the nearest millisecond.
    QTest::newRow("one hour 24 fps") << utc(8, 0, 0) << utc(9, 0, 0) << 60 << 24
                                     << "Nominal estimate: 61 frame(s) per datasource  |  video 00:00:02.542 @ 24 fps";
    // With the next row this pins the step: 59 s holds no full cadence, while exactly 60 s adds
    // the second frame.
    QTest::newRow("59 s") << utc(8, 0, 0) << utc(8, 0, 59) << 60 << 25
                          << "Nominal estimate: 1 frame(s) per datasource  |  video 00:00:00.040 @ 25 fps";
    QTest::newRow("60 s") << utc(8, 0, 0) << utc(8, 1, 0) << 60 << 25
                          << "Nominal estimate: 2 frame(s) per datasource  |  video 00:00:00.080 @ 25 fps";
    // From here on the input is unusable and one message covers it all. Cadence and fps are
    // divisors, so zero has to be caught before the calculation.
    QTest::newRow("end before start") << utc(8, 0, 0) << utc(7, 59, 59) << 60 << 25
                                      << "Estimated acquisition: invalid interval or parameters";
    QTest::newRow("invalid start") << QDateTime() << utc(8, 0, 0) << 60 << 25
                                   << "Estimated acquisition: invalid interval or parameters";
    QTest::newRow("cadence 0") << utc(8, 0, 0) << utc(9, 0, 0) << 0 << 25
                               << "Estimated acquisition: invalid interval or parameters";
    QTest::newRow("fps 0") << utc(8, 0, 0) << utc(9, 0, 0) << 60 << 0
                           << "Estimated acquisition: invalid interval or parameters";
}

void TestAcquisitionEstimate::estimate()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(int, cadence);
    QFETCH(int, fps);
    QFETCH(QString, text);
    QCOMPARE(acquisitionEstimateText(start, end, cadence, fps), text);
}

void TestAcquisitionEstimate::videoDuration_data()
{
    QTest::addColumn<qint64>("frames");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("text");
    // The casts matter, because a plain int would not match the qint64 column.
    QTest::newRow("no frames") << qint64(0) << 25 << "--";
    QTest::newRow("no fps") << qint64(10) << 0 << "--";
    QTest::newRow("half rounds up") << qint64(1) << 16 << "00:00:00.063"; // 62.5 ms
    QTest::newRow("one hour") << qint64(90000) << 25 << "01:00:00.000";
    // 9000000 / 25 = 360000 s, or 100 h: the hours field grows to three digits and does not wrap.
    QTest::newRow("over 99 hours") << qint64(9000000) << 25 << "100:00:00.000";
    // 1525 / 25 = 61 s, which carries into the minutes.
    QTest::newRow("minutes and seconds") << qint64(1525) << 25 << "00:01:01.000";
}

void TestAcquisitionEstimate::videoDuration()
{
    QFETCH(qint64, frames);
    QFETCH(int, fps);
    QFETCH(QString, text);
    QCOMPARE(formatVideoDuration(frames, fps), text);
}

void TestAcquisitionEstimate::previewTarget_data()
{
    QTest::addColumn<QSize>("contents");
    QTest::addColumn<QSize>("target");
    // Each side loses 4 pixels: 604 - 4 = 600 and 404 - 4 = 400.
    QTest::newRow("604 x 404") << QSize(604, 404) << QSize(600, 400);
    // 3 - 4 = -1 is raised to 1, so the target never becomes empty here.
    QTest::newRow("3 x 3") << QSize(3, 3) << QSize(1, 1);
    // The sides are limited separately: 0 - 4 gives 1, while 10 - 4 stays 6.
    QTest::newRow("0 x 10") << QSize(0, 10) << QSize(1, 6);
}

void TestAcquisitionEstimate::previewTarget()
{
    QFETCH(QSize, contents);
    QFETCH(QSize, target);
    QCOMPARE(previewTargetSize(contents), target);
}

void TestAcquisitionEstimate::previewMeta_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qlonglong>("delta");
    QTest::addColumn<QString>("text");
    // The delta is shown as passed and not worked out from the times: they lie 12 s apart in this
    // row too, yet it expects +0 s.
    QTest::newRow("zero") << "AIA 171" << 0LL
                          << "Source: AIA 171   |   Actual: 2025-03-02 08:00:12 UTC\nRequested: 2025-03-02 08:00:00 "
                             "UTC   |   Delta: +0 s";
    QTest::newRow("positive") << "AIA 171" << 12LL
                              << "Source: AIA 171   |   Actual: 2025-03-02 08:00:12 UTC\nRequested: 2025-03-02 "
                                 "08:00:00 UTC   |   Delta: +12 s";
    // The markers in the name must come out unchanged. Chained QString::arg() calls would fill
    // them with the values that follow.
    QTest::newRow("negative percent name")
        << "50% %2 %1" << -7LL
        << "Source: 50% %2 %1   |   Actual: 2025-03-02 08:00:12 UTC\nRequested: 2025-03-02 08:00:00 UTC   |   Delta: "
           "-7 s";
}

// The requested time reads 09:00:00 at its +01:00 offset, while the rows expect 08:00:00.
void TestAcquisitionEstimate::previewMeta()
{
    QFETCH(QString, source);
    QFETCH(qlonglong, delta);
    QFETCH(QString, text);
    // A requested time in another zone is shown in UTC.
    const QDateTime requested = utc(8, 0, 0).toOffsetFromUtc(3600);
    QCOMPARE(previewMetaText(source, requested, utc(8, 0, 12), delta), text);
}

// No widget is created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestAcquisitionEstimate)
#include "tst_acquisitionestimate.moc"
