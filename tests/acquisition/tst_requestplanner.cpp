/*
 * Checks how settings and a probe result become a queue of frame requests, without any network.
 * The helpers build both inputs from short texts and turn the finished queue back into texts, so a
 * table row can state a whole scenario. Fast-path sources and sources without usable probe data
 * are sampled at the requested cadence, while probed sources are asked at the frame times found.
 * The remaining tests cover the step before planning: which sources are probed, over what window,
 * and how many lookups the cadence alone implies.
 */
#include "acquisition/AcquisitionSettings.h"
#include "acquisition/ProbeResult.h"
#include "acquisition/RequestPlanner.h"
#include "acquisition/RunConfiguration.h"

#include <QtTest>

namespace {

// Every offset in seconds in these tests counts from this instant.
const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

SelectedSource source(int sourceId, const QString &nickname, const QString &path)
{
    SelectedSource s;
    s.sourceId = sourceId;
    s.nickname = nickname;
    s.path = path;
    return s;
}

// The two AIA sources take the fast path and LASCO has to be probed, so the choice of sources
// decides which branch of the planner a test reaches.
const SelectedSource aia171 = source(10, "AIA 171", "SDO/AIA/171");
const SelectedSource aia193 = source(11, "AIA 193", "SDO/AIA/193");
const SelectedSource lasco = source(4, "LASCO C2", "SOHO/LASCO/C2/white-light");

// The end is part of the interval: 600 s at a cadence of 60 s means 11 instants, not 10.
AcquisitionSettings settingsFor(const QList<SelectedSource> &sources, int durationSeconds, int cadenceSeconds)
{
    AcquisitionSettings settings;
    settings.startUtc = start;
    settings.endUtc = start.addSecs(durationSeconds);
    settings.cadenceSeconds = cadenceSeconds;
    settings.sources = sources;
    return settings;
}

// "lasco=failed", "lasco=frames:0,720", "lasco=unknown:3600-7200" (seconds after the start),
// separated by ";"; fast path sources come from the profiles.
ProbeResult probeFrom(const AcquisitionSettings &settings, const QString &text)
{
    ProbeResult result;
    // Taken from the planner itself, so the probe result agrees with the plan about which sources
    // skip the probe.
    result.fastPath = RequestPlanner::fastPathSources(settings);
    for (const QString &item : text.split(';', Qt::SkipEmptyParts)) {
        // Only the part after the first "=" is read. The name before it is for the reader: each
        // item is booked under LASCO's id.
        const QString what = item.section('=', 1);
        const int id = lasco.sourceId;
        if (what == "failed") {
            result.probeFailed.insert(id);
        } else if (what.startsWith("frames:")) {
            // operator[] creates the entry even when no seconds follow, so "lasco=frames:" means a
            // probe that answered with no frames, which the planner words differently from a
            // failed one.
            QSet<qint64> &frames = result.observedFrames[id];
            for (const QString &second : what.mid(7).split(',', Qt::SkipEmptyParts))
                frames.insert(start.toSecsSinceEpoch() + second.toLongLong());
        } else if (what.startsWith("unknown:")) {
            const QStringList span = what.mid(8).split('-');
            // Windows are appended, so several "unknown" items add up. The "-" separates the two
            // ends, which leaves no way to write a negative offset.
            result.unknownWindows[id].append(
                { start.addSecs(span.value(0).toInt()), start.addSecs(span.value(1).toInt()) });
        }
    }
    return result;
}

// Each request becomes index:sourceId@seconds, for example "1:4@720" for the second request,
// source 4, twelve minutes after the start.
QStringList requestTexts(const RequestPlan &plan)
{
    QStringList texts;
    for (const FrameRequest &request : plan.queue)
        texts << QStringLiteral("%1:%2@%3")
                     .arg(request.requestIndex)
                     .arg(request.sourceId)
                     .arg(start.secsTo(request.requestedUtc));
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(SelectedSource)

class TestRequestPlanner : public QObject {
    Q_OBJECT

private slots:
    void plan_data()
    {
        QTest::addColumn<QList<SelectedSource>>("sources");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("cadence");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QStringList>("firstRequests"); // index:sourceId@seconds
        QTest::addColumn<int>("lookups");
        QTest::addColumn<QString>("timing"); // of the last source: frames/median/min/max
        QTest::addColumn<QString>("line"); // the last source's last line

        // The sources are given with id 11 first, yet id 10 leads at each instant. Each has 600 /
        // 60 + 1 = 11 lookups, 22 together. The frame count of -1 stands for a source that was not
        // probed.
        QTest::newRow("two fast-path sources interleaved by time, then sourceId")
            << QList<SelectedSource> { aia193, aia171 } << 600 << 60 << QString()
            << QStringList { "0:10@0", "1:11@0", "2:10@60", "3:11@60" } << 22 << "-1/60/60/60"
            << "Fast path AIA 171: direct 60 s sampling; no full JPX preflight.";
        // 600 / 300 + 1 = 3 lookups. With no frames seen, the timing figures stay 0.
        QTest::newRow("failed probe: the requested cadence")
            << QList<SelectedSource> { lasco } << 600 << 300 << "lasco=failed"
            << QStringList { "0:4@0", "1:4@300", "2:4@600" } << 3 << "0/0/0/0"
            << "Cadence probe unavailable for LASCO C2: using regular 300 s sampling.";
        QTest::newRow("no frames: the requested cadence")
            << QList<SelectedSource> { lasco } << 600 << 300 << "lasco=frames:" << QStringList { "0:4@0" } << 3
            << "0/0/0/0"
            << "Quick probe LASCO C2: no frames returned; scheduling every 300 s with normal validation.";
        // The gaps are 720, 720 and 1440 s, hence median 720 and maximum 1440. The cadence alone
        // would ask 3600 / 60 + 1 = 61 times; here four lookups are enough.
        QTest::newRow("probed frames: one lookup per archive frame")
            << QList<SelectedSource> { lasco } << 3600 << 60 << "lasco=frames:0,720,1440,2880"
            << QStringList { "0:4@0", "1:4@720", "2:4@1440", "3:4@2880" } << 4 << "4/720/720/1440"
            << "Quick probe LASCO C2: 4 frame(s), observed median 720 s (min 720, max 1440); 4 lookup(s) at the "
               "archive's frame times.";
        // With the default tolerance of 30 s the archive's 720 s spacing is not safe there: twice the tolerance, plus
        // one.
        QTest::newRow("unknown window sampled at the fallback step")
            << QList<SelectedSource> { lasco } << 7200 << 60 << "lasco=frames:0,720,1440;lasco=unknown:3600-7200"
            << QStringList { "0:4@0", "1:4@720", "2:4@1440", "3:4@3600", "4:4@3661" } << 63 << "3/720/720/720"
            << "Quick probe LASCO C2: 3 frame(s), observed median 720 s (min 720, max 720); 63 lookup(s) at the "
               "archive's frame times.";
    }

    void plan()
    {
        QFETCH(QList<SelectedSource>, sources);
        QFETCH(int, duration);
        QFETCH(int, cadence);
        QFETCH(QString, probe);
        QFETCH(QStringList, firstRequests);
        QFETCH(int, lookups);
        QFETCH(QString, timing);
        QFETCH(QString, line);
        const AcquisitionSettings settings = settingsFor(sources, duration, cadence);
        // A default RunConfiguration supplies the 30 s tolerance on which the 61 s step depends;
        // another default would change the last row's numbers.
        const RequestPlan plan = RequestPlanner::plan(settings, RunConfiguration(), probeFrom(settings, probe));
        QCOMPARE(plan.queue.size(), lookups);
        // Only the head of the queue is compared. The size check above covers the rest, so a row
        // needs to list no more requests than show the pattern.
        QCOMPARE(requestTexts(plan).mid(0, firstRequests.size()), firstRequests);
        QCOMPARE(plan.sources.size(), sources.size());
        // Reports keep the order of the settings, unlike the queue: in the first row AIA 171 is
        // last here although its request comes first.
        const SourcePlanReport &report = plan.sources.constLast();
        QCOMPARE(QStringLiteral("%1/%2/%3/%4")
                     .arg(report.uniqueFrames)
                     .arg(report.medianSeconds)
                     .arg(report.minSeconds)
                     .arg(report.maxSeconds),
            timing);
        // A source's closing line can sit in either list, so linesAfter is preferred and
        // linesBefore is used when that is empty.
        const QVector<LogLine> lines = report.linesAfter.isEmpty() ? report.linesBefore : report.linesAfter;
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.constLast().text, line);
    }

    // Uses the scenario of the table's last row, where only the final summary line is compared.
    // The warning about the unsampled stretch comes first in linesAfter, with a severity of its
    // own.
    void unknownWindowIsAWarning()
    {
        const AcquisitionSettings settings = settingsFor({ lasco }, 7200, 60);
        const RequestPlan plan = RequestPlanner::plan(
            settings, RunConfiguration(), probeFrom(settings, "lasco=frames:0,720,1440;lasco=unknown:3600-7200"));
        const LogLine first = plan.sources.constFirst().linesAfter.constFirst();
        QCOMPARE(first.severity, LogSeverity::Warning);
        QCOMPARE(first.text,
            QStringLiteral("WARNING LASCO C2: frame times unknown 2024-01-01T01:00:00Z -> 2024-01-01T02:00:00Z; "
                           "sampling every 61 s there."));
    }

    // The probe window is the shorter of the interval and the probe length, counted from the
    // start: 7200 s of a full day, but only 3600 s when the interval ends there.
    void probeTasks_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("probeSeconds");
        QTest::addColumn<int>("windowSeconds");
        QTest::newRow("window shorter than the interval") << 86400 << 7200 << 7200;
        QTest::newRow("window ends at the interval's end") << 3600 << 7200 << 3600;
    }

    void probeTasks()
    {
        QFETCH(int, duration);
        QFETCH(int, probeSeconds);
        QFETCH(int, windowSeconds);
        const AcquisitionSettings settings = settingsFor({ aia171, lasco }, duration, 60);
        const QList<ProbeTask> tasks = RequestPlanner::probeTasks(settings, probeSeconds);
        QCOMPARE(tasks.size(), 1); // AIA takes the fast path
        QCOMPARE(tasks.first().sourceId, lasco.sourceId);
        QCOMPARE(tasks.first().windowStartUtc, start);
        QCOMPARE(tasks.first().windowEndUtc, start.addSecs(windowSeconds));
        QCOMPARE(RequestPlanner::fastPathSources(settings), QSet<int> { aia171.sourceId });
    }

    // No probe result goes in, so LASCO is counted at the cadence like the fast-path source,
    // whatever frames a probe might find.
    void nominalLookups()
    {
        // One hour less a second at 60 s: 59 whole cadences plus one, per datasource.
        QCOMPARE(RequestPlanner::nominalLookups(settingsFor({ aia171, lasco }, 3599, 60)), qint64(120));
    }
};

QTEST_GUILESS_MAIN(TestRequestPlanner)
#include "tst_requestplanner.moc"
