#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "support/FakeHelioviewerServer.h"

#include <QtTest>

using namespace EngineTest;

// Probed datasources over whole days of a jittered archive with gaps, as real instruments keep it:
// every archive frame of the interval must be accepted, at about one lookup each.
class TestArchiveSchedule : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource lasco = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");
    static constexpr int sessionTimeoutMs = 120000;

    struct Figures {
        int archiveFrames = 0;
        int accepted = 0;
        int lookups = 0;
        int rejected = 0;
        int duplicates = 0;
    };

    int archiveFramesInInterval(int sourceId, int durationSeconds) const
    {
        int count = 0;
        for (const FakeFrame &frame : server.frames(sourceId)) {
            if (frame.instant >= at(0) && frame.instant <= at(durationSeconds))
                ++count;
        }
        return count;
    }

    Figures runDay(int durationSeconds, int cadenceSeconds)
    {
        Figures figures;
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ lasco }, durationSeconds, cadenceSeconds);
        settings.imageWidth = 128; // the smallest width a session takes
        if (!engine.start(settings))
            return figures;
        if (!recorder.waitFinished(sessionTimeoutMs))
            return figures;
        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 4);
        figures.archiveFrames = archiveFramesInInterval(4, durationSeconds);
        figures.accepted = record.value("acceptedFrames").toInt();
        figures.rejected = record.value("rejectedTimeRequests").toInt();
        figures.duplicates = record.value("duplicateRequests").toInt();
        figures.lookups = server.requestCount("getClosestImage");
        // RequestIndex 0, 1, 2, ... in request order, in the order of the requested instants.
        const QList<QStringList> rows = readCsv(recorder.manifestFile());
        QString previous;
        for (int i = 1; i < rows.size(); ++i) {
            if (rows.at(i).value(2) != QString::number(i - 1) || rows.at(i).value(3) < previous)
                figures.accepted = -1;
            previous = rows.at(i).value(3);
        }
        qInfo("archive frames in the interval %d, accepted %d, lookups %d (%.3f per accepted frame), "
              "rejected-time %d, duplicates %d, index requests %d",
            figures.archiveFrames, figures.accepted, figures.lookups,
            figures.accepted > 0 ? double(figures.lookups) / figures.accepted : 0.0, figures.rejected,
            figures.duplicates, server.requestCount("getJPX"));
        return figures;
    }

    static void checkTargets(const Figures &figures)
    {
        QVERIFY(figures.archiveFrames > 0);
        QVERIFY2(figures.accepted * 100 >= figures.archiveFrames * 99,
            qPrintable(QStringLiteral("%1 of %2").arg(figures.accepted).arg(figures.archiveFrames)));
        QVERIFY2(figures.lookups * 10 <= figures.accepted * 13, qPrintable(QString::number(figures.lookups)));
    }

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    void init()
    {
        server.clearFaults();
        server.clearRequests();
        server.removeSource(4);
        configure(server);
    }

    // LASCO C2 keeps a frame every 719 to 722 s: the median spacing is one of them, the mean another,
    // and a schedule built from one step drifts out of the tolerance within hours.
    void jitteredDay()
    {
        server.addSource(4, "LASCO C2", FakeHelioviewerServer::jitteredInstants(at(-300), 720, 130, 1, 2, 7),
            FakeImageGeometry::lascoC2());
        const Figures figures = runDay(86400, 60);
        checkTargets(figures);
        QCOMPARE(figures.accepted, figures.archiveFrames);
        QCOMPARE(figures.rejected, 0);
        QCOMPARE(figures.duplicates, 0);
        // The probe window, then the rest of the day in one window.
        QCOMPARE(server.requestCount("getJPX"), 2);
    }

    // A 90-minute data gap inside the probe window: two gaps seen there, one of them the data gap.
    void gapInsideTheProbeWindow()
    {
        server.addSource(4, "LASCO C2", FakeHelioviewerServer::jitteredInstants(at(300), 720, 130, 1, 2, 11),
            FakeImageGeometry::lascoC2());
        const QVector<FakeFrame> frames = server.frames(4);
        // Frames 0 and 1 stay; the next 90 minutes of frames go: gaps of 720 and about 5760 s in the window.
        QCOMPARE(server.removeFrames(4, frames.at(1).instant.addSecs(1), frames.at(1).instant.addSecs(5400)), 7);
        int inWindow = 0;
        for (const FakeFrame &frame : server.frames(4))
            inWindow += frame.instant <= at(7200) ? 1 : 0;
        QCOMPARE(inWindow, 3);
        const Figures figures = runDay(86400, 60);
        checkTargets(figures);
        QCOMPARE(figures.accepted, figures.archiveFrames);
    }

    // An interval of nothing but a data gap after the probe window: the service's "no images"
    // error for that window is no failure and costs no lookups.
    void emptyWindowAfterTheProbe()
    {
        server.addSource(4, "LASCO C2", FakeHelioviewerServer::jitteredInstants(at(0), 720, 10, 1, 2, 3),
            FakeImageGeometry::lascoC2());
        const Figures figures = runDay(4 * 3600, 60);
        QCOMPARE(figures.accepted, 10);
        QCOMPARE(figures.lookups, 10);
        QCOMPARE(server.requestCount("getJPX"), 2);
    }

    // A thinned index answer ("cadence has been changed") is asked again in halves until every
    // frame is seen.
    void thinnedAnswerIsSplit()
    {
        server.addSourceWithCadence(4, "LASCO C2", at(0), 100, 37, FakeImageGeometry::lascoC2());
        configure(server, { { "timing/preflightProbeSeconds", 300 } });
        server.setHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint != QLatin1String("getJPX"))
                return std::nullopt;
            const QDateTime from = QDateTime::fromString(request.item("startTime"), Qt::ISODate);
            const QDateTime to = QDateTime::fromString(request.item("endTime"), Qt::ISODate);
            if (from.secsTo(to) <= 1000)
                return std::nullopt;
            return FakeResponse::json(R"({"message":"Movie cadence has been changed to one image every 900 )"
                                      R"(seconds in order to avoid exceeding the maximum allowed number of frames )"
                                      R"((1000) between the requested start and end dates.","uri":"x","frames":[]})");
        });
        const Figures figures = runDay(3600, 60);
        server.setHandler(nullptr);
        QCOMPARE(figures.accepted, 37);
        QCOMPARE(figures.lookups, 37);
        // 300 s probe, 3299 s rest, its halves of 1649 and 1650 s, and four quarters.
        QCOMPARE(server.requestCount("getJPX"), 8);
    }

    // A window after the probe whose index fails is sampled at the archive's spacing, limited by
    // the tolerance (30 s: every 61 s at most): its frames are still found.
    void failedWindowFallsBackToSampling()
    {
        server.addSourceWithCadence(4, "LASCO C2", at(0), 100, 21, FakeImageGeometry::lascoC2());
        configure(server, { { "timing/preflightProbeSeconds", 1000 } });
        int jpx = 0;
        server.setHandler([&jpx](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint != QLatin1String("getJPX") || ++jpx == 1)
                return std::nullopt;
            return FakeResponse::runtimeError("Internal failure", 99);
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ lasco }, 2000, 60);
        settings.imageWidth = 128; // the smallest width a session takes
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(sessionTimeoutMs));
        server.setHandler(nullptr);
        QVERIFY2(recorder.logs.contains("WARNING LASCO C2: frame times unknown 2024-01-01T00:16:41Z -> "
                                        "2024-01-01T00:33:20Z; sampling every 61 s there."),
            qPrintable(recorder.logs.join('\n')));
        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 4);
        QCOMPARE(record.value("preflightMode").toString(), QStringLiteral("quick-probe"));
        // 11 frames of the probe window (0..1000 s), one lookup each, then 17 sampled instants.
        QCOMPARE(server.requestCount("getClosestImage"), 11 + 17);
        QCOMPARE(record.value("acceptedFrames").toInt(), 21);
    }
};

QTEST_MAIN(TestArchiveSchedule)
#include "tst_archiveschedule.moc"
