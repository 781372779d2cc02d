// What the engine's progress reports say while real sessions run against the fake server: the
// per-datasource states in the order they pass, the counts at the end, and a resume's kept rows.
#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/SessionProgress.h"
#include "acquisition/SessionResume.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QHash>
#include <QtTest>

using namespace EngineTest;

namespace {

// Upper limit for one session's waitFinished call; a session that runs longer fails its test
// instead of hanging the run.
const int sessionTimeoutMs = 60000;

// Every report of the engine's progress, and per datasource the states it went through, each once in a row.
struct ProgressLog {
    // Connect before the engine starts, since reports sent earlier are not recorded. The lambda
    // keeps a pointer to this object, so the log must stay where it was built while the engine can
    // still report.
    explicit ProgressLog(AcquisitionController *engine)
    {
        QObject::connect(engine, &AcquisitionController::progressUpdated, engine, [this](const SessionProgress &p) {
            last = p;
            ++reports;
            for (const SessionProgress::Row &row : p.rows()) {
                QStringList &seen = states[row.nickname];
                const QString name = SessionProgress::stateName(row.state);
                // Only a change of state is appended, so waiting, waiting, looking up gives two
                // entries. A state that returns after another one is listed again, which is how
                // alternating lookups and downloads stay visible.
                if (seen.isEmpty() || seen.constLast() != name)
                    seen << name;
            }
            // A negative plan count marks firstPlanned as still unset, so the first report with a
            // known plan is kept and later ones leave it alone.
            if (p.planKnown() && firstPlanned.plannedLookups() < 0)
                firstPlanned = p;
        });
    }
    // Searches the latest report only. An unknown nickname gives a default Row rather than a
    // failure, so a misspelt name shows up only in the values compared afterwards.
    SessionProgress::Row row(const QString &nickname) const
    {
        for (const SessionProgress::Row &row : last.rows()) {
            if (row.nickname == nickname)
                return row;
        }
        return {};
    }

    SessionProgress last;
    SessionProgress firstPlanned; // the first report with the plan
    QHash<QString, QStringList> states;
    int reports = 0;
};

} // namespace

// One server is shared by all tests, so init() rebuilds its faults, request log and sources before
// each of them.
class TestEngineProgress : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");
    const SelectedSource lasco = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");

private slots:
    void initTestCase()
    {
        QVERIFY(server.listen());
        // The session with videos needs the encoder; a failure here keeps the test functions from
        // running at all.
        QVERIFY(QFileInfo(TestEnvironment::portableFfmpeg()).isFile());
    }

    void init()
    {
        server.clearFaults();
        server.clearRequests();
        server.removeSource(4);
        server.removeSource(10);
        // Ten frames 60 s apart cover 0 to 540 s, more than the longest session below (240 s), so
        // each requested instant has an exact frame.
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 10);
        server.addSourceWithCadence(4, "LASCO C2", at(0), 60, 10, FakeImageGeometry::lascoC2());
        configure(server);
    }

    // LASCO C2 is probed, AIA 171 takes the fast path: each row passes the states a user watches.
    void statesOfASessionWithVideos()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        ProgressLog progress(&engine);
        // 120 s at a 60 s cadence asks for 0, 60 and 120 s: three lookups per datasource, six in
        // all.
        AcquisitionSettings settings = settingsFor({ aia171, lasco }, 120, 60);
        settings.createVideos = true;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(!recorder.canceled);

        // Three frames give three pairs of lookup and download; the row then waits again before
        // its video is encoded.
        QCOMPARE(progress.states.value("AIA 171"),
            QStringList({ "waiting", "looking up", "downloading", "looking up", "downloading", "looking up",
                "downloading", "waiting", "encoding", "done" }));
        // value(0) yields an empty string if the row never appeared, so the comparison fails
        // without reading out of range.
        QCOMPARE(progress.states.value("LASCO C2").value(0), QStringLiteral("probing"));
        QCOMPARE(progress.states.value("LASCO C2").mid(progress.states.value("LASCO C2").size() - 2),
            QStringList({ "encoding", "done" }));
        QVERIFY(progress.states.value("LASCO C2").contains("downloading"));

        QVERIFY(progress.last.isFinished());
        QVERIFY(!progress.last.wasCanceled());
        QCOMPARE(progress.last.plannedLookups(), 6);
        QCOMPARE(progress.last.finishedLookups(), 6);
        QCOMPARE(progress.last.acceptedFrames(), 6);
        // Nothing was kept from an earlier run, so this equals the finished count.
        QCOMPARE(progress.last.lookupsThisRun(), 6);
        for (const QString &name : QStringList { "AIA 171", "LASCO C2" }) {
            const SessionProgress::Row row = progress.row(name);
            QCOMPARE(row.planned, 3);
            QCOMPARE(row.accepted, 3);
            QCOMPARE(row.failed, 0);
            QCOMPARE(row.videos, 1);
            QCOMPARE(row.videosMade, 1);
        }
        QVERIFY(recorder.states.contains("Looking up LASCO C2 (3 / 3)"));
        QVERIFY(recorder.states.contains("Downloading AIA 171 (2 / 3)"));
        QVERIFY(recorder.states.contains("Encoding AIA 171"));
        QVERIFY(recorder.states.contains("Encoding LASCO C2"));
        QCOMPARE(recorder.states.last(), QStringLiteral("Completed"));
    }

    void failedLookupsMakeAFailedRow()
    {
        // Set before the start so that both lookups, at 0 and 60 s, fail; the session must still
        // finish by itself.
        server.setFault("getClosestImage", FakeResponse::badRequest("nothing here"));
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        ProgressLog progress(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 60, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        const SessionProgress::Row row = progress.row("AIA 171");
        QCOMPARE(row.state, SessionProgress::State::Failed);
        QCOMPARE(row.failed, 2);
        QCOMPARE(row.accepted, 0);
        QCOMPARE(progress.last.failedLookups(), 2);
    }

    void stoppedThenResumed()
    {
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        ProgressLog progress(&engine);
        // Stopped once the second frame is in: two rows kept for the resume.
        connect(&engine, &AcquisitionController::logMessage, &engine, [&engine](const QString &text) {
            // The match depends on the exact log text, including its two spaces. The second frame
            // is the one at 60 s, hence 00:01:00Z.
            if (text.startsWith("OK AIA 171  2024-01-01T00:01:00Z"))
                engine.stop();
        });
        // 240 s at 60 s plans five lookups, which leaves three to do after the stop.
        QVERIFY(engine.start(settingsFor({ aia171 }, 240, 60)));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        QVERIFY(recorder.canceled);
        QCOMPARE(progress.row("AIA 171").state, SessionProgress::State::Stopped);
        QVERIFY(progress.last.wasCanceled());
        QCOMPARE(progress.last.plannedLookups(), 5);
        QVERIFY(progress.last.finishedLookups() < 5);
        const int kept = statuses(recorder).count("OK");
        QCOMPARE(kept, 2);

        // Reads the stopped session's directory, so it has to come after waitFinished.
        const ResumeAnalysis analysis = analyzeResume(recorder.sessionDirectory, false);
        QCOMPARE(analysis.status, ResumeAnalysis::Ready);
        // A fresh controller: the handler that calls stop() is tied to the first engine and cannot
        // interrupt this run.
        AcquisitionController again(nullptr);
        EngineRecorder resumed(&again);
        ProgressLog resumedProgress(&again);
        QString error;
        QCOMPARE(again.resume(analysis, false, &error), AcquisitionController::ResumeStart::Started);
        QVERIFY(resumed.waitFinished(sessionTimeoutMs));
        QVERIFY(!resumed.canceled);
        // The kept rows are there from the plan on; only the rest is this run's and sets its pace.
        QCOMPARE(resumedProgress.firstPlanned.finishedLookups(), int(analysis.keptRows.size()));
        QCOMPARE(resumedProgress.firstPlanned.acceptedFrames(), 2);
        QCOMPARE(resumedProgress.last.finishedLookups(), 5);
        QCOMPARE(resumedProgress.last.acceptedFrames(), 5);
        // With two kept rows this is 5 - 2 = 3, while the finished and accepted totals above count
        // all five.
        QCOMPARE(resumedProgress.last.lookupsThisRun(), 5 - int(analysis.keptRows.size()));
        QCOMPARE(resumedProgress.row("AIA 171").state, SessionProgress::State::Done);
        QVERIFY(resumed.states.contains("Looking up AIA 171 (5 / 5)"));
        // Numbering goes on after the kept rows; a first lookup shown as 1 of 5 would mean the
        // resume had started over.
        QVERIFY(!resumed.states.contains("Looking up AIA 171 (1 / 5)"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated .moc has to be included after it
// for the test to link.
QTEST_MAIN(TestEngineProgress)
#include "tst_engineprogress.moc"
