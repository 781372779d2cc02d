/*
 * Checks which instants a combined video has and which frame each datasource shows at them. A
 * source's frames are sorted first, alignSource then returns one PanelChoice per instant, and
 * alignmentCsv turns the choices of several sources into text. The tables give times as whole
 * seconds after t0, which sourceAt and instants convert into real values. Expected frame numbers
 * are positions after sorting, so they hold only because sourceAt sorts before it returns.
 */
#include "compose/ComposeTimeline.h"

#include <QtTest>

// The combined video's time line and the frame every datasource shows at each instant.
class TestComposeTimeline : public QObject {
    Q_OBJECT

private slots:
    void cadenceTimeline_data();
    void cadenceTimeline();
    void alignment_data();
    void alignment();
    void leadTimelineSortsAndSkipsUntimed();
    void alignmentCsvNamesTheShownRows();
};

namespace {

// Being in UTC, this gives the same texts in the CSV test whatever the time zone of the machine.
const QDateTime t0(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// Frames at these offsets (seconds after t0), request indexes 100, 101, ...
ComposeSource sourceAt(const QVector<int> &offsets, int tolerance)
{
    ComposeSource source;
    source.sourceId = 7;
    source.nickname = QStringLiteral("EIT 195");
    source.toleranceSeconds = tolerance;
    // Request indexes follow the order of the offsets as given, not the sorted one. For { 120, 0,
    // 60 } the frame at 60 gets request index 102 but ends up at position 1.
    for (int i = 0; i < offsets.size(); ++i)
        source.frames.append({ t0.addSecs(offsets.at(i)), 100 + i, QStringLiteral("/s/EIT/frame_%1.png").arg(i), {} });
    sortFrames(&source);
    return source;
}

QVector<QDateTime> instants(const QVector<int> &offsets)
{
    QVector<QDateTime> result;
    for (int offset : offsets)
        result.append(t0.addSecs(offset));
    return result;
}

} // namespace

void TestComposeTimeline::cadenceTimeline_data()
{
    QTest::addColumn<int>("spanSeconds");
    QTest::addColumn<int>("cadence");
    QTest::addColumn<QVector<int>>("expected");

    QTest::newRow("end on a step") << 240 << 60 << QVector<int> { 0, 60, 120, 180, 240 };
    // The last 10 s do not earn an instant of their own: the line stops at 240, the last whole
    // step not after the end.
    QTest::newRow("end between steps") << 250 << 60 << QVector<int> { 0, 60, 120, 180, 240 };
    QTest::newRow("shorter than a step") << 30 << 60 << QVector<int> { 0 };
    // A cadence of 0 can make no steps, so the start is the only instant.
    QTest::newRow("no cadence") << 300 << 0 << QVector<int> { 0 };
    // Even a reversed span keeps its start, so the line is not empty in any of these rows.
    QTest::newRow("end before start") << -60 << 60 << QVector<int> { 0 };
}

void TestComposeTimeline::cadenceTimeline()
{
    QFETCH(int, spanSeconds);
    QFETCH(int, cadence);
    QFETCH(QVector<int>, expected);
    // The leading :: is needed, since inside the class the plain name finds the test slot and
    // hides the free function.
    QCOMPARE(::cadenceTimeline(t0, t0.addSecs(spanSeconds), cadence), instants(expected));
}

void TestComposeTimeline::alignment_data()
{
    QTest::addColumn<QVector<int>>("frames"); // offsets of the frames, in any order
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("missing"); // MissingFrameStyle
    QTest::addColumn<QVector<int>>("timeline");
    QTest::addColumn<QVector<int>>("expectedFrame"); // -1 missing; indexes after sorting
    QTest::addColumn<QVector<int>>("expectedShown");
    QTest::addColumn<QVector<int>>("expectedDelta");

    const int dim = int(MissingFrameStyle::Dim);
    const int dark = int(MissingFrameStyle::Dark);
    QTest::newRow("exact frames") << QVector<int> { 0, 60, 120 } << 30 << dim << QVector<int> { 0, 60, 120 }
                                  << QVector<int> { 0, 1, 2 } << QVector<int> { 0, 1, 2 } << QVector<int> { 0, 0, 0 };
    // The delta is frame time minus instant: 10 - 0 and 50 - 40 both give 10. At 40 the frame at
    // 10 is also within the tolerance of 30, but the one at 50 is nearer.
    QTest::newRow("nearest of two, signed delta")
        << QVector<int> { 10, 50 } << 30 << dim << QVector<int> { 0, 40 } << QVector<int> { 0, 1 }
        << QVector<int> { 0, 1 } << QVector<int> { 10, 10 };
    // Both frames are 10 s away from 30. The earlier one is taken, so the delta is 20 - 30 = -10.
    QTest::newRow("earlier wins a tie") << QVector<int> { 20, 40 } << 30 << dim << QVector<int> { 30 }
                                        << QVector<int> { 0 } << QVector<int> { 0 } << QVector<int> { -10 };
    QTest::newRow("frames listed out of order") << QVector<int> { 120, 0, 60 } << 5 << dim << QVector<int> { 60 }
                                                << QVector<int> { 1 } << QVector<int> { 1 } << QVector<int> { 0 };
    // Between 120 and 240 no frame lies within 20 s, so frame is -1 while shown stays at position
    // 1. At 240 the frame at 300 is nearer than the one at 60, yet it is not used: only an earlier
    // frame is dimmed.
    QTest::newRow("gap dims the last earlier frame")
        << QVector<int> { 0, 60, 300 } << 20 << dim << QVector<int> { 0, 60, 120, 180, 240, 300 }
        << QVector<int> { 0, 1, -1, -1, -1, 2 } << QVector<int> { 0, 1, 1, 1, 1, 2 }
        << QVector<int> { 0, 0, 0, 0, 0, 0 };
    // With Dark, shown is -1 as well, although an earlier frame exists.
    QTest::newRow("gap left dark") << QVector<int> { 0, 300 } << 20 << dark << QVector<int> { 0, 120, 300 }
                                   << QVector<int> { 0, -1, 1 } << QVector<int> { 0, -1, 1 }
                                   << QVector<int> { 0, 0, 0 };
    // A distance of exactly 30 s still counts as a match. At 61 the same frame is 31 s away, so it
    // is missing there and only dimmed.
    QTest::newRow("tolerance is inclusive")
        << QVector<int> { 30 } << 30 << dim << QVector<int> { 0, 61 } << QVector<int> { 0, -1 } << QVector<int> { 0, 0 }
        << QVector<int> { 30, 0 };
    // The lone frame comes later than the first instant, so Dim has nothing to show and shown
    // falls back to -1.
    QTest::newRow("nothing earlier to dim")
        << QVector<int> { 200 } << 10 << dim << QVector<int> { 0, 200 } << QVector<int> { -1, 0 }
        << QVector<int> { -1, 0 } << QVector<int> { 0, 0 };
    QTest::newRow("no frames at all") << QVector<int> {} << 60 << dim << QVector<int> { 0, 60 }
                                      << QVector<int> { -1, -1 } << QVector<int> { -1, -1 } << QVector<int> { 0, 0 };
}

void TestComposeTimeline::alignment()
{
    QFETCH(QVector<int>, frames);
    QFETCH(int, tolerance);
    QFETCH(int, missing);
    QFETCH(QVector<int>, timeline);
    QFETCH(QVector<int>, expectedFrame);
    QFETCH(QVector<int>, expectedShown);
    QFETCH(QVector<int>, expectedDelta);

    // The style travels through the table as an int, so it is cast back here.
    const QVector<PanelChoice> choices
        = alignSource(instants(timeline), sourceAt(frames, tolerance), MissingFrameStyle(missing));
    QCOMPARE(choices.size(), timeline.size());
    for (int i = 0; i < choices.size(); ++i) {
        QCOMPARE(choices.at(i).frame, expectedFrame.at(i));
        QCOMPARE(choices.at(i).shown, expectedShown.at(i));
        QCOMPARE(choices.at(i).isMissing(), expectedFrame.at(i) < 0);
        // The delta has a meaning only for a matched frame. The zeros listed for missing ones just
        // keep the columns equally long and are not compared.
        if (!choices.at(i).isMissing())
            QCOMPARE(choices.at(i).deltaSeconds, qint64(expectedDelta.at(i)));
    }
}

void TestComposeTimeline::leadTimelineSortsAndSkipsUntimed()
{
    ComposeSource lead = sourceAt({ 90, 30 }, 10);
    // Added after sourceAt has sorted, so the source really holds an untimed frame when
    // leadTimeline reads it.
    lead.frames.append({ QDateTime(), 5, QStringLiteral("/x.png"), {} });
    QCOMPARE(leadTimeline(lead), instants({ 30, 90 }));
    // Sorting also removes frames without a valid time, which takes the count from three to two.
    sortFrames(&lead);
    QCOMPARE(lead.frames.size(), 2); // the untimed frame cannot be placed
}

void TestComposeTimeline::alignmentCsvNamesTheShownRows()
{
    ComposeSource a = sourceAt({ 0, 60 }, 10);
    a.frames[0].file = QStringLiteral("/session/A/frame_000000.png");
    a.frames[1].file = QStringLiteral("/session/A/frame_000001.png");
    // This source has no frame near the second instant: 60 s is beyond its tolerance of 10, which
    // produces the dimmed row in the CSV.
    ComposeSource b = sourceAt({ 0 }, 10);
    b.sourceId = 8;
    // Quotes inside a name must be doubled in the CSV, so this one is written as "Say ""B""".
    b.nickname = QStringLiteral("Say \"B\"");
    b.frames[0].file = QStringLiteral("/session/B/frame_000000.png");
    const QVector<QDateTime> timeline = instants({ 0, 60 });
    // The outer list goes by source and must keep the order of { a, b } below; the inner one goes
    // by instant. The CSV turns this round and lists both sources for one instant before the next.
    const QVector<QVector<PanelChoice>> choices { alignSource(timeline, a, MissingFrameStyle::Dim),
        alignSource(timeline, b, MissingFrameStyle::Dim) };
    // File paths are written relative to the folder given last, so "/session/A/frame_000000.png"
    // becomes "A/frame_000000.png". Skipping empty parts keeps a closing line break from adding an
    // empty entry.
    const QStringList lines = alignmentCsv(timeline, { a, b }, choices, QStringLiteral("/session"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // In the dimmed row the request index and time are those of the frame shown, 100 at 12:00:00,
    // not of the instant 12:01:00. Its delta cell stays empty, which sets it apart from an exact
    // match with 0.
    QCOMPARE(lines,
        QStringList({ alignmentCsvHeader(),
            "0,\"2024-05-01T12:00:00Z\",0,7,\"EIT 195\",frame,100,\"2024-05-01T12:00:00Z\",0,"
            "\"A/frame_000000.png\"",
            "0,\"2024-05-01T12:00:00Z\",1,8,\"Say \"\"B\"\"\",frame,100,\"2024-05-01T12:00:00Z\",0,"
            "\"B/frame_000000.png\"",
            "1,\"2024-05-01T12:01:00Z\",0,7,\"EIT 195\",frame,101,\"2024-05-01T12:01:00Z\",0,"
            "\"A/frame_000001.png\"",
            "1,\"2024-05-01T12:01:00Z\",1,8,\"Say \"\"B\"\"\",dimmed,100,\"2024-05-01T12:00:00Z\",,"
            "\"B/frame_000000.png\"" }));
    QCOMPARE(missingFrameText(45), QStringLiteral("no frame within 45 s"));
}

QTEST_APPLESS_MAIN(TestComposeTimeline)
#include "tst_composetimeline.moc"
