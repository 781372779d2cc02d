/*
 * Pins down the arithmetic that turns archive frame times into queries and picks: the usual
 * spacing, the length of a query window, the cutting of an interval into windows, the signs of a
 * thinned answer, the frames chosen at a cadence and the fallback step. The tables hold seconds
 * relative to e0, and offsets() moves inputs and expected results alike to epoch seconds.
 */
#include "acquisition/FrameTimeWindows.h"

#include <QtTest>

using namespace FrameTimeWindows;

namespace {

const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
const qint64 e0 = t0.toSecsSinceEpoch();

QVector<qint64> offsets(const QVector<qint64> &seconds)
{
    QVector<qint64> epoch;
    for (qint64 s : seconds)
        epoch << e0 + s;
    return epoch;
}

} // namespace

class TestFrameTimeWindows : public QObject {
    Q_OBJECT

private slots:
    void typicalSpacing_data()
    {
        QTest::addColumn<QVector<qint64>>("frames");
        QTest::addColumn<int>("spacing");
        QTest::newRow("none") << QVector<qint64> {} << 0;
        QTest::newRow("one frame") << QVector<qint64> { 5 } << 0;
        QTest::newRow("regular") << QVector<qint64> { 0, 720, 1440, 2160 } << 720;
        // Two gaps, one of them a data gap: the lower median is the cadence, not the gap.
        QTest::newRow("one data gap of two") << QVector<qint64> { 300, 1020, 6783 } << 720;
        // The gaps are 719, 722, 719 and 722; sorted, the lower of the two middle ones is 719.
        QTest::newRow("jittered") << QVector<qint64> { 0, 719, 1441, 2160, 2882 } << 719;
        // The zero gap must not count: the lower median of 0 and 600 would be 0.
        QTest::newRow("same instant twice ignored") << QVector<qint64> { 0, 0, 600 } << 600;
    }

    void typicalSpacing()
    {
        QFETCH(QVector<qint64>, frames);
        QFETCH(int, spacing);
        QCOMPARE(typicalSpacingSeconds(offsets(frames)), spacing);
    }

    void windows()
    {
        // The larger of the first two arguments, at least 1, is multiplied by framesPerWindow; the
        // third argument is the least result.
        QCOMPARE(windowSeconds(60, 720, 7200), qint64(720 * framesPerWindow));
        QCOMPARE(windowSeconds(900, 720, 7200), qint64(900 * framesPerWindow));
        QCOMPARE(windowSeconds(1, 0, 7200), qint64(7200)); // never shorter than the probe window
        QCOMPARE(windowSeconds(0, 0, 0), qint64(framesPerWindow));

        const auto three = windowsAfter(t0, t0.addSecs(250), 100);
        QCOMPARE(three.size(), 3);
        // Both ends of a window belong to it, so the next starts one second later and no second is
        // asked for twice. The start itself is left out, and the last window is cut at 250 instead
        // of running to 303.
        QCOMPARE(three.at(0), qMakePair(t0.addSecs(1), t0.addSecs(101)));
        QCOMPARE(three.at(1), qMakePair(t0.addSecs(102), t0.addSecs(202)));
        QCOMPARE(three.at(2), qMakePair(t0.addSecs(203), t0.addSecs(250)));
        QCOMPARE(windowsAfter(t0, t0.addSecs(1), 100).size(), 1);
        QVERIFY(windowsAfter(t0, t0, 100).isEmpty());
        QVERIFY(windowsAfter(t0.addSecs(5), t0, 100).isEmpty());
        QVERIFY(windowsAfter(t0, t0.addSecs(50), 0).isEmpty());
        // Ten years at the smallest window stays a countable list.
        QCOMPARE(windowsAfter(t0, t0.addSecs(3650LL * 86400), 576000).size(), 548);
    }

    void thinnedAnswers()
    {
        QVERIFY(!answerWasThinned(999, QString()));
        // Reaching 1000 frames counts as thinned even without a remark; with fewer frames the
        // remark about the cadence decides.
        QVERIFY(answerWasThinned(1000, QString()));
        QVERIFY(answerWasThinned(12,
            "Movie cadence has been changed to one image every 900 seconds in order to "
            "avoid exceeding the maximum allowed number of frames (1000)."));
        QVERIFY(!answerWasThinned(12, "Some other remark"));
    }

    void instants_data()
    {
        QTest::addColumn<QVector<qint64>>("frames");
        QTest::addColumn<int>("cadence");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QVector<qint64>>("instants");
        QTest::newRow("sparser archive keeps every frame")
            << QVector<qint64> { 2, 719, 1441, 2161 } << 60 << qint64(3000) << QVector<qint64> { 2, 719, 1441, 2161 };
        QTest::newRow("frames outside the interval dropped")
            << QVector<qint64> { -5, 10, 3001 } << 60 << qint64(3000) << QVector<qint64> { 10 };
        // The targets are 0, 300 and 600; 290 is 10 s from 300 and 360 is 60 s away, so 290 is
        // taken.
        QTest::newRow("denser archive at the cadence") << QVector<qint64> { 0, 60, 120, 180, 240, 290, 360, 420, 480,
            540, 600 } << 300 << qint64(600) << QVector<qint64> { 0, 290, 600 };
        // A tie between two frames goes to the earlier one.
        QTest::newRow("tie to the earlier")
            << QVector<qint64> { 0, 40, 80, 120 } << 60 << qint64(120) << QVector<qint64> { 0, 40, 120 };
        QTest::newRow("cadence above the spacing, all nearest")
            << QVector<qint64> { 60, 780, 1500 } << 900 << qint64(1800) << QVector<qint64> { 60, 780, 1500 };
        // More than 1400 targets fall between 720 and 86000, but their nearest frame is one of
        // these two, and a frame is listed once.
        QTest::newRow("gap costs nothing")
            << QVector<qint64> { 0, 720, 86000 } << 60 << qint64(86400) << QVector<qint64> { 0, 720, 86000 };
        QTest::newRow("duplicates once") << QVector<qint64> { 0, 0, 720 } << 60 << qint64(720)
                                         << QVector<qint64> { 0, 720 };
    }

    void instants()
    {
        QFETCH(QVector<qint64>, frames);
        QFETCH(int, cadence);
        QFETCH(qint64, end);
        QFETCH(QVector<qint64>, instants);
        QCOMPARE(instantsAtCadence(offsets(frames), cadence, e0, e0 + end), offsets(instants));
    }

    void fallbackStep_data()
    {
        QTest::addColumn<int>("cadence");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("step");
        // The step is the spacing, capped at twice the tolerance plus one, and not less than the
        // cadence. With tolerance 30 the cap is 61: requests at 0 and 61 cover -30 to 30 and 31 to
        // 91, leaving no second out. An unknown spacing of 0 takes the cap.
        QTest::newRow("spacing within the tolerance") << 10 << 45 << 30 << 45;
        QTest::newRow("sparse archive, tight tolerance") << 60 << 720 << 30 << 61;
        QTest::newRow("never below the cadence") << 120 << 720 << 30 << 120;
        QTest::newRow("spacing unknown") << 1 << 0 << 30 << 61;
        QTest::newRow("no tolerance") << 60 << 720 << 0 << 60;
    }

    void fallbackStep()
    {
        QFETCH(int, cadence);
        QFETCH(int, spacing);
        QFETCH(int, tolerance);
        QFETCH(int, step);
        QCOMPARE(fallbackStepSeconds(cadence, spacing, tolerance), step);
    }
};

QTEST_GUILESS_MAIN(TestFrameTimeWindows)
#include "tst_frametimewindows.moc"
