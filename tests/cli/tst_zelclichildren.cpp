// zel-cli and the programs it runs: a terminal's Ctrl-C (SIGINT to the whole process group) is the
// user's stop, not a crash of curl; a SIGKILL of zel-cli leaves no curl running.
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QDateTime start(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
const QString sessionName = QStringLiteral("20240501_120000__20240501_120200");

QStringList acquireArguments()
{
    return { QStringLiteral("acquire"), QStringLiteral("--start"), QStringLiteral("2024-05-01T12:00:00Z"),
        QStringLiteral("--end"), QStringLiteral("2024-05-01T12:02:00Z"), QStringLiteral("--source"),
        QStringLiteral("AIA 171"), QStringLiteral("--width"), QStringLiteral("256") };
}

// Gone, or a zombie nobody reaps: either way it runs no more.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) != "Z";
}

QStringList manifestStatuses(const QString &sessionDir)
{
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("manifest.csv")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList statuses;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            statuses << QString::fromUtf8(lines.at(i)).split(QLatin1Char(',')).value(10).remove(QLatin1Char('"'));
    }
    return statuses;
}

} // namespace

class TestZelCliChildren : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        portable = std::make_unique<CliPortable>();
        QVERIFY(portable->isValid());
        server = std::make_unique<FakeHelioviewerServer>();
        QVERIFY(server->listen());
        server->addSourceWithCadence(10, QStringLiteral("AIA 171"), start.addSecs(-300), 36, 40);
        pidLog = portable->path(QStringLiteral("curl-pids.log"));
        // The real curl under the same process id: the script only notes it first.
        const QString curl = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/noting-curl")),
            "echo $$ >> '" + pidLog.toLocal8Bit() + "'\nexec '" + TestEnvironment::portableCurl().toLocal8Bit()
                + "' \"$@\"");
        portable->writeIni(server->baseUrl(), { { QStringLiteral("paths/curl"), curl } });
        // The second download hangs until the tool is interrupted.
        auto downloads = std::make_shared<int>(0);
        server->setHandler([downloads](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == QLatin1String("downloadImage") && ++*downloads == 2)
                return FakeResponse::hold();
            return std::nullopt;
        });
    }

    void cleanup()
    {
        server.reset();
        portable.reset();
    }

    // What a terminal sends on Ctrl-C reaches zel-cli only: it stops the session and cancels its curl,
    // whose request is the user's stop and is asked again by a plain resume.
    void terminalInterruptIsTheUsersStop()
    {
        QProcess process;
        portable->start(&process, acquireArguments(), QStringLiteral("setsid"));
        QTRY_VERIFY_WITH_TIMEOUT(server->heldConnections() >= 1, 60000);
        QCOMPARE(::kill(-pid_t(process.processId()), SIGINT), 0);
        const CliRun run = CliPortable::finish(&process, 30000);
        QVERIFY2(run.finished, qPrintable(run.out + run.err));
        QVERIFY2(run.exitCode == 130, qPrintable(run.out + run.err));
        QVERIFY2(!run.out.contains(QLatin1String("Process crashed")), qPrintable(run.out));
        QCOMPARE(run.outLines().filter(QStringLiteral("[downloadImage]: canceled by the user")).size(), 1);

        server->setHandler({});
        const QString sessionDir = portable->path(QStringLiteral("out/") + sessionName);
        const CliRun resumed = portable->run({ QStringLiteral("resume"), sessionDir });
        QVERIFY2(resumed.finished && resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        const QStringList statuses = manifestStatuses(sessionDir);
        QVERIFY(statuses.size() >= 2);
        QCOMPARE(statuses.filter(QStringLiteral("OK")).size(), statuses.size());
    }

    // A kill that no handler sees: the curl in flight goes with zel-cli instead of running on.
    void killLeavesNoCurlRunning()
    {
        QProcess process;
        portable->start(&process, acquireArguments());
        QTRY_VERIFY_WITH_TIMEOUT(server->heldConnections() >= 1, 60000);
        QFile log(pidLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QList<qint64> curls;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                curls << line.trimmed().toLongLong();
        }
        QVERIFY(!curls.isEmpty());
        QVERIFY(running(curls.last()));
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        for (const qint64 pid : qAsConst(curls))
            QTRY_VERIFY_WITH_TIMEOUT(!running(pid), 10000);
    }

private:
    std::unique_ptr<CliPortable> portable;
    std::unique_ptr<FakeHelioviewerServer> server;
    QString pidLog;
};

QTEST_GUILESS_MAIN(TestZelCliChildren)
#include "tst_zelclichildren.moc"
