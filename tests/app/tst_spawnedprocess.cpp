// SpawnedProcess reports ends as QProcess does (exit codes, crashes, its own kills), keeps standard
// output and error apart, bounds what it keeps, and its children end when Zel is killed.
#include "ProcessStat.h"
#include "app/SpawnedProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace {

// childDiesWithItsParent passes this to a second run of this same executable, and main() looks for
// it in argv[1]; both sides must use the one constant, or the second run would start the tests
// again instead of holding a sleeper.
const char holdArgument[] = "--hold-spawned";

// The stand-in for Zel: starts a sleeper, says its id and waits to be killed.
int holdChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SpawnedProcess guarded;
    // 120 seconds is far longer than the 10-second waits in childDiesWithItsParent, so a sleeper
    // that is gone within them did not simply run out.
    guarded.start(QStringLiteral("sleep"), { QStringLiteral("120") });
    // Leaving without printing an id makes the waiting test fail at its waitForReadyRead() instead
    // of reading a wrong number.
    if (guarded.state() != QProcess::Running)
        return 2;
    std::printf("%lld\n", guarded.processId());
    // Standard output is a pipe here and therefore fully buffered; without the flush the id would
    // stay in this process while exec() runs and the test would wait in vain.
    std::fflush(stdout);
    return app.exec();
}

QStringList shell(const QString &script)
{
    return { QStringLiteral("-c"), script };
}

// Counts the entries of /proc/self/fd, so it works on Linux only. Reading the folder can itself
// hold a descriptor open, so compare two counts and give no meaning to a single one.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

} // namespace

using ProcessStat::running;

// Lets the enum be a column of ends_data(): QTest stores and fetches table values by their meta
// type.
Q_DECLARE_METATYPE(QProcess::ExitStatus)

class TestSpawnedProcess : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this before the other slots. The spy in missingProgram() stores the signal's
    // error as a QVariant, which needs the type registered at run time.
    void initTestCase() { qRegisterMetaType<QProcess::ProcessError>(); }

    // Rows for ends(). A 0 as timeoutMs or outputLimit must not cut a run short, as the rows with
    // ordinary ends show. For a normal exit the code column holds the exit code, for a crash the
    // signal number. Streamed values must match the column type exactly, hence qint64(0) and
    // int(SIGKILL).
    void ends_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<qint64>("outputLimit");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QProcess::ExitStatus>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("overLimit");

        const QString sh = QStringLiteral("sh");
        QTest::newRow("exit 0") << sh << shell(QStringLiteral("exit 0")) << 0 << qint64(0) << false
                                << QProcess::NormalExit << 0 << QByteArray() << QByteArray() << false << false;
        QTest::newRow("exit 3") << sh << shell(QStringLiteral("exit 3")) << 0 << qint64(0) << false
                                << QProcess::NormalExit << 3 << QByteArray() << QByteArray() << false << false;
        QTest::newRow("exit 60 after output")
            << sh << shell(QStringLiteral("printf partial; exit 60")) << 0 << qint64(0) << false << QProcess::NormalExit
            << 60 << QByteArray("partial") << QByteArray() << false << false;
        // $$ is the shell's own id, so the program itself dies by the signal instead of reporting
        // a child's death as an exit code.
        QTest::newRow("crash by SIGSEGV")
            << sh << shell(QStringLiteral("kill -SEGV $$")) << 0 << qint64(0) << false << QProcess::CrashExit
            << int(SIGSEGV) << QByteArray() << QByteArray() << false << false;
        QTest::newRow("stdout and stderr apart")
            << sh << shell(QStringLiteral("echo out; echo err >&2; echo more")) << 0 << qint64(0) << false
            << QProcess::NormalExit << 0 << QByteArray("out\nmore\n") << QByteArray("err\n") << false << false;
        // The "sh" after the script becomes $0, so "$@" holds the three arguments behind it.
        // printf repeats its format for each, which gives [a b][][*]: the blank does not split,
        // the empty argument survives and the star is not expanded.
        QTest::newRow("arguments verbatim")
            << sh
            << QStringList { QStringLiteral("-c"), QStringLiteral("printf '[%s]' \"$@\""), QStringLiteral("sh"),
                   QStringLiteral("a b"), QString(), QStringLiteral("*") }
            << 0 << qint64(0) << false << QProcess::NormalExit << 0 << QByteArray("[a b][][*]") << QByteArray() << false
            << false;
        // Without arguments cat copies standard input until it ends, so it exits with 0 only if it
        // meets an end of file. The 10-second timeout turns a hang into a failed row.
        QTest::newRow("standard input is empty")
            << QStringLiteral("cat") << QStringList() << 10000 << qint64(0) << false << QProcess::NormalExit << 0
            << QByteArray() << QByteArray() << false << false;
        // Three million bytes are far more than a pipe holds, so head can finish only if its
        // output is read while it runs. The bound of 4000000 lies above that and must not trigger.
        QTest::newRow("large output whole")
            << QStringLiteral("head")
            << QStringList { QStringLiteral("-c"), QStringLiteral("3000000"), QStringLiteral("/dev/zero") } << 0
            << qint64(4000000) << false << QProcess::NormalExit << 0 << QByteArray(3000000, '\0') << QByteArray()
            << false << false;
        // The loop has no end of its own; two blocks of 65536 bytes already pass the bound of
        // 100000. The empty out column is not compared, because ends() checks just the size when
        // overLimit is set.
        QTest::newRow("output over the bound")
            << sh << shell(QStringLiteral("while :; do head -c 65536 /dev/zero; done")) << 0 << qint64(100000) << false
            << QProcess::CrashExit << int(SIGKILL) << QByteArray() << QByteArray() << false << true;
        QTest::newRow("hang killed at timeout")
            << QStringLiteral("sleep") << QStringList { QStringLiteral("60") } << 300 << qint64(0) << false
            << QProcess::CrashExit << int(SIGKILL) << QByteArray() << QByteArray() << true << false;
        // The same signal as at a timeout, but neither flag may be set: a client's kill is not a
        // timeout and not an excess of output.
        QTest::newRow("canceled") << QStringLiteral("sleep") << QStringList { QStringLiteral("60") } << 0 << qint64(0)
                                  << true << QProcess::CrashExit << int(SIGKILL) << QByteArray() << QByteArray()
                                  << false << false;
    }

    void ends()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(qint64, outputLimit);
        QFETCH(bool, cancel);
        QFETCH(QProcess::ExitStatus, status);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(bool, timedOut);
        QFETCH(bool, overLimit);

        SpawnedProcess process;
        process.setTimeout(timeoutMs);
        process.setOutputLimit(outputLimit);
        // Filled from two places: the readyRead handler while the process runs, and a last read
        // after its end for what no signal has fetched.
        QByteArray stdoutSeen;
        QStringList events;
        connect(&process, &SpawnedProcess::readyReadStandardOutput, this,
            [&] { stdoutSeen += process.readAllStandardOutput(); });
        connect(&process, &SpawnedProcess::errorOccurred, this,
            [&](QProcess::ProcessError error) { events << QStringLiteral("error %1").arg(int(error)); });
        connect(&process, &SpawnedProcess::finished, this, [&](int exitCode, QProcess::ExitStatus exitStatus) {
            events << QStringLiteral("finished %1 %2").arg(exitCode).arg(int(exitStatus));
        });
        process.start(program, arguments);
        // Checked before the event loop turns, so even the "exit 0" program has to count as
        // running here, however fast it ends.
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(process.processId() > 0);
        // Kept for the check after the end, when the id is still needed to ask about that process.
        const qint64 pid = process.processId();
        if (cancel) {
            QTest::qWait(100);
            // As a client cancels: kill, then the end is reported before the wait returns.
            process.kill();
            QVERIFY(process.waitForFinished(5000));
            // The error and the finished signal must both have arrived inside waitForFinished(),
            // since no event loop has run since the kill.
            QCOMPARE(events.size(), 2);
        }
        // Spins the event loop, which lets the signals and the timeout arrive; a canceled row
        // passes at once.
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 20000);
        QVERIFY(!running(pid));

        QStringList expected;
        // A crash is reported as two events in this order, an ordinary end as one. "exit 3" gives
        // "finished 3 0"; the timeout row gives "error 1" and then "finished 9 1", so a timeout
        // too is told as Crashed and only timedOut() sets it apart.
        if (status == QProcess::CrashExit)
            expected << QStringLiteral("error %1").arg(int(QProcess::Crashed));
        expected << QStringLiteral("finished %1 %2").arg(code).arg(int(status));
        QCOMPARE(events, expected);
        QCOMPARE(process.exitStatus(), status);
        QCOMPARE(process.exitCode(), code);
        QCOMPARE(process.timedOut(), timedOut);
        QCOMPARE(process.outputLimitExceeded(), overLimit);
        stdoutSeen += process.readAllStandardOutput();
        // How much arrived before the kill depends on timing, so the exact bytes cannot be
        // compared, only that the bound was kept.
        if (overLimit)
            QVERIFY2(stdoutSeen.size() <= outputLimit, QByteArray::number(stdoutSeen.size()));
        else
            QCOMPARE(stdoutSeen, out);
        QCOMPARE(process.readAllStandardError(), err);
    }

    // A missing program is reported once control is back in the event loop, as a failed start.
    void missingProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("absolute path") << QStringLiteral("/nonexistent/zel-no-such-tool");
        QTest::newRow("name not on PATH") << QStringLiteral("zel-no-such-tool-anywhere");
        // A file that normally exists but has no execute permission, so finding the path is not
        // enough for a start.
        QTest::newRow("not executable") << QStringLiteral("/etc/hostname");
    }

    void missingProgram()
    {
        QFETCH(QString, program);
        SpawnedProcess process;
        QSignalSpy errors(&process, &SpawnedProcess::errorOccurred);
        QSignalSpy finished(&process, &SpawnedProcess::finished);
        process.start(program, {});
        QCOMPARE(process.state(), QProcess::NotRunning);
        // start() itself must not emit the error: a caller would otherwise be called back before
        // start() has returned.
        QCOMPARE(errors.count(), 0);
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
        QVERIFY(!process.errorString().isEmpty());
        // Keeps the event loop turning a little longer, so that a finished signal trailing the
        // error would be caught. A failed start must have none.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
    }

    // Runs one after another, as requests do, leave neither descriptors nor zombies behind.
    void repeatedRunsLeaveNothing()
    {
        const int before = openDescriptors();
        // One object serves the 30 runs, so it must be startable again after each end, and the
        // exact comparison of the output shows that nothing of an earlier run is left in its
        // buffer.
        SpawnedProcess process;
        QList<qint64> pids;
        for (int i = 0; i < 30; ++i) {
            process.start(QStringLiteral("sh"), shell(QStringLiteral("echo %1").arg(i)));
            pids << process.processId();
            QVERIFY(process.waitForFinished(5000));
            QCOMPARE(process.readAllStandardOutput(), QByteArray::number(i) + '\n');
        }
        QCoreApplication::processEvents();
        // The object still exists at this point, so the count also covers descriptors it would
        // hold on to after its last run.
        QCOMPARE(openDescriptors(), before);
        // An ended child that was not reaped keeps its entry in the process table, so it is not
        // enough that it no longer runs; there must be no fields to read at all.
        for (qint64 pid : pids)
            QVERIFY(ProcessStat::fields(pid).isEmpty());
    }

    // A killed Zel takes its programs along; they run in a group of their own, out of a terminal's Ctrl-C.
    void childDiesWithItsParent()
    {
        QProcess zel;
        // Runs this executable again in its holding mode, because the test cannot kill its own
        // process to see what becomes of the child.
        zel.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(holdArgument) });
        QVERIFY(zel.waitForStarted(10000));
        QVERIFY(zel.waitForReadyRead(10000));
        // The line printed by holdChild(). Text that is not a number becomes 0 and fails the next
        // check.
        const qint64 guarded = zel.readLine().trimmed().toLongLong();
        QVERIFY(guarded > 0);
        QVERIFY(running(guarded));
        // The leader of a process group has a group id equal to its own process id, which is what
        // the next check asks for.
        const QByteArray group = ProcessStat::fields(guarded).value(2);
        QCOMPARE(group, QByteArray::number(guarded));
        QVERIFY(group != ProcessStat::fields(zel.processId()).value(2));

        // This sends SIGKILL, which a process cannot handle: no destructor runs in the second
        // program, so its own cleanup code cannot be what ends the sleeper.
        zel.kill();
        QVERIFY(zel.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!running(guarded), 10000);
    }
};

int main(int argc, char **argv)
{
    // Decided before QTest sees the arguments, which would refuse the unknown option, and before
    // an application object exists, since holdChild() creates its own and a process may have just
    // one.
    if (argc > 1 && std::strcmp(argv[1], holdArgument) == 0)
        return holdChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestSpawnedProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_spawnedprocess.moc"
