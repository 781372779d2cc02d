// The certificate fallback, for real: curl meets the fake server's self-signed
// certificate and fails with code 60. Its two flags live for the whole process,
// so this program has them to itself and its test functions build on each other
// in the order declared.
#include "app/RuntimeSettings.h"
#include "client/HelioviewerClient.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// A whole second in UTC, so the addresses the tests expect can be written out by hand: t0 plus 40
// s appears in a request as 12:00:40Z.
const QDateTime t0(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
const QString warning = QStringLiteral("WARNING: curl SSL certificate validation failed (error 60). Insecure HTTPS "
                                       "fallback enabled for this Zel session.");

// Places every file of the test beside the program, independent of the working directory it is
// started from.
QString appPath(const QString &relative)
{
    return QDir(applicationDirectory()).absoluteFilePath(relative);
}

// Quotes a path for the shell scripts below. Inside single quotes the shell expands nothing, but a
// single quote within the text would end the quoting, so paths passed here must not contain one.
QByteArray quoted(const QString &text)
{
    return '\'' + text.toLocal8Bit() + '\'';
}

} // namespace

class TestHelioviewerClientFallback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fallbackOffReportsTheCertificateError();
    void downloadRepeatDeletesPartialFile();
    void laterRequestsOfOtherClientsStartInsecure();
    void settingOffAgainLeavesInsecureOut();
    void secondCertificateFailureIsAnError();
    void oneWarningForTheWholeRun();

private:
    HelioviewerClient *newClient();
    QList<QStringList> invocations() const { return ToolStandIns::recordedInvocations(argumentLog); }
    QStringList base(bool insecure) const;

    FakeHelioviewerServer server;
    QString argumentLog;
    QString systemBundle;
    // Gathers the log lines of every client made by newClient() and is not cleared between test
    // functions, because oneWarningForTheWholeRun() counts over the whole run.
    QStringList allLogLines;
    // Watches only the client made last; newClient() replaces it.
    QSignalSpy *errors = nullptr;
};

void TestHelioviewerClientFallback::initTestCase()
{
    QVERIFY(server.listen(FakeHelioviewerServer::Mode::Https));
    // Source 10 is the one the image requests below ask for. Its ten frames are what the getJPX
    // answer is later counted against.
    server.addSourceWithCadence(10, "AIA 171", t0, 36, 10);
    argumentLog = appPath("curl-arguments.log");
    systemBundle = QStringLiteral(ZEL_PORTABLE_DIR "/sys/cacert.pem");
    const QString curl = ToolStandIns::recordingTool(appPath("bin/curl"), TestEnvironment::portableCurl(), argumentLog);
    // The system's trust store is used as the bundle: it does not know the fake server's certificate.
    TestEnvironment::resetSettings({ { "paths/curl", curl }, { "network/apiBase", server.baseUrl() },
        { "network/caBundle", QFileInfo::exists(systemBundle) ? systemBundle : QString("sys/none.pem") },
        { "network/allowInsecureFallback", false } });
    // Both flags are static and nothing here can reset them, so the run only means something if
    // they start out false.
    QVERIFY(!HelioviewerClient::insecureFallbackActive());
    QVERIFY(!HelioviewerClient::insecureWarningLogged());
}

void TestHelioviewerClientFallback::init()
{
    // Without this, invocations() would also return the curl calls of earlier test functions. A
    // log that does not exist yet is no problem, as the result of the removal is not used.
    QFile::remove(argumentLog);
    server.clearRequests();
}

HelioviewerClient *TestHelioviewerClientFallback::newClient()
{
    // The test object owns the client, so earlier clients stay alive until the program ends and
    // their log lines are still collected.
    auto *client = new HelioviewerClient(this);
    connect(client, &HelioviewerClient::logMessage, this, [this](const QString &line) { allLogLines << line; });
    // On the first call this deletes a null pointer, which does nothing. Later calls drop the spy
    // of the previous client, so counts start from zero for each new one.
    delete errors;
    errors = new QSignalSpy(client, &HelioviewerClient::requestError);
    return client;
}

QStringList TestHelioviewerClientFallback::base(bool insecure) const
{
    // The order is part of the expectation, since the lists are compared whole: the insecure flag
    // comes first, the bundle follows the timeouts, and the caller appends output file and
    // address.
    QStringList arguments;
    if (insecure)
        arguments << "--insecure";
    arguments << QStringList { "-f", "-sS", "-L", "--retry", "2", "--connect-timeout", "20", "--max-time", "180" };
    // Mirrors initTestCase(): without a system bundle the setting names sys/none.pem, and the
    // expected arguments then have no --cacert at all.
    if (QFileInfo::exists(systemBundle))
        arguments << "--cacert" << systemBundle;
    // The doubled backslash leaves a backslash and an n in the argument. Curl itself turns them
    // into a line break when it writes the text.
    arguments << "-w"
              << "%{stderr}\\nzel-answer %{http_code} %header{retry-after}\\n";
    return arguments;
}

void TestHelioviewerClientFallback::fallbackOffReportsTheCertificateError()
{
    HelioviewerClient *client = newClient();
    QSignalSpy log(client, &HelioviewerClient::logMessage);
    QSignalSpy catalog(client, &HelioviewerClient::catalogReceived);
    client->getDataSources();
    QVERIFY(errors->wait(30000));
    // Keeps the event loop running a little longer, so that a second error or a late repeat would
    // arrive before the counts are checked.
    QTest::qWait(150);
    QCOMPARE(errors->count(), 1);
    QCOMPARE(errors->first().at(0).toString(), QString("getDataSources"));
    QVERIFY2(errors->first().at(1).toString().startsWith("curl: (60) SSL certificate problem"),
        qPrintable(errors->first().at(1).toString()));
    QCOMPARE(catalog.count(), 0);
    QCOMPARE(log.count(), 1); // the curl line, no warning
    // Exactly one start of curl: with the setting off there is no repeat.
    QCOMPARE(invocations(), QList<QStringList> { base(false) + QStringList { server.baseUrl() + "/getDataSources/" } });
    // The connection broke off during the TLS handshake, so no HTTP request reached the server.
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(!HelioviewerClient::insecureFallbackActive());
    QVERIFY(!HelioviewerClient::insecureWarningLogged());
}

void TestHelioviewerClientFallback::downloadRepeatDeletesPartialFile()
{
    // The setting stays on after this function; laterRequestsOfOtherClientsStartInsecure() relies
    // on that.
    TestEnvironment::writeSettings({ { "network/allowInsecureFallback", true } });
    const QString file = appPath("out/frame_000000.png");
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        // The inner block closes the file, and so writes its bytes out, before curl is started.
        QFile partial(file);
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("\x89PNG half a file");
    }
    // This curl notes whether the output file is there when it starts.
    const QString curl = ToolStandIns::writeScript(appPath("bin/checking-curl"),
        "printf '%s\\037' \"$@\" >> " + quoted(argumentLog)
            + "\n"
              "if [ -e "
            + quoted(file) + " ]; then printf 'exists\\037\\n'; else printf 'absent\\037\\n'; fi >> "
            + quoted(argumentLog)
            + "\n"
              "exec "
            + quoted(TestEnvironment::portableCurl()) + " \"$@\"");
    // The script ends each argument with the byte 037 and then adds "exists" or "absent" as one
    // more field before the line break. That word therefore shows up as the last element of each
    // recorded invocation.
    TestEnvironment::writeSettings({ { "paths/curl", curl } });

    HelioviewerClient *client = newClient();
    QSignalSpy log(client, &HelioviewerClient::logMessage);
    QSignalSpy downloaded(client, &HelioviewerClient::renderedImageDownloaded);
    const qlonglong id = server.frames(10).first().imageId;
    client->downloadImage(id, 10, t0, t0, file, 256);
    QVERIFY(downloaded.wait(30000));
    QTest::qWait(150);
    QCOMPARE(errors->count(), 0);
    QCOMPARE(downloaded.count(), 1);
    // A complete image of the requested width proves that the planted bytes are gone.
    QCOMPARE(QImage(file).size(), QSize(256, 256));

    const QString url = server.baseUrl() + QString("/downloadImage/?id=%1&width=256&type=png").arg(id);
    const QStringList first = base(false) + QStringList { "-o", file, url };
    QCOMPARE(invocations().size(), 2);
    // The first start still finds the planted file and the repeat does not, so the client removed
    // it between the two. The repeat is the same command with --insecure put in front.
    QCOMPARE(invocations().at(0), first + QStringList { "exists" });
    QCOMPARE(invocations().at(1), QStringList { "--insecure" } + first + QStringList { "absent" });
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(0).toString(), "curl: " + url); // no curl line for the repeat
    QCOMPARE(log.at(1).at(0).toString(), warning);
    // Curl ran twice, but only the insecure repeat got past the handshake to send a request.
    QCOMPARE(server.requestCount("downloadImage"), 1);
    QVERIFY(HelioviewerClient::insecureFallbackActive());
    QVERIFY(HelioviewerClient::insecureWarningLogged());
    // Puts the plain recording script back, as the extra field of the checking script would break
    // the comparisons in the next functions.
    TestEnvironment::writeSettings({ { "paths/curl",
        ToolStandIns::recordingTool(appPath("bin/curl"), TestEnvironment::portableCurl(), argumentLog) } });
}

// Needs the fallback switched on by the function before. The flag belongs to the process, so
// clients that have not met the certificate error themselves begin with --insecure too.
void TestHelioviewerClientFallback::laterRequestsOfOtherClientsStartInsecure()
{
    HelioviewerClient *second = newClient();
    QSignalSpy found(second, &HelioviewerClient::closestImageReceived);
    QSignalSpy secondLog(second, &HelioviewerClient::logMessage);
    second->getClosestImage(10, t0.addSecs(40));
    QVERIFY(found.wait(30000));
    HelioviewerClient *third = newClient();
    QSignalSpy index(third, &HelioviewerClient::frameIndexReceived);
    third->getJPX(10, t0, t0.addSecs(600), 0);
    QVERIFY(index.wait(30000));
    QCOMPARE(errors->count(), 0);
    QCOMPARE(index.first().at(3).value<QVector<QDateTime>>().size(), 10);

    // Two requests, two starts of curl: neither had to fail first.
    QCOMPARE(invocations().size(), 2);
    QCOMPARE(invocations().at(0),
        base(true) + QStringList { server.baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:40Z&sourceId=10" });
    QCOMPARE(invocations().at(1).first(), QString("--insecure"));
    // Cuts off the last argument, the address, and compares the rest.
    QCOMPARE(invocations().at(1).mid(0, invocations().at(1).size() - 1), base(true));
    QCOMPARE(secondLog.count(), 1); // no second warning
}

// The active flag alone is not enough: the setting is read again, and while it is off a request
// goes out without --insecure and fails as in the first function.
void TestHelioviewerClientFallback::settingOffAgainLeavesInsecureOut()
{
    TestEnvironment::writeSettings({ { "network/allowInsecureFallback", false } });
    HelioviewerClient *client = newClient();
    client->getDataSources();
    QVERIFY(errors->wait(30000));
    QTest::qWait(150);
    QCOMPARE(errors->count(), 1);
    QVERIFY(errors->first().at(1).toString().startsWith("curl: (60)"));
    QCOMPARE(invocations(), QList<QStringList> { base(false) + QStringList { server.baseUrl() + "/getDataSources/" } });
    QVERIFY(HelioviewerClient::insecureFallbackActive()); // never reset during a run
    // The next function needs the fallback allowed again.
    TestEnvironment::writeSettings({ { "network/allowInsecureFallback", true } });
}

void TestHelioviewerClientFallback::secondCertificateFailureIsAnError()
{
    // This curl ignores "--insecure", so the repeat meets the certificate check again.
    const QString curl = ToolStandIns::writeScript(appPath("bin/strict-curl"),
        "printf '%s\\037' \"$@\" >> " + quoted(argumentLog) + "\nprintf '\\n' >> " + quoted(argumentLog)
            + "\n"
              "for a do shift; [ \"$a\" = --insecure ] || set -- \"$@\" \"$a\"; done\n"
              "exec "
            + quoted(TestEnvironment::portableCurl()) + " \"$@\"");
    // The loop in the script walks over the original arguments, shifts each one off the front and
    // appends it again unless it is --insecure. So "--insecure -f address" becomes "-f address"
    // with the order kept, while the log still shows what the client passed.
    TestEnvironment::writeSettings({ { "paths/curl", curl } });
    HelioviewerClient *client = newClient();
    QSignalSpy log(client, &HelioviewerClient::logMessage);
    client->getClosestImage(10, t0);
    QVERIFY(errors->wait(30000));
    QTest::qWait(150);
    QCOMPARE(errors->count(), 1);
    QCOMPARE(errors->first().at(0).toString(), QString("getClosestImage"));
    QVERIFY(errors->first().at(1).toString().startsWith("curl: (60) SSL certificate problem"));
    const QStringList first
        = base(true) + QStringList { server.baseUrl() + "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10" };
    // The first attempt already starts with --insecure because the flag is active, and the repeat
    // puts another one in front. After that the client gives up instead of trying a third time.
    QCOMPARE(invocations(), (QList<QStringList> { first, QStringList { "--insecure" } + first }));
    // Only the curl line: the warning was already logged earlier in the process.
    QCOMPARE(log.count(), 1);
    QVERIFY(!client->isBusy());
}

void TestHelioviewerClientFallback::oneWarningForTheWholeRun()
{
    QCOMPARE(allLogLines.filter(QRegularExpression("^WARNING")), QStringList { warning });
    // The functions above make 1, 1, 2, 1 and 1 requests, which gives 6, although curl was started
    // 8 times.
    QCOMPARE(allLogLines.filter(QRegularExpression("^curl: ")).size(), 6); // one per request, none for the repeats
}

QTEST_GUILESS_MAIN(TestHelioviewerClientFallback)
#include "tst_helioviewerclientfallback.moc"
