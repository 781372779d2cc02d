/*
 * Feeds a SessionProgress the events of a session by hand and compares the text that
 * progressSummaryLines() makes from it. A row goes through begin, plan, lookups, videos and finish
 * in that order, leaving out the phases its session never reached; the test function then only
 * formats and compares. Times are plain millisecond values passed in, so the result does not
 * depend on a clock or an event loop.
 */
#include "acquisition/SessionProgress.h"
#include "cli/ProgressSummary.h"

#include <QtTest>

// The closing lines of zel-cli for sessions that ended in different ways.
class TestProgressSummary : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
};

namespace {

// The datasource lines come out in this order, and the sourceIds 10 and 4 are the values
// planReady() receives for each request.
const QList<SelectedSource> sources { SelectedSource { 10, QStringLiteral("AIA 171"), QStringLiteral("SDO/AIA/171") },
    SelectedSource { 4, QStringLiteral("LASCO C2"), QStringLiteral("SOHO/LASCO/C2/white-light") } };

// Requests 0..3 of AIA 171, 4..5 of LASCO C2.
SessionProgress planned(const QVector<ManifestStatus> &kept, int videos)
{
    SessionProgress progress;
    progress.begin(sources, { 4 }, videos, 0);
    progress.planReady({ 10, 10, 10, 10, 4, 4 }, kept, 1000);
    return progress;
}

// Starts and ends a lookup at the same instant, so elapsed time comes only from the gaps between
// calls.
void written(SessionProgress &progress, int request, ManifestStatus status, qint64 atMs)
{
    progress.lookupStarted(request, atMs);
    progress.outcome(request, status, atMs);
}

} // namespace

void TestProgressSummary::lines_data()
{
    QTest::addColumn<SessionProgress>("progress");
    QTest::addColumn<QStringList>("expected");

    // Lookup time runs from the plan at 1000 to the last outcome at 19000: 6 lookups in 18 s are
    // 20.0 a minute, and the video work until 21000 is left out. A rejected and a duplicate frame
    // both count as skipped.
    SessionProgress completed = planned({}, 2);
    written(completed, 0, ManifestStatus::Ok, 4000);
    written(completed, 1, ManifestStatus::RejectedTime, 7000);
    written(completed, 2, ManifestStatus::Ok, 10000);
    written(completed, 3, ManifestStatus::Duplicate, 13000);
    written(completed, 4, ManifestStatus::LookupError, 16000);
    written(completed, 5, ManifestStatus::LookupError, 19000);
    completed.videosPlanned({ 10 }, 19000);
    completed.videoStarted(10, 19000);
    completed.videoEnded(10, true, 21000);
    completed.finish(false, 21000);
    QTest::newRow("completed") << completed
                               << QStringList {
                                      "Datasource AIA 171: done, 4 / 4 lookups, 2 accepted, 2 skipped, 0 failed, 1 / 1 "
                                      "video(s) made",
                                      "Datasource LASCO C2: failed, 2 / 2 lookups, 0 accepted, 0 skipped, 2 failed",
                                      "Summary: 6 / 6 lookups, 2 accepted, 2 skipped, 2 failed; 6 looked up in 18 s "
                                      "(20.0 frames/min).",
                                  };

    // Kept results count as done but not as looked up: 2 kept plus request 2 give 3 / 4. Request 3
    // has no outcome, so it adds to no count.
    SessionProgress resumed = planned({ ManifestStatus::Ok, ManifestStatus::Ok, ManifestStatus::None,
                                          ManifestStatus::None, ManifestStatus::Ok, ManifestStatus::None },
        0);
    written(resumed, 2, ManifestStatus::Ok, 1500);
    resumed.lookupStarted(3, 1500);
    resumed.finish(true, 2000);
    QTest::newRow("resumed, then stopped")
        << resumed
        << QStringList {
               "Datasource AIA 171: stopped, 3 / 4 lookups, 3 accepted, 0 skipped, 0 failed",
               "Datasource LASCO C2: stopped, 1 / 2 lookups, 1 accepted, 0 skipped, 0 failed",
               "Summary: 4 / 6 lookups, 4 accepted, 0 skipped, 0 failed; 1 looked up in 1 s.",
           };

    // Without planReady() there are no totals, so the lines carry words instead of counts.
    SessionProgress probing;
    probing.begin(sources, { 4 }, 0, 0);
    probing.finish(true, 500);
    QTest::newRow("stopped in the probe")
        << probing
        << QStringList { "Datasource AIA 171: stopped, no lookups planned",
               "Datasource LASCO C2: stopped, no lookups planned", "Summary: stopped before the plan was made." };
}

void TestProgressSummary::lines()
{
    QFETCH(SessionProgress, progress);
    QFETCH(QStringList, expected);
    QCOMPARE(progressSummaryLines(progress), expected);
}

QTEST_APPLESS_MAIN(TestProgressSummary)
#include "tst_progresssummary.moc"
