#include "acquisition/SessionLibrary.h"
#include "support/SessionFixture.h"

#include <QTemporaryDir>
#include <QtTest>

// The session library read from folders built in place: order, counts, sizes and what is no session.
class TestSessionLibrary : public QObject {
    Q_OBJECT

private:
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
        QTest::newRow("kilobytes") << qint64(3 * 1024 + 600) << "4 KB";
        QTest::newRow("megabytes") << qint64(3.4 * 1024 * 1024) << "3.4 MB";
        QTest::newRow("gigabytes") << qint64(1.2 * 1024 * 1024 * 1024) << "1.20 GB";
    }

    void diskSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(::diskSizeText(bytes), text);
    }

    void newestFirstAndOnlySessions()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        writeSession(root.filePath("b_old"), "2024-02-01T00:00:00Z", 3);
        writeSession(root.filePath("a_new"), "2024-03-01T00:00:00Z", 2, true);
        writeSession(root.filePath("c_middle"), "2024-02-15T00:00:00Z", 4);
        QVERIFY(QDir().mkpath(root.filePath("not_a_session/AIA")));

        const QVector<SessionLibraryEntry> entries = scanSessionLibrary(root.path());
        QStringList names;
        for (const SessionLibraryEntry &entry : entries)
            names << entry.name;
        QCOMPARE(names, (QStringList { "a_new", "c_middle", "b_old" }));
        QCOMPARE(entries.at(0).status, QStringLiteral("canceled"));
        QCOMPARE(entries.at(1).status, QStringLiteral("completed"));
        QCOMPARE(entries.at(1).acceptedFrames, 4);
        QCOMPARE(entries.at(1).datasources, QStringList { "AIA 171" });
        QCOMPARE(entries.at(1).diskBytes, folderDiskBytes(root.filePath("c_middle")));
        QVERIFY(entries.at(1).diskBytes > 0);
        QVERIFY(entries.at(1).hasSessionRecord);
        QVERIFY(!entries.at(1).hasResumeRecord);
        QVERIFY(entries.at(1).timelineFile.isEmpty());
    }

    void folderWithoutReadableRecordsIsUnreadable()
    {
        QTemporaryDir root;
        SessionFixture fixture(root.filePath("broken"));
        fixture.writeText("manifest.csv", "not a manifest\n");
        const SessionLibraryEntry entry = readSessionLibraryEntry(fixture.directory());
        QCOMPARE(entry.status, QStringLiteral("unreadable"));
        QVERIFY2(entry.error.contains("resume.json"), qPrintable(entry.error));
        QVERIFY(looksLikeSessionFolder(fixture.directory()));
        QVERIFY(!looksLikeSessionFolder(root.path()));
    }
};

QTEST_GUILESS_MAIN(TestSessionLibrary)
#include "tst_sessionlibrary.moc"
