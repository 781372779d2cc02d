/*
 * Checks folder creation against real obstacles: a table of setups run in a temporary folder, a
 * small file system remounted read-only, and a folder that is already there. Each check compares
 * the result with the reported cause, and expects the caller's text to stay untouched on success.
 */
#include "app/FolderCreation.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Every refusal to make a folder names the cause; the cases a user meets, as the system gives them.
class TestFolderCreation : public QObject {
    Q_OBJECT

private slots:
    void causes_data();
    void causes();
    void readOnlyFileSystem();
    void existingFolderIsNoFailure();

private:
    // Shared by the whole run, so each test must keep to paths of its own below it.
    QTemporaryDir scratch;
};

enum class Setup { Nothing, FileAsParent, FileFurtherUp, FileAtPath, LongName };
Q_DECLARE_METATYPE(Setup)

void TestFolderCreation::causes_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("target"); // below the scratch folder
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("cause"); // {root} stands for the scratch folder

    QTest::newRow("fresh path") << Setup::Nothing << "a/b/c" << true << QString();
    QTest::newRow("a file as the parent")
        << Setup::FileAsParent << "blocker/out" << false << "a file is in the way ({root}/blocker)";
    QTest::newRow("a file further up") << Setup::FileFurtherUp << "blocker/x/y/out" << false
                                       << "a file is in the way ({root}/blocker)";
    QTest::newRow("a file at the path itself")
        << Setup::FileAtPath << "blocker" << false << "a file is in the way ({root}/blocker)";
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name.
    QTest::newRow("a name too long") << Setup::LongName << QString(300, QLatin1Char('n')) << false
                                     << "the name is too long";
}

void TestFolderCreation::causes()
{
    QFETCH(Setup, setup);
    QFETCH(QString, target);
    QFETCH(bool, created);
    QFETCH(QString, cause);
    QVERIFY(scratch.isValid());
    // Each row gets a folder named after its tag, such as a_file_as_the_parent, so one row's
    // blocker cannot obstruct another's path.
    const QString root
        = QDir(scratch.path()).absoluteFilePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(root));
    if (setup == Setup::FileAsParent || setup == Setup::FileFurtherUp || setup == Setup::FileAtPath) {
        QFile file(QDir(root).absoluteFilePath("blocker"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder\n");
    }
    const QString path = QDir(root).absoluteFilePath(target);
    // A marker rather than an empty text, so that a success which clears or overwrites it is
    // noticed.
    QString why = QStringLiteral("unchanged");
    QCOMPARE(createFolderPath(path, &why), created);
    QCOMPARE(QFileInfo(path).isDir(), created);
    if (created) {
        QCOMPARE(why, QStringLiteral("unchanged"));
        return;
    }
    QCOMPARE(why, QString(cause).replace(QStringLiteral("{root}"), QDir::toNativeSeparators(root)));
    // A single folder reports the same cause.
    QString single;
    QVERIFY(!createOneFolder(path, &single));
    // With FileAtPath the target is the blocker itself, so the single call fails with an empty
    // cause, while the path call names the file.
    if (setup != Setup::FileAtPath)
        QCOMPARE(single, why);
    else
        QCOMPARE(single, QString()); // an entry of that name exists: taken, not failed
}

void TestFolderCreation::readOnlyFileSystem()
{
    SmallFileSystem card(QDir(scratch.path()).absoluteFilePath("card"));
    QString why;
    // The remount is tried only after a successful mount; if either fails, the test is skipped
    // with the reason instead of failing.
    if (!card.mount(&why) || !card.remountReadOnly(&why))
        QSKIP(qPrintable(why));
    const QString path = QDir(card.folder()).absoluteFilePath("out/session");
    QString cause;
    QVERIFY(!createFolderPath(path, &cause));
    QCOMPARE(cause, QStringLiteral("read-only file system"));
    // Here only the last folder is lacking, whereas the path above needs two levels; both must
    // give the same cause.
    QVERIFY(!createOneFolder(QDir(card.folder()).absoluteFilePath("out"), &cause));
    QCOMPARE(cause, QStringLiteral("read-only file system"));
}

void TestFolderCreation::existingFolderIsNoFailure()
{
    QString cause = QStringLiteral("unchanged");
    QVERIFY(createFolderPath(scratch.path(), &cause));
    QCOMPARE(cause, QStringLiteral("unchanged"));
    // Asked directly, the cause function still has an answer for a folder that exists, though
    // creating it counts as success.
    QCOMPARE(folderCreationCause(scratch.path()), QStringLiteral("the folder exists"));
}

QTEST_GUILESS_MAIN(TestFolderCreation)
#include "tst_foldercreation.moc"
