#include "annotation/SessionTimeline.h"

#include <QImage>
#include <QtTest>

// Flares above the strips: their own band, overlapping bars in separate rows, nothing without events.
class TestEventTimeline : public QObject {
    Q_OBJECT

private slots:
    void layout()
    {
        TimelineData data;
        data.startUtcSeconds = 0;
        data.endUtcSeconds = 7200;
        data.strips.append(TimelineStrip { QStringLiteral("AIA 171"), QString(), {}, {} });
        const TimelineLayout plain = timelineLayout(data, 1200);
        QVERIFY(plain.eventBand.isEmpty());
        QVERIFY(plain.eventBars.isEmpty());

        data.events = { { 600, 3000, QStringLiteral("M1.4") }, { 1200, 1800, QStringLiteral("C2.0") },
            { 5000, 6000, QStringLiteral("X1.0") } };
        const TimelineLayout marked = timelineLayout(data, 1200);
        QCOMPARE(marked.eventBars.size(), 3);
        QVERIFY(!marked.eventBand.isEmpty());
        // The band lies above the strip, which moves down to make room for it.
        QVERIFY(marked.eventBand.bottom() < marked.strips.at(0).top());
        QVERIFY(marked.strips.at(0).top() > plain.strips.at(0).top());
        for (const QRect &bar : marked.eventBars)
            QVERIFY(marked.eventBand.contains(bar));
        // Bars span their events on the axis of the strips.
        QCOMPARE(marked.eventBars.at(0).left(), timelineX(data, marked, 600));
        QVERIFY(qAbs(marked.eventBars.at(0).right() - timelineX(data, marked, 3000)) <= 1);
        // The second overlaps the first: another row. The third is clear of both: the first row again.
        QVERIFY(marked.eventBars.at(1).top() > marked.eventBars.at(0).top());
        QCOMPARE(marked.eventBars.at(2).top(), marked.eventBars.at(0).top());

        const QImage picture = renderTimeline(data, 1200);
        const QRect bar = marked.eventBars.at(2);
        QCOMPARE(picture.pixelColor(bar.right() - 2, bar.center().y()), timelineEventColor());
        QVERIFY(picture.pixelColor(bar.right() + 6, bar.center().y()) != timelineEventColor());
    }
};

QTEST_MAIN(TestEventTimeline)
#include "tst_eventtimeline.moc"
