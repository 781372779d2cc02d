// Programs started through ChildProcess end when Zel is killed; ones started through a plain
// QProcess outlive it (the control that shows the check can fail).
#include "ProcessStat.h"
#include "app/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace {

const char holdArgument[] = "--hold-children";

// The stand-in for Zel: starts one sleeper of each kind, says their ids and waits to be killed.
int holdChildren(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ChildProcess guarded;
    QProcess plain;
    guarded.start(QStringLiteral("sleep"), { QStringLiteral("120") });
    plain.start(QStringLiteral("sleep"), { QStringLiteral("120") });
    if (!guarded.waitForStarted(10000) || !plain.waitForStarted(10000))
        return 2;
    std::printf("%lld %lld\n", guarded.processId(), plain.processId());
    std::fflush(stdout);
    return app.exec();
}

} // namespace

using ProcessStat::processGroup;
using ProcessStat::running;

class TestChildProcess : public QObject {
    Q_OBJECT

private slots:
    void childrenDieWithTheirParent()
    {
        QProcess zel;
        zel.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(holdArgument) });
        QVERIFY(zel.waitForStarted(10000));
        QVERIFY(zel.waitForReadyRead(10000));
        const QList<QByteArray> ids = zel.readLine().trimmed().split(' ');
        QCOMPARE(ids.size(), 2);
        const qint64 guarded = ids.at(0).toLongLong();
        const qint64 plain = ids.at(1).toLongLong();
        QVERIFY(running(guarded));
        QVERIFY(running(plain));
        // A signal to Zel's group (a terminal's Ctrl-C) does not reach the guarded one.
        QVERIFY(!processGroup(guarded).isEmpty());
        QCOMPARE(processGroup(plain), processGroup(zel.processId()));
        QVERIFY(processGroup(guarded) != processGroup(zel.processId()));

        zel.kill();
        QVERIFY(zel.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!running(guarded), 10000);
        // The plain one is still there: without the guard a killed Zel leaves its programs running.
        QTest::qWait(200);
        const bool plainSurvived = running(plain);
        ::kill(pid_t(plain), SIGKILL);
        QVERIFY(plainSurvived);
    }

    // The guard changes nothing else: output, exit code and arguments as with QProcess.
    void runsLikeAnyProcess()
    {
        ChildProcess process;
        process.start(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("echo \"$1\"; exit 3"), QStringLiteral("sh"),
                QStringLiteral("a b") });
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 3);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("a b\n"));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], holdArgument) == 0)
        return holdChildren(argc, argv);
    QCoreApplication app(argc, argv);
    TestChildProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_childprocess.moc"
