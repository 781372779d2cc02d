/*
 * Checks the arithmetic behind an acquisition schedule: gap statistics over a set of frame times,
 * the choice of the request step, the list of requested instants, and the argument list for
 * ffmpeg. Times are UTC throughout, and the sets hold seconds since the epoch while the expected
 * gaps are in seconds.
 */
#include "acquisition/CadenceStatistics.h"
#include "acquisition/VideoEncoding.h"

#include <QtTest>

namespace {

const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

QSet<qint64> minutes(const QList<int> &values)
{
    QSet<qint64> set;
    for (int m : values)
        set.insert(start.toSecsSinceEpoch() + m * 60);
    return set;
}

} // namespace

class TestCadenceStatistics : public QObject {
    Q_OBJECT

private slots:
    void statistics_data()
    {
        QTest::addColumn<QSet<qint64>>("frames");
        QTest::addColumn<int>("unique");
        QTest::addColumn<int>("median");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::newRow("0 12 24 48 min") << minutes({ 0, 12, 24, 48 }) << 4 << 720 << 720 << 1440;
        // The gaps are 600 and 1200 s. With an even number of gaps the median is the upper of the
        // middle two, not their mean of 900.
        QTest::newRow("two gaps: upper middle") << minutes({ 0, 10, 30 }) << 3 << 1200 << 600 << 1200;
        QTest::newRow("unsorted input") << minutes({ 48, 0, 24, 12 }) << 4 << 720 << 720 << 1440;
        QTest::newRow("one frame") << minutes({ 5 }) << 1 << 0 << 0 << 0;
        QTest::newRow("none") << QSet<qint64>() << 0 << 0 << 0 << 0;
        // The gap of 2^33 - 1 s does not fit a 32-bit int, so it is left out of the statistics
        // while both frames still count.
        QSet<qint64> huge { 1, qint64(1) << 33 };
        QTest::newRow("gap beyond 32 bits ignored") << huge << 2 << 0 << 0 << 0;
    }

    void statistics()
    {
        QFETCH(QSet<qint64>, frames);
        QFETCH(int, unique);
        QFETCH(int, median);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        const CadenceStatistics s = cadenceStatistics(frames);
        QCOMPARE(s.uniqueFrames, unique);
        QCOMPARE(s.medianSeconds, median);
        QCOMPARE(s.minSeconds, minimum);
        QCOMPARE(s.maxSeconds, maximum);
        QVERIFY(std::is_sorted(s.framesUtc.cbegin(), s.framesUtc.cend()));
    }

    void step()
    {
        // The step is the larger of median spacing and requested cadence; a median of 0, meaning
        // no known spacing, leaves the cadence.
        QCOMPARE(acquisitionStep(720, 60), 720);
        QCOMPARE(acquisitionStep(720, 900), 900);
        QCOMPARE(acquisitionStep(0, 60), 60);
        QCOMPARE(acquisitionStep(60, 60), 60);
    }

    void instants()
    {
        const QVector<QDateTime> list = requestedInstants(start, start.addSecs(600), 60);
        QCOMPARE(list.size(), 11);
        QCOMPARE(list.first(), start);
        QCOMPARE(list.last(), start.addSecs(600));
        QCOMPARE(list.first().timeSpec(), Qt::UTC);
        QCOMPARE(requestedInstants(start, start, 60).size(), 1);
        // Both ends are included when the step lands on them: 600 s gives 11 instants, but 599 s
        // gives only 9 whole steps plus the start.
        QCOMPARE(requestedInstants(start, start.addSecs(599), 60).size(), 10);
        QCOMPARE(requestedInstants(start.addSecs(1), start, 60).size(), 0);
        QCOMPARE(requestedInstants(start, start.addSecs(10), 0).size(), 0);
        QCOMPARE(nominalRequestCount(start, start.addSecs(3599), 60), qint64(60));
        QCOMPARE(nominalRequestCount(start, start, 60), qint64(1));
    }

    void ffmpegArgumentList()
    {
        QCOMPARE(ffmpegArguments(25, 18, "/s/A/A.mp4"),
            QStringList({ "-hide_banner", "-loglevel", "error", "-stats", "-y", "-framerate", "25", "-start_number",
                "0", "-i", "video_frames/frame_%06d.png", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                "-crf", "18", "-pix_fmt", "yuv420p", "/s/A/A.mp4" }));
        // Positions 6 and 16 hold the values after -framerate and -crf, so inserting an argument
        // earlier shifts them.
        QCOMPARE(ffmpegArguments(12, 30, "x.mp4").at(6), QStringLiteral("12"));
        QCOMPARE(ffmpegArguments(12, 30, "x.mp4").at(16), QStringLiteral("30"));
    }
};

QTEST_GUILESS_MAIN(TestCadenceStatistics)
#include "tst_cadencestatistics.moc"
