/*
 * Exercises SessionLock on temporary session folders: one holder at a time, release by call or by
 * destruction, takeover after the holder's death, and refusal of a symbolic link. Contention comes
 * from two lock objects in this process and from a shell that takes the same file with flock.
 * Besides the result of acquire, the tests compare the error text and whether the lock file
 * remains.
 */
#include "app/SessionLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestSessionLock : public QObject {
    Q_OBJECT

private slots:
    void secondWriterRefusedAtOnce()
    {
        QTemporaryDir dir;
        SessionLock first;
        QString error;
        QVERIFY2(first.acquire(dir.path(), QStringLiteral("resume"), &error), qPrintable(error));
        QVERIFY(first.isHeld());

        SessionLock second;
        // Both objects belong to the same process, so the lock has to exclude by object and not
        // merely by process.
        QVERIFY(!second.acquire(dir.path(), QStringLiteral("acquisition"), &error));
        QVERIFY(!second.isHeld());
        // The operation and process number in the message describe the holder, here "resume" and
        // our own process, not the caller that was refused.
        QCOMPARE(error,
            QStringLiteral("The session %1 is being written by another Zel process (resume, process %2); only one "
                           "may change a session at a time. Try again when it has ended. Nothing was changed.")
                .arg(QDir::toNativeSeparators(dir.path()))
                .arg(QCoreApplication::applicationPid()));

        first.release();
        QVERIFY(!QFile::exists(dir.filePath(SessionLock::fileName())));
        // The object refused earlier is used again: a failed acquire leaves it able to try later.
        QVERIFY2(second.acquire(dir.path(), QStringLiteral("acquisition"), &error), qPrintable(error));
    }

    void releasedWithItsOwner()
    {
        QTemporaryDir dir;
        {
            SessionLock lock;
            QVERIFY(lock.acquire(dir.path(), QStringLiteral("ROI rendering")));
        }
        // The listing includes hidden entries, so a lock file with a leading dot would be noticed
        // too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        SessionLock again;
        QVERIFY(again.acquire(dir.path(), QStringLiteral("resume")));
    }

    // The lock is the system's: another process holding it refuses us, and its death frees it,
    // however it dies, while the file it leaves behind stays harmless.
    void heldByAnotherProcessUntilItDies()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(SessionLock::fileName());
        // The shell receives the file name as $0, opens it on descriptor 9 and locks that. The
        // lock stays with the open descriptor after flock has exited, and exec hands it on to
        // sleep.
        QProcess holder;
        // The shell becomes the sleeping holder, so that killing it ends the only owner of the lock.
        holder.start(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("exec 9>\"$0\" && flock -x 9 && echo locked && exec sleep 60"),
                file });
        QVERIFY(holder.waitForStarted(10000));
        // "locked" is printed only once flock has succeeded, so waiting for it rules out trying
        // before the lock is held.
        QVERIFY(holder.waitForReadyRead(10000));
        QVERIFY(holder.readAllStandardOutput().contains("locked"));
        SessionLock lock;
        QString error;
        QVERIFY(!lock.acquire(dir.path(), QStringLiteral("resume"), &error));
        // The shell leaves the file empty, so the message lacks the bracketed operation and
        // process number.
        QVERIFY2(error.contains(QStringLiteral("being written by another Zel process; only one")), qPrintable(error));
        QVERIFY(!lock.isHeld());

        // A killed process cannot tidy up, which is why the file must still exist although the
        // lock on it is gone.
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(QFile::exists(file));
        QVERIFY2(lock.acquire(dir.path(), QStringLiteral("resume"), &error), qPrintable(error));
    }

    // A lock file turned into a link is not followed: nothing is written where it points.
    void linkNotFollowed()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("notes.txt"));
        // The link points to a file that does not exist, so following it while creating the lock
        // file would bring notes.txt into being.
        QVERIFY(QFile::link(target, dir.filePath(SessionLock::fileName())));
        SessionLock lock;
        QString error;
        QVERIFY(!lock.acquire(dir.path(), QStringLiteral("resume"), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Cannot lock the session ")), qPrintable(error));
        QVERIFY(!QFile::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestSessionLock)
#include "tst_sessionlock.moc"
