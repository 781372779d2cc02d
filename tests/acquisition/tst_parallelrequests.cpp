/*
 * Runs whole acquisition sessions against a local fake server and checks what they leave behind:
 * statuses, log lines and frame files. Each test gives the server its archive frames and its
 * delays or faults, starts an engine with a recorder attached, and compares the results once the
 * session has ended or been stopped. The server is shared by the tests, so init() resets it and
 * the settings before each one. The common theme is that results come out in request order,
 * however the answers arrive.
 */
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using namespace EngineTest;

namespace {

// Upper limit for a session to end, so that a stuck engine fails its test instead of hanging the
// run.
const int sessionTimeoutMs = 60000;

// Every file left in the session's datasource folders, hidden ones included.
QStringList filesIn(const QString &folder)
{
    // Subfolders such as video_frames are left out, and sorting by name lets the result be
    // compared with a literal list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestParallelRequests : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    // The id 10 has to match the one given to the server in each test and removed in init().
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");

    QString folderOf(const EngineRecorder &recorder) const
    {
        // The folder name is the source path with underscores for slashes, followed by the
        // session's start, so it fits only sessions of this source that start at 2024-01-01
        // 00:00:00. Call it once the recorder knows the session directory.
        return QDir(recorder.sessionDirectory).absoluteFilePath("AIA_171_20240101_000000");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen());
        // Set before the first engine is created, so that every session here runs with the test
        // waits.
        AcquisitionController::setBackoffForTests(20, 100);
    }

    // Request counts must hold only the current test's traffic, and a fault left over would hit
    // the next session. Source 10 goes too, because each test adds it again with its own frame
    // times.
    void init()
    {
        server.clearFaults();
        server.clearRequests();
        server.removeSource(10);
        configure(server);
    }

    // The later request's answer comes first and its image is downloaded at once; the earlier
    // request gets the same image and, being earlier, keeps it: the later one is the duplicate.
    void earlierRequestWinsTheImage()
    {
        // The only frame lies at 10 s. The lookups at 0 s and 30 s are 10 s and 20 s away from it,
        // so both are answered with the same image.
        server.addSource(10, "AIA 171", { at(10) });
        // Only the lookup for the first instant is held back; returning nullopt leaves the other
        // requests to the server's normal answer.
        server.setHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == "getClosestImage" && request.item("date") == "2024-01-01T00:00:00Z")
                return FakeResponse::archive().withDelay(600);
            return std::nullopt;
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 30, 30);
        settings.parallelRequests = 2;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "DUPLICATE" }));
        QCOMPARE(requestIndices(recorder), QStringList({ "0", "1" }));
        QCOMPARE(server.requestCount("downloadImage"), 2); // the later one was fetched before it lost
        // One frame in each folder shows that the duplicate's download was removed and that the
        // kept image has number 0, although it was settled after the other had arrived.
        QCOMPARE(filesIn(folderOf(recorder)), QStringList({ "frame_000000.png" }));
        QCOMPARE(filesIn(folderOf(recorder) + "/video_frames"), QStringList({ "frame_000000.png" }));
        // The log follows request order too: the OK line of request 0 has to come before the
        // DUPLICATE line of request 1, whose image arrived first.
        const int ok = recorder.logs.indexOf(QRegularExpression("^OK AIA 171  2024-01-01T00:00:10Z.*"));
        const int duplicate = recorder.logs.indexOf(QRegularExpression("^DUPLICATE AIA 171: imageId .*"));
        QVERIFY(ok >= 0 && duplicate > ok);
        QCOMPARE(recorder.previews.size(), 1);
        QVERIFY(!recorder.previews.first().imageFile.isEmpty());
    }

    void busyServiceIsWaitedFor_data()
    {
        QTest::addColumn<int>("parallel");
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty answers, one at a time") << 1 << "empty";
        QTest::newRow("empty answers, three at a time") << 3 << "empty";
        QTest::newRow("HTTP 503") << 1 << "503";
    }

    // Busy answers are not failures: the request is asked again after a wait and the session
    // ends as if the service had answered at once.
    void busyServiceIsWaitedFor()
    {
        QFETCH(int, parallel);
        QFETCH(QString, kind);
        // Six frames at 0, 60 ... 300 s match the six lookups of a 300 s interval at 60 s, so each
        // lookup has a frame of its own and none can end as a duplicate.
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 6);
        if (kind == "empty")
            server.setFault("getClosestImage", FakeResponse::emptyBody(), 2);
        else
            server.setFault("getClosestImage", FakeResponse::emptyBody(503), 1); // curl itself asks once
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 300, 60);
        settings.parallelRequests = parallel;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK", "OK", "OK", "OK" }));
        QCOMPARE(requestIndices(recorder), QStringList({ "0", "1", "2", "3", "4", "5" }));
        QCOMPARE(recorder.linesStartingWith("ERROR"), 0);
        // There is one warning per busy answer: two for the two empty bodies, one for the single
        // 503.
        const int waits = kind == "empty" ? 2 : 1;
        QCOMPARE(recorder.linesStartingWith("WARNING AIA 171 ["), waits);
        const QString operation = "getClosestImage";
        // Only the count 1/4 is looked for. One at a time, the same lookup takes both empty
        // answers and reaches 2/4; with three in flight they can fall on two lookups, each at its
        // first wait.
        QVERIFY(recorder.logs.indexOf(QRegularExpression(
                    QStringLiteral("^WARNING AIA 171 \\[%1\\]: the service is busy \\(.*\\); every request waits "
                                   "[0-9.]+ s, then this one is asked again \\(1/4\\)\\.$")
                        .arg(operation)))
            >= 0);
        QCOMPARE(filesIn(folderOf(recorder)).size(), 6);
    }

    // The lookup at 60 s gets an empty body each time it is asked. Once its four waits are used up
    // it becomes a LOOKUP_ERROR, and the session still completes the lookups on either side.
    void busyForeverIsAFailureAfterFourWaits()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 3);
        server.setHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == "getClosestImage" && request.item("date") == "2024-01-01T00:01:00Z")
                return FakeResponse::emptyBody();
            return std::nullopt;
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 120, 60);
        settings.parallelRequests = 2;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QCOMPARE(statuses(recorder), QStringList({ "OK", "LOOKUP_ERROR", "OK" }));
        QCOMPARE(recorder.linesStartingWith("WARNING AIA 171 [getClosestImage]: the service is busy"), 4);
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171 [getClosestImage]: Empty answer where JSON was due."), 1);
        // Three first askings plus four repeats of the middle one; the good lookups are not asked
        // again.
        QCOMPARE(server.requests("getClosestImage").size(), 3 + 4);
    }

    // Stop with several requests in flight: each aborted one is recorded, in request order, and
    // nothing half-written stays in the folders.
    void stopAbortsEveryClient()
    {
        // Thirty frames for 29 * 60 / 60 + 1 = 30 lookups. Together with the latency this leaves
        // plenty of work open when the stop comes.
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 30);
        server.setLatency(300);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 29 * 60, 60);
        settings.parallelRequests = 3;
        settings.imageWidth = 512;
        QVERIFY(engine.start(settings));
        // Waiting for two accepted frames makes sure that there is output to keep when the session
        // is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.linesStartingWith("OK AIA 171") >= 2, 30000);
        engine.stop();
        server.setLatency(0);
        // Checked without another wait, so stop() has to have finished the session by the time it
        // returns.
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.canceled);
        // Indices must rise strictly, which rules out both a wrong order and a request recorded
        // twice.
        const QStringList indices = requestIndices(recorder);
        for (int i = 1; i < indices.size(); ++i)
            QVERIFY(indices.at(i).toInt() > indices.at(i - 1).toInt());
        const int stopped = recorder.indexOf("Stop requested by user.");
        QVERIFY(recorder.linesStartingWith("ERROR AIA 171 [") >= 1);
        // The last cancellation error must follow the stop line, which ties the aborted request to
        // the user's stop.
        QVERIFY(recorder.logs.lastIndexOf(QRegularExpression("^ERROR AIA 171 \\[.*canceled by the user$")) > stopped);
        int accepted = 0;
        for (const QString &status : statuses(recorder))
            accepted += status == "OK";
        // Accepted frames are numbered from 0 without gaps, padded to six digits: two OK rows mean
        // frame_000000.png and frame_000001.png. Comparing the full lists also catches partial or
        // hidden leftovers in either folder.
        QStringList frames;
        for (int i = 0; i < accepted; ++i)
            frames << QStringLiteral("frame_%1.png").arg(i, 6, 10, QLatin1Char('0'));
        QCOMPARE(QDir(folderOf(recorder)).entryList(QDir::Files | QDir::Hidden, QDir::Name), frames);
        QCOMPARE(QDir(folderOf(recorder) + "/video_frames").entryList(QDir::Files | QDir::Hidden, QDir::Name), frames);
    }
};

QTEST_MAIN(TestParallelRequests)
#include "tst_parallelrequests.moc"
