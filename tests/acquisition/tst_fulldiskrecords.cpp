/*
 * Writes session files to a small mounted file system that fill() uses up and release() frees
 * again, then checks the bytes on disk and the error text. init() mounts a disk before each test
 * function and cleanup() drops it, and where mounting fails the test is skipped. Whatever a test
 * needs beforehand is written before fill(), while there is still room.
 */
#include "acquisition/ManifestWriter.h"
#include "acquisition/SessionRecords.h"
#include "acquisition/SessionReport.h"
#include "acquisition/TimestampedFrame.h"
#include "support/SmallFileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The row depends only on the index, so the same call later gives the text to compare with.
ManifestRow rowFor(int index)
{
    ManifestRow row;
    row.sourceId = 10;
    row.nickname = QStringLiteral("AIA 171");
    row.requestIndex = index;
    row.requestedUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * index);
    row.actualUtc = row.requestedUtc;
    row.imageId = 100 + index;
    row.status = ManifestStatus::Duplicate;
    return row;
}

} // namespace

// The session records on a disk that fills up: whole rows or none, the previous file kept, the
// failure reported to the caller.
class TestFullDiskRecords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void manifestKeepsWholeRows();
    void sessionRecordIsNeverEmpty();
    void timestampedCopyFailsCleanly();
    void timelineKeepsThePreviousPicture();

private:
    QTemporaryDir parent;
    // Declared after parent and so destroyed before the folder that holds it is removed.
    std::unique_ptr<SmallFileSystem> disk;
};

void TestFullDiskRecords::init()
{
    QVERIFY(parent.isValid());
    disk = std::make_unique<SmallFileSystem>(parent.filePath(QStringLiteral("disk")), 64);
    QString why;
    if (!disk->mount(&why)) {
        disk.reset();
        QSKIP(qPrintable(why));
    }
}

void TestFullDiskRecords::cleanup()
{
    disk.reset();
}

void TestFullDiskRecords::manifestKeepsWholeRows()
{
    const QString path = disk->folder() + QStringLiteral("/manifest.csv");
    ManifestWriter writer;
    QVERIFY(writer.open(path));
    QVERIFY(writer.append(rowFor(0)));
    QCOMPARE(readAll(path).count('\n'), 2);

    // The file's last page still has room: rows go on fitting until one has to cross into a page
    // the full disk cannot give.
    QVERIFY(disk->fill());
    QString error;
    int index = 1;
    QByteArray lastWhole = readAll(path);
    // The content is saved after each row that fits, so after the failure it shows whether part of
    // a row stayed behind. The limit of 1000 ends the loop should the disk not fill, and the next
    // check then fails.
    while (index < 1000 && writer.append(rowFor(index), &error)) {
        lastWhole = readAll(path);
        ++index;
    }
    QVERIFY(index < 1000);
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    QCOMPARE(readAll(path), lastWhole);
    QVERIFY(lastWhole.endsWith('\n'));
    const int rowsBefore = lastWhole.count('\n');

    // Once there is room again the next row follows the last whole one.
    disk->release();
    QVERIFY(writer.append(rowFor(2)));
    writer.close();
    const QList<QByteArray> lines = readAll(path).split('\n');
    // rowsBefore counts the header as well. Splitting after the last line end adds an empty piece:
    // with 3 lines before, the new row makes 4 and the split gives 5, the new row at index 3.
    QCOMPARE(lines.size(), rowsBefore + 2);
    QCOMPARE(lines.at(rowsBefore), manifestRowText(rowFor(2)).toUtf8());
}

void TestFullDiskRecords::sessionRecordIsNeverEmpty()
{
    const QString path = disk->folder() + QStringLiteral("/session.json");
    // No file exists yet, so there is nothing to keep: after the failure neither an empty file nor
    // a temporary one may be visible.
    QVERIFY(disk->fill());
    QJsonObject record;
    record.insert(QStringLiteral("application"), QStringLiteral("Zel"));
    QString error;
    QVERIFY(!writeJsonFile(path, record, &error));
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(QDir(disk->folder()).entryList(QDir::Files), QStringList());
}

void TestFullDiskRecords::timestampedCopyFailsCleanly()
{
    QImage frame(64, 64, QImage::Format_RGB32);
    frame.fill(Qt::darkYellow);
    const QString target = disk->folder() + QStringLiteral("/video_frames/frame_000000.png");
    // Created while there is still room, so that the failure comes from saving the image and not
    // from making the folder.
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    QVERIFY(disk->fill());
    QString error;
    QVERIFY(!annotateFrame(frame, target, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), QStringLiteral("AIA"),
        QJsonObject(), true, false, &error));
    QCOMPARE(error, QStringLiteral("cannot save timestamped PNG"));
    QVERIFY(!QFileInfo::exists(target));
}

void TestFullDiskRecords::timelineKeepsThePreviousPicture()
{
    // A picture small enough to stay in the save file's buffer until the commit flushes it.
    SessionReport report;
    report.startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    report.endUtc = report.startUtc.addSecs(3600);
    report.outcome = QStringLiteral("completed");
    const QString path = disk->folder() + QStringLiteral("/timeline.png");
    QString error;
    QVERIFY2(writeTimelinePng(report, path, 200, &error), qPrintable(error));
    const QByteArray previous = readAll(path);
    QVERIFY(!previous.isEmpty());

    QVERIFY(disk->fill());
    // Asks for 400 instead of 200, so that a replaced file would differ from the bytes kept above.
    QVERIFY(!writeTimelinePng(report, path, 400, &error));
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    QCOMPARE(readAll(path), previous);
    QCOMPARE(QDir(disk->folder()).entryList(QDir::Files), QStringList { QStringLiteral("timeline.png") });
}

QTEST_MAIN(TestFullDiskRecords)
#include "tst_fulldiskrecords.moc"
