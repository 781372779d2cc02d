#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QVector>
#include <QtGlobal>

class QImage;

// The timeline picture of a session: one strip per datasource over the session's
// interval, a tick per lookup coloured by its outcome, the gaps shaded.

enum class TimelineOutcome : quint8 {
    Accepted = 0,
    Duplicate = 1,
    RejectedTime = 2,
    Error = 3,
    NotReached = 4,
};
constexpr int TIMELINE_OUTCOME_COUNT = 5;

struct TimelineTick {
    qint64 utcSeconds = 0; // requested instant, seconds since the epoch
    TimelineOutcome outcome = TimelineOutcome::NotReached;
};

struct TimelineGap {
    qint64 startUtcSeconds = 0;
    qint64 endUtcSeconds = 0;
};

struct TimelineStrip {
    QString name;
    QString caption; // second line under the name, e.g. "950/1440 accepted"
    QVector<TimelineTick> ticks;
    QVector<TimelineGap> gaps;
};

// A solar event drawn as a bar over its time above the strips, e.g. a flare with its class.
struct TimelineEvent {
    qint64 startUtcSeconds = 0;
    qint64 endUtcSeconds = 0;
    QString label; // "M1.4"
};

struct TimelineData {
    QString title;
    qint64 startUtcSeconds = 0;
    qint64 endUtcSeconds = 0;
    QVector<TimelineStrip> strips;
    QVector<TimelineEvent> events; // none: no event band
};

// Where things go in a picture of a given width; the height follows from the strips.
struct TimelineLayout {
    int width = 0;
    int height = 0;
    QRect plot; // the horizontal extent of the time axis and all strips
    QVector<QRect> strips; // one band per strip, the full plot width
    QVector<QRect> tickAreas; // the middle of each band, where ticks are drawn
    QRect eventBand; // above the strips, where the event bars go; empty without events
    QVector<QRect> eventBars; // one per event, in data order, inside eventBand
    int axisY = 0; // the axis line under the last strip
    int legendY = 0; // top of the legend row
};

TimelineLayout timelineLayout(const TimelineData &data, int width);

// x in the plot of an instant (clamped to the plot).
int timelineX(const TimelineData &data, const TimelineLayout &layout, qint64 utcSeconds);

QColor timelineColor(TimelineOutcome outcome);
QColor timelineGapColor();
QColor timelineStripColor();
QColor timelineEventColor();

// Axis label step in seconds for a span drawn over a number of pixels: the smallest
// of 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, 1, 2, 5, 7, 14, 30, 60, 90, 180, 365 days
// that leaves at least minimumPixels between labels.
qint64 timelineAxisStep(qint64 spanSeconds, int plotPixels, int minimumPixels = 110);

// The picture, width pixels wide (at least 700, so that the legend fits). Where the ticks of a strip would be narrower
// than about two pixels apart they are counted into one-pixel bins, each drawn as a stacked
// column of its outcomes.
QImage renderTimeline(const TimelineData &data, int width = 1200);
