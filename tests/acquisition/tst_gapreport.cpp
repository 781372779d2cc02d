/*
 * Feeds sourceGapReport() with lookups and checks the gaps it finds. lookupsFrom() turns a pattern
 * into one lookup per character, and describe() turns the reported gaps back into steps, so table
 * rows give input and result in the same unit. A gap runs from an accepted lookup, or the interval
 * start, to the next accepted one, the interval end or the first lookup not reached, and is listed
 * only when longer than twice the step. Further tests cover an archive sparser than the requests,
 * and the text and JSON made from a report.
 */
#include "acquisition/GapReport.h"

#include <QtTest>

namespace {

const QDateTime t0(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);

// One character per lookup at t0 + i * step: O OK, R REJECTED_TIME, D DUPLICATE, L LOOKUP_ERROR,
// W DOWNLOAD_ERROR, C CORRUPT_IMAGE, . not reached.
QVector<GapLookup> lookupsFrom(const QString &pattern, int step)
{
    QVector<GapLookup> lookups;
    for (int i = 0; i < pattern.size(); ++i) {
        GapLookup lookup;
        lookup.requestedUtc = t0.addSecs(qint64(i) * step);
        switch (pattern.at(i).toLatin1()) {
        case 'O':
            lookup.status = ManifestStatus::Ok;
            break;
        case 'R':
            lookup.status = ManifestStatus::RejectedTime;
            break;
        case 'D':
            lookup.status = ManifestStatus::Duplicate;
            break;
        case 'L':
            lookup.status = ManifestStatus::LookupError;
            break;
        case 'W':
            lookup.status = ManifestStatus::DownloadError;
            break;
        case 'C':
            lookup.status = ManifestStatus::CorruptImage;
            break;
        // A dot, like any unknown character, keeps the status a new GapLookup has, which the
        // report counts as not reached.
        default:
            break;
        }
        lookups.append(lookup);
    }
    return lookups;
}

// "start-end:R,D,L,W,C" in steps from t0, gaps separated by blanks.
QString describe(const SourceGapReport &report)
{
    QStringList gaps;
    for (const SessionGap &gap : report.gaps) {
        const GapCounts &c = gap.counts;
        // Whole steps by integer division, using the step in the report, which can differ from the
        // one asked for.
        gaps << QStringLiteral("%1-%2:%3,%4,%5,%6,%7")
                    .arg(t0.secsTo(gap.startUtc) / report.stepSeconds)
                    .arg(t0.secsTo(gap.endUtc) / report.stepSeconds)
                    .arg(c.rejectedTime)
                    .arg(c.duplicate)
                    .arg(c.lookupError)
                    .arg(c.downloadError)
                    .arg(c.corruptImage);
        // A wrong length adds words to the text, so the comparison fails even when both ends are
        // right.
        if (gap.seconds != gap.startUtc.secsTo(gap.endUtc))
            gaps << QStringLiteral("bad length");
    }
    return gaps.join(QLatin1Char(' '));
}

} // namespace

class TestGapReport : public QObject {
    Q_OBJECT

private slots:
    void gaps_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("endStep"); // the interval ends at t0 + endStep * step
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("longestSteps");
        QTest::addColumn<QString>("gaps");

        QTest::newRow("all accepted") << "OOOOO" << 4 << 5 << 1 << "";
        // From the frame at step 1 to the one at step 3 are 2 steps, 120 s, which reaches the
        // limit but does not exceed it.
        QTest::newRow("one miss is twice the step: no gap") << "OOROO" << 4 << 4 << 2 << "";
        QTest::newRow("two misses make a gap") << "OORLOO" << 5 << 4 << 3 << "1-4:1,0,1,0,0";
        QTest::newRow("every reason counted") << "ORDLWCO" << 6 << 2 << 6 << "0-6:1,1,1,1,1";
        QTest::newRow("gap at the start from the interval start") << "LLLOO" << 4 << 2 << 3 << "0-3:0,0,3,0,0";
        QTest::newRow("gap at the end to the interval end") << "OOLLL" << 4 << 2 << 3 << "1-4:0,0,3,0,0";
        // The measured stretch ends at step 3, the first lookup not reached: 3 - 1 = 2 steps, not
        // enough for a gap. In the next row it ends at step 4, 4 steps after the last frame.
        QTest::newRow("not reached after a stop is no gap") << "OOL..." << 5 << 2 << 2 << "";
        QTest::newRow("a gap ends where the session stopped") << "OLLL.." << 5 << 1 << 4 << "0-4:0,0,3,0,0";
        QTest::newRow("nothing reached: no gap at all") << "...." << 3 << 0 << 0 << "";
        QTest::newRow("nothing accepted: the whole interval") << "RRRR" << 3 << 0 << 3 << "0-3:4,0,0,0,0";
        QTest::newRow("two gaps") << "OLLLOOWWWO" << 9 << 4 << 4 << "0-4:0,0,3,0,0 5-9:0,0,0,3,0";
        // An empty list differs from lookups that were not reached: here the whole interval is a
        // gap without reasons.
        QTest::newRow("no lookups at all") << "" << 10 << 0 << 10 << "0-10:0,0,0,0,0";
        QTest::newRow("schedule ends before the interval") << "OOO" << 6 << 3 << 4 << "2-6:0,0,0,0,0";
    }

    void gaps()
    {
        QFETCH(QString, pattern);
        QFETCH(int, endStep);
        QFETCH(int, accepted);
        QFETCH(int, longestSteps);
        QFETCH(QString, gaps);
        const int step = 60;
        const SourceGapReport report = sourceGapReport(
            7, QStringLiteral("AIA 171"), step, lookupsFrom(pattern, step), t0, t0.addSecs(qint64(endStep) * step));
        QCOMPARE(report.sourceId, 7);
        QCOMPARE(report.lookups, pattern.size());
        QCOMPARE(report.accepted, accepted);
        QCOMPARE(report.notReached, int(pattern.count(QLatin1Char('.'))));
        // The longest stretch is reported even when it is too short to be listed as a gap.
        QCOMPARE(report.longestGapSeconds, qint64(longestSteps) * step);
        QCOMPARE(describe(report), gaps);
    }

    void lookupsInAnyOrder()
    {
        QVector<GapLookup> lookups = lookupsFrom(QStringLiteral("OLLLO"), 60);
        // The same lookups with times running backwards must give the same gap.
        std::reverse(lookups.begin(), lookups.end());
        const SourceGapReport report = sourceGapReport(1, QStringLiteral("x"), 60, lookups, t0, t0.addSecs(240));
        QCOMPARE(describe(report), QStringLiteral("0-4:0,0,3,0,0"));
    }

    void stepBelowOneCountsAsOne()
    {
        // The 5 s after the only frame exceed twice the corrected step of 1, so they form a gap.
        const SourceGapReport report
            = sourceGapReport(1, QStringLiteral("x"), 0, lookupsFrom(QStringLiteral("O"), 1), t0, t0.addSecs(5));
        QCOMPARE(report.stepSeconds, 1);
        QCOMPARE(report.gaps.size(), 1);
        QCOMPARE(report.gaps.constFirst().seconds, qint64(5));
    }

    // Asking every second for a source with an image every 12 s: each image is accepted once and
    // the other answers are its duplicates. That is the archive's spacing, not a gap; a real hole
    // in the archive still is one.
    void gapsMeasuredAgainstTheArchiveSpacing_data()
    {
        QTest::addColumn<int>("holeFrom"); // archive images missing for ten minutes from this second on (-1: none)
        QTest::addColumn<qint64>("longest");
        QTest::newRow("every archive image accepted") << -1 << qint64(12);
        // The last image before the hole is at 228 and the first after it at 840. With 30 s
        // allowed, the request at 810 is the first to accept the later one, so 810 - 228 = 582 s
        // pass without a frame.
        QTest::newRow("ten minutes without images") << 240 << qint64(810 - 228);
    }

    void gapsMeasuredAgainstTheArchiveSpacing()
    {
        QFETCH(int, holeFrom);
        QFETCH(qint64, longest);
        QVector<GapLookup> lookups;
        qint64 lastImage = -1;
        for (int second = 0; second <= 1800; ++second) {
            qint64 image = second - second % 12;
            // Inside the hole the nearer edge answers: the image at 228 for the first 300 s, then
            // the one at 840.
            if (holeFrom >= 0 && image >= holeFrom && image < holeFrom + 600)
                image = second - holeFrom < 300 ? holeFrom - 12 : holeFrom + 600;
            GapLookup lookup;
            lookup.requestedUtc = t0.addSecs(second);
            lookup.actualUtc = t0.addSecs(image);
            lookup.status = image == lastImage ? ManifestStatus::Duplicate : ManifestStatus::Ok;
            // Too far away wins over both other results, and a rejected image is not remembered.
            // Otherwise the image at 840, refused from 540 to 809, would make the request at 810 a
            // duplicate instead of an accepted frame.
            if (qAbs(image - second) > 30)
                lookup.status = ManifestStatus::RejectedTime;
            else if (lookup.status == ManifestStatus::Ok)
                lastImage = image;
            lookups.append(lookup);
        }
        const SourceGapReport report = sourceGapReport(10, QStringLiteral("AIA 171"), 1, lookups, t0, t0.addSecs(1800));
        // Requests come every second, but the step follows the 12 s between images. Against a step
        // of 1 s, a normal 12 s wait would exceed the limit and be listed as a gap.
        QCOMPARE(report.stepSeconds, 12);
        QCOMPARE(report.longestGapSeconds, longest);
        QCOMPARE(report.gaps.isEmpty(), holeFrom < 0);
        if (holeFrom >= 0) {
            QCOMPARE(report.gaps.at(0).startUtc, t0.addSecs(holeFrom - 12));
            QVERIFY(report.gaps.at(0).counts.rejectedTime > 0);
        }
    }

    void summaryLineNamesWhatWasNotReached()
    {
        // The first lookup not reached is at 180 s, 60 s after the last frame, so the longest
        // stretch stays at one step.
        const SourceGapReport report = sourceGapReport(
            10, QStringLiteral("AIA 171"), 60, lookupsFrom(QStringLiteral("OOO.."), 60), t0, t0.addSecs(240));
        QCOMPARE(gapSummaryLine(report),
            QStringLiteral("Gaps AIA 171: 3/5 lookup(s) accepted, 2 not reached, longest 60 s (1 min) without an "
                           "accepted frame, 0 gap(s) longer than 120 s."));
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds only") << qint64(59) << "59 s";
        QTest::newRow("minutes") << qint64(180) << "180 s (3 min)";
        QTest::newRow("hours and minutes") << qint64(5400) << "5400 s (1 h 30 min)";
        QTest::newRow("days and seconds") << qint64(86401) << "86401 s (1 d 1 s)";
    }

    void texts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(gapLengthText(seconds), text);
    }

    void logLine()
    {
        SessionGap gap;
        gap.startUtc = t0.addSecs(3600);
        gap.endUtc = t0.addSecs(9000);
        gap.seconds = 5400;
        // Only the reasons that occurred are named; with all counts at zero the text is "no
        // lookup".
        gap.counts.rejectedTime = 3;
        gap.counts.lookupError = 85;
        QCOMPARE(gapLogLine(QStringLiteral("AIA 171"), gap),
            QStringLiteral("GAP AIA 171: 2024-01-01T01:00:00Z -> 2024-01-01T02:30:00Z, 5400 s (1 h 30 min) without "
                           "an accepted frame (3 REJECTED_TIME, 85 LOOKUP_ERROR)"));
        QCOMPARE(gapReasonsText(GapCounts()), QStringLiteral("no lookup"));
    }

    void jsonMembers()
    {
        // Accepted at 0 and stopped at step 4, which here is also the interval end, so the gap is
        // 240 s with 3 corrupt images. The lookup count of 5 includes the one not reached.
        const SourceGapReport report = sourceGapReport(
            3, QStringLiteral("x"), 60, lookupsFrom(QStringLiteral("OCCC."), 60), t0, t0.addSecs(240));
        const QJsonObject members = gapReportMembers(report);
        QCOMPARE(members.value(QStringLiteral("lookups")).toInt(), 5);
        QCOMPARE(members.value(QStringLiteral("gapStepSeconds")).toInt(), 60);
        QCOMPARE(members.value(QStringLiteral("longestGapSeconds")).toInt(), 240);
        const QJsonArray gaps = members.value(QStringLiteral("gaps")).toArray();
        QCOMPARE(gaps.size(), 1);
        const QJsonObject gap = gaps.at(0).toObject();
        QCOMPARE(gap.value(QStringLiteral("startUtc")).toString(), QStringLiteral("2024-01-01T00:00:00Z"));
        QCOMPARE(gap.value(QStringLiteral("endUtc")).toString(), QStringLiteral("2024-01-01T00:04:00Z"));
        QCOMPARE(gap.value(QStringLiteral("seconds")).toInt(), 240);
        QCOMPARE(gap.value(QStringLiteral("corruptImage")).toInt(), 3);
        QCOMPARE(members.value(QStringLiteral("notReached")).toInt(), 1);
        QCOMPARE(gap.value(QStringLiteral("lookupError")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGapReport)
#include "tst_gapreport.moc"
