/*
 * Builds small timelines with known tick times, outcomes and gaps, then checks what is drawn by
 * reading single pixels. The pixel tests hand the same data and width to timelineLayout and
 * renderTimeline: the layout gives the rectangles, timelineX turns a time into a column, and the
 * pixel found there must have the colour of its outcome, gap or band. If the two functions
 * disagreed on geometry, the probes would land in the wrong place. The axis step is tested apart,
 * as arithmetic from a table.
 */
#include "annotation/SessionTimeline.h"

#include <QImage>
#include <QtTest>

namespace {

const qint64 t0 = 1704067200; // 2024-01-01T00:00:00Z

TimelineTick tick(qint64 offset, TimelineOutcome outcome)
{
    TimelineTick t;
    t.utcSeconds = t0 + offset;
    t.outcome = outcome;
    return t;
}

QColor pixel(const QImage &image, int x, int y)
{
    // QColor built from a QRgb ignores alpha and is opaque, so only red, green and blue take part
    // in the comparisons.
    return QColor(image.pixel(x, y));
}

} // namespace

class TestSessionTimeline : public QObject {
    Q_OBJECT

private slots:
    void coloursAtKnownPositions()
    {
        TimelineData data;
        data.title = QStringLiteral("test");
        data.startUtcSeconds = t0;
        data.endUtcSeconds = t0 + 600;
        TimelineStrip strip;
        strip.name = QStringLiteral("AIA 171");
        const TimelineOutcome outcomes[]
            = { TimelineOutcome::Accepted, TimelineOutcome::Accepted, TimelineOutcome::Duplicate,
                  TimelineOutcome::RejectedTime, TimelineOutcome::Error, TimelineOutcome::NotReached };
        // The ticks fall at 0, 120, 240, 360, 480 and 600 s, so the first and last sit exactly on
        // the ends of the range and must still be drawn.
        for (int i = 0; i < 6; ++i)
            strip.ticks.append(tick(i * 120, outcomes[i]));
        TimelineGap gap;
        // The gap runs from the third tick to the fifth, so two ticks lie on its edges and one
        // inside it. Their colours must win over the shading.
        gap.startUtcSeconds = t0 + 240;
        gap.endUtcSeconds = t0 + 480;
        strip.gaps.append(gap);
        data.strips.append(strip);

        const QImage image = renderTimeline(data, 1200);
        const TimelineLayout layout = timelineLayout(data, 1200);
        QCOMPARE(image.size(), QSize(layout.width, layout.height));
        const QRect area = layout.tickAreas.at(0);
        const QRect band = layout.strips.at(0);
        for (int i = 0; i < 6; ++i) {
            const int x = timelineX(data, layout, t0 + i * 120);
            QCOMPARE(pixel(image, x, area.center().y()), timelineColor(outcomes[i]));
        }
        // The gap is shaded above and below its ticks, the rest of the band is not.
        const int inGap = timelineX(data, layout, t0 + 330);
        // Both probes avoid ticks: 330 s lies between those at 240 and 360 s, 90 s between those
        // at 0 and 120 s.
        const int outside = timelineX(data, layout, t0 + 90);
        QCOMPARE(pixel(image, inGap, band.top() + 2), timelineGapColor());
        QCOMPARE(pixel(image, inGap, band.bottom() - 2), timelineGapColor());
        QCOMPARE(pixel(image, outside, band.top() + 2), timelineStripColor());
        // Between ticks the tick area shows the band, not a tick.
        QCOMPARE(pixel(image, outside, area.center().y()), timelineStripColor());
        // Outside the bands the picture is white.
        QCOMPARE(pixel(image, 2, layout.height - 2), QColor(Qt::white));
    }

    void denseTicksAreBinned()
    {
        // 100 000 lookups over a day: first half accepted, second half errors, and one
        // stretch where both alternate.
        TimelineData data;
        data.startUtcSeconds = t0;
        data.endUtcSeconds = t0 + 86400;
        TimelineStrip strip;
        strip.name = QStringLiteral("AIA 171");
        const int count = 100000;
        for (int i = 0; i < count; ++i) {
            // The product reaches about 8.6e9, beyond 32 bits, hence qint64. Division truncates,
            // so neighbours can share a second: i = 0 and i = 1 both give offset 0.
            const qint64 offset = qint64(86400) * i / count;
            TimelineOutcome outcome = i < count / 2 ? TimelineOutcome::Accepted : TimelineOutcome::Error;
            // This stretch ends before the switch to errors at 43200 s, so accepted ticks surround
            // it on both sides.
            if (offset >= 40000 && offset < 42000)
                outcome = i % 2 ? TimelineOutcome::Accepted : TimelineOutcome::Error;
            strip.ticks.append(tick(offset, outcome));
        }
        data.strips.append(strip);
        const QImage image = renderTimeline(data, 1200);
        const TimelineLayout layout = timelineLayout(data, 1200);
        const QRect area = layout.tickAreas.at(0);
        // At 1200 pixels or fewer for 86400 s, a column covers at least 72 s, which is about 83
        // lookups.
        QCOMPARE(pixel(image, timelineX(data, layout, t0 + 20000), area.center().y()),
            timelineColor(TimelineOutcome::Accepted));
        QCOMPARE(pixel(image, timelineX(data, layout, t0 + 70000), area.top()), timelineColor(TimelineOutcome::Error));
        // A mixed bin stacks its outcomes: accepted at the bottom, errors above.
        const int mixed = timelineX(data, layout, t0 + 41000);
        QCOMPARE(pixel(image, mixed, area.bottom()), timelineColor(TimelineOutcome::Accepted));
        QCOMPARE(pixel(image, mixed, area.top()), timelineColor(TimelineOutcome::Error));
    }

    void twentyStripsStayApart()
    {
        TimelineData data;
        data.startUtcSeconds = t0;
        data.endUtcSeconds = t0 + 3600;
        for (int i = 0; i < 20; ++i) {
            TimelineStrip strip;
            strip.name = QStringLiteral("Source %1").arg(i);
            strip.ticks.append(tick(0, TimelineOutcome::Accepted));
            data.strips.append(strip);
        }
        const TimelineLayout layout = timelineLayout(data, 1200);
        QCOMPARE(layout.strips.size(), 20);
        // QRect::bottom() is the last row inside the rectangle, so the strict comparison means
        // that neighbouring bands share no row.
        for (int i = 1; i < 20; ++i)
            QVERIFY(layout.strips.at(i).top() > layout.strips.at(i - 1).bottom());
        QVERIFY(layout.axisY > layout.strips.constLast().bottom());
        QVERIFY(layout.height < 1200);
        QCOMPARE(renderTimeline(data, 1200).height(), layout.height);
    }

    void axisSteps_data()
    {
        // QFETCH needs the exact column type, so the row values are cast to qint64; a bare int
        // would not match.
        QTest::addColumn<qint64>("span");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<qint64>("step");
        // Over 1000 pixels the expected steps put marks 200 pixels apart here, then 125 for the
        // day, about 143 for the week and about 164 for the year.
        QTest::newRow("ten minutes") << qint64(600) << 1000 << qint64(120);
        QTest::newRow("one day") << qint64(86400) << 1000 << qint64(3 * 3600);
        QTest::newRow("one week") << qint64(7 * 86400) << 1000 << qint64(86400);
        QTest::newRow("one year") << qint64(365 * 86400) << 1000 << qint64(60 * 86400);
    }

    void axisSteps()
    {
        QFETCH(qint64, span);
        QFETCH(int, pixels);
        QFETCH(qint64, step);
        QCOMPARE(timelineAxisStep(span, pixels), step);
    }
};

// This creates an application object before the tests run, which Qt needs before text can be
// painted on an image.
QTEST_MAIN(TestSessionTimeline)
#include "tst_sessiontimeline.moc"
