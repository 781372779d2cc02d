// Whole zel-cli sessions under the faults a user meets in a terminal, against the fake server with the
// real curl and ffmpeg: each row breaks a session its own way, recovers it as a user would (a resume,
// a retry of what failed), and the session must then read as if nothing had happened: one row per
// planned lookup, every image downloaded once, every video with all accepted frames, and no curl or
// ffmpeg of any run left running.
#include "cli/CliProcess.h"
#include "faults/RowSlice.h"
#include "faults/SessionInvariants.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"
#include "support/ToolStandIns.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// AIA 171 for an hour at 120 s: 31 lookups, one archive image each.
const QDateTime start(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC);
const int lookups = 31;
const QString sessionName = QStringLiteral("20240601_000000__20240601_010000");
const QString archive = QStringLiteral("AIA_171_20240601_000000");

enum class Fault {
    TwoWritersAtOnce,
    RetryAfterOutage,
    RetryAfterUnderParallelClients,
    ResumeWithDifferenceVideo,
    HandEditedResumeRecord,
    NulTailOfTheManifest,
    SigkillInDownloads,
    SigkillInEncoding,
};

// A noted process: its id and its start time, since ids are handed out again on a busy machine.
struct Noted {
    qint64 pid = 0;
    QByteArray started;
};

// The start time (field 22 of /proc/PID/stat) and the state of a process; empty when it is gone.
QList<QByteArray> processFacts(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    if (end < 0)
        return {};
    // After the name: state is field 3, the start time field 22.
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    return { fields.value(0), fields.value(19) };
}

// Gone, a zombie nobody reaps, or another process under its id: either way it runs no more.
bool running(const Noted &noted)
{
    const QList<QByteArray> facts = processFacts(noted.pid);
    return facts.size() == 2 && facts.at(0) != "Z" && facts.at(1) == noted.started;
}

QList<Noted> notedPids(const QString &file)
{
    QList<Noted> pids;
    QFile log(file);
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() == 2)
                pids.append({ fields.at(0).toLongLong(), fields.at(1) });
        }
    }
    return pids;
}

// The manifest's rows as column lists, header left out.
QList<QStringList> manifestRows(const QString &sessionDir)
{
    QList<QStringList> rows;
    QFile file(QDir(sessionDir).absoluteFilePath(QStringLiteral("manifest.csv")));
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        QString line = QString::fromUtf8(lines.at(i));
        if (line.trimmed().isEmpty())
            continue;
        rows << line.remove(QLatin1Char('"')).split(QLatin1Char(','));
    }
    return rows;
}

// Every second request answered 429 with Retry-After: 1 opens a window from its answer on; a request
// received in it (after those already on their way, 400 ms) was sent while every client should wait.
int requestsInsideWindows(const QVector<FakeRequest> &requests, const QSet<int> &busy, int *windows)
{
    const qint64 inFlightMs = 400;
    int inside = 0;
    *windows = 0;
    for (int i : busy) {
        if (i >= requests.size() || requests.at(i).answeredMs < 0)
            continue;
        ++*windows;
        const qint64 opened = requests.at(i).answeredMs;
        for (const FakeRequest &request : requests) {
            if (request.receivedMs >= opened + inFlightMs && request.receivedMs < opened + 1000)
                ++inside;
        }
    }
    return inside;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestCliFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString slice = qEnvironmentVariable("ZEL_TEST_SLICE");
        int index = 0;
        int count = 0;
        QVERIFY2(slice.isEmpty() || RowSlice::parse(slice, &index, &count), qPrintable(slice));
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(QFileInfo(TestEnvironment::ffprobe()).isFile());
    }

    void init()
    {
        server = std::make_unique<FakeHelioviewerServer>();
        QVERIFY(server->listen());
        server->addSourceWithCadence(10, QStringLiteral("AIA 171"), start.addSecs(-240), 120, lookups + 4);
        portable = std::make_unique<CliPortable>();
        QVERIFY(portable->isValid());
        // The real tools under the process ids they were started with: the scripts only note them first.
        curlPids = portable->path(QStringLiteral("curl-pids.log"));
        ffmpegPids = portable->path(QStringLiteral("ffmpeg-pids.log"));
        const QString curl = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/noting-curl")),
            "echo $$ $(cut -d' ' -f22 /proc/$$/stat) >> '" + curlPids.toLocal8Bit() + "'\nexec '"
                + TestEnvironment::portableCurl().toLocal8Bit() + "' \"$@\"");
        const QString ffmpeg = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/noting-ffmpeg")),
            "echo $$ $(cut -d' ' -f22 /proc/$$/stat) >> '" + ffmpegPids.toLocal8Bit() + "'\nexec '"
                + TestEnvironment::portableFfmpeg().toLocal8Bit() + "' \"$@\"");
        portable->writeIni(
            server->baseUrl(), { { QStringLiteral("paths/curl"), curl }, { QStringLiteral("paths/ffmpeg"), ffmpeg } });
        QFile::copy(TestEnvironment::testDataPath(QStringLiteral("helioviewer-catalog.json")),
            portable->path(QStringLiteral("sys/helioviewer_sources.json")));
        sessionDir = portable->path(QStringLiteral("out/") + sessionName);
        acceptedBefore.clear();
        recovered = false;
    }

    void cleanup()
    {
        server.reset();
        portable.reset();
    }

    void session_data()
    {
        RowSlice matrix;
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("extra"); // further acquire arguments
        QTest::addColumn<int>("parts"); // entries of session.json's history at the end

        matrix.newRow("two writers at once") << Fault::TwoWritersAtOnce << QStringList() << 2;
        matrix.newRow("retry after an outage") << Fault::RetryAfterOutage << QStringList() << 2;
        matrix.newRow("Retry-After under parallel clients")
            << Fault::RetryAfterUnderParallelClients << QStringList { "--parallel", "6" } << 1;
        matrix.newRow("resume with a difference video")
            << Fault::ResumeWithDifferenceVideo << QStringList { "--difference", "running" } << 2;
        matrix.newRow("hand-edited resume.json") << Fault::HandEditedResumeRecord << QStringList() << 2;
        matrix.newRow("NUL tail of the manifest") << Fault::NulTailOfTheManifest << QStringList() << 2;
        matrix.newRow("SIGKILL with four downloads in flight")
            << Fault::SigkillInDownloads << QStringList { "--parallel", "4" } << 2;
        matrix.newRow("SIGKILL while encoding") << Fault::SigkillInEncoding << QStringList() << 2;
    }

    void session()
    {
        QFETCH(Fault, fault);
        QFETCH(QStringList, extra);
        QFETCH(int, parts);
        const QStringList arguments = QStringList { "acquire", "--start", "2024-06-01T00:00:00Z", "--end",
            "2024-06-01T01:00:00Z", "--cadence", "120", "--source", "AIA 171", "--width", "128", "--fps", "10" }
            + extra;

        switch (fault) {
        case Fault::TwoWritersAtOnce: {
            killAfter(
                arguments, [](const QString &line) { return line.contains(QLatin1String("] OK ")); }, 8);
            beginRecovery();
            QProcess first;
            QProcess second;
            portable->start(&first, { "resume", sessionDir });
            portable->start(&second, { "resume", sessionDir });
            const CliRun one = CliPortable::finish(&first, 120000);
            const CliRun two = CliPortable::finish(&second, 120000);
            const CliRun &refused = one.exitCode == 2 ? one : two;
            const CliRun &resumed = one.exitCode == 2 ? two : one;
            QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
            QCOMPARE(refused.exitCode, 2);
            QVERIFY2(refused.err.contains(QLatin1String("is being written by another Zel process")),
                qPrintable(refused.err));
            break;
        }
        case Fault::RetryAfterOutage: {
            // The service fails every lookup for ten minutes of the interval: LOOKUP_ERROR rows, exit 3.
            const QSet<QString> outage
                = { "2024-06-01T00:20:00Z", "2024-06-01T00:22:00Z", "2024-06-01T00:24:00Z", "2024-06-01T00:26:00Z" };
            server->setHandler([outage](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.endpoint == QLatin1String("getClosestImage") && outage.contains(request.item("date")))
                    return FakeResponse::runtimeError(QStringLiteral("Service temporarily unavailable"), 1);
                return std::nullopt;
            });
            const CliRun failed = portable->run(arguments);
            QVERIFY2(failed.exitCode == 3, qPrintable(failed.out + failed.err));
            int errors = 0;
            for (const QStringList &row : manifestRows(sessionDir))
                errors += row.value(10) == QLatin1String("LOOKUP_ERROR") ? 1 : 0;
            QCOMPARE(errors, outage.size());
            server->setHandler({});
            beginRecovery();
            const CliRun retried = portable->run({ "resume", sessionDir, "--retry-failed" });
            QVERIFY2(retried.exitCode == 0, qPrintable(retried.out + retried.err));
            break;
        }
        case Fault::RetryAfterUnderParallelClients: {
            auto seen = std::make_shared<int>(0);
            auto busy = std::make_shared<QSet<int>>();
            server->setHandler([seen, busy](const FakeRequest &) -> std::optional<FakeResponse> {
                const int index = (*seen)++;
                if (index % 2 == 0)
                    return std::nullopt;
                busy->insert(index);
                return FakeResponse::busy(429, "1");
            });
            const CliRun run = portable->run(arguments);
            QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
            int windows = 0;
            const int inside = requestsInsideWindows(server->requests(), *busy, &windows);
            qInfo("%d Retry-After windows, %d requests inside one", windows, inside);
            QVERIFY(windows >= lookups);
            QCOMPARE(inside, 0);
            break;
        }
        case Fault::ResumeWithDifferenceVideo:
        case Fault::SigkillInEncoding: {
            // Killed while ffmpeg runs: the wait in front of the noted ffmpeg keeps it alive for the kill.
            const QString slow = ToolStandIns::writeScript(portable->path(QStringLiteral("bin/slow-ffmpeg")),
                "echo $$ $(cut -d' ' -f22 /proc/$$/stat) >> '" + ffmpegPids.toLocal8Bit() + "'\nsleep 2\nexec '"
                    + TestEnvironment::portableFfmpeg().toLocal8Bit() + "' \"$@\"");
            portable->writeIni(server->baseUrl(),
                { { QStringLiteral("paths/curl"), portable->path(QStringLiteral("bin/noting-curl")) },
                    { QStringLiteral("paths/ffmpeg"), slow } });
            killWhen(
                arguments, [this] { return !notedPids(ffmpegPids).isEmpty(); }, false);
            verifyNoChildren();
            QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath(archive + "/" + archive + ".mp4")));
            beginRecovery();
            resume();
            break;
        }
        case Fault::HandEditedResumeRecord: {
            killAfter(
                arguments, [](const QString &line) { return line.contains(QLatin1String("] OK ")); }, 8);
            QFile file(QDir(sessionDir).filePath(QStringLiteral("resume.json")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray original = file.readAll();
            file.close();
            QJsonObject record = QJsonDocument::fromJson(original).object();
            QJsonObject settings = record.value(QStringLiteral("settings")).toObject();
            settings.insert(QStringLiteral("imageWidth"), 0);
            record.insert(QStringLiteral("settings"), settings);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(record).toJson());
            file.close();
            beginRecovery();
            const QMap<QString, QByteArray> before = contentOf(sessionDir);
            const CliRun refused = portable->run({ "resume", sessionDir });
            QCOMPARE(refused.exitCode, 2);
            QVERIFY2(refused.err.contains(QLatin1String("resume.json has imageWidth 0;")), qPrintable(refused.err));
            QVERIFY2(refused.err.contains(QLatin1String("Nothing was changed.")), qPrintable(refused.err));
            QCOMPARE(contentOf(sessionDir), before);
            QCOMPARE(server->requestCount(), 0);
            // The record put back as it was, the session resumes.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(original);
            file.close();
            resume();
            break;
        }
        case Fault::NulTailOfTheManifest: {
            killAfter(
                arguments, [](const QString &line) { return line.contains(QLatin1String("] OK ")); }, 8);
            QFile manifest(QDir(sessionDir).filePath(QStringLiteral("manifest.csv")));
            QVERIFY(manifest.open(QIODevice::Append));
            manifest.write(QByteArray(4096, '\0'));
            manifest.close();
            beginRecovery();
            resume();
            break;
        }
        case Fault::SigkillInDownloads: {
            // From the sixth download on the service holds every answer: four curls wait at the kill.
            auto downloads = std::make_shared<int>(0);
            server->setHandler([downloads](const FakeRequest &request) -> std::optional<FakeResponse> {
                if (request.endpoint == QLatin1String("downloadImage") && ++*downloads >= 6)
                    return FakeResponse::hold();
                return std::nullopt;
            });
            killWhen(
                arguments, [this] { return server->heldConnections() >= 4; }, false);
            verifyNoChildren();
            server->setHandler({});
            beginRecovery();
            resume();
            break;
        }
        }
        if (QTest::currentTestFailed())
            return;
        verifyNoChildren();
        verifyWholeSession(extra.contains(QStringLiteral("running")), parts);
    }

private:
    // A request a killed curl had sent may still arrive: once the server is quiet, what the session
    // accepted so far is noted and the requests of the recovery are counted from here.
    void beginRecovery()
    {
        int seen = -1;
        for (int round = 0; round < 50 && seen != server->requestCount(); ++round) {
            seen = server->requestCount();
            QTest::qWait(150);
        }
        server->clearRequests();
        acceptedBefore.clear();
        for (const QStringList &row : manifestRows(sessionDir)) {
            if (row.value(10) == QLatin1String("OK"))
                acceptedBefore.insert(row.value(7));
        }
        recovered = true;
    }

    // The session's files without the writer lock, whose file a writer may leave or remove.
    static QMap<QString, QByteArray> contentOf(const QString &folder)
    {
        QMap<QString, QByteArray> files = SessionInvariants::checksums(folder);
        files.remove(QStringLiteral(".zel-session.lock"));
        return files;
    }

    // Runs acquire in a session of its own and SIGKILLs zel-cli (or its whole group: a power cut) once
    // the condition holds.
    void killWhen(const QStringList &arguments, const std::function<bool()> &condition, bool wholeGroup)
    {
        QProcess process;
        portable->start(&process, arguments, QStringLiteral("setsid"));
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(condition() || process.state() == QProcess::NotRunning, 60000);
        QVERIFY2(process.state() == QProcess::Running, "the session ended before the kill");
        const pid_t pid = pid_t(process.processId());
        ::kill(wholeGroup ? -pid : pid, SIGKILL);
        const CliRun run = CliPortable::finish(&process, 30000);
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
        QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath(QStringLiteral("session.json"))));
    }

    // SIGKILL of the whole group after the count-th line that satisfies the condition.
    void killAfter(const QStringList &arguments, const std::function<bool(const QString &)> &condition, int count)
    {
        QProcess process;
        portable->start(&process, arguments, QStringLiteral("setsid"));
        QString pending;
        int seen = 0;
        bool sent = false;
        connect(&process, &QProcess::readyReadStandardOutput, this, [&] {
            pending += QString::fromUtf8(process.readAllStandardOutput());
            int end;
            while (!sent && (end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
                const QString line = pending.left(end);
                pending.remove(0, end + 1);
                if (condition(line) && ++seen == count) {
                    ::kill(-pid_t(process.processId()), SIGKILL);
                    sent = true;
                }
            }
        });
        const CliRun run = CliPortable::finish(&process, 120000);
        QVERIFY2(sent, qPrintable(QStringLiteral("the session ended before the kill: ") + pending + run.err));
        QCOMPARE(run.exitStatus, QProcess::CrashExit);
    }

    void resume()
    {
        const CliRun run = portable->run({ "resume", sessionDir });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    }

    // No curl or ffmpeg any run started is still running.
    void verifyNoChildren()
    {
        const QList<Noted> pids = notedPids(curlPids) + notedPids(ffmpegPids);
        QVERIFY(!pids.isEmpty());
        for (const Noted &noted : pids)
            QTRY_VERIFY2_WITH_TIMEOUT(!running(noted), qPrintable(QString::number(noted.pid)), 10000);
    }

    // The session as if nothing had happened: one OK row per planned lookup in request order, each image
    // downloaded once by all runs together, frames numbered without gaps and decodable, the video (and
    // the running difference video) with every accepted frame, and a history of every part.
    void verifyWholeSession(bool difference, int parts)
    {
        const QList<QStringList> rows = manifestRows(sessionDir);
        QCOMPARE(rows.size(), lookups);
        QSet<QString> ids;
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList &row = rows.at(i);
            QCOMPARE(row.value(2).toInt(), i);
            QCOMPARE(row.value(10), QStringLiteral("OK"));
            QCOMPARE(row.value(8), QStringLiteral("%1/frame_%2.png").arg(archive).arg(i, 6, 10, QLatin1Char('0')));
            QVERIFY2(!QImage(QDir(sessionDir).filePath(row.value(8))).isNull(), qPrintable(row.value(8)));
            ids.insert(row.value(7));
        }
        QCOMPARE(ids.size(), lookups);
        // The recovery downloads each missing image once and none the session had already accepted.
        if (recovered) {
            QStringList downloaded;
            for (const FakeRequest &request : server->requests(QStringLiteral("downloadImage")))
                downloaded << request.item(QStringLiteral("id"));
            QCOMPARE(QSet<QString>(downloaded.cbegin(), downloaded.cend()).size(), downloaded.size());
            QCOMPARE(downloaded.size() + acceptedBefore.size(), lookups);
            for (const QString &id : qAsConst(downloaded))
                QVERIFY2(!acceptedBefore.contains(id), qPrintable(id));
        }
        const QDir folder(QDir(sessionDir).filePath(archive));
        QCOMPARE(folder.entryList({ QStringLiteral("frame_*.png") }, QDir::Files).size(), lookups);
        QCOMPARE(SessionInvariants::videoFrameCount(folder.filePath(archive + ".mp4")), lookups);
        if (difference)
            QCOMPARE(SessionInvariants::videoFrameCount(folder.filePath(archive + "_RD.mp4")), lookups - 1);
        QFile record(QDir(sessionDir).filePath(QStringLiteral("session.json")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject session = QJsonDocument::fromJson(record.readAll()).object();
        QCOMPARE(session.value(QStringLiteral("canceled")).toBool(true), false);
        QCOMPARE(session.value(QStringLiteral("history")).toArray().size(), parts);
        QVERIFY(!QFileInfo::exists(QDir(sessionDir).filePath(QStringLiteral(".zel-session.lock"))));
    }

    std::unique_ptr<FakeHelioviewerServer> server;
    std::unique_ptr<CliPortable> portable;
    QString curlPids;
    QString ffmpegPids;
    QString sessionDir;
    QSet<QString> acceptedBefore; // image ids of the OK rows when the recovery began
    bool recovered = false;
};

QTEST_GUILESS_MAIN(TestCliFaultMatrix)
#include "tst_clifaultmatrix.moc"
