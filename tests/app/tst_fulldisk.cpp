/*
 * Mounts a small file system on the program's sys folder for each test, fills it, and checks what
 * the write functions return and what they leave in the folder. A test writes any previous file
 * while there is room, calls fill(), attempts the write and compares the folder. Most then call
 * release() and repeat the write, which shows that the lack of room alone made it fail. The
 * settings test relies on settingsFilePath() lying in this same folder.
 */
#include "app/IniText.h"
#include "app/RuntimeSettings.h"
#include "app/SafeWrite.h"
#include "support/SmallFileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QTest>

#include <memory>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed check in a helper returns from the helper only; the test is marked as failed but
    // its next lines still run.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

// Writes on a disk that has no room left: the previous file stays, the failure is reported.
class TestFullDisk : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void atomicWriteKeepsPreviousFile_data();
    void atomicWriteKeepsPreviousFile();
    void saveFileFlushFailureIsNoSuccess();
    void pngOnAFullDiskIsNoSuccess();
    void settingsCompletionKeepsUserFile();

private:
    QString folder() const;
    // Created by init() for each test and reset by cleanup(), so no test sees the fill state of
    // another. It is null after a refused mount.
    std::unique_ptr<SmallFileSystem> disk;
};

QString TestFullDisk::folder() const
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("sys"));
}

void TestFullDisk::init()
{
    // Removes what an interrupted earlier run may have left before the folder is mounted on.
    QDir(folder()).removeRecursively();
    disk = std::make_unique<SmallFileSystem>(folder(), 128);
    QString why;
    // Where the mount is refused, the test is skipped with the reason instead of failing.
    if (!disk->mount(&why)) {
        disk.reset();
        QSKIP(qPrintable(why));
    }
}

void TestFullDisk::cleanup()
{
    // The file system object goes first, so that the folder is deleted only after it is gone.
    disk.reset();
    QDir(folder()).removeRecursively();
}

void TestFullDisk::atomicWriteKeepsPreviousFile_data()
{
    QTest::addColumn<int>("size");
    // Small writes stay in Qt's buffer until the commit; large ones reach the disk at once.
    QTest::newRow("100 bytes") << 100;
    QTest::newRow("40 KiB") << 40 * 1024;
}

void TestFullDisk::atomicWriteKeepsPreviousFile()
{
    QFETCH(int, size);
    const QString path = QDir(folder()).absoluteFilePath(QStringLiteral("record.json"));
    writePlain(path, "previous content\n");
    QVERIFY(disk->fill());

    QString error;
    QVERIFY(!writeFileAtomically(path, QByteArray(size, 'n'), &error));
    // This is the system's text for ENOSPC, so the real cause has to travel from the failed write
    // to the caller, not just a general failure message.
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    QCOMPARE(readAll(path), QByteArray("previous content\n"));
    // No temporary file is left behind to take the space.
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList({ QStringLiteral("record.json") }));

    disk->release();
    QVERIFY(writeFileAtomically(path, QByteArray(size, 'n'), &error));
    QCOMPARE(readAll(path), QByteArray(size, 'n'));
}

void TestFullDisk::saveFileFlushFailureIsNoSuccess()
{
    // What image writers do: write through the device, then hand the file to commitSaveFile.
    const QString path = QDir(folder()).absoluteFilePath(QStringLiteral("frame.png"));
    writePlain(path, "old");
    QVERIFY(disk->fill());
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The result is not checked because 512 bytes can sit in Qt's buffer and seem written; the
    // failure has to come out at the commit.
    file.write(QByteArray(512, 'p'));
    QString error;
    QVERIFY(!commitSaveFile(file, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(path), QByteArray("old"));
}

void TestFullDisk::pngOnAFullDiskIsNoSuccess()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = QDir(folder()).absoluteFilePath(QStringLiteral("frame_000000.png"));
    QVERIFY(disk->fill());
    QString error;
    QVERIFY(!savePngAtomically(image, path, 1, &error));
    QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
    // There was no previous file here, so the folder must be empty: neither a partial image nor a
    // temporary file.
    QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());

    disk->release();
    QVERIFY2(savePngAtomically(image, path, 1, &error), qPrintable(error));
    // The PNG reader chooses its own pixel format and QImage equality compares formats too, so the
    // image is converted back first.
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), image);
}

void TestFullDisk::settingsCompletionKeepsUserFile()
{
    const QByteArray user = "[paths]\ncurl=/usr/bin/curl\n";
    // The file holds one key only, so completing it means rewriting it with the missing ones,
    // which needs room.
    writePlain(settingsFilePath(), user);
    QVERIFY(disk->fill());

    const QString problem = ensureRuntimeLayout();
    QVERIFY2(problem.startsWith(QStringLiteral("ERROR: ")), qPrintable(problem));
    QVERIFY2(problem.contains(QStringLiteral("No space left on device")), qPrintable(problem));
    QCOMPARE(IniText::readFile(settingsFilePath()), user);
    // The user's value still counts, the missing ones read as their defaults.
    QCOMPARE(curlPath(), QStringLiteral("/usr/bin/curl"));
    // This key is not in the user's file; 180 is the value defaultEntries() lists for it.
    QCOMPARE(maxTransferSeconds(), 180);

    disk->release();
    QCOMPARE(ensureRuntimeLayout(), QString());
    // Only the keys are compared, since the value of paths/curl is still the user's and differs
    // from the default "bin/curl".
    QCOMPARE(IniText::keys(IniText::readFile(settingsFilePath())), IniText::defaultKeys());
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
