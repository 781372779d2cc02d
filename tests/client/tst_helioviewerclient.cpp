// HelioviewerClient with the real curl against the fake Helioviewer server.
#include "app/RuntimeSettings.h"
#include "client/HelioviewerClient.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimeZone>

namespace {

// Base instant for the requests. init() places the frames of source 10 at t0 + 36 s * i, so index
// 1 is 12:00:36 and index 2 is 12:01:12. The expected numbers in the tests follow from that grid.
const QDateTime t0(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

// Absolute path under the application directory's bin folder. A relative setting such as
// "bin/no-such-curl" resolves to the same place, which is how missingCurl() can predict the path
// in the error text.
QString binPath(const QString &name)
{
    return QDir(applicationDirectory()).absoluteFilePath("bin/" + name);
}

// %{stderr} sends the status line to standard error, so the answer body on standard output stays
// pure. The doubled backslashes hand curl the two characters \n, which curl expands itself. The
// leading one keeps the line apart from an error message printed before it. Without a Retry-After
// header the last field is empty.
const QStringList writeOut = { "-w", "%{stderr}\\nzel-answer %{http_code} %header{retry-after}\\n" };
// The full argument list expected when no timeout has been set, up to the operation's own
// arguments and the URL. The tests compare whole lists, so a change of order fails just like a
// changed value.
const QStringList defaultBase
    = QStringList { "-f", "-sS", "-L", "--retry", "2", "--connect-timeout", "20", "--max-time", "180" } + writeOut;

// Every notification of one client, in arrival order.
class Outcomes : public QObject {
public:
    struct Entry {
        QString kind; // the signal's name
        // Values sit in the signal's parameter order and tests pick them by index. For
        // closestImageReceived, 1 is the requested time, 2 the image id, 3 the actual time and 4
        // the metadata.
        QVariantList arguments;
    };

    // Created right after the client in init(), so these slots are connected before a test adds
    // its own. Qt calls slots in connection order, so an entry is already recorded when a test's
    // lambda for the same signal runs.
    explicit Outcomes(HelioviewerClient *client)
    {
        connect(client, &HelioviewerClient::catalogReceived, this,
            [this](const QJsonObject &catalog) { add("catalogReceived", { catalog }); });
        connect(client, &HelioviewerClient::frameIndexReceived, this,
            [this](int sourceId, const QDateTime &start, const QDateTime &end, const QVector<QDateTime> &frames,
                const QString &message) {
                // A QVector<QDateTime> does not turn into a QVariant by itself, hence fromValue
                // here and value<QVector<QDateTime>>() where tests read it back.
                add("frameIndexReceived", { sourceId, start, end, QVariant::fromValue(frames), message });
            });
        connect(client, &HelioviewerClient::closestImageReceived, this,
            [this](int sourceId, const QDateTime &requested, qlonglong imageId, const QDateTime &actual,
                const QJsonObject &metadata) {
                add("closestImageReceived", { sourceId, requested, imageId, actual, metadata });
            });
        connect(client, &HelioviewerClient::renderedImageDownloaded, this,
            [this](int sourceId, const QDateTime &requested, const QDateTime &actual, qlonglong imageId,
                const QString &file) {
                add("renderedImageDownloaded", { sourceId, requested, actual, imageId, file });
            });
        connect(
            client, &HelioviewerClient::requestError, this, [this](const QString &operation, const QString &message) {
                add("requestError", { operation, message });
            });
        // The typed report comes first, with the same operation and message.
        connect(client, &HelioviewerClient::requestFailed, this, [this](const RequestError &error) {
            typed.append(error);
            // For a first failure, typed holds 1 and entries still 0, so 1 == 0 + 1 is true. Had
            // the text come first, it would be 1 == 1 + 1, false. Successes add to entries but not
            // to typed, so the flag means something just while every earlier entry was an error.
            typedBeforeText.append(typed.size() == entries.size() + 1);
        });
        connect(client, &HelioviewerClient::logMessage, this, [this](const QString &line) { log.append(line); });
    }

    bool wait(int count = 1)
    {
        // Runs the event loop until the total is reached and gives false after 30 s. The count
        // covers the whole test, not this call: a second request needs wait(2), and a total
        // already reached returns at once.
        return QTest::qWaitFor([&] { return entries.size() >= count; }, 30000);
    }
    // A lost or doubled report shows up here: nothing more arrives after the first.
    bool exactlyOne()
    {
        if (!wait())
            return false;
        // Keeps the event loop turning so that a late second report can still arrive. As the total
        // is compared with 1, this suits the first outcome of a test and not a later one.
        QTest::qWait(150);
        return entries.size() == 1;
    }
    // value(0) yields an empty entry when nothing arrived, so a comparison fails with a readable
    // message instead of an out-of-range access.
    Entry first() const { return entries.value(0); }
    // The client logs "curl: " and the URL when it starts a transfer, so the number of matching
    // lines tells how many were started.
    QStringList curlLines() const { return log.filter(QRegularExpression("^curl: ")); }

    QVector<Entry> entries;
    QVector<RequestError> typed;
    QVector<bool> typedBeforeText;
    QStringList log;

private:
    void add(const QString &kind, const QVariantList &arguments) { entries.append({ kind, arguments }); }
};

} // namespace

// Each test drives one client through a real curl process. init() builds a fresh server, a curl
// wrapper that records its arguments, the settings and the client, and cleanup() removes the
// objects again, both once per data row. A test issues requests, lets the event loop run through
// Outcomes, then checks three independent records: the signals in Outcomes, the requests the
// server saw, and the command lines from invocations().
class TestHelioviewerClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void settingsReadAtEveryRequest();
    void operationNames();
    void resultsEchoContext();
    void responseParsing_data();
    void responseParsing();
    void busyRefusalNamesSecondOperation();
    void missingCurl();
    void exitCodeWithoutStandardError();
    void httpErrorUsesCurlMessage_data();
    void httpErrorUsesCurlMessage();
    void emptyDownload_data();
    void emptyDownload();
    void cancelRunningRequest();
    void cancelIdleClient();
    void resultSlotStartsNextRequest();
    void processFailureIsReportedOnce_data();
    void processFailureIsReportedOnce();
    void maxTimeEndsHangingTransfer();
    void answersAreBounded_data();
    void answersAreBounded();
    void typedErrors_data();
    void typedErrors();
    void curlRetriesCanBeTurnedOff();

private:
    void useCurl(const QString &path);
    // Reads the log file anew at each call and gives one argument list per recorded curl start,
    // oldest first.
    QList<QStringList> invocations() const { return ToolStandIns::recordedInvocations(argumentLog); }

    FakeHelioviewerServer *server = nullptr;
    HelioviewerClient *client = nullptr;
    Outcomes *outcomes = nullptr;
    // Image ids of source 10 in frame order: ids.at(i) belongs to t0 + 36 s * i. Filled by init(),
    // which runs after a test's _data function, so the data rows cannot use it.
    QVector<qlonglong> ids;
    QString argumentLog;
};

void TestHelioviewerClient::useCurl(const QString &path)
{
    // Changes the curl path alone; later requests still reach the server address set by init().
    // The new path replaces the recording wrapper, so tests that call this count starts by
    // curlLines() or server requests, not by invocations().
    TestEnvironment::writeSettings({ { "paths/curl", path } });
}

void TestHelioviewerClient::init()
{
    server = new FakeHelioviewerServer(this);
    QVERIFY(server->listen());
    ids = server->addSourceWithCadence(10, "AIA 171", t0, 36, 20);
    argumentLog = QDir(applicationDirectory()).absoluteFilePath("curl-arguments.log");
    // Without this, the curl starts of the previous row would still be in the log and the size
    // checks on invocations() would count them.
    QFile::remove(argumentLog);
    const QString curl = ToolStandIns::recordingTool(binPath("curl"), TestEnvironment::portableCurl(), argumentLog);
    // Two settings are awkward on purpose. The trailing "//" has to be trimmed, since operations()
    // expects a single slash between base and endpoint. The bundle names a file that does not
    // exist, and defaultBase holds no --cacert, so a missing bundle must add no argument.
    TestEnvironment::resetSettings({ { "paths/curl", curl }, { "network/apiBase", QString(server->baseUrl() + "//") },
        { "network/caBundle", "sys/missing-bundle.pem" } });
    client = new HelioviewerClient(this);
    outcomes = new Outcomes(client);
}

void TestHelioviewerClient::cleanup()
{
    // The recorder goes first, so nothing the client might emit while being destroyed is recorded.
    // The client goes before the server, so it does not outlive the address it talks to.
    delete outcomes;
    delete client;
    delete server;
    // init() creates all three anew for the next row; until then a null pointer keeps a repeated
    // delete harmless.
    outcomes = nullptr;
    client = nullptr;
    server = nullptr;
}

void TestHelioviewerClient::operations_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expectedTarget");
    QTest::addColumn<QString>("expectedSignal");

    QTest::newRow("getDataSources") << int(HelioviewerClient::GetDataSources) << "/getDataSources/"
                                    << "catalogReceived";
    // The call passes cadence 0 and the target expects cadence=1, so the client raises it to at
    // least one second.
    QTest::newRow("getJPX") << int(HelioviewerClient::GetJpx)
                            << "/getJPX/?startTime=2024-05-01T12:00:00Z&endTime=2024-05-01T12:10:00Z&sourceId=10"
                               "&linked=true&jpip=true&verbose=true&cadence=1"
                            << "frameIndexReceived";
    QTest::newRow("getClosestImage") << int(HelioviewerClient::GetClosestImage)
                                     << "/getClosestImage/?date=2024-05-01T12:00:00Z&sourceId=10"
                                     << "closestImageReceived";
    // %1 stands for the image id, which operations() fills in, because the rows are built before
    // init() has produced any ids.
    QTest::newRow("downloadImage") << int(HelioviewerClient::DownloadImage)
                                   << "/downloadImage/?id=%1&width=256&type=png"
                                   << "renderedImageDownloaded";
}

void TestHelioviewerClient::operations()
{
    QFETCH(int, operation);
    QFETCH(QString, expectedTarget);
    QFETCH(QString, expectedSignal);

    const QString outputFile = QDir(applicationDirectory()).absoluteFilePath("out/frame.png");
    // Arguments specific to the operation, placed between the common ones and the URL. They stay
    // empty except for a download, where curl writes the answer straight to the file.
    QStringList own;
    switch (operation) {
    case HelioviewerClient::GetDataSources:
        client->getDataSources();
        break;
    case HelioviewerClient::GetJpx:
        client->getJPX(10, t0, t0.addSecs(600), 0);
        break;
    case HelioviewerClient::GetClosestImage:
        // Milliseconds are dropped on the way.
        client->getClosestImage(10, t0.addMSecs(400));
        break;
    case HelioviewerClient::DownloadImage:
        expectedTarget = expectedTarget.arg(ids.first());
        own = QStringList { "-o", outputFile };
        client->downloadImage(ids.first(), 10, t0, t0, outputFile, 256);
        break;
    }
    // The busy state must be set by the time the call returns, before the event loop has run, as a
    // second call could follow immediately.
    QVERIFY(client->isBusy());
    QVERIFY(outcomes->exactlyOne());
    QCOMPARE(outcomes->first().kind, expectedSignal);
    QVERIFY(!client->isBusy());

    const QString url = server->baseUrl() + expectedTarget;
    // Compares the complete log, so any additional line during a successful request fails the
    // test.
    QCOMPARE(outcomes->log, QStringList { "curl: " + url });
    // The target is compared as the server received it, so the colons in the times must arrive as
    // plain characters, not percent-encoded.
    QCOMPARE(QString::fromLatin1(server->lastRequest().target), expectedTarget);
    QCOMPARE(invocations().size(), 1);
    QCOMPARE(invocations().first(), defaultBase + own + QStringList { url });
}

void TestHelioviewerClient::settingsReadAtEveryRequest()
{
    client->getDataSources();
    QVERIFY(outcomes->wait(1));
    const QString bundle = QDir(applicationDirectory()).absoluteFilePath("sys/test-bundle.pem");
    // From here on the relative bundle path names an existing file. The first request ran while
    // the configured bundle was missing, so the two recorded command lines show both cases with
    // the same client.
    QFile::copy(FakeHelioviewerServer::tlsCertificatePath(), bundle);
    TestEnvironment::writeSettings({ { "network/connectTimeoutSeconds", 7 }, { "network/maxTransferSeconds", 45 },
        { "network/caBundle", "sys/test-bundle.pem" },
        // Without a fallback taken, the setting alone adds nothing.
        { "network/allowInsecureFallback", true } });
    client->getDataSources();
    QVERIFY(outcomes->wait(2));
    QCOMPARE(outcomes->entries.at(1).kind, QString("catalogReceived"));
    // The timeouts take the new values, --cacert comes after them with the relative path made
    // absolute, and the write-out pair and URL stay last.
    const QStringList expected = { "-f", "-sS", "-L", "--retry", "2", "--connect-timeout", "7", "--max-time", "45",
        "--cacert", bundle, writeOut.at(0), writeOut.at(1), server->baseUrl() + "/getDataSources/" };
    QCOMPARE(invocations().size(), 2);
    // The first command line still shows the defaults 20 and 180, so the change took effect
    // between the two requests without a new client.
    QCOMPARE(invocations().at(0), defaultBase + QStringList { server->baseUrl() + "/getDataSources/" });
    QCOMPARE(invocations().at(1), expected);
    QVERIFY(!HelioviewerClient::insecureFallbackActive());
}

void TestHelioviewerClient::operationNames()
{
    // Numbers outside 1 to 6 fall back to the generic name "curl", negative ones included. The
    // names matter beyond messages: typedErrors() uses them as the endpoint names under which the
    // server's faults are set.
    QCOMPARE(HelioviewerClient::operationName(0), QString("curl"));
    QCOMPARE(HelioviewerClient::operationName(1), QString("getDataSources"));
    QCOMPARE(HelioviewerClient::operationName(2), QString("getJPX"));
    QCOMPARE(HelioviewerClient::operationName(3), QString("getClosestImage"));
    QCOMPARE(HelioviewerClient::operationName(4), QString("downloadImage"));
    QCOMPARE(HelioviewerClient::operationName(5), QString("events"));
    QCOMPARE(HelioviewerClient::operationName(6), QString("getJP2Image"));
    QCOMPARE(HelioviewerClient::operationName(7), QString("curl"));
    QCOMPARE(HelioviewerClient::operationName(-1), QString("curl"));
}

void TestHelioviewerClient::resultsEchoContext()
{
    // Instants given with an offset are kept and echoed in UTC.
    const QTimeZone plusTwo(7200);
    // 14:00:50 at +02:00, the same instant as 12:00:50 UTC. If the offset were dropped instead of
    // converted, the request would be two hours off.
    const QDateTime requested = t0.addSecs(50).toTimeZone(plusTwo);
    client->getClosestImage(10, requested);
    QVERIFY(outcomes->wait(1));
    Outcomes::Entry entry = outcomes->first();
    QCOMPARE(entry.kind, QString("closestImageReceived"));
    QCOMPARE(entry.arguments.at(0).toInt(), 10);
    QCOMPARE(entry.arguments.at(1).toDateTime(), requested);
    // Comparing two QDateTime values compares instants and ignores how they are expressed, so the
    // UTC form needs its own check.
    QCOMPARE(entry.arguments.at(1).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(entry.arguments.at(2).toLongLong(), ids.at(1)); // 12:00:36 is nearer than 12:01:12
    QCOMPARE(entry.arguments.at(3).toDateTime(), t0.addSecs(36));
    // The service's whole JSON object is passed on, not just the id and date taken from it.
    QCOMPARE(entry.arguments.at(4).toJsonObject(),
        QJsonDocument::fromJson(server->metadataJson(10, server->frames(10).at(1))).object());
    QCOMPARE(server->lastRequest().item("date"), QString("2024-05-01T12:00:50Z"));

    // The range is 12:01:40 to 12:05:00. Frame 2 at +72 s lies before it and frame 9 at +324 s
    // after it, which leaves frames 3 to 8. A cadence of 30 s is finer than the 36 s spacing, so
    // no frame is skipped.
    client->getJPX(10, t0.addSecs(100).toTimeZone(plusTwo), t0.addSecs(300).toTimeZone(plusTwo), 30);
    QVERIFY(outcomes->wait(2));
    entry = outcomes->entries.at(1);
    QCOMPARE(entry.kind, QString("frameIndexReceived"));
    QCOMPARE(entry.arguments.at(1).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(entry.arguments.at(1).toDateTime(), t0.addSecs(100));
    QCOMPARE(entry.arguments.at(2).toDateTime(), t0.addSecs(300));
    const QVector<QDateTime> frames = entry.arguments.at(3).value<QVector<QDateTime>>();
    QCOMPARE(frames.size(), 6); // 12:01:48 .. 12:04:48, every 36 s
    QCOMPARE(frames.first(), t0.addSecs(108));
    QCOMPARE(frames.last(), t0.addSecs(288));
    QCOMPARE(entry.arguments.at(4).toString(), QString());
    QCOMPARE(server->lastRequest().item("cadence"), QString("30"));

    const QString file = QDir(applicationDirectory()).absoluteFilePath("out/x/frame_000000.png");
    // curl's -o does not create missing directories, and the expected arguments contain no option
    // that would, so the folder has to exist before the download.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Requested time (+50 s) and actual time (+72 s) differ, so an echo that mixed them up would
    // be noticed.
    client->downloadImage(ids.at(2), 10, requested, t0.addSecs(72).toTimeZone(plusTwo), file, 512);
    QVERIFY(outcomes->wait(3));
    entry = outcomes->entries.at(2);
    QCOMPARE(entry.kind, QString("renderedImageDownloaded"));
    QCOMPARE(entry.arguments.at(0).toInt(), 10);
    QCOMPARE(entry.arguments.at(1).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(entry.arguments.at(2).toDateTime(), t0.addSecs(72));
    QCOMPARE(entry.arguments.at(2).toDateTime().timeSpec(), Qt::UTC);
    QCOMPARE(entry.arguments.at(3).toLongLong(), ids.at(2));
    QCOMPARE(entry.arguments.at(4).toString(), file);
    // Opening the file as an image shows that the bytes on disk are a complete picture of the
    // requested width, not just that a file exists.
    QCOMPARE(QImage(file).size(), QSize(512, 512));
}

void TestHelioviewerClient::responseParsing_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expectedSignal");
    QTest::addColumn<QVariantList>("expected"); // result values, or {operation, message}

    const int jpx = HelioviewerClient::GetJpx;
    const int closest = HelioviewerClient::GetClosestImage;
    const int catalog = HelioviewerClient::GetDataSources;
    // Packs epoch seconds into the same variant type that the recorder stores for
    // frameIndexReceived.
    const auto instants = [](const QVector<qint64> &seconds) {
        QVector<QDateTime> list;
        for (const qint64 s : seconds)
            list.append(QDateTime::fromSecsSinceEpoch(s, Qt::UTC));
        return QVariant::fromValue(list);
    };
    // The one instant behind the three accepted date spellings below: service style without a
    // zone, ISO with Z, and ISO with an offset.
    const QDateTime at(QDate(2024, 5, 1), QTime(12, 0, 7), Qt::UTC);
    const QString noId = "Response does not contain a valid image id/date.";
    const QString emptyMessage = "Empty answer where JSON was due.";

    // Numbers and numeric strings are both accepted. 0, -5 and null are left out, and 220.9 loses
    // its fraction to become 220, so six elements yield three frames.
    QTest::newRow("frames of mixed kinds") << jpx << QByteArray(R"({"frames":[100,"160",0,-5,null,220.9]})")
                                           << "frameIndexReceived" << QVariantList { instants({ 100, 160, 220 }), "" };
    QTest::newRow("no frames, message") << jpx << QByteArray(R"({"message":"Cadence widened","uri":null})")
                                        << "frameIndexReceived" << QVariantList { instants({}), "Cadence widened" };
    // Status 200 with the service's error object: a failed index, not an empty one.
    QTest::newRow("jpx error object") << jpx << FakeResponse::jpxError("No images were found.").body << "requestError"
                                      << QVariantList { "getJPX", "No images were found." };
    // An error key with empty text still counts as a failure, and a general sentence takes the
    // place of the missing text.
    QTest::newRow("jpx error without text") << jpx << QByteArray(R"({"error":"","uri":null})") << "requestError"
                                            << QVariantList { "getJPX", "The service answered with an error." };
    // The date carries no zone and must be read as UTC; read as local time it would shift with the
    // machine's time zone. The id arrives as a string here and as a number in the next row.
    QTest::newRow("id string, service date") << closest << QByteArray(R"({"id":"123","date":"2024-05-01 12:00:07"})")
                                             << "closestImageReceived" << QVariantList { 123LL, at };
    QTest::newRow("iso date ms zulu") << closest << QByteArray(R"({"id":124,"date":"2024-05-01T12:00:07.000Z"})")
                                      << "closestImageReceived" << QVariantList { 124LL, at };
    // 14:00:07 at +02:00 is 12:00:07 UTC, the same instant as in the two rows before.
    QTest::newRow("iso date offset") << closest << QByteArray(R"({"id":"125","date":"2024-05-01T14:00:07+02:00"})")
                                     << "closestImageReceived" << QVariantList { 125LL, at };
    // The date is valid, so the refusal rests on the id alone: 0 does not count as an image id.
    QTest::newRow("id 0") << closest << QByteArray(R"({"id":0,"date":"2024-05-01 12:00:07"})") << "requestError"
                          << QVariantList { "getClosestImage", noId };
    QTest::newRow("no date") << closest << QByteArray(R"({"id":"126"})") << "requestError"
                             << QVariantList { "getClosestImage", noId };
    // Unlike getJPX and getDataSources, a closest-image answer with an error object yields the
    // client's own sentence, not the text of the service.
    QTest::newRow("service error object")
        << closest << QByteArray(R"({"error":"No data of the requested type are currently available.","errno":10})")
        << "requestError" << QVariantList { "getClosestImage", noId };
    QTest::newRow("empty body, closest") << closest << QByteArray() << "requestError"
                                         << QVariantList { "getClosestImage", emptyMessage };
    QTest::newRow("empty body, jpx") << jpx << QByteArray() << "requestError"
                                     << QVariantList { "getJPX", emptyMessage };
    QTest::newRow("empty body, catalog") << catalog << QByteArray() << "requestError"
                                         << QVariantList { "getDataSources", emptyMessage };
    // An empty expected message is a marker: responseParsing() then checks the "Invalid JSON: "
    // prefix, since the detail after it comes from the parser.
    QTest::newRow("garbage, catalog") << catalog << FakeResponse::garbage().body << "requestError"
                                      << QVariantList { "getDataSources", QString() };
    // The text is well-formed JSON, but its top level is an array where an object is needed, so it
    // is reported in the same way as unreadable text.
    QTest::newRow("array, jpx") << jpx << QByteArray("[100,200]") << "requestError"
                                << QVariantList { "getJPX", QString() };
    // A refresh that yields no datasource is a failure, so the cached catalog stays.
    QTest::newRow("catalog error object")
        << catalog << QByteArray(R"({"error":"Unable to connect to the database.","errno":2})") << "requestError"
        << QVariantList { "getDataSources", "Unable to connect to the database." };
    // Observatory and instrument are there, but no entry with a sourceId lies beneath them, so
    // being a non-empty object is not enough.
    QTest::newRow("catalog without datasource")
        << catalog << QByteArray(R"({"SDO":{"AIA":{}}})") << "requestError"
        << QVariantList { "getDataSources", "The catalog answer holds no datasource." };
    // No expected values are listed, because the received object is compared with the body itself.
    QTest::newRow("catalog object") << catalog
                                    << QByteArray(R"({"SDO":{"AIA":{"171":{"sourceId":10,"nickname":"AIA 171"}}}})")
                                    << "catalogReceived" << QVariantList {};
}

void TestHelioviewerClient::responseParsing()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedSignal);
    QFETCH(QVariantList, expected);

    // Answers every endpoint with the row's body and status 200, so curl succeeds and the outcome
    // depends on the client's parsing alone. The body is captured by value and remains valid for
    // as long as the server keeps the handler.
    server->setHandler([body](const FakeRequest &) { return FakeResponse::json(body); });
    if (operation == HelioviewerClient::GetJpx)
        client->getJPX(10, t0, t0.addSecs(600), 60);
    else if (operation == HelioviewerClient::GetClosestImage)
        client->getClosestImage(10, t0);
    else
        client->getDataSources();
    QVERIFY(outcomes->exactlyOne());
    const Outcomes::Entry entry = outcomes->first();
    QCOMPARE(entry.kind, expectedSignal);
    if (expectedSignal == "frameIndexReceived") {
        QCOMPARE(entry.arguments.at(3).value<QVector<QDateTime>>(), expected.at(0).value<QVector<QDateTime>>());
        QCOMPARE(entry.arguments.at(4).toString(), expected.at(1).toString());
    } else if (expectedSignal == "closestImageReceived") {
        QCOMPARE(entry.arguments.at(2).toLongLong(), expected.at(0).toLongLong());
        QCOMPARE(entry.arguments.at(3).toDateTime(), expected.at(1).toDateTime());
        // The instants were compared one line above; this makes sure that a date given with an
        // offset is also handed out in UTC.
        QCOMPARE(entry.arguments.at(3).toDateTime().timeSpec(), Qt::UTC);
        QCOMPARE(entry.arguments.at(4).toJsonObject(), QJsonDocument::fromJson(body).object());
    } else if (expectedSignal == "catalogReceived") {
        QCOMPARE(entry.arguments.at(0).toJsonObject(), QJsonDocument::fromJson(body).object());
    } else {
        QCOMPARE(entry.arguments.at(0).toString(), expected.at(0).toString());
        const QString message = entry.arguments.at(1).toString();
        // The prefix is 14 characters long, so a longer message must carry some detail from the
        // parser.
        if (expected.at(1).toString().isEmpty())
            QVERIFY2(message.startsWith("Invalid JSON: ") && message.size() > 14, qPrintable(message));
        else
            QCOMPARE(message, expected.at(1).toString());
    }
}

void TestHelioviewerClient::busyRefusalNamesSecondOperation()
{
    // Holds the first answer back for 300 ms, so the first request is surely still running when
    // the second call is made.
    server->setDelay("getClosestImage", 300);
    client->getClosestImage(10, t0.addSecs(40));
    // Uses another source and other times than the running request. If the refused call overwrote
    // the stored context, the result checked below would show source 11 or the wrong time.
    client->getJPX(11, t0.addSecs(1000), t0.addSecs(2000), 60);
    // The refusal is emitted inside the call and leaves the running request alone.
    QCOMPARE(outcomes->entries.size(), 1);
    QCOMPARE(outcomes->first().kind, QString("requestError"));
    QCOMPARE(outcomes->first().arguments, QVariantList({ "getJPX", "HelioviewerClient is already busy." }));
    QVERIFY(client->isBusy());

    QVERIFY(outcomes->wait(2));
    const Outcomes::Entry result = outcomes->entries.at(1);
    QCOMPARE(result.kind, QString("closestImageReceived"));
    QCOMPARE(result.arguments.at(0).toInt(), 10);
    QCOMPARE(result.arguments.at(1).toDateTime(), t0.addSecs(40));
    // One curl line and one server request: the refused call must neither start a process nor be
    // queued for later.
    QCOMPARE(outcomes->curlLines().size(), 1);
    QCOMPARE(server->requestCount(), 1);
}

void TestHelioviewerClient::missingCurl()
{
    useCurl("bin/no-such-curl");
    client->getDataSources();
    // Checked without waiting: a curl that cannot be found is reported inside the call, before any
    // process is started, and the client is idle again when the call returns.
    QCOMPARE(outcomes->entries.size(), 1);
    QCOMPARE(outcomes->first().arguments,
        QVariantList(
            { "getDataSources", QString("curl not found: " + QDir::toNativeSeparators(binPath("no-such-curl"))) }));
    QVERIFY(!client->isBusy());
    QVERIFY(outcomes->curlLines().isEmpty());

    // The path is looked up afresh: once curl is there again, the same client works.
    useCurl(TestEnvironment::portableCurl());
    client->getDataSources();
    QVERIFY(outcomes->wait(2));
    QCOMPARE(outcomes->entries.at(1).kind, QString("catalogReceived"));
}

void TestHelioviewerClient::exitCodeWithoutStandardError()
{
    // The real curl fails with code 22 on the 400 answer; its message line is discarded.
    useCurl(ToolStandIns::silencedTool(binPath("quiet-curl"), TestEnvironment::portableCurl()));
    server->setFault("getClosestImage", FakeResponse::badRequest("Invalid date string."));
    client->getClosestImage(10, t0);
    QVERIFY(outcomes->exactlyOne());
    // With nothing on standard error, neither curl's message nor the status line, the exit code is
    // all that is left to build a message from.
    QCOMPARE(outcomes->first().arguments, QVariantList({ "getClosestImage", "curl failed with exit code 22" }));
    QVERIFY(!client->isBusy());
}

void TestHelioviewerClient::httpErrorUsesCurlMessage_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expectedRequests");
    QTest::newRow("400, no retry") << "getJPX" << 400 << 1;
    // curl's own --retry asks twice more on a 500.
    QTest::newRow("500, curl retries") << "downloadImage" << 500 << 3;
}

void TestHelioviewerClient::httpErrorUsesCurlMessage()
{
    QFETCH(QString, endpoint);
    QFETCH(int, status);
    QFETCH(int, expectedRequests);
    // The texts in these answers must not turn up in the message: with -f curl discards the body
    // of an error answer and reports the status alone.
    server->setFault(endpoint,
        status == 500 ? FakeResponse::runtimeError("No image found with id 5.", 24)
                      : FakeResponse::badRequest("Invalid date string."));
    if (endpoint == "getJPX")
        client->getJPX(10, t0, t0.addSecs(60), 1);
    else
        client->downloadImage(ids.first(), 10, t0, t0, QDir(applicationDirectory()).absoluteFilePath("out/f.png"), 256);
    QVERIFY(outcomes->exactlyOne());
    QCOMPARE(outcomes->first().arguments.at(0).toString(), endpoint);
    // The message is curl's whole standard error: one line per attempt.
    QStringList lines;
    for (int i = 0; i < expectedRequests; ++i)
        lines << QString("curl: (22) The requested URL returned error: %1").arg(status);
    // A 500 gives three equal lines joined by newlines. The comparison is exact, so a trailing
    // newline or the status line requested by -w would fail it.
    QCOMPARE(outcomes->first().arguments.at(1).toString(), lines.join('\n'));
    QCOMPARE(server->requestCount(endpoint), expectedRequests);
}

void TestHelioviewerClient::emptyDownload_data()
{
    QTest::addColumn<bool>("fileExistsBefore");
    QTest::newRow("empty answer") << false;
    QTest::newRow("empty file left from before") << true;
}

void TestHelioviewerClient::emptyDownload()
{
    QFETCH(bool, fileExistsBefore);
    const QString file = QDir(applicationDirectory()).absoluteFilePath("out/empty.png");
    // Both rows use the same path, so a file left by an earlier row has to go before the starting
    // state is set up.
    QFile::remove(file);
    // Opening for writing and closing again leaves a file of 0 bytes. Together the rows show that
    // the verdict rests on the size: the mere existence of the file does not pass for a successful
    // download.
    if (fileExistsBefore) {
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    server->setFault("downloadImage", FakeResponse::png(QByteArray()));
    client->downloadImage(ids.first(), 10, t0, t0, file, 256);
    QVERIFY(outcomes->exactlyOne());
    QCOMPARE(outcomes->first().arguments, QVariantList({ "downloadImage", "Downloaded file is missing or empty." }));
}

void TestHelioviewerClient::cancelRunningRequest()
{
    server->setNeverAnswer("getJPX");
    QSignalSpy received(server, &FakeHelioviewerServer::requestReceived);
    client->getJPX(10, t0, t0.addSecs(600), 1);
    // Waits until the request has reached the server, so the cancel hits a transfer in progress
    // and not a curl that is still starting.
    QVERIFY(received.wait(10000));
    QVERIFY(client->isBusy());

    client->cancel("canceled by the user");
    // Checked without waiting: cancel() reports the error and frees the client before it returns.
    QCOMPARE(outcomes->entries.size(), 1);
    QCOMPARE(outcomes->typed.size(), 1);
    QCOMPARE(outcomes->typed.first().kind, RequestError::Kind::Canceled);
    QCOMPARE(outcomes->typed.first().message, QString("canceled by the user"));
    QCOMPARE(outcomes->first().kind, QString("requestError"));
    QCOMPARE(outcomes->first().arguments.at(0).toString(), QString("getJPX"));
    QVERIFY(!outcomes->first().arguments.at(1).toString().isEmpty());
    QVERIFY(!client->isBusy());
    // The stopped process ends some time after cancel(). Its end must not produce a second report,
    // so the total still has to be 1 after the extra wait.
    QVERIFY(outcomes->exactlyOne());

    // The client is usable again at once.
    server->clearFaults();
    client->getJPX(10, t0, t0.addSecs(600), 1);
    QVERIFY(outcomes->wait(2));
    QCOMPARE(outcomes->entries.at(1).kind, QString("frameIndexReceived"));
}

void TestHelioviewerClient::cancelIdleClient()
{
    client->cancel();
    QTest::qWait(100);
    // Canceling with nothing running has no request to report on, so neither a signal nor a log
    // line may follow.
    QVERIFY(outcomes->entries.isEmpty());
    QVERIFY(outcomes->log.isEmpty());
    QVERIFY(!client->isBusy());
}

void TestHelioviewerClient::resultSlotStartsNextRequest()
{
    const QString file = QDir(applicationDirectory()).absoluteFilePath("out/next.png");
    bool started = false;
    // The slot captures locals by reference, so every result has to arrive before this function
    // returns; wait(2) below sees to that. It takes four of the signal's five arguments, which Qt
    // allows.
    connect(client, &HelioviewerClient::closestImageReceived, this,
        [&](int sourceId, const QDateTime &requested, qlonglong imageId, const QDateTime &actual) {
            // The client must clear its busy state before it emits the result; otherwise the
            // download started in the slot would be refused.
            QVERIFY(!client->isBusy());
            client->downloadImage(imageId, sourceId, requested, actual, file, 128);
            // Records that the nested call really started a transfer. It is checked outside, since
            // a failed QVERIFY here leaves just the lambda.
            started = client->isBusy();
        });
    client->getClosestImage(10, t0);
    QVERIFY(outcomes->wait(2));
    QVERIFY(started);
    QCOMPARE(outcomes->entries.at(0).kind, QString("closestImageReceived"));
    QCOMPARE(outcomes->entries.at(1).kind, QString("renderedImageDownloaded"));
    QCOMPARE(QImage(file).width(), 128);
    QCOMPARE(outcomes->curlLines().size(), 2);
}

void TestHelioviewerClient::processFailureIsReportedOnce_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("curl crashes") << true;
    QTest::newRow("curl cannot be started") << false;
}

void TestHelioviewerClient::processFailureIsReportedOnce()
{
    QFETCH(bool, crash);
    // The first tool starts and then dies; the second path exists but cannot be run, so it gets
    // past the file check of missingCurl() and fails when the process is started.
    useCurl(crash ? ToolStandIns::crashingTool(binPath("crashing-curl"))
                  : ToolStandIns::nonExecutableFile(binPath("plain-file")));
    bool refusedInside = false;
    connect(client, &HelioviewerClient::requestError, this, [&](const QString &operation) {
        // The refused call below emits requestError again, now for getDataSources, and so
        // re-enters this lambda. Without the check it would call itself without end.
        if (operation != "getClosestImage")
            return;
        // The failed process still winds down: a new start here is refused, not mixed up with it.
        client->getDataSources();
        // Outcomes was connected earlier, so entry 0 is already the original failure. The refusal
        // arrives inside the call and must be entry 1.
        refusedInside = outcomes->entries.size() == 2
            && outcomes->entries.at(1).arguments
                == QVariantList({ "getDataSources", "HelioviewerClient is already busy." });
    });
    client->getClosestImage(10, t0);
    QVERIFY(outcomes->wait(1));
    QTest::qWait(150);
    // One failure plus the deliberate refusal. A third entry would mean that the failed process
    // was reported again, for instance once for its error and once for its end.
    QCOMPARE(outcomes->entries.size(), 2);
    QCOMPARE(outcomes->first().arguments.at(0).toString(), QString("getClosestImage"));
    QVERIFY(!outcomes->first().arguments.at(1).toString().isEmpty());
    QVERIFY(refusedInside);
    // The busy state outlasts the report until the process is gone, so it is polled here instead
    // of checked once.
    QTRY_VERIFY_WITH_TIMEOUT(!client->isBusy(), 5000);

    useCurl(TestEnvironment::portableCurl());
    client->getClosestImage(10, t0);
    QVERIFY(outcomes->wait(3));
    QCOMPARE(outcomes->entries.at(2).kind, QString("closestImageReceived"));
}

void TestHelioviewerClient::maxTimeEndsHangingTransfer()
{
    // Becomes --max-time 1, so curl gives up by itself with code 28 while the server stays silent.
    TestEnvironment::writeSettings({ { "network/maxTransferSeconds", 1 } });
    server->setNeverAnswer("getClosestImage");
    client->getClosestImage(10, t0);
    QVERIFY(outcomes->exactlyOne());
    QCOMPARE(outcomes->first().arguments.at(0).toString(), QString("getClosestImage"));
    // Just the start is compared, because the rest of curl's message contains a measured duration.
    QVERIFY2(outcomes->first().arguments.at(1).toString().startsWith("curl: (28)"),
        qPrintable(outcomes->first().arguments.at(1).toString()));
}

void TestHelioviewerClient::answersAreBounded_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<qint64>("limit");
    // One bound is shared by the JSON operations; a rendering's bound is derived from its width.
    // The 256 in the download row must therefore match the width that answersAreBounded()
    // requests.
    const qint64 json = HelioviewerClient::jsonAnswerLimit;
    QTest::newRow("lookup that streams forever") << int(HelioviewerClient::GetClosestImage) << true << json;
    QTest::newRow("index that streams forever") << int(HelioviewerClient::GetJpx) << true << json;
    QTest::newRow("download that streams forever")
        << int(HelioviewerClient::DownloadImage) << true << HelioviewerClient::renderingByteLimit(256);
    // Complete, with its length announced, but larger than any answer of its kind.
    QTest::newRow("catalog over the bound") << int(HelioviewerClient::GetDataSources) << false << json;
}

void TestHelioviewerClient::answersAreBounded()
{
    QFETCH(int, operation);
    QFETCH(bool, endless);
    QFETCH(qint64, limit);
    // The pieces resemble the real content of each kind, so that it is the amount of data, not its
    // look, that ends the transfer.
    const QByteArray chunk
        = operation == HelioviewerClient::DownloadImage ? QByteArray(4096, 'x') : QByteArray("{\"a\":[1,2,3]},");
    server->setHandler([chunk, endless, limit](const FakeRequest &) -> std::optional<FakeResponse> {
        if (endless)
            return FakeResponse::endlessBody(chunk);
        // Spaces before "{}" are valid JSON, so this body of limit + 12 bytes would parse. The
        // size alone makes it fail.
        return FakeResponse::json(QByteArray(int(limit) + 10, ' ') + "{}");
    });
    const QString file = QDir(applicationDirectory()).absoluteFilePath("out/endless.png");
    QFile::remove(file);
    if (operation == HelioviewerClient::GetClosestImage)
        client->getClosestImage(10, t0);
    else if (operation == HelioviewerClient::GetJpx)
        client->getJPX(10, t0, t0.addSecs(600), 60);
    else if (operation == HelioviewerClient::DownloadImage)
        client->downloadImage(ids.first(), 10, t0, t0, file, 256);
    else
        client->getDataSources();
    // The wait ends after 30 s while the transfer limit is 180 s by default, so a client that
    // relied on curl's time limit would fail here.
    QVERIFY(outcomes->exactlyOne());
    QCOMPARE(outcomes->first().kind, QStringLiteral("requestError"));
    QCOMPARE(outcomes->first().arguments.at(0).toString(), HelioviewerClient::operationName(operation));
    QCOMPARE(outcomes->first().arguments.at(1).toString(),
        QStringLiteral("the answer exceeded %1 bytes; transfer stopped").arg(limit));
    QVERIFY(!client->isBusy());
    // Stopped near the bound, not at the transfer time limit.
    if (operation == HelioviewerClient::DownloadImage)
        QVERIFY(QFileInfo(file).size() < 4 * limit);
}

void TestHelioviewerClient::typedErrors_data()
{
    // Selects the branch in typedErrors() that prepares the server or the settings. For busy
    // answers the text also carries data: "429 1" means status 429 with Retry-After 1.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("operation");
    QTest::addColumn<RequestError::Kind>("kind");
    // 0 means that no HTTP status is known: the connection failed, no answer came, or curl ended
    // before it could write its status line.
    QTest::addColumn<int>("status");
    // In seconds. -1 means that the answer gave no Retry-After, which differs from 0, where the
    // client may come back at once.
    QTest::addColumn<int>("retryAfter");
    QTest::addColumn<QString>("message"); // empty: any non-empty text

    using K = RequestError::Kind;
    const int lookup = HelioviewerClient::GetClosestImage;
    const int download = HelioviewerClient::DownloadImage;
    const int jpx = HelioviewerClient::GetJpx;
    const QString http = "curl: (22) The requested URL returned error: %1";
    QTest::newRow("429 with Retry-After") << "429 1" << lookup << K::HttpStatus << 429 << 1 << http.arg(429);
    QTest::newRow("503 without Retry-After") << "503" << download << K::HttpStatus << 503 << -1 << http.arg(503);
    QTest::newRow("502 with a date") << "502 date" << jpx << K::HttpStatus << 502 << 0 << http.arg(502);
    QTest::newRow("runtime error 500") << "500" << lookup << K::HttpStatus << 500 << -1 << http.arg(500);
    QTest::newRow("bad request 400") << "400" << jpx << K::HttpStatus << 400 << -1 << http.arg(400);
    // An empty body is its own kind for JSON lookups, whereas an empty download counts as a bad
    // answer; see the "empty download" row.
    QTest::newRow("empty answer") << "empty" << lookup << K::EmptyAnswer << 200 << -1
                                  << "Empty answer where JSON was due.";
    QTest::newRow("not JSON") << "garbage" << jpx << K::BadAnswer << 200 << -1 << QString();
    QTest::newRow("error object with 200")
        << "error object" << lookup << K::BadAnswer << 200 << -1 << "Response does not contain a valid image id/date.";
    QTest::newRow("empty download") << "empty" << download << K::BadAnswer << 200 << -1
                                    << "Downloaded file is missing or empty.";
    QTest::newRow("nobody listens") << "refused" << lookup << K::Refused << 0 << -1 << QString();
    // The headers had already arrived, so status 200 is known although curl failed. The kind must
    // then come from the broken transfer and not from the status.
    QTest::newRow("connection cut in the body") << "cut" << download << K::BadAnswer << 200 << -1 << QString();
    QTest::newRow("no answer in time") << "hold" << lookup << K::Timeout << 0 << -1 << QString();
    // Stopped before curl could say what it saw.
    QTest::newRow("answer without end") << "endless" << lookup << K::TooLarge << 0 << -1 << QString();
    QTest::newRow("curl crashes") << "crash" << download << K::Crashed << 0 << -1 << QString();
    QTest::newRow("curl missing") << "missing" << jpx << K::NotStarted << 0 << -1 << QString();
}

void TestHelioviewerClient::typedErrors()
{
    QFETCH(QString, scenario);
    QFETCH(int, operation);
    QFETCH(RequestError::Kind, kind);
    QFETCH(int, status);
    QFETCH(int, retryAfter);
    QFETCH(QString, message);

    // Once: a curl that repeated would wait out the Retry-After itself.
    client->setCurlRetries(false);
    const QString endpoint = HelioviewerClient::operationName(operation);
    if (scenario.startsWith("429") || scenario == "503") {
        // For "429 1", left(3) gives 429 and the section after the space gives "1". For "503" that
        // section is empty, and the expected retryAfter is -1.
        server->setFault(endpoint, FakeResponse::busy(scenario.left(3).toInt(), scenario.section(' ', 1).toLatin1()));
    } else if (scenario == "502 date") {
        // A date already past: come back at once.
        server->setFault(endpoint, FakeResponse::busy(502, "Wed, 21 Oct 2015 07:28:00 GMT"));
    } else if (scenario == "500") {
        server->setFault(endpoint, FakeResponse::runtimeError("No image found with id 5.", 24));
    } else if (scenario == "400") {
        server->setFault(endpoint, FakeResponse::badRequest("Invalid date string."));
    } else if (scenario == "empty") {
        server->setFault(endpoint,
            operation == HelioviewerClient::DownloadImage ? FakeResponse::png(QByteArray())
                                                          : FakeResponse::emptyBody());
    } else if (scenario == "garbage") {
        server->setFault(endpoint, FakeResponse::garbage());
    } else if (scenario == "error object") {
        server->setFault(endpoint, FakeResponse::json(R"({"error":"No data.","errno":10})"));
    } else if (scenario == "refused") {
        // Listening without a port number lets the system pick a free one. Closing the socket
        // again leaves a port where nobody listens, so curl's connection is refused at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        TestEnvironment::writeSettings({ { "network/apiBase", QString("http://127.0.0.1:%1").arg(port) } });
    } else if (scenario == "cut") {
        server->setDisconnectMidBody(endpoint, 64);
    } else if (scenario == "hold") {
        // Shortens the transfer limit to one second; with the default of 180 s the 30 s wait in
        // Outcomes would end first.
        TestEnvironment::writeSettings({ { "network/maxTransferSeconds", 1 } });
        server->setNeverAnswer(endpoint);
    } else if (scenario == "endless") {
        server->setFault(endpoint, FakeResponse::endlessBody("{\"a\":[1,2,3]},"));
    } else if (scenario == "crash") {
        useCurl(ToolStandIns::crashingTool(binPath("crashing-curl")));
    } else if (scenario == "missing") {
        useCurl("bin/no-such-curl");
    }

    const QString file = QDir(applicationDirectory()).absoluteFilePath("out/typed.png");
    // A file left by an earlier row could otherwise pass for the result of a download that
    // delivered nothing.
    QFile::remove(file);
    if (operation == HelioviewerClient::GetClosestImage)
        client->getClosestImage(10, t0);
    else if (operation == HelioviewerClient::GetJpx)
        client->getJPX(10, t0, t0.addSecs(600), 60);
    else
        client->downloadImage(ids.first(), 10, t0, t0, file, 256);
    QVERIFY(outcomes->exactlyOne());
    // Together with exactlyOne() this pairs one typed report with one text report for each
    // failure.
    QCOMPARE(outcomes->typed.size(), 1);
    QVERIFY(outcomes->typedBeforeText.first());
    const RequestError error = outcomes->typed.first();
    QCOMPARE(int(error.operation), operation);
    QCOMPARE(error.kind, kind);
    QCOMPARE(error.httpStatus, status);
    QCOMPARE(error.retryAfterSeconds, retryAfter);
    // The text report carries the same words; the status line never shows in them.
    QCOMPARE(outcomes->first().arguments, QVariantList({ endpoint, error.message }));
    QVERIFY2(!error.message.contains("zel-answer"), qPrintable(error.message));
    if (message.isEmpty())
        QVERIFY(!error.message.isEmpty());
    else
        QCOMPARE(error.message, message);
    // In the three excluded scenarios no request reaches this server. In the others exactly one
    // must, which shows that curl did not repeat after setCurlRetries(false).
    if (scenario != "refused" && scenario != "missing" && scenario != "crash")
        QCOMPARE(server->requestCount(endpoint), 1);
}

// Without curl's own repeats a 503 is asked once and reported at once; with them (the default) three times.
void TestHelioviewerClient::curlRetriesCanBeTurnedOff()
{
    server->setFault("getClosestImage", FakeResponse::busy(503));
    client->setCurlRetries(false);
    client->getClosestImage(10, t0);
    QVERIFY(outcomes->exactlyOne());
    QCOMPARE(server->requestCount("getClosestImage"), 1);
    QCOMPARE(invocations().size(), 1);
    // The option is left out altogether, not passed with a count of 0.
    QVERIFY(!invocations().first().contains("--retry"));

    client->setCurlRetries(true);
    client->getClosestImage(10, t0);
    // curl pauses between its attempts, about 1 s and then 2 s, so this takes a few seconds but
    // stays well within the 30 s wait.
    QVERIFY(outcomes->wait(2));
    // The server's count runs through the whole test: one request from the first part, then the
    // first try and two repeats of the second.
    QCOMPARE(server->requestCount("getClosestImage"), 1 + 3);
    QCOMPARE(outcomes->typed.at(1).httpStatus, 503);
    // The first three arguments are -f, -sS and -L, so the retry pair begins at index 3. All three
    // attempts belong to this single curl start.
    QCOMPARE(invocations().at(1).mid(3, 2), QStringList({ "--retry", "2" }));
}

// Runs with a QCoreApplication, so no display is needed; QImage can load the files without a GUI
// application. The moc include below it is required because the class with Q_OBJECT is defined in
// a source file.
QTEST_GUILESS_MAIN(TestHelioviewerClient)
#include "tst_helioviewerclient.moc"
