/*
 * Checks the values a run takes from the settings file and how they pass through the JSON record
 * that a resume reads. Values go from the file into a RunConfiguration, from there into an object,
 * and are applied from the object onto another configuration. Limits hold on the command-line
 * override and on recorded values, and a record that lacks values leaves the target as it was.
 */
#include "acquisition/RunConfiguration.h"
#include "app/RuntimeSettings.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QtTest>

// The settings-file values of one run: read once, kept in resume.json, taken back on a resume.
class TestRunConfiguration : public QObject {
    Q_OBJECT

private slots:
    void readOnce()
    {
        // The numbers for the two parallel counts differ, so reading one key in place of the other
        // would show.
        TestEnvironment::resetSettings({ { "timing/aiaMaxTimeErrorSeconds", 12 },
            { "timing/preflightProbeSeconds", 900 }, { "network/preflightParallelRequests", 2 },
            { "network/parallelRequests", 3 }, { "network/apiBase", "http://127.0.0.1:1/v2/" } });
        const RunConfiguration read = RunConfiguration::fromSettingsFile();
        QCOMPARE(read.aiaToleranceSeconds, 12);
        // The settings above name no SUVI tolerance; 900 is what is read without one.
        QCOMPARE(read.suviToleranceSeconds, 900);
        QCOMPARE(read.probeSeconds, 900);
        QCOMPARE(read.probeParallelRequests, 2);
        QCOMPARE(read.parallelRequests, 3);
        // The trailing slash of the address in the file is dropped.
        QCOMPARE(read.apiBase, QStringLiteral("http://127.0.0.1:1/v2"));
        // The command line's --parallel wins, within its range.
        QCOMPARE(RunConfiguration::fromSettingsFile(5).parallelRequests, 5);
        // An override above the range is cut to 6; it does not fall back to the file's 3.
        QCOMPARE(RunConfiguration::fromSettingsFile(9).parallelRequests, 6);
    }

    // All six values differ from one another, so two keys swapped on writing or reading would fail
    // a comparison.
    void judgedValuesRoundTrip()
    {
        RunConfiguration first;
        first.aiaToleranceSeconds = 7;
        first.suviToleranceSeconds = 120;
        first.probeSeconds = 3600;
        first.probeParallelRequests = 5;
        first.parallelRequests = 4;
        first.apiBase = QStringLiteral("http://127.0.0.1:2/v2");
        RunConfiguration later; // today's file
        // Applying changes the target in place. It starts from the defaults here, as a resumed run
        // would start from its current file.
        applyJudgedConfiguration(judgedConfigurationObject(first), &later);
        QCOMPARE(later.aiaToleranceSeconds, 7);
        QCOMPARE(later.suviToleranceSeconds, 120);
        QCOMPARE(later.probeSeconds, 3600);
        QCOMPARE(later.probeParallelRequests, 5);
        QCOMPARE(later.parallelRequests, 4);
        QCOMPARE(later.apiBase, first.apiBase);
    }

    // Numbers out of range are moved to the nearest limit, not rejected: a tolerance of -5 becomes
    // 0 and one of 1e9 becomes 86400, a day in seconds.
    void recordedValuesKeepTheirLimits_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("read"); // the member it sets afterwards
        QTest::newRow("negative tolerance") << "aiaMaxTimeErrorSeconds" << QJsonValue(-5) << 0;
        QTest::newRow("tolerance beyond a day") << "suviMaxTimeErrorSeconds" << QJsonValue(1e9) << 86400;
        QTest::newRow("short probe window") << "preflightProbeSeconds" << QJsonValue(10) << 300;
        QTest::newRow("too many probes") << "preflightParallelRequests" << QJsonValue(40) << 6;
        QTest::newRow("no parallel requests") << "parallelRequests" << QJsonValue(0) << 1;
        // Text is no number that could be limited, so the member keeps the 2 it was given before
        // the record was applied.
        QTest::newRow("text instead of a number") << "parallelRequests" << QJsonValue("many") << 2;
    }

    void recordedValuesKeepTheirLimits()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(int, read);
        RunConfiguration configuration;
        configuration.parallelRequests = 2;
        applyJudgedConfiguration(QJsonObject { { key, value } }, &configuration);
        // Reading back through the same key lets one table serve different members without naming
        // them in the test.
        const QJsonObject back = judgedConfigurationObject(configuration);
        QCOMPARE(back.value(key).toInt(), read);
    }

    // An empty object stands for a record without these values. The address is set first so that a
    // silent return to defaults would be noticed, and comparing the whole objects covers the other
    // recorded values as well.
    void olderRecordChangesNothing()
    {
        RunConfiguration configuration;
        configuration.apiBase = QStringLiteral("http://127.0.0.1:3/v2");
        const QJsonObject before = judgedConfigurationObject(configuration);
        applyJudgedConfiguration(QJsonObject(), &configuration);
        QCOMPARE(judgedConfigurationObject(configuration), before);
    }
};

QTEST_GUILESS_MAIN(TestRunConfiguration)
#include "tst_runconfiguration.moc"
