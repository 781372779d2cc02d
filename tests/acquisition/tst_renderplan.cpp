/*
 * Checks the records around a re-render, from JSON objects built in memory up to a session folder
 * on disk. The history test merges earlier renders into the entries of a resumed session, the
 * resume test sends settings through resume.json's object form and back, and the plan test reads a
 * fixture folder, combines it with a request and builds the new session record from that plan. The
 * tests share no state, only the small entry() helper.
 */
#include "acquisition/RenderPlan.h"
#include "acquisition/ResumeRecord.h"
#include "support/SessionFixture.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

// What a re-render reads from a session and writes into its records, on folders built in place.
class TestRenderPlan : public QObject {
    Q_OBJECT

private:
    static QJsonObject entry(const QString &kind, const QString &startedUtc)
    {
        return QJsonObject { { "kind", kind }, { "startedUtc", startedUtc } };
    }

private slots:
    void resumeKeepsTheRenders()
    {
        const QJsonArray parts { entry("start", "2024-01-01T00:00:00Z"), entry("resume", "2024-01-03T00:00:00Z") };
        const QJsonObject previous { { "history",
            QJsonArray { entry("start", "2024-01-01T00:00:00Z"), entry("render", "2024-01-02T00:00:00Z"),
                entry("render", "2024-01-04T00:00:00Z") } } };
        // Entries are ordered by startedUtc: the render of 2 January falls between start and
        // resume, that of 4 January after them. Only renders are taken over from the previous
        // record, or the start both lists hold would appear twice.
        const QJsonArray history = historyKeepingRenders(parts, previous);
        QStringList kinds;
        for (const QJsonValue &value : history)
            kinds << value.toObject().value("kind").toString();
        // The parentheses around the list keep the macro from reading its commas as further
        // arguments.
        QCOMPARE(kinds, (QStringList { "start", "render", "resume", "render" }));
        QCOMPARE(historyKeepingRenders(parts, QJsonObject()), parts);
    }

    // What a render leaves in resume.json is what a later resume (a retry of failed lookups) makes its
    // copies and videos with.
    void resumeTakesTheRenderedSettings()
    {
        ResumeRecord record;
        record.settings.startUtc = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        record.settings.endUtc = record.settings.startUtc.addSecs(3600);
        SelectedSource source;
        source.sourceId = 10;
        source.nickname = "AIA 171";
        record.settings.sources.append(source);
        record.archiveNames.append("AIA_171_20240101_000000");
        ResumeRecord before;
        QString error;
        // The round trip gives the state before the render. It shows that the timestamp overlay is
        // on unless changed, so finding it off later proves that the rendered value was written.
        QVERIFY2(resumeRecordFromObject(resumeRecordObject(record), &before, &error), qPrintable(error));
        QVERIFY(before.settings.timestampOverlay);

        AcquisitionSettings rendered = record.settings;
        rendered.timestampOverlay = false;
        rendered.scaleOverlay = true;
        rendered.videoFps = 12;
        rendered.videoFormat = VideoFormat::WebM;
        rendered.differenceVideo = DifferenceMode::Running;
        rendered.differenceStep = 3;
        ResumeRecord after;
        // The rendered settings are laid over the existing object rather than a new record. The
        // six values changed above must come back changed, while archiveNames, which lies outside
        // the settings, must come back as it was.
        QVERIFY2(resumeRecordFromObject(renderedResumeObject(resumeRecordObject(record), rendered), &after, &error),
            qPrintable(error));
        QVERIFY(!after.settings.timestampOverlay);
        QVERIFY(after.settings.scaleOverlay);
        QCOMPARE(after.settings.videoFps, 12);
        QCOMPARE(after.settings.videoFormat, VideoFormat::WebM);
        QCOMPARE(after.settings.differenceVideo, DifferenceMode::Running);
        QCOMPARE(after.settings.differenceStep, 3);
        QCOMPARE(after.archiveNames, record.archiveNames);
    }

    void planTakesTheRecordAndTheRequest()
    {
        QTemporaryDir root;
        SessionFixture fixture(root.filePath("session"));
        fixture.setRecordValue("videoFormat", "mp4");
        fixture.setRecordValue("timestampOverlay", true);
        fixture.addSourceWithFrames(10, "AIA 171", "AIA_171_20240101_000000", 3, QSize(32, 32));
        // This source gets an entry in the record but no frames, which sets up the skipped video
        // and its note below.
        fixture.addSourceEntry(4, "LASCO C2", "LASCO_C2_20240101_000000");
        fixture.writeAll();

        RenderRequest request;
        request.fps = 7;
        request.format = VideoFormat::Gif;
        RenderPlan plan;
        QString error;
        QVERIFY2(planSessionRender(fixture.directory(), request, &plan, &error), qPrintable(error));
        // The plan keeps both sides apart: recorded still holds the session's 25 frames a second,
        // while settings holds the 7 asked for. The request sets only fps and format, so the 18
        // below does not come from it.
        QCOMPARE(plan.recorded.videoFps, 25);
        QCOMPARE(plan.settings.videoFps, 7);
        QCOMPARE(plan.settings.videoCrf, 18);
        QCOMPARE(plan.settings.videoFormat, VideoFormat::Gif);
        QVERIFY(plan.settings.keepFrames);
        QCOMPARE(plan.sources.size(), 1); // LASCO C2 has no frame
        QCOMPARE(plan.sources.at(0).state.accepted, 3);
        // The fixture writes no timestamped copies: they are made.
        QVERIFY(plan.remakeCopies);
        QCOMPARE(plan.notes, QStringList { "No accepted frames for LASCO C2; video skipped." });

        const QJsonObject record = renderedSessionRecord(plan, QJsonObject { { "kind", "render" } }, {});
        QCOMPARE(record.value("videoFps").toInt(), 7);
        QCOMPARE(record.value("videoFormat").toString(), QStringLiteral("gif"));
        QCOMPARE(record.value("gifMaxWidth").toInt(), 800);
        QCOMPARE(record.value("sources").toArray().at(0).toObject().value("videoFile").toString(),
            QStringLiteral("AIA_171_20240101_000000.gif"));
        // The plan holds one source, but the record lists both. The source without frames also has
        // its video name moved to the new format, so the record does not mix extensions.
        QCOMPARE(record.value("sources").toArray().at(1).toObject().value("videoFile").toString(),
            QStringLiteral("LASCO_C2_20240101_000000.gif"));
        // The single history entry is the render passed in above, as the fixture's record brings
        // none of its own.
        QCOMPARE(record.value("history").toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRenderPlan)
#include "tst_renderplan.moc"
