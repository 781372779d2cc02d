/*
 * Checks the events command of the command-line program: its tab-separated listing, JSON output,
 * filters, exit codes and help. One fake server is filled with four events in initTestCase, and
 * the program reads them by querying at regular instants of the interval, so the number of
 * requests is checked along with the text. The tests share the server, hence those that count
 * requests clear the log first, and the one that sets a fault removes it again. The exit codes
 * kept apart are 0 for success, 1 for a service that never answered and 2 for bad arguments.
 */
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The time the events are placed around, equal to the --start of the listing tests.
const QDateTime t0(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);

} // namespace

class TestZelCliEvents : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(server.listen());
        FakeEventArchive &archive = server.eventArchive();
        // The order of adding matters: the first flare is fetched later as events().at(1). It runs
        // from 11:50 to 12:40 with its peak at 12:05, so it is already under way at the first
        // query.
        archive.add(FakeEvent::region(QStringLiteral("ivo://helio-informatics.org/AR_13262"), t0.addDays(-2),
            t0.addDays(2), QPointF(-200, 300), 13262));
        archive.add(FakeEvent::flare(QStringLiteral("ivo://helio-informatics.org/FL_1205"), t0.addSecs(-600),
            t0.addSecs(300), t0.addSecs(2400), QPointF(-180, 310), QStringLiteral("M1.4"), 13262));
        // Runs from 13:06:40 to 13:40, so of the half-hourly queries only the one at 13:30 falls
        // inside it.
        archive.add(FakeEvent::flare(QStringLiteral("ivo://helio-informatics.org/FL_1310"), t0.addSecs(4000),
            t0.addSecs(4300), t0.addSecs(6000), QPointF(400, -100), QStringLiteral("C3.2")));
        archive.add(FakeEvent::cme(QStringLiteral("ivo://helio-informatics.org/CE_1250"), t0.addSecs(3000),
            t0.addSecs(9000), QPointF(-1100, 400)));
        QVERIFY(portable.isValid());
        portable.writeIni(server.baseUrl());
    }

    void lines()
    {
        server.clearRequests();
        const CliRun run
            = portable.run({ "events", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T14:00:00Z" });
        QCOMPARE(run.exitCode, 0);
        // Several queries see the same event, yet it is listed once: five answers come down to
        // four lines. Standard output holds nothing but the listing, as the summary goes to
        // standard error.
        QCOMPARE(run.outLines().size(), 4);
        // A region has no peak, so that column holds a dash and the number of columns stays the
        // same.
        QVERIFY2(run.outLines().at(0).startsWith("AR\tNOAA 13262\t2023-03-28T12:00:00Z\t-\t2023-04-01T12:00:00Z\t"),
            qPrintable(run.out));
        // The position is the one at 12:00, the first query that saw the flare. Its x is computed
        // because the Sun's rotation moves the event with time.
        QCOMPARE(run.outLines().at(1),
            QStringLiteral("FL\tM1.4 flare\t2023-03-30T11:50:00Z\t2023-03-30T12:05:00Z\t2023-03-30T12:40:00Z\t"
                           "%1,310.0\tNOAA 13262\tivo://helio-informatics.org/FL_1205")
                .arg(FakeEventArchive::positionAt(server.eventArchive().events().at(1), t0).x(), 0, 'f', 1));
        // Lines are sorted by start: the CME at 12:50 comes before the flare at 13:06:40, though
        // it was added to the archive after it.
        QVERIFY(run.outLines().at(2).startsWith("CE\tCME\t2023-03-30T12:50:00Z"));
        QVERIFY(run.outLines().at(3).startsWith("FL\tC3.2 flare\t2023-03-30T13:06:40Z"));
        // The setting's step: start, every 30 minutes, end.
        QCOMPARE(server.requestCount("events"), 5);
        QVERIFY(run.err.contains("Events: 5 query instant(s)"));
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("flares") << QStringList { "--type", "FL" } << QStringList { "FL", "FL" };
        // The listing keeps its order by start, whatever the order of the types in the option.
        QTest::newRow("two types, lower case") << QStringList { "--type", "ce,ar" } << QStringList { "AR", "CE" };
        QTest::newRow("class M and above")
            << QStringList { "--type", "FL", "--min-class", "M1" } << QStringList { "FL" };
        // The class limit concerns flares alone: M1.4 is above C5 and stays, C3.2 is below and
        // goes, and the region and the CME are untouched.
        QTest::newRow("class C5 keeps other types")
            << QStringList { "--min-class", "C5" } << QStringList { "AR", "FL", "CE" };
    }

    void filters()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, types);
        const CliRun run = portable.run(
            QStringList { "events", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T14:00:00Z" } + options);
        QCOMPARE(run.exitCode, 0);
        QStringList got;
        // The first tab-separated field is the event type.
        for (const QString &line : run.outLines())
            got.append(line.section('\t', 0, 0));
        QCOMPARE(got, types);
    }

    void json()
    {
        server.clearRequests();
        const CliRun run = portable.run({ "events", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T13:00:00Z",
            "--type", "FL", "--json", "--step", "20" });
        QCOMPARE(run.exitCode, 0);
        // A 20 minute step over one hour asks at 12:00, 12:20, 12:40 and 13:00.
        QCOMPARE(server.requestCount("events"), 4);
        const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(list.size(), 1);
        const QJsonObject flare = list.at(0).toObject();
        QCOMPARE(flare.value("id").toString(), QStringLiteral("ivo://helio-informatics.org/FL_1205"));
        QCOMPARE(flare.value("goesClass").toString(), QStringLiteral("M1.4"));
        QCOMPARE(flare.value("noaa").toInt(), 13262);
        QCOMPARE(flare.value("peakUtc").toString(), QStringLiteral("2023-03-30T12:05:00Z"));
        // 12:00, 12:20 and 12:40 saw it, each at its own rotated position.
        const QJsonArray sightings = flare.value("sightings").toArray();
        // The flare ends at 12:40 and that instant still counts as inside; the query at 13:00 no
        // longer finds it.
        QCOMPARE(sightings.size(), 3);
        QCOMPARE(sightings.at(2).toObject().value("utc").toString(), QStringLiteral("2023-03-30T12:40:00Z"));
        QCOMPARE(sightings.at(2).toObject().value("x").toDouble(),
            FakeEventArchive::positionAt(server.eventArchive().events().at(1), t0.addSecs(2400)).x());
    }

    void failingService()
    {
        server.setFault("events", FakeResponse::json("{\"error\":\"HEK unavailable\"}"));
        const CliRun run
            = portable.run({ "events", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T12:30:00Z" });
        // Removed before the checks, because a failing check returns at once and would leave the
        // fault for the tests that follow.
        server.clearFaults();
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        // Half an hour at the default step has two instants, and each failed query gives its own
        // warning before the final error.
        QCOMPARE(run.err.count("WARNING: Events at"), 2);
        QVERIFY(run.err.contains("HEK unavailable; going on without them."));
        QVERIFY(run.err.contains("ERROR: no events query was answered."));
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no start") << QStringList { "--end", "2023-03-30T12:00:00Z" } << "--start is required.";
        QTest::newRow("end first") << QStringList { "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-29T12:00:00Z" }
                                   << "Invalid UTC time interval";
        QTest::newRow("type") << QStringList { "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T13:00:00Z",
            "--type", "flare" }
                              << "--type needs two-letter event types";
        QTest::newRow("class") << QStringList { "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T13:00:00Z",
            "--min-class", "Z9" }
                               << "--min-class needs a GOES class";
        // Zero lies just below the accepted range, whose upper end of 1440 minutes is one day.
        QTest::newRow("step") << QStringList { "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T13:00:00Z",
            "--step", "0" } << "--step needs a whole number from 1 to 1440";
        QTest::newRow("typo") << QStringList { "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T13:00:00Z",
            "--mni-class", "C1" }
                              << "did you mean --min-class?";
    }

    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        server.clearRequests();
        const CliRun run = portable.run(QStringList { "events" } + arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.err.contains("zel-cli events --help"));
        // Arguments are judged before the service is contacted, so a mistyped command costs no
        // query.
        QCOMPARE(server.requestCount("events"), 0);
    }

    void help()
    {
        const CliRun run = portable.run({ "events", "--help" });
        QCOMPARE(run.exitCode, 0);
        // The help has to mention this limit of sampling: an event that starts and ends between
        // two queries is in neither answer.
        QVERIFY(run.out.contains("events shorter than the step can be"));
        QVERIFY(run.out.contains("events/queryStepMinutes"));
    }

private:
    // Declared before the portable folder, so it is constructed first and destroyed last.
    FakeHelioviewerServer server;
    CliPortable portable;
};

QTEST_GUILESS_MAIN(TestZelCliEvents)
#include "tst_zelclievents.moc"
