#include "acquisition/AcquisitionController.h"
#include "acquisition/EngineRecorder.h"
#include "acquisition/SessionReport.h"
#include "annotation/SessionTimeline.h"
#include "support/FakeHelioviewerServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace EngineTest;

// The gap report and the timeline of whole sessions against the fake server.
class TestSessionGaps : public QObject {
    Q_OBJECT

private:
    FakeHelioviewerServer server;
    const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");

private slots:
    void initTestCase() { QVERIFY(server.listen()); }

    void init()
    {
        server.clearFaults();
        server.clearRequests();
        server.removeSource(10);
        configure(server);
    }

    void gapsOfACompletedSession()
    {
        // Minutes 5 to 9 are missing from the archive: their lookups answer 4 or 10, a minute
        // or more away, and end REJECTED_TIME.
        QVector<QDateTime> instants;
        for (int minute = 0; minute <= 20; ++minute) {
            if (minute < 5 || minute > 9)
                instants << at(minute * 60);
        }
        server.addSource(10, "AIA 171", instants);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        QVERIFY(engine.start(settingsFor({ aia171 }, 20 * 60, 60)));
        QVERIFY(recorder.waitFinished(60000));
        QVERIFY(!recorder.canceled);

        const QString gapLine = QStringLiteral("GAP AIA 171: 2024-01-01T00:04:00Z -> 2024-01-01T00:10:00Z, 360 s (6 "
                                               "min) without an accepted frame (5 REJECTED_TIME)");
        const int gap = recorder.indexOf(gapLine);
        QVERIFY2(gap > 0, qPrintable(recorder.logs.join('\n')));
        QCOMPARE(recorder.logs.at(gap - 1),
            QStringLiteral("Gaps AIA 171: 16/21 lookup(s) accepted, longest 360 s (6 min) without an accepted "
                           "frame, 1 gap(s) longer than 120 s."));
        QCOMPARE(recorder.linesStartingWith("GAP "), 1);
        // Reported once the lookups are over, before the session ends.
        QVERIFY(gap > recorder.indexOf("REJECT AIA 171: requested 2024-01-01T00:09:00Z, actual "
                                       "2024-01-01T00:10:00Z, delta +60 s, tolerance 30 s"));
        QVERIFY(gap < recorder.indexOf("Session completed."));

        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 10);
        QCOMPARE(record.value("acceptedFrames").toInt(), 16);
        QCOMPARE(record.value("rejectedTimeRequests").toInt(), 5);
        QCOMPARE(record.value("lookups").toInt(), 21);
        QCOMPARE(record.value("gapStepSeconds").toInt(), 60);
        QCOMPARE(record.value("longestGapSeconds").toInt(), 360);
        const QJsonArray gaps = record.value("gaps").toArray();
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(gaps.at(0).toObject().value("startUtc").toString(), QStringLiteral("2024-01-01T00:04:00Z"));
        QCOMPARE(gaps.at(0).toObject().value("endUtc").toString(), QStringLiteral("2024-01-01T00:10:00Z"));
        QCOMPARE(gaps.at(0).toObject().value("rejectedTime").toInt(), 5);

        const QImage timeline(QDir(recorder.sessionDirectory).filePath("timeline.png"));
        QCOMPARE(timeline.width(), 1200);
        QVERIFY(timeline.height() > 100);

        // The stored session reads back to the same report.
        SessionReport stored;
        QString error;
        QVERIFY2(readSessionReport(recorder.sessionDirectory, &stored, &error), qPrintable(error));
        QCOMPARE(stored.outcome, QStringLiteral("completed"));
        QCOMPARE(stored.gaps.size(), 1);
        QCOMPARE(stored.gaps.at(0).accepted, 16);
        QCOMPARE(stored.gaps.at(0).lookups, 21);
        QCOMPARE(gapLogLine(stored.gaps.at(0).nickname, stored.gaps.at(0).gaps.at(0)), gapLine);
    }

    // Asked every second, AIA answers each 12 s image once and its duplicates in between: that is
    // the archive's spacing, no gap, while a real hole in the archive still is one.
    void cadenceBelowTheArchiveSpacing()
    {
        QVector<QDateTime> instants;
        for (int second = 0; second <= 180; second += 12) {
            if (second < 84 || second > 132)
                instants << at(second);
        }
        server.addSource(10, "AIA 171", instants);
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        AcquisitionSettings settings = settingsFor({ aia171 }, 180, 1);
        settings.createVideos = false;
        QVERIFY(engine.start(settings));
        QVERIFY(recorder.waitFinished(120000));
        QVERIFY(!recorder.canceled);
        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 10);
        QCOMPARE(record.value("gapStepSeconds").toInt(), 12);
        // The image after the hole is taken as soon as it is the closest, early: the gaps lie in the hole.
        const QJsonArray gaps = record.value("gaps").toArray();
        QVERIFY(!gaps.isEmpty() && gaps.size() <= 2);
        for (const QJsonValue &gap : gaps) {
            QVERIFY(gap.toObject().value("startUtc").toString() >= QStringLiteral("2024-01-01T00:01:00Z"));
            QVERIFY(gap.toObject().value("endUtc").toString() <= QStringLiteral("2024-01-01T00:02:36Z"));
        }
        QCOMPARE(recorder.linesStartingWith("GAP AIA 171: "), gaps.size());
    }

    // A stop is no gap: the lookups never made are counted as not reached, drawn as grey ticks, and
    // no stretch is shaded as a gap over them.
    void stoppedSessionCountsWhatWasNotReached()
    {
        server.addSourceWithCadence(10, "AIA 171", at(0), 60, 11);
        // The lookup after minute 2 stays on its way until the stop cuts it short, and the stop comes
        // once the server holds it: how many more a loaded machine would have finished first is not
        // this test's question.
        server.setHandler([](const FakeRequest &request) -> std::optional<FakeResponse> {
            if (request.endpoint == "getClosestImage" && request.item("date") > QStringLiteral("2024-01-01T00:02:00Z"))
                return FakeResponse::hold();
            return std::nullopt;
        });
        AcquisitionController engine(nullptr);
        EngineRecorder recorder(&engine);
        bool minuteTwoDone = false;
        bool minuteThreeHeld = false;
        const auto stopWhenBoth = [&engine, &minuteTwoDone, &minuteThreeHeld] {
            if (minuteTwoDone && minuteThreeHeld)
                QMetaObject::invokeMethod(&engine, &AcquisitionController::stop, Qt::QueuedConnection);
        };
        connect(&engine, &AcquisitionController::logMessage, &engine, [&](const QString &text) {
            if (text.startsWith("OK AIA 171  2024-01-01T00:02:00Z")) {
                minuteTwoDone = true;
                stopWhenBoth();
            }
        });
        connect(&server, &FakeHelioviewerServer::requestReceived, &engine, [&](const FakeRequest &request) {
            if (request.endpoint == "getClosestImage" && request.item("date") == "2024-01-01T00:03:00Z") {
                minuteThreeHeld = true;
                stopWhenBoth();
            }
        });
        QVERIFY(engine.start(settingsFor({ aia171 }, 600, 60)));
        QVERIFY(recorder.waitFinished(60000));
        QVERIFY(recorder.canceled);
        const QJsonObject record = sourceRecord(readJson(recorder.sessionJsonFile()), 10);
        QCOMPARE(record.value("lookups").toInt(), 11);
        // Minutes 0 to 2 were answered; minute 3, cut short (its row is one a resume makes again), and
        // the seven after it were never made.
        const int notReached = record.value("notReached").toInt();
        QCOMPARE(notReached, 8);
        QCOMPARE(record.value("gaps").toArray().size(), 0);
        QCOMPARE(recorder.linesStartingWith("GAP "), 0);
        const int accepted = record.value("acceptedFrames").toInt();
        QCOMPARE(recorder.linesStartingWith(QStringLiteral("Gaps AIA 171: %1/11 lookup(s) accepted, %2 not reached, ")
                                                .arg(accepted)
                                                .arg(notReached)),
            1);

        const QImage timeline(QDir(recorder.sessionDirectory).filePath("timeline.png"));
        QVERIFY(!timeline.isNull());
        // The legend's own pink box sits in the last 40 rows.
        QCOMPARE(pixelsOf(timeline.copy(0, 0, timeline.width(), timeline.height() - 40), timelineGapColor()), 0);
        QVERIFY(pixelsOf(timeline, timelineColor(TimelineOutcome::NotReached)) > 6 * 20);
    }

private:
    static int pixelsOf(const QImage &image, const QColor &colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
        return count;
    }
};

QTEST_MAIN(TestSessionGaps)
#include "tst_sessiongaps.moc"
