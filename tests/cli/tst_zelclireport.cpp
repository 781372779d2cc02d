/*
 * Drives zel-cli report as a separate process against small session folders built on disk, and
 * checks exit codes, printed lines, the JSON form and the timeline picture. SessionFixture writes
 * the records, CliPortable gives the program a place to run in, and CliRun brings back what it
 * printed. The same old session serves two tests: once complete, once cut down to what a killed
 * run leaves. The tests share no state, since each builds its own folder.
 */
#include "acquisition/ResumeRecord.h"
#include "cli/CliProcess.h"
#include "support/SessionFixture.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// A session written before gap reports existed: session.json without "gaps", an hour at
// 60 s, lookups 10 to 29 of AIA 171 lost to lookup errors and download errors.
void writeOldSession(SessionFixture &fixture)
{
    fixture.setRecordValue(QStringLiteral("cadenceSeconds"), 60);
    fixture.setRecordValue(QStringLiteral("canceled"), false);
    fixture.addSourceEntry(10, QStringLiteral("AIA 171"), QStringLiteral("AIA_171_20240101_000000"));
    // Both ends of the hour are asked for, so 3600 s at 60 s makes 61 lookups, not 60. The
    // expected totals below rest on this count.
    for (int i = 0; i <= 60; ++i) {
        // The quotes in the format keep T and Z as plain letters, which gives 2024-01-01T00:09:00Z
        // for i = 9.
        const QString instant = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)
                                    .addSecs(60 * i)
                                    .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        QString status = QStringLiteral("OK");
        // Lookups 0 to 9 and 30 to 60 stay OK, 10 + 31 = 41 accepted. The last accepted one before
        // the loss is at 00:09 and the next at 00:30, so the gap lasts 21 minutes although only 20
        // lookups failed.
        if (i >= 10 && i < 20)
            status = QStringLiteral("LOOKUP_ERROR");
        else if (i >= 20 && i < 30)
            status = QStringLiteral("DOWNLOAD_ERROR");
        fixture.addManifestRow({ { "SourceId", "10" }, { "Source", "AIA 171" }, { "RequestIndex", QString::number(i) },
            { "RequestedUTC", instant }, { "ToleranceSeconds", "30" }, { "Status", status } });
    }
    fixture.writeAll();
}

} // namespace

class TestZelCliReport : public QObject {
    Q_OBJECT

private slots:
    // Signal spies and queued signals can carry a QProcess::ExitStatus only when the type is
    // registered, so this is done once before a test starts a process.
    void initTestCase() { qRegisterMetaType<QProcess::ExitStatus>(); }

    void textJsonAndPicture()
    {
        CliPortable portable;
        QVERIFY(portable.isValid());
        SessionFixture fixture(portable.path("out/20240101_000000__20240101_010000"));
        writeOldSession(fixture);
        const QString png = portable.path("timeline.png");

        const CliRun text = portable.run({ "report", fixture.directory(), "--png", png });
        QCOMPARE(text.exitCode, 0);
        // The whole list is compared, so an extra, lost or reordered line fails too. The gap is
        // measured between accepted frames: 00:09 to 00:30 is 1260 s, above the limit of 120 s,
        // which is twice the cadence.
        QCOMPARE(text.outLines(),
            QStringList({ QStringLiteral("Session: %1").arg(QDir::toNativeSeparators(fixture.directory())),
                QStringLiteral("Interval: 2024-01-01T00:00:00Z -> 2024-01-01T01:00:00Z (completed)"),
                QStringLiteral("Gaps AIA 171: 41/61 lookup(s) accepted, longest 1260 s (21 min) without an "
                               "accepted frame, 1 gap(s) longer than 120 s."),
                QStringLiteral("  GAP AIA 171: 2024-01-01T00:09:00Z -> 2024-01-01T00:30:00Z, 1260 s (21 min) "
                               "without an accepted frame (10 LOOKUP_ERROR, 10 DOWNLOAD_ERROR)") }));
        const QImage picture(png);
        // An image that is missing or cannot be read has width 0, so this one check also proves
        // that --png wrote a readable picture.
        QCOMPARE(picture.width(), 1200);

        // The first run was given the folder, this one the path of session.json; both must lead to
        // the same session.
        const CliRun json = portable.run({ "report", fixture.filePath("session.json"), "--json" });
        QCOMPARE(json.exitCode, 0);
        // Standard output has to be one JSON document and nothing else. With a stray line the
        // parse fails, the object is empty and the comparisons below fail.
        const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(report.value("outcome").toString(), QStringLiteral("completed"));
        const QJsonObject source = report.value("sources").toArray().at(0).toObject();
        QCOMPARE(source.value("sourceId").toInt(), 10);
        QCOMPARE(source.value("acceptedFrames").toInt(), 41);
        QCOMPARE(source.value("lookups").toInt(), 61);
        QCOMPARE(source.value("longestGapSeconds").toInt(), 1260);
        // An empty array gives an undefined value here and then an empty object, so a report
        // without gaps fails at the counts instead of crashing.
        const QJsonObject gap = source.value("gaps").toArray().at(0).toObject();
        QCOMPARE(gap.value("lookupError").toInt(), 10);
        QCOMPARE(gap.value("downloadError").toInt(), 10);
        QCOMPARE(gap.value("startUtc").toString(), QStringLiteral("2024-01-01T00:09:00Z"));
        // Reading changes nothing in the session.
        QVERIFY(!QFileInfo::exists(fixture.filePath("timeline.png")));
    }

    // A killed session has no session.json: its start record and manifest tell what it got.
    void killedSessionIsReportedAsInterrupted()
    {
        CliPortable portable;
        QVERIFY(portable.isValid());
        SessionFixture fixture(portable.path("out/20240101_000000__20240101_010000"));
        writeOldSession(fixture);
        // Without session.json the report has to fall back on resume.json and manifest.csv. The
        // check on the result makes sure that there was a file to remove.
        QVERIFY(QFile::remove(fixture.filePath("session.json")));
        ResumeRecord record;
        record.settings.startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        record.settings.endUtc = record.settings.startUtc.addSecs(3600);
        record.settings.cadenceSeconds = 60;
        SelectedSource source;
        source.sourceId = 10;
        source.nickname = QStringLiteral("AIA 171");
        source.path = QStringLiteral("SDO/AIA/171");
        record.settings.sources.append(source);
        record.archiveNames.append(QStringLiteral("AIA_171_20240101_000000"));
        SessionPartRecord part;
        part.kind = QStringLiteral("start");
        part.startedUtc = record.settings.startUtc;
        record.parts.append(part);
        QVERIFY(writeResumeRecord(fixture.filePath("resume.json"), record));
        // At this point the record does not say how many lookups were planned. Only success is
        // asked for; the wording is checked once the plan is known.
        const CliRun unplanned = portable.run({ "report", fixture.directory() });
        QCOMPARE(unplanned.exitCode, 0);

        // Killed at request 41 of a known plan: the rest is not reached, and no gap.
        record.planKnown = true;
        // 3600 s at 60 s with both ends, the same 61 as the rows of the fixture.
        record.plannedLookups = 61;
        PlanSourceRecord plan;
        plan.sourceId = 10;
        plan.mode = QStringLiteral("direct-dense-source");
        record.plan.append(plan);
        QVERIFY(writeResumeRecord(fixture.filePath("resume.json"), record));
        QFile manifest(fixture.filePath("manifest.csv"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        // The split takes the line ends away, so the loop that writes the rows back adds one to
        // each.
        const QList<QByteArray> rows = manifest.readAll().split('\n');
        manifest.close();
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 42 lines are the header and lookups 0 to 40. Of these 41 lookups 20 failed, which leaves
        // 21 accepted, and 61 - 41 = 20 were not reached.
        for (int i = 0; i < 42; ++i)
            manifest.write(rows.at(i) + '\n');
        manifest.close();

        const CliRun text = portable.run({ "report", fixture.directory() });
        QCOMPARE(text.exitCode, 0);
        const QStringList lines = text.outLines();
        QVERIFY2(lines.contains(QStringLiteral("Interval: 2024-01-01T00:00:00Z -> 2024-01-01T01:00:00Z (interrupted)")),
            qPrintable(text.out));
        QVERIFY2(lines.contains(QStringLiteral("WARNING: the session was interrupted before its end: it is reported "
                                               "from manifest.csv and resume.json; zel-cli resume continues it.")),
            qPrintable(text.out));
        // The 20 minutes after the last row would be longer than 120 s as well. That the count
        // stays at 1 gap shows that unreached lookups are kept apart from lost ones.
        QVERIFY2(lines.contains(QStringLiteral("Gaps AIA 171: 21/61 lookup(s) accepted, 20 not reached, longest "
                                               "1260 s (21 min) without an accepted frame, 1 gap(s) longer than 120 "
                                               "s.")),
            qPrintable(text.out));
        // Reporting only reads: it must not write the session.json that the killed run never got
        // to, or the session would look finished.
        QVERIFY(!QFileInfo::exists(fixture.filePath("session.json")));
    }

    void refusals_data()
    {
        // Exit code 2 stands for a command line that is wrong in itself, 1 for a well formed one
        // whose folder holds no session to report.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no session") << QStringList { "report" } << 2;
        QTest::newRow("unknown option") << QStringList { "report", ".", "--pdf" } << 2;
        QTest::newRow("folder without session.json") << QStringList { "report", "." } << 1;
        QTest::newRow("missing folder") << QStringList { "report", "no-such-session" } << 1;
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        CliPortable portable;
        QVERIFY(portable.isValid());
        const CliRun run = portable.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Errors go to standard error alone, so a caller that reads standard output never takes a
        // message for a report.
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestZelCliReport)
#include "tst_zelclireport.moc"
