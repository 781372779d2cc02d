/*
 * Writes session folders into temporary directories through SessionFixture, reads them back with
 * the library functions and compares the entries with what was put in. One test scans a parent
 * folder holding several sessions; the later ones read a single folder by its path. The test about
 * requests cut short also writes a resume.json beside the fixture's files and reads the folder a
 * second time as a SessionReport, since both readers have to agree on what counts as failed. Each
 * test owns its QTemporaryDir, so no folder carries over to the next.
 */
#include "acquisition/ResumeRecord.h"
#include "acquisition/SessionLibrary.h"
#include "acquisition/SessionReport.h"
#include "support/SessionFixture.h"

#include <QTemporaryDir>
#include <QtTest>

// The session library read from folders built in place: order, counts, sizes and what is no session.
class TestSessionLibrary : public QObject {
    Q_OBJECT

private:
    // The sessions share source, archive name and cadence, and differ in folder, completion time,
    // number of frames and the canceled flag, so a difference between two entries comes from one
    // of these.
    static void writeSession(const QString &folder, const QString &completedUtc, int frames, bool canceled = false)
    {
        SessionFixture fixture(folder);
        fixture.setRecordValue("completedUtc", completedUtc);
        fixture.setRecordValue("canceled", canceled);
        fixture.setRecordValue("cadenceSeconds", 60);
        fixture.addSourceWithFrames(10, "AIA 171", "AIA_171_20240101_000000", frames, QSize(32, 32));
        fixture.writeAll();
    }

private slots:
    void diskSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(812) << "812 B";
        // Units step by 1024 and the value is rounded, not cut: 3 * 1024 + 600 = 3672 bytes are
        // 3.59 KB, shown as 4 KB.
        QTest::newRow("kilobytes") << qint64(3 * 1024 + 600) << "4 KB";
        QTest::newRow("megabytes") << qint64(3.4 * 1024 * 1024) << "3.4 MB";
        QTest::newRow("gigabytes") << qint64(1.2 * 1024 * 1024 * 1024) << "1.20 GB";
    }

    void diskSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The leading :: is needed: inside the class the plain name finds this test slot, which
        // takes no argument and hides the function under test.
        QCOMPARE(::diskSizeText(bytes), text);
    }

    void newestFirstAndOnlySessions()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        writeSession(root.filePath("b_old"), "2024-02-01T00:00:00Z", 3);
        writeSession(root.filePath("a_new"), "2024-03-01T00:00:00Z", 2, true);
        writeSession(root.filePath("c_middle"), "2024-02-15T00:00:00Z", 4);
        // Holds only an empty subfolder, so it must not become an entry; one more name would fail
        // the list comparison below.
        QVERIFY(QDir().mkpath(root.filePath("not_a_session/AIA")));

        const QVector<SessionLibraryEntry> entries = scanSessionLibrary(root.path());
        QStringList names;
        for (const SessionLibraryEntry &entry : entries)
            names << entry.name;
        // Only the completion time, newest first, gives this order: by folder name b_old would
        // come second, by creation first, and by number of frames c_middle would be at one end. A
        // mismatch returns from the test here, so the at() calls below stay within three entries.
        QCOMPARE(names, (QStringList { "a_new", "c_middle", "b_old" }));
        QCOMPARE(entries.at(0).status, QStringLiteral("canceled"));
        QCOMPARE(entries.at(1).status, QStringLiteral("completed"));
        QCOMPARE(entries.at(1).acceptedFrames, 4);
        QCOMPARE(entries.at(1).datasources, QStringList { "AIA 171" });
        QCOMPARE(entries.at(1).diskBytes, folderDiskBytes(root.filePath("c_middle")));
        // Keeps the size comparison above from passing with zero on both sides.
        QVERIFY(entries.at(1).diskBytes > 0);
        QVERIFY(entries.at(1).hasSessionRecord);
        QVERIFY(!entries.at(1).hasResumeRecord);
        QVERIFY(entries.at(1).timelineFile.isEmpty());
    }

    // The request a stop cut short (its row failed, resume.json's last part lists it) is made again by
    // the resume: no failed lookup in the library nor the report, it counts as not reached.
    void cutShortRequestIsNoFailure_data()
    {
        QTest::addColumn<QString>("outcome"); // of the last part
        QTest::addColumn<QString>("status"); // of the row of request 3
        QTest::addColumn<bool>("listed"); // resume.json names request 3 among those cut short
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("libraryStatus");
        // A row counts as no failure only when three things hold together: the last part was
        // canceled, its list names the request, and the status is a download or lookup error. Each
        // of the last three rows breaks one of them and expects one failure.
        QTest::newRow("download cut short") << "canceled"
                                            << "DOWNLOAD_ERROR" << true << 0 << "canceled";
        QTest::newRow("lookup cut short") << "canceled"
                                          << "LOOKUP_ERROR" << true << 0 << "canceled";
        QTest::newRow("failed before the stop") << "canceled"
                                                << "DOWNLOAD_ERROR" << false << 1 << "canceled";
        // Being listed does not excuse a corrupt image: it still counts as failed.
        QTest::newRow("corrupt image") << "canceled"
                                       << "CORRUPT_IMAGE" << true << 1 << "canceled";
        // In a completed part the list changes nothing, and the failure also decides the library
        // status.
        QTest::newRow("completed part") << "completed"
                                        << "LOOKUP_ERROR" << true << 1 << "failed lookups left";
    }

    void cutShortRequestIsNoFailure()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, status);
        QFETCH(bool, listed);
        QFETCH(int, failed);
        QFETCH(QString, libraryStatus);

        QTemporaryDir root;
        const QString archive = QStringLiteral("AIA_171_20240101_000000");
        SessionFixture fixture(root.filePath("stopped"));
        // Kept in step with the outcome of the last part written to resume.json below, so that the
        // two records tell the same end.
        fixture.setRecordValue("canceled", outcome == QLatin1String("canceled"));
        fixture.setRecordValue("cadenceSeconds", 60);
        fixture.addSourceWithFrames(10, "AIA 171", archive, 3, QSize(32, 32));
        // Request 3 at a cadence of 60 s falls 3 * 60 = 180 s after the first instant, behind the
        // three frames.
        const QString at = SessionFixture::firstInstant().addSecs(180).toString(Qt::ISODate);
        fixture.addManifestRow({ { "SourceId", "10" }, { "Source", "AIA 171" }, { "RequestIndex", "3" },
            { "RequestedUTC", at }, { "ToleranceSeconds", "30" }, { "Status", status } });
        fixture.writeAll();

        ResumeRecord record;
        record.settings.startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        record.settings.endUtc = record.settings.startUtc.addSecs(3600);
        record.settings.cadenceSeconds = 60;
        SelectedSource source;
        source.sourceId = 10;
        source.nickname = QStringLiteral("AIA 171");
        source.path = QStringLiteral("SDO/AIA/171");
        record.settings.sources = { source };
        record.archiveNames = { archive };
        SessionPartRecord part;
        part.kind = QStringLiteral("start");
        part.startedUtc = record.settings.startUtc;
        part.endedUtc = record.settings.endUtc;
        part.outcome = outcome;
        if (listed)
            part.abortedRequests = { 3 };
        // The only part is also the last one, whose outcome and list of aborted requests decide
        // the case.
        record.parts = { part };
        QString error;
        QVERIFY2(writeResumeRecord(fixture.filePath("resume.json"), record, &error), qPrintable(error));

        const SessionLibraryEntry entry = readSessionLibraryEntry(fixture.directory());
        QCOMPARE(entry.status, libraryStatus);
        QCOMPARE(entry.failedLookups, failed);
        QCOMPARE(entry.acceptedFrames, 3);
        SessionReport report;
        QVERIFY2(readSessionReport(fixture.directory(), &report, &error), qPrintable(error));
        const QString text = sessionReportText(report);
        // Comparing contains() with the expectation checks both directions: the phrase has to be
        // there when nothing failed and absent otherwise. The 4 is the three frames plus the added
        // row, not the number of lookups that fit in the hour of the settings.
        QVERIFY2(text.contains("3/4 lookup(s) accepted, 1 not reached") == (failed == 0), qPrintable(text));
    }

    void folderWithoutReadableRecordsIsUnreadable()
    {
        QTemporaryDir root;
        SessionFixture fixture(root.filePath("broken"));
        fixture.writeText("manifest.csv", "not a manifest\n");
        // Reading gives an entry even here, with the reason in its error text.
        const SessionLibraryEntry entry = readSessionLibraryEntry(fixture.directory());
        QCOMPARE(entry.status, QStringLiteral("unreadable"));
        QVERIFY2(entry.error.contains("resume.json"), qPrintable(entry.error));
        // The mere presence of manifest.csv makes the folder look like a session, whatever it
        // contains, while its parent, which holds just that folder, does not.
        QVERIFY(looksLikeSessionFolder(fixture.directory()));
        QVERIFY(!looksLikeSessionFolder(root.path()));
    }
};

QTEST_GUILESS_MAIN(TestSessionLibrary)
#include "tst_sessionlibrary.moc"
