/*
 * Runs zel-cli as a real process against a fake image service and checks that tools which rewrite
 * session.json leave each other's entries in place. A test acquires a session, has compose add a
 * combined video, takes a snapshot of the record, then lets resume or render rewrite it and
 * compares the combinedVideos and events members with the snapshot. The fake server is shared by
 * the tests and must listen before an installation is set up, because its address goes into the
 * settings. Each test has an installation of its own, since the same arguments give the same
 * session folder name.
 */
#include "cli/CliProcess.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Start of the session and of the fake frames. The folder name below and the times in
// acquireArguments spell out the same two hours, so the three must change together.
const QDateTime t0(QDate(2023, 3, 30), QTime(12, 0), Qt::UTC);
const QString sessionName = QStringLiteral("20230330_120000__20230330_140000");

// Gives an empty object when the file cannot be opened or does not parse, so a damaged record
// shows up as a failed comparison in the caller.
QJsonObject sessionRecord(const QString &sessionDir)
{
    QFile file(QDir(sessionDir).absoluteFilePath("session.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Turns a member into text so that two records can be compared and a difference printed.
// QJsonObject keeps its keys sorted, so the order in which a tool wrote them does not matter; the
// order within an array does. Two absent members both give "(missing)" and compare equal, which is
// why the tests run checkListed on the snapshot first.
QString compact(const QJsonValue &value)
{
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QStringLiteral("(missing)");
}

} // namespace

// session.json is written by several tools (the acquisition and its resumes, re-renders, combined
// videos): each rewrite must keep what the others listed in it.
class TestZelCliRecordKeeping : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;

    // QVERIFY cannot be used here: it returns without a value, and this function returns a
    // pointer. Both files close when the function ends, so the catalog is on disk before the
    // caller starts zel-cli.
    std::unique_ptr<CliPortable> newPortable()
    {
        auto portable = std::make_unique<CliPortable>();
        portable->writeIni(server.baseUrl());
        QFile catalog(TestEnvironment::testDataPath("helioviewer-catalog.json"));
        QFile cache(portable->path("sys/helioviewer_sources.json"));
        if (catalog.open(QIODevice::ReadOnly) && cache.open(QIODevice::WriteOnly))
            cache.write(catalog.readAll());
        return portable;
    }

    static QStringList acquireArguments()
    {
        return { "acquire", "--start", "2023-03-30T12:00:00Z", "--end", "2023-03-30T14:00:00Z", "--source",
            "AIA 171,AIA 193", "--cadence", "300", "--width", "128", "--fps", "10", "--events" };
    }

    // The combined video and the events the session lists; both must be there to be kept.
    static void checkListed(const QJsonObject &record, const QString &videoFile)
    {
        const QJsonArray videos = record.value("combinedVideos").toArray();
        QCOMPARE(videos.size(), 1);
        QCOMPARE(videos.at(0).toObject().value("file").toString(), videoFile);
        // The region and the flare that initTestCase puts into the archive.
        QCOMPARE(record.value("events").toObject().value("events").toArray().size(), 2);
    }

    // What another tool wrote must come through the rewrite unchanged.
    static void checkKept(const QJsonObject &before, const QJsonObject &after, const QString &step)
    {
        // A failed check leaves this helper, not the test that called it: the test is marked as
        // failed and its next steps still run.
        for (const char *key : { "combinedVideos", "events" }) {
            QVERIFY2(compact(after.value(key)) == compact(before.value(key)),
                qPrintable(QStringLiteral("%1 lost %2: %3").arg(step, key, compact(after.value(key)))));
        }
    }

    // Returns the file name the combined video should have, built from the session name and not
    // read from the record, so that checkListed can hold the record to it. An empty string means
    // the command failed; its output has then gone to the test log.
    QString compose(const CliPortable &portable, const QString &sessionDir)
    {
        const CliRun run = portable.run({ "compose", sessionDir });
        if (run.exitCode != 0) {
            qWarning("%s", qPrintable(run.out + run.err));
            return QString();
        }
        return sessionName + "_GRID.mp4";
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        server.addSourceWithCadence(10, "AIA 171", t0, 300, 25, FakeImageGeometry::aia());
        server.addSourceWithCadence(11, "AIA 193", t0.addSecs(20), 300, 25, FakeImageGeometry::aia());
        FakeEventArchive &archive = server.eventArchive();
        // Both events overlap the session of 12:00 to 14:00: the region's times run from a day
        // before t0 to two days after, the flare's from 11:50 to 13:10.
        archive.add(FakeEvent::region(QStringLiteral("ivo://helio-informatics.org/AR_13262"), t0.addDays(-1),
            t0.addDays(2), QPointF(200, -350), 13262));
        archive.add(FakeEvent::flare(QStringLiteral("ivo://helio-informatics.org/FL_1205"), t0.addSecs(-600),
            t0.addSecs(300), t0.addSecs(4200), QPointF(-180, 310), QStringLiteral("M1.4"), 13262));
        QVERIFY(server.listen());
    }

    // Runs even when a failed check ended the test early, so an outage set by one test cannot
    // reach the next through the shared server.
    void cleanup() { server.setHandler({}); }

    // A session that completed with failed lookups gets a combined video, then a retry of its failures
    // and a re-render: both rewrite session.json, the combined video and the events stay listed.
    void retryAndRenderKeepOthersMembers()
    {
        // The dates must be exact request instants: at 300 s from 12:00 they are steps 6 and 15.
        // Source 11 is answered normally, which leaves the two failed lookups that the retry
        // reports later.
        const QSet<QString> outage = { "2023-03-30T12:30:00Z", "2023-03-30T13:15:00Z" };
        server.setHandler([&outage](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == QLatin1String("getClosestImage") && request.item("sourceId") == "10"
                && outage.contains(request.item("date")))
                return FakeResponse::runtimeError("Service temporarily unavailable", 503);
            return std::nullopt;
        });
        auto portable = newPortable();
        const CliRun first = portable->run(acquireArguments());
        QVERIFY2(first.exitCode == 3, qPrintable(first.out + first.err));
        server.setHandler({});
        const QString sessionDir = portable->path("out/" + sessionName);

        const QString video = compose(*portable, sessionDir);
        QVERIFY(!video.isEmpty());
        const QJsonObject composed = sessionRecord(sessionDir);
        checkListed(composed, video);

        const CliRun retried = portable->run({ "resume", sessionDir, "--retry-failed" });
        QVERIFY2(retried.exitCode == 0, qPrintable(retried.out + retried.err));
        QVERIFY2(retried.out.contains("(2 failed lookup(s) redone)"), qPrintable(retried.out));
        const QJsonObject afterRetry = sessionRecord(sessionDir);
        checkKept(composed, afterRetry, "retry-failed");
        // One entry for the acquisition and one for the retry; compose adds none. The count also
        // shows that the retry did rewrite the record, without which checkKept would prove little.
        QCOMPARE(afterRetry.value("history").toArray().size(), 2);
        QVERIFY(QFileInfo::exists(QDir(sessionDir).absoluteFilePath(video)));

        const CliRun render = portable->run({ "render", sessionDir, "--scale-bar" });
        QVERIFY2(render.exitCode == 0, qPrintable(render.out + render.err));
        const QJsonObject afterRender = sessionRecord(sessionDir);
        checkKept(composed, afterRender, "render");
        // Shows that render stored its option, so the members came through a real rewrite.
        QCOMPARE(afterRender.value("scaleOverlay").toBool(), true);

        // A second combined video after all that keeps the first one's entry (a new file, two entries).
        const CliRun overlay = portable->run({ "compose", sessionDir, "--overlay", "10,11:50%" });
        QVERIFY2(overlay.exitCode == 0, qPrintable(overlay.out + overlay.err));
        const QJsonObject afterOverlay = sessionRecord(sessionDir);
        const QJsonArray videos = afterOverlay.value("combinedVideos").toArray();
        QCOMPARE(videos.size(), 2);
        QCOMPARE(compact(videos.at(0)), compact(afterRender.value("combinedVideos").toArray().at(0)));
        QCOMPARE(compact(afterOverlay.value("events")), compact(composed.value("events")));
        QCOMPARE(afterOverlay.value("history").toArray().size(), 3);
    }

    // A session stopped by the user, combined as far as it got, then resumed to its end.
    void resumeKeepsOthersMembers()
    {
        auto portable = newPortable();
        QProcess process;
        portable->start(&process, acquireArguments());
        int accepted = 0;
        bool sent = false;
        QString pending;
        // Output arrives in chunks that may end inside a line, so it is collected in pending and
        // cut at line ends; an OK split between two reads is still counted. The signal goes out
        // once, at the twelfth accepted frame: compose then has frames to work with, and most of
        // the 25 instants for each of two sources are still to come.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
            pending += QString::fromUtf8(process.readAllStandardOutput());
            int end;
            while (!sent && (end = pending.indexOf('\n')) >= 0) {
                const QString line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.contains("] OK ") && ++accepted == 12) {
                    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
                    sent = true;
                }
            }
        });
        const CliRun first = CliPortable::finish(&process, 120000);
        QVERIFY(sent);
        // 130 is 128 plus 2, the number of SIGINT.
        QCOMPARE(first.exitCode, 130);
        const QString sessionDir = portable->path("out/" + sessionName);
        QCOMPARE(sessionRecord(sessionDir).value("canceled").toBool(), true);

        const QString video = compose(*portable, sessionDir);
        QVERIFY(!video.isEmpty());
        const QJsonObject composed = sessionRecord(sessionDir);
        checkListed(composed, video);

        // events.json spoilt: the resume marks nothing, and the list session.json had is all that is left.
        QFile events(QDir(sessionDir).absoluteFilePath("events.json"));
        QVERIFY(events.open(QIODevice::WriteOnly | QIODevice::Truncate));
        events.write("{ not json");
        events.close();
        const CliRun resumed = portable->run({ "resume", sessionDir });
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.out + resumed.err));
        QVERIFY2(resumed.out.contains("WARNING: Events of the session cannot be read"), qPrintable(resumed.out));
        const QJsonObject afterResume = sessionRecord(sessionDir);
        // The default of true makes a missing member fail here: canceled has to be present and
        // false.
        QCOMPARE(afterResume.value("canceled").toBool(true), false);
        checkKept(composed, afterResume, "resume");
    }
};

QTEST_GUILESS_MAIN(TestZelCliRecordKeeping)
#include "tst_zelclirecordkeeping.moc"
