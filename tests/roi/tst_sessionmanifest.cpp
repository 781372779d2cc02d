/*
 * Tests the reading of manifest.csv from the smallest step upwards: splitting a line into fields,
 * parsing an instant, turning the scale columns of a row into metadata, and finally readManifest()
 * on whole files. The first three work on values in memory, while the file tests write a manifest
 * below a shared temporary directory and look at the frames grouped by source id. Together they
 * fix which rows are skipped quietly and which conditions make the whole read fail.
 */
#include "roi/SessionManifest.h"
#include "support/SessionFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Roi;

class TestSessionManifest : public QObject {
    Q_OBJECT

private slots:
    void splitsCsvLines_data();
    void splitsCsvLines();
    void parsesUtc_data();
    void parsesUtc();
    void buildsMetadataFromScaleColumns();
    void keepsOnlyOkRowsWithReadableSourceIds();
    void readsBothLineEndStylesAndLaterDuplicateColumnWins();
    void reportsMissingAndEmptyManifests();

private:
    // One directory serves the whole run, so each test that writes a file uses a subfolder of its
    // own.
    QTemporaryDir m_dir;
};

void TestSessionManifest::splitsCsvLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    // A line with n commas has n + 1 fields, so an empty line gives one empty field and ",," gives
    // three.
    QTest::newRow("empty line") << QString() << QStringList { QString() };
    QTest::newRow("two commas") << QStringLiteral(",,") << QStringList { QString(), QString(), QString() };
    QTest::newRow("adjacent commas") << QStringLiteral("a,,b") << QStringList { "a", "", "b" };
    // Inside quotes a comma is text and two quotes stand for one, so the middle field reads AIA,
    // "171" without its outer quotes.
    QTest::newRow("quoted comma and doubled quote")
        << QStringLiteral("1,\"AIA, \"\"171\"\"\",x") << QStringList { "1", "AIA, \"171\"", "x" };
    QTest::newRow("empty quoted") << QStringLiteral("\"\",2") << QStringList { "", "2" };
    QTest::newRow("blanks kept") << QStringLiteral(" a , b ") << QStringList { " a ", " b " };
    // A quote may also open in the middle of a field. The comma between c and d is then protected,
    // and both quotes disappear.
    QTest::newRow("quotes mid field") << QStringLiteral("ab\"c,d\"e") << QStringList { "abc,de" };
}

void TestSessionManifest::splitsCsvLines()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(splitCsvLine(line), fields);
}

void TestSessionManifest::parsesUtc_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime instant(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    QTest::newRow("manifest form") << QStringLiteral("2024-03-05T06:07:08Z") << instant;
    QTest::newRow("milliseconds") << QStringLiteral("2024-03-05T06:07:08.250Z") << instant.addMSecs(250);
    // 08:07:08 at two hours ahead of UTC is 06:07:08 UTC, the same instant as in the first row.
    QTest::newRow("offset") << QStringLiteral("2024-03-05T08:07:08+02:00") << instant;
    QTest::newRow("empty") << QString() << QDateTime();
    QTest::newRow("blanks") << QStringLiteral("   ") << QDateTime();
    QTest::newRow("garbage") << QStringLiteral("yesterday") << QDateTime();
}

void TestSessionManifest::parsesUtc()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = parseUtc(text);
    QCOMPARE(parsed.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(parsed, expected);
        // Comparing two QDateTime values looks at the instant alone, so a result in local time
        // would pass the line above. The time specification needs its own check.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
    }
}

void TestSessionManifest::buildsMetadataFromScaleColumns()
{
    // Maps a header name to its position in the row, so the lists below have to follow this order.
    const ManifestColumns columns = { { "Scale", 0 }, { "ScaleCorrection", 1 }, { "SourceWidth", 2 },
        { "SourceHeight", 3 }, { "RSun", 4 }, { "RefPixelX", 5 }, { "RefPixelY", 6 } };
    const QJsonObject full = manifestMetadata({ "0.6", "1", "4096", "4096", "1600.5", "2048.5", "2047" }, columns);
    QCOMPARE(full.value("scale").toDouble(), 0.6);
    QCOMPARE(full.value("scaleCorrection").toDouble(), 1.0);
    QCOMPARE(full.value("width").toDouble(), 4096.0);
    QCOMPARE(full.value("height").toDouble(), 4096.0);
    QCOMPARE(full.value("rsun").toDouble(), 1600.5);
    QCOMPARE(full.value("refPixelX").toDouble(), 2048.5);
    QCOMPARE(full.value("refPixelY").toDouble(), 2047.0);
    QVERIFY(full.value("width").isDouble());

    // Empty RSun leaves rsun out, empty RefPixelX still gives 0; zero and text are not positive numbers.
    const QJsonObject sparse = manifestMetadata({ "0", "x", "4096", "-1", "", "", "abc" }, columns);
    QVERIFY(!sparse.contains("rsun"));
    QVERIFY(!sparse.contains("scale"));
    QVERIFY(!sparse.contains("scaleCorrection"));
    QVERIFY(!sparse.contains("height"));
    QCOMPARE(sparse.value("width").toDouble(), 4096.0);
    QCOMPARE(sparse.value("refPixelX").toDouble(), 0.0);
    QCOMPARE(sparse.value("refPixelY").toDouble(), 0.0);
    QVERIFY(sparse.value("refPixelX").isDouble());

    // A short row reads its missing columns as empty.
    const QJsonObject shortRow = manifestMetadata({ "0.6" }, columns);
    // The row ends after index 0, so columns 1 to 6 count as empty: the reference pixels become 0
    // and the others are left out. keys() is sorted, hence this order.
    QCOMPARE(shortRow.keys(), QStringList({ "refPixelX", "refPixelY", "scale" }));
}

void TestSessionManifest::keepsOnlyOkRowsWithReadableSourceIds()
{
    SessionFixture fixture(m_dir.filePath("statuses"));
    const QDateTime t = SessionFixture::firstInstant();
    fixture.addOkRow(7, "AIA 171", "A/frame_000000.png", t);
    // The last two show that the status has to match exactly, in upper case and without a trailing
    // blank.
    for (const char *status : { "REJECTED_TIME", "DUPLICATE", "CORRUPT_IMAGE", "ok", "OK " })
        fixture.addManifestRow({ { "SourceId", "7" }, { "Status", status }, { "File", "A/other.png" } });
    // An id that is not a number drops the row. It is not filed under 0, as the list of keys below
    // shows.
    fixture.addManifestRow({ { "SourceId", "seven" }, { "Status", "OK" }, { "File", "A/bad.png" } });
    // The quotes and the comma in the nickname have to survive writing and splitting, or the
    // columns after it would shift. The missing time does not drop the row; the frame is kept with
    // an invalid instant.
    fixture.addOkRow(9, "Quote \"Q\", comma", "B/frame_000000.png", QDateTime());
    fixture.addOkRow(7, "AIA 171", "A/frame_000001.png", t.addSecs(60));
    fixture.writeManifest();

    ManifestFrames frames;
    QString error;
    QVERIFY(readManifest(fixture.filePath("manifest.csv"), &frames, &error));
    QCOMPARE(frames.keys(), QList<int>({ 7, 9 }));
    QCOMPARE(frames.value(7).size(), 2);
    QCOMPARE(frames.value(7).at(0).file, QStringLiteral("A/frame_000000.png"));
    QCOMPARE(frames.value(7).at(1).file, QStringLiteral("A/frame_000001.png"));
    QCOMPARE(frames.value(7).at(1).actualUtc, t.addSecs(60));
    QCOMPARE(frames.value(7).at(0).metadata.value("rsun").toDouble(), 1600.5);
    QCOMPARE(frames.value(9).size(), 1);
    QVERIFY(!frames.value(9).at(0).actualUtc.isValid());
}

void TestSessionManifest::readsBothLineEndStylesAndLaterDuplicateColumnWins()
{
    SessionFixture fixture(m_dir.filePath("crlf"));
    // File occurs twice in the header, and the later position replaces the earlier one, so
    // second.png is taken. The empty line and the line of blanks yield no frames.
    fixture.writeText("manifest.csv",
        "SourceId,Status,File,File,ActualUTC\r\n"
        "3,OK,\"first.png\",\"second.png\",2024-01-01T00:00:00Z\r\n"
        "\r\n"
        "   \r\n"
        "3,OK,\"a.png\",\"b.png\",\r\n");
    ManifestFrames frames;
    QVERIFY(readManifest(fixture.filePath("manifest.csv"), &frames));
    QCOMPARE(frames.value(3).size(), 2);
    QCOMPARE(frames.value(3).at(0).file, QStringLiteral("second.png"));
    QCOMPARE(frames.value(3).at(1).file, QStringLiteral("b.png"));
    // ActualUTC is the last column, so its header is followed by a carriage return. A valid
    // instant shows that this character does not become part of the column name.
    QVERIFY(frames.value(3).at(0).actualUtc.isValid());
    QVERIFY(!frames.value(3).at(1).actualUtc.isValid());
}

void TestSessionManifest::reportsMissingAndEmptyManifests()
{
    ManifestFrames frames;
    // Filled beforehand to show that a failed read clears the result, unlike readSessionFolder(),
    // which leaves the caller's session untouched.
    frames[1].append(SessionFrame());
    QString error;
    const QString missing = m_dir.filePath("nowhere/manifest.csv");
    QVERIFY(!readManifest(missing, &frames, &error));
    QCOMPARE(error, QStringLiteral("Cannot open %1").arg(QDir::toNativeSeparators(missing)));
    QVERIFY(frames.isEmpty());

    SessionFixture fixture(m_dir.filePath("empty"));
    // The file exists and can be opened, but without a header line it is an error, whereas a
    // header with no rows below is a valid manifest.
    fixture.writeText("manifest.csv", QByteArray());
    QVERIFY(!readManifest(fixture.filePath("manifest.csv"), &frames, &error));
    QCOMPARE(error, QStringLiteral("manifest.csv is empty."));

    // Header only: readable, no frames.
    fixture.writeText("manifest.csv", SessionFixture::manifestColumns().join(',').toUtf8() + '\n');
    QVERIFY(readManifest(fixture.filePath("manifest.csv"), &frames, &error));
    QVERIFY(frames.isEmpty());
}

// No widgets or images are involved here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestSessionManifest)
#include "tst_sessionmanifest.moc"
