// A service that sheds load or gives no answer is waited out by every client of a session at once,
// measured on the fake server's own record of when each request came and each answer went.
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/ManifestReader.h"
#include "acquisition/SessionResume.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace EngineTest;

namespace {

const int sessionTimeoutMs = 120000;

// Requests already on their way when Zel read a busy answer cannot be called back: those that reach
// the server this soon after it are not counted against the window.
const qint64 inFlightMs = 400;

struct WindowCount {
    int windows = 0; // busy answers with Retry-After
    int inside = 0; // requests that came inside a window, after the in-flight allowance
    int inFlight = 0; // distinct requests that came within the allowance of a window
    qint64 shortestGap = -1; // from a window's opening to the first request past the allowance
};

// Every 429 with Retry-After opens a window from its answer on; a request received in it was sent
// while Zel should have been waiting.
WindowCount countWindows(const QVector<FakeRequest> &requests, qint64 retryAfterMs, const QSet<int> &busy)
{
    WindowCount count;
    QSet<int> inFlight;
    for (int i = 0; i < requests.size(); ++i) {
        if (!busy.contains(i) || requests.at(i).answeredMs < 0)
            continue;
        ++count.windows;
        const qint64 opened = requests.at(i).answeredMs;
        qint64 next = -1;
        for (int j = 0; j < requests.size(); ++j) {
            const qint64 received = requests.at(j).receivedMs;
            if (received <= opened)
                continue;
            if (received < opened + inFlightMs)
                inFlight.insert(j);
            else if (next < 0 || received < next)
                next = received;
            if (received >= opened + inFlightMs && received < opened + retryAfterMs)
                ++count.inside;
        }
        if (next >= 0 && (count.shortestGap < 0 || next - opened < count.shortestGap))
            count.shortestGap = next - opened;
    }
    count.inFlight = inFlight.size();
    return count;
}

} // namespace

class TestServiceWaits : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");
    const SelectedSource lasco = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen());
        AcquisitionController::setBackoffForTests(20, 100);
    }

    void init()
    {
        QVERIFY(server.acceptConnections());
        server.clearFaults();
        server.setLatency(0);
        server.clearRequests();
        server.removeSource(10);
        server.removeSource(4);
        configure(server);
    }

    // Every second request is answered 429 with Retry-After: 1 while six clients ask: after each
    // one nothing is sent for a second, and every frame arrives in the end.
    void retryAfterHoldsEveryClient()
    {
        const int frames = 12;
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, frames);
        std::shared_ptr<int> seen = std::make_shared<int>(0);
        std::shared_ptr<QSet<int>> busy = std::make_shared<QSet<int>>();
        server.setHandler([seen, busy](const FakeRequest &) -> std::optional<FakeResponse> {
            const int index = (*seen)++;
            if (index % 2 == 0)
                return std::nullopt;
            busy->insert(index);
            return FakeResponse::busy(429, "1");
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 60 * (frames - 1), 60);
        settings.parallelRequests = 6;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList(QVector<QString>(frames, "OK").toList()));
        QCOMPARE(recorder.linesStartingWith("ERROR"), 0);

        const WindowCount count = countWindows(server.requests(), 1000, *busy);
        qInfo("%d requests, %d answered 429 with Retry-After: 1; requests inside a window: %d; on their way when "
              "a window opened (within %lld ms): %d; shortest time from a 429 to the next request sent after it: "
              "%lld ms",
            int(server.requests().size()), count.windows, count.inside, inFlightMs, count.inFlight, count.shortestGap);
        QVERIFY(count.shortestGap >= 1000);
        QVERIFY(count.windows >= frames);
        QCOMPARE(count.inside, 0);
        QVERIFY(recorder.linesStartingWith("WARNING AIA 171 [getClosestImage]: the service is busy") > 0);
        QVERIFY(recorder.logs.filter(QRegularExpression(" and asks to wait 1 s; every request waits ")).size()
            == count.windows);
    }

    // The originals' clients keep the rule of the others: a 429 with Retry-After: 1 to a getJP2Image
    // holds every client of the session for that second, the frames' lookups and downloads included,
    // and the original asked again afterwards is kept.
    void busyOriginalHoldsEveryClient()
    {
        const int frames = 20;
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, frames);
        // A round trip of 100 ms keeps the frames' requests going while the windows are open.
        server.setLatency(100);
        std::shared_ptr<int> seen = std::make_shared<int>(0);
        std::shared_ptr<QSet<int>> busy = std::make_shared<QSet<int>>();
        server.setHandler([seen, busy](const FakeRequest &request) -> std::optional<FakeResponse> {
            const int index = (*seen)++;
            if (request.endpoint != QLatin1String("getJP2Image") || busy->size() >= 3)
                return std::nullopt;
            busy->insert(index);
            return FakeResponse::busy(429, "1");
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 60 * (frames - 1), 60);
        settings.parallelRequests = 4;
        settings.keepJp2 = true;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList(QVector<QString>(frames, "OK").toList()));
        QCOMPARE(recorder.linesStartingWith("ERROR"), 0);
        QCOMPARE(recorder.logs.filter("not kept (").size(), 0);
        QVector<ManifestRow> rows;
        QString error;
        QVERIFY2(readManifestRows(QDir(recorder.sessionDirectory).filePath("manifest.csv"), &rows, &error),
            qPrintable(error));
        QCOMPARE(rows.size(), frames);
        for (const ManifestRow &row : qAsConst(rows))
            QVERIFY2(QFileInfo(QDir(recorder.sessionDirectory).filePath(row.jp2File)).isFile(), qPrintable(row.file));

        const WindowCount count = countWindows(server.requests(), 1000, *busy);
        qInfo("%d requests, %d getJP2Image answered 429 with Retry-After: 1; requests inside a window: %d; on their "
              "way when a window opened (within %lld ms): %d; shortest time from a 429 to the next request: %lld ms",
            int(server.requests().size()), count.windows, count.inside, inFlightMs, count.inFlight, count.shortestGap);
        QCOMPARE(count.windows, 3);
        QCOMPARE(count.inside, 0);
        QVERIFY(count.shortestGap >= 1000);
        QCOMPARE(
            recorder.logs
                .filter(QRegularExpression("^WARNING AIA 171 \\[getJP2Image\\]: the service is busy \\(.*429.*\\) and "
                                           "asks to wait 1 s; every request waits 1 s, then this original is "
                                           "asked again\\.$"))
                .size(),
            3);
        // curl asked each busy original once: the repeats were the session's, after the wait.
        QCOMPARE(server.requestCount("getJP2Image"), frames + 3);
    }

    // A service that takes connections but never says a word, then answers again: its requests are
    // asked again after the wait, none of them fails.
    void silentServiceIsWaitedOut()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 4);
        std::shared_ptr<int> seen = std::make_shared<int>(0);
        server.setHandler([seen](const FakeRequest &) -> std::optional<FakeResponse> {
            // The connection closes without an answer (curl: empty reply).
            if ((*seen)++ < 5)
                return FakeResponse::rawBytes(QByteArray());
            return std::nullopt;
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 180, 60);
        settings.parallelRequests = 2;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK", "OK" }));
        QCOMPARE(recorder.linesStartingWith("ERROR"), 0);
        QCOMPARE(recorder.logs
                     .filter(QRegularExpression("^WARNING AIA 171 \\[getClosestImage\\]: the service does not "
                                                "answer \\(curl: \\(52\\) .*\\); every request waits "))
                     .size(),
            5);
    }

    // Nothing listens at all: after the configured time the session stops, canceled and resumable,
    // with no failure row; once the service is back the resume brings every frame.
    void refusingServiceStopsTheSessionResumable()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 5);
        configure(server, { { "network/serviceWaitSeconds", 1 } });
        server.refuseConnections();
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 240, 60);
        settings.parallelRequests = 3;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList());
        QVERIFY(recorder.linesStartingWith("WARNING AIA 171 [getClosestImage]: the service does not answer (curl: (7) ")
            > 0);
        QCOMPARE(recorder.linesStartingWith("ERROR: no usable answer from the service for 1 s (last: AIA 171 "
                                            "[getClosestImage]: curl: (7) "),
            1);
        QCOMPARE(recorder.linesStartingWith("ERROR AIA 171"), 0);
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session canceled."));

        const ResumeAnalysis analysis = analyzeResume(recorder.sessionDirectory, false);
        QCOMPARE(analysis.status, ResumeAnalysis::Ready);
        QCOMPARE(analysis.remainingLookups, qint64(5));
        QVERIFY(server.acceptConnections());
        AcquisitionController again(nullptr);
        EngineRecorder resumed(&again);
        QString error;
        QCOMPARE(again.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(resumed.waitFinished(sessionTimeoutMs));
        QVERIFY(!resumed.canceled);
        QCOMPARE(statuses(resumed), QStringList({ "OK", "OK", "OK", "OK", "OK" }));
    }

    // The preflight waits for a busy service as the lookups do: a 429 with Retry-After: 1 to a probe
    // holds every probe for that second, and the probe asked again gives the plan its frames.
    void busyPreflightIsWaitedOut()
    {
        server.addSourceWithCadence(4, "LASCO C2", at(0), 60, 5, FakeImageGeometry::lascoC2());
        std::shared_ptr<QSet<int>> busy = std::make_shared<QSet<int>>();
        std::shared_ptr<int> seen = std::make_shared<int>(0);
        server.setHandler([seen, busy](const FakeRequest &request) -> std::optional<FakeResponse> {
            const int index = (*seen)++;
            if (request.endpoint != QLatin1String("getJPX") || busy->size() >= 2)
                return std::nullopt;
            busy->insert(index);
            return FakeResponse::busy(429, "1");
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ lasco }, 240, 60);
        settings.parallelRequests = 3;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList({ "OK", "OK", "OK", "OK", "OK" }));
        QCOMPARE(recorder.linesStartingWith("WARNING preflight LASCO C2: the service is busy"), 2);
        QCOMPARE(recorder.linesStartingWith("Cadence probe unavailable"), 0);
        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 4);
        QCOMPARE(record.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        QCOMPARE(server.requestCount("getJPX"), 3);
        const WindowCount count = countWindows(server.requests(), 1000, *busy);
        QCOMPARE(count.windows, 2);
        QCOMPARE(count.inside, 0);
        QVERIFY(count.shortestGap >= 1000);
    }

    // Nothing listens during the preflight: after the configured time the session stops there,
    // canceled and resumable without a plan; the resume probes again and brings every frame.
    void refusedPreflightStopsTheSessionResumable()
    {
        server.addSourceWithCadence(4, "LASCO C2", at(0), 60, 5, FakeImageGeometry::lascoC2());
        configure(server, { { "network/serviceWaitSeconds", 1 } });
        server.refuseConnections();
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ lasco }, 240, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.canceled);
        QCOMPARE(statuses(recorder), QStringList());
        QVERIFY(recorder.linesStartingWith("WARNING preflight LASCO C2: the service does not answer (curl: (7) ") > 0);
        QCOMPARE(recorder.linesStartingWith(
                     "ERROR: no usable answer from the service for 1 s (last: preflight LASCO C2: curl: (7) "),
            1);
        QCOMPARE(recorder.linesStartingWith("Cadence probe unavailable"), 0);
        QCOMPARE(recorder.logs.last(), QStringLiteral("Session canceled."));

        const ResumeAnalysis analysis = analyzeResume(recorder.sessionDirectory, false);
        QCOMPARE(analysis.status, ResumeAnalysis::Ready);
        QVERIFY(!analysis.record.planKnown);
        QVERIFY(server.acceptConnections());
        AcquisitionController again(nullptr);
        EngineRecorder resumed(&again);
        QString error;
        QCOMPARE(again.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(resumed.waitFinished(sessionTimeoutMs));
        QVERIFY(!resumed.canceled);
        QCOMPARE(statuses(resumed), QStringList({ "OK", "OK", "OK", "OK", "OK" }));
    }
};

QTEST_MAIN(TestServiceWaits)
#include "tst_servicewaits.moc"
