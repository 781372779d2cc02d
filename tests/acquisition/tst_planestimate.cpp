/*
 * Checks the estimate made before an acquisition: how many lookups the settings lead to, what they
 * cost in bytes and seconds, when the user has to confirm, and how the figures are worded. The
 * lookup count comes from interval, cadence and number of sources; the other figures are built on
 * it.
 */
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/PlanEstimate.h"

#include <QtTest>

class TestPlanEstimate : public QObject {
    Q_OBJECT

private slots:
    void lookupsFromSettings_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("cadence");
        QTest::addColumn<int>("sources");
        QTest::addColumn<qint64>("lookups");
        // Both ends count: 3599 / 60 gives 59 whole cadences, plus one for the start. Equal ends
        // therefore still cost one lookup per source.
        QTest::newRow("one hour less a second, 60 s") << qint64(3599) << 60 << 1 << qint64(60);
        QTest::newRow("equal ends") << qint64(0) << 60 << 2 << qint64(2);
        // (63072000 + 1) * 2 = 126144002, a long interval at the finest cadence in this table.
        QTest::newRow("two years at 1 s, two sources") << qint64(2 * 365 * 86400) << 1 << 2 << qint64(126144002);
        // The value -1 marks settings that give no count, here a zero cadence and below an end
        // before the start.
        QTest::newRow("no cadence") << qint64(60) << 0 << 1 << qint64(-1);
        QTest::newRow("end before start") << qint64(-1) << 60 << 1 << qint64(-1);
    }

    void lookupsFromSettings()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, cadence);
        QFETCH(int, sources);
        QFETCH(qint64, lookups);
        AcquisitionSettings settings;
        settings.startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        settings.endUtc = settings.startUtc.addSecs(seconds);
        settings.cadenceSeconds = cadence;
        for (int i = 0; i < sources; ++i)
            settings.sources.append(SelectedSource { i + 1, QStringLiteral("S%1").arg(i), QString() });
        QCOMPARE(PlanEstimate::lookupsFor(settings), lookups);
        // The estimate object holds no negative count: the -1 of unusable settings becomes 0.
        QCOMPARE(PlanEstimate::forSettings(settings).lookups(), std::max<qint64>(0, lookups));
    }

    void costsAndThreshold()
    {
        // A frame is counted as two bytes per pixel of a square image, and a negative width costs
        // nothing.
        QCOMPARE(PlanEstimate::bytesPerFrame(1024), qint64(2 * 1024 * 1024));
        QCOMPARE(PlanEstimate::bytesPerFrame(-5), qint64(0));
        // The arguments are lookups, image width and seconds per lookup, so 120000 * 2.5 gives
        // 300000 s.
        const PlanEstimate estimate(120000, 1024, 2.5);
        QCOMPARE(estimate.bytes(), qint64(120000) * 2 * 1024 * 1024);
        QCOMPARE(estimate.seconds(), qint64(300000));
        QVERIFY(estimate.needsConfirmation());
        // The threshold is exclusive: 50000 lookups pass without a question, one more asks. The
        // maximum below works the same way, with the limit itself still allowed.
        QVERIFY(!PlanEstimate(50000, 1024).needsConfirmation());
        QVERIFY(PlanEstimate(50001, 1024).needsConfirmation());
        QVERIFY(!PlanEstimate(PlanEstimate::maximumLookups, 64).exceedsMaximum());
        QVERIFY(PlanEstimate(PlanEstimate::maximumLookups + 1, 64).exceedsMaximum());
        // Zero seconds per lookup is replaced by the default, so the duration does not collapse to
        // 0.
        QCOMPARE(PlanEstimate(10, 100, 0.0).seconds(), qint64(10 * PlanEstimate::defaultSecondsPerLookup));
        // 251658240000 bytes round to 252 GB in decimal units. 300000 s are 3 days and 11 h 20
        // min, and the minutes are dropped once days are shown.
        QCOMPARE(estimate.summaryText(),
            QStringLiteral("120000 image lookup(s), up to about 252 GB of frames, about 3 d 11 h of acquisition"));
    }

    // One number per row is read both as bytes and as seconds. Byte units go in steps of 1000.
    void texts_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("duration");
        QTest::newRow("0") << qint64(0) << "0 bytes"
                           << "0 s";
        QTest::newRow("59") << qint64(59) << "59 bytes"
                            << "59 s";
        // 90 s is one and a half minutes and is shown as 2 min, so minutes round where hours are
        // cut.
        QTest::newRow("90") << qint64(90) << "90 bytes"
                            << "2 min";
        QTest::newRow("1500") << qint64(1500) << "1.5 kB"
                              << "25 min";
        QTest::newRow("12000") << qint64(12000) << "12 kB"
                               << "3 h 20 min";
        QTest::newRow("360000") << qint64(360000) << "360 kB"
                                << "4 d 4 h";
        // 1500000000 s are 17361 days and 9600 s; of the remaining 2 h 40 min only the whole hours
        // are shown.
        QTest::newRow("1.5 GB") << qint64(1500000000) << "1.5 GB"
                                << "17361 d 2 h";
        QTest::newRow("negative") << qint64(-7) << "0 bytes"
                                  << "0 s";
    }

    void texts()
    {
        QFETCH(qint64, value);
        QFETCH(QString, bytes);
        QFETCH(QString, duration);
        QCOMPARE(PlanEstimate::bytesText(value), bytes);
        QCOMPARE(PlanEstimate::durationText(value), duration);
    }
};

QTEST_GUILESS_MAIN(TestPlanEstimate)
#include "tst_planestimate.moc"
