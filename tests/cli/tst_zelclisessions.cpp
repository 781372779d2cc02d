/*
 * Runs "zel-cli sessions" against four real sessions and checks its JSON list, its table, its
 * error entries and its exit codes. The set-up acquires one session per day from a fake server in
 * this process: day 0 runs to its end, day 1 gets SIGINT, day 2 gets SIGKILL and day 3 has one
 * lookup refused. The tests then share that output folder and expect exactly those four sessions
 * in it, so a test that adds a folder must remove it again. Folder names and expected times are
 * computed from the same day number that made the session.
 */
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Midnight UTC of day 0; the other sessions start whole days later, so their windows never overlap
// and their folder names sort by age.
const QDateTime dayStart(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);

// Three hours at one frame per 600 s: 10800 / 600 = 18 steps, so 19 planned frames with both ends.
// The tests below rely on that 19.
QStringList acquireArguments(int day)
{
    const QDateTime start = dayStart.addDays(day);
    return { "acquire", "--start", start.toString(Qt::ISODate), "--end", start.addSecs(3 * 3600).toString(Qt::ISODate),
        "--source", "AIA 171", "--cadence", "600", "--width", "128", "--fps", "5" };
}

// Must use the same start and three-hour span as acquireArguments, or the tests look for a folder
// that was never made. Day 1 gives 20240502_000000__20240502_030000.
QString folderOf(int day)
{
    const QDateTime start = dayStart.addDays(day);
    return start.toString("yyyyMMdd_HHmmss") + "__" + start.addSecs(3 * 3600).toString("yyyyMMdd_HHmmss");
}

// Independent count to hold against the reported diskBytes: it goes through subfolders and
// includes hidden files, which QDirIterator would otherwise skip.
qint64 bytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

} // namespace

// zel-cli sessions over an output folder holding sessions that ended every way a session ends,
// made by real runs of zel-cli against the fake server.
class TestZelCliSessions : public QObject {
    Q_OBJECT

private:
    // Has to outlive every run of the CLI, which reaches it through the base URL in the ini file.
    FakeHelioviewerServer server;
    std::unique_ptr<CliPortable> portable;

    // Runs acquire and sends the signal once the first frame is accepted; to the whole process group
    // (curl and ffmpeg too, as a power cut) for SIGKILL.
    void acquireUntilFirstFrame(int day, int signalNumber)
    {
        QProcess process;
        // Started through setsid, the process leads a group of its own, so a signal to that group
        // cannot reach the test itself.
        portable->start(&process, acquireArguments(day), QStringLiteral("setsid"));
        QString pending;
        bool sent = false;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            // Output is accumulated because one read may end in the middle of the marker.
            pending += QString::fromUtf8(process.readAllStandardOutput());
            if (!sent && pending.contains("] OK ")) {
                // A negative pid makes kill address the whole process group. SIGINT goes to the
                // one process, leaving it to end its children itself.
                const pid_t pid = static_cast<pid_t>(process.processId());
                ::kill(signalNumber == SIGKILL ? -pid : pid, signalNumber);
                sent = true;
            }
        });
        const CliRun run = CliPortable::finish(&process, 120000);
        // The exit code is not looked at, since the run was stopped on purpose; what counts is
        // that it ended and that the signal really went out.
        QVERIFY2(run.finished && sent, qPrintable(run.out + run.err));
    }

    CliRun sessions(const QStringList &extra = {}) const { return portable->run(QStringList { "sessions" } + extra); }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        // One image a minute for eight days, from five minutes before day 0, so every requested
        // time of days 0 to 3 has images on both sides.
        server.addSourceWithCadence(10, "AIA 171", dayStart.addSecs(-300), 60, 8 * 24 * 60, FakeImageGeometry::aia());
        // Slow downloads, so that a signal sent at the first frame finds the session still running.
        server.setHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == QLatin1String("downloadImage"))
                return FakeResponse::archive().withDelay(150);
            // Day 3: the lookup of 01:00 fails for good.
            if (request.endpoint == QLatin1String("getClosestImage")
                && request.item("date").startsWith(QLatin1String("2024-05-04T01:00:00")))
                return FakeResponse::badRequest("Invalid date");
            return std::nullopt;
        });
        QVERIFY(server.listen());
        portable = std::make_unique<CliPortable>();
        portable->writeIni(server.baseUrl());
        // The source catalogue is put in place before the first acquire, and closed so that its
        // bytes are on disk when the other process reads them.
        QFile catalog(TestEnvironment::testDataPath("helioviewer-catalog.json"));
        QFile cache(portable->path("sys/helioviewer_sources.json"));
        QVERIFY(catalog.open(QIODevice::ReadOnly) && cache.open(QIODevice::WriteOnly));
        cache.write(catalog.readAll());
        cache.close();

        const CliRun completed = portable->run(acquireArguments(0));
        QVERIFY2(completed.exitCode == 0, qPrintable(completed.out + completed.err));
        acquireUntilFirstFrame(1, SIGINT);
        acquireUntilFirstFrame(2, SIGKILL);
        const CliRun failed = portable->run(acquireArguments(3));
        QVERIFY2(failed.finished, qPrintable(failed.out + failed.err));
        // Confirms that the kill came before session.json was written; the "interrupted" status
        // must therefore be found without that file.
        QVERIFY(!QFileInfo::exists(portable->path("out/" + folderOf(2) + "/session.json")));
        // Not a session: left out of the list.
        QVERIFY(QDir().mkpath(portable->path("out/notes")));
    }

    void listsEverySessionNewestFirst_data()
    {
        // Index in the JSON array. Newest comes first, so with four sessions it is 3 - day.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("complete"); // every planned frame accepted
        QTest::addColumn<bool>("hasVideo");

        // The refused lookup costs one frame of 19, so the session is incomplete although it ran
        // on and made its video.
        QTest::newRow("failed lookups left") << 0 << 3 << "failed lookups left" << false << true;
        QTest::newRow("interrupted") << 1 << 2 << "interrupted" << false << false;
        QTest::newRow("canceled") << 2 << 1 << "canceled" << false << false;
        QTest::newRow("completed") << 3 << 0 << "completed" << true << true;
    }

    void listsEverySessionNewestFirst()
    {
        QFETCH(int, position);
        QFETCH(int, day);
        QFETCH(QString, status);
        QFETCH(bool, complete);
        QFETCH(bool, hasVideo);

        const CliRun run = sessions({ "--json" });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isArray(), qPrintable(run.out));
        const QJsonArray list = document.array();
        QCOMPARE(list.size(), 4);
        const QJsonObject entry = list.at(position).toObject();
        const QString folder = portable->path("out/" + folderOf(day));
        QCOMPARE(entry.value("name").toString(), folderOf(day));
        QCOMPARE(entry.value("session").toString(), QDir::toNativeSeparators(QDir(folder).absolutePath()));
        QCOMPARE(entry.value("status").toString(), status);
        QCOMPARE(entry.value("startUtc").toString(), dayStart.addDays(day).toString(Qt::ISODate));
        QCOMPARE(entry.value("endUtc").toString(), dayStart.addDays(day).addSecs(3 * 3600).toString(Qt::ISODate));
        QCOMPARE(entry.value("datasources").toArray(), QJsonArray { "AIA 171" });
        // Every 600 s over three hours, both ends included.
        QCOMPARE(entry.value("plannedFrames").toInt(), 19);
        const int accepted = entry.value("acceptedFrames").toInt();
        // Holds for the stopped sessions too, because their signal waited for the first accepted
        // frame.
        QVERIFY2(accepted >= 1, qPrintable(QString::number(accepted)));
        if (complete)
            QCOMPARE(accepted, 19);
        else
            QVERIFY2(accepted < 19, qPrintable(QString::number(accepted)));
        // A download the stop cut short is no failed lookup: the resume makes it again.
        QCOMPARE(entry.value("failedLookups").toInt(), status == QLatin1String("failed lookups left") ? 1 : 0);
        QCOMPARE(entry.value("gaps").toInt(), 0);
        // JSON numbers are doubles, which hold whole byte counts exactly up to 2^53.
        QCOMPARE(qint64(entry.value("diskBytes").toDouble()), bytesUnder(folder));
        QCOMPARE(entry.value("videos").toArray().size(), hasVideo ? 1 : 0);
        if (hasVideo)
            QVERIFY(QFileInfo(entry.value("videos").toArray().at(0).toString()).isFile());
        QCOMPARE(!entry.value("timeline").toString().isEmpty(), status != QLatin1String("interrupted"));
    }

    void tableHasAHeaderAndALinePerSession()
    {
        const CliRun run = sessions();
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.outLines();
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("SESSION\tINTERVAL\tSTATUS\tFRAMES\tGAPS\tSIZE\tDATASOURCES"));
        const QStringList completed = lines.at(4).split('\t');
        QCOMPARE(completed.value(0), folderOf(0));
        QCOMPARE(completed.value(1), QStringLiteral("2024-05-01T00:00:00Z -> 2024-05-01T03:00:00Z"));
        QCOMPARE(completed.value(2), QStringLiteral("completed"));
        QCOMPARE(completed.value(3), QStringLiteral("19/19"));
        QCOMPARE(completed.value(6), QStringLiteral("AIA 171"));
        QVERIFY(lines.at(2).split('\t').value(2) == QLatin1String("interrupted"));
    }

    void unreadableSessionIsListedWithItsReason()
    {
        const QString folder = portable->path("out/20200101_000000__20200101_010000");
        QVERIFY(QDir().mkpath(folder));
        QFile record(folder + "/session.json");
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("{ not json");
        record.close();
        const CliRun run = sessions({ "--json" });
        // Removed before the first check on the result: a failing check returns at once, and a
        // folder left behind would make five sessions where the other tests count four.
        QDir(folder).removeRecursively();
        QCOMPARE(run.exitCode, 0);
        const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(list.size(), 5);
        bool found = false;
        for (const QJsonValue &value : list) {
            const QJsonObject entry = value.toObject();
            if (entry.value("name").toString() != QLatin1String("20200101_000000__20200101_010000"))
                continue;
            found = true;
            QCOMPARE(entry.value("status").toString(), QStringLiteral("unreadable"));
            QVERIFY2(
                entry.value("error").toString().contains("session.json"), qPrintable(entry.value("error").toString()));
        }
        QVERIFY(found);
    }

    void emptyOutputFolderListsNothing()
    {
        // A separate installation, so that the four shared sessions are out of sight.
        CliPortable empty;
        empty.writeIni(server.baseUrl());
        const CliRun json = empty.run({ "sessions", "--json" });
        QCOMPARE(json.exitCode, 0);
        // With no session the output is still a valid, empty JSON array, so a script can parse it
        // without a special case.
        QCOMPARE(json.out.trimmed(), QStringLiteral("[\n]"));
        const CliRun text = empty.run({ "sessions" });
        QCOMPARE(text.exitCode, 0);
        QCOMPARE(text.outLines().size(), 1);
        // The notice goes to standard error, keeping standard output to its single line.
        QVERIFY2(text.err.contains("No session under"), qPrintable(text.err));
    }

    void badArgumentsExit2()
    {
        const CliRun run = sessions({ "--jsn" });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("did you mean --json?"), qPrintable(run.err));
    }
};

// The tests need an event loop but no display. The moc include that follows is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestZelCliSessions)
#include "tst_zelclisessions.moc"
