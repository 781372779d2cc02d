/*
 * Paints a time chart as an image: one horizontal strip per data strip with its gaps and ticks,
 * bars for events above, and a UTC axis with a legend below. renderTimeline first has
 * timelineLayout compute the geometry and then paints into it; layout rectangles are matched to
 * strips and events by list index, so layout and data must belong together. Ticks, gaps, grid
 * lines and axis marks get their column from timelineX, which keeps them aligned. The drawing
 * helpers share one painter and do not restore its font or pen, so each piece of text needs its
 * own set beforehand.
 */
#include "annotation/SessionTimeline.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

// Sizes are in pixels. With two strips and no events the strips start at 12 + 26 = 38, the axis
// lies at 38 + 2 * (34 + 6) = 118, the legend starts at 152 and the image is 190 high.
constexpr int kMargin = 12;
constexpr int kTitleHeight = 26;
constexpr int kStripHeight = 34;
constexpr int kStripSpacing = 6;
constexpr int kAxisHeight = 34;
constexpr int kLegendHeight = 26;
constexpr int kNameColumnMinimum = 110;
constexpr int kNameColumnMaximum = 240;
constexpr int kEventRowHeight = 16;
constexpr int kEventRows = 3; // overlapping events beyond these share the last row

QFont timelineFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// At least 1, because the result is used as a divisor: a start equal to or later than the end must
// not divide by zero.
qint64 spanOf(const TimelineData &data)
{
    return std::max<qint64>(1, data.endUtcSeconds - data.startUtcSeconds);
}

QString outcomeName(TimelineOutcome outcome)
{
    switch (outcome) {
    case TimelineOutcome::Accepted:
        return QStringLiteral("accepted");
    case TimelineOutcome::Duplicate:
        return QStringLiteral("duplicate");
    case TimelineOutcome::RejectedTime:
        return QStringLiteral("rejected for time");
    case TimelineOutcome::Error:
        return QStringLiteral("error");
    case TimelineOutcome::NotReached:
        return QStringLiteral("not reached");
    }
    return QString();
}

// From a step of one day on, the instants fall on UTC midnight and the time of day would say
// nothing, so the date stands alone whatever withDate is.
QString axisLabel(qint64 utcSeconds, qint64 step, bool withDate)
{
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
    if (step >= 86400)
        return instant.toString(QStringLiteral("yyyy-MM-dd"));
    if (withDate)
        return instant.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return instant.toString(QStringLiteral("HH:mm"));
}

// Draws the ticks one by one where the plot has on average two or more pixels for each, otherwise
// as stacked columns. The average decides, so ticks crowded into one spot of a sparse strip can
// still overlap, and the later one in the list is then on top.
void drawTicks(QPainter &painter, const TimelineData &data, const TimelineLayout &layout, const TimelineStrip &strip,
    const QRect &area)
{
    const int plotWidth = layout.plot.width();
    if (strip.ticks.isEmpty() || plotWidth <= 0)
        return;
    const double pixelsPerTick = double(plotWidth) / strip.ticks.size();
    if (pixelsPerTick >= 2.0) {
        // Six tenths of the share leaves space between evenly spread ticks: 800 pixels for 100
        // ticks give 8 each and a tick 4 wide.
        const int tickWidth = std::clamp(int(pixelsPerTick * 0.6), 1, 10);
        for (const TimelineTick &tick : strip.ticks) {
            const int x = timelineX(data, layout, tick.utcSeconds);
            // Centred on its instant, but pushed inwards at the ends so that the first and last
            // ticks keep their full width inside the plot.
            const int left = std::clamp(x - tickWidth / 2, layout.plot.left(), layout.plot.right() - tickWidth + 1);
            painter.fillRect(QRect(left, area.top(), tickWidth, area.height()), timelineColor(tick.outcome));
        }
        return;
    }

    // Too dense for one tick each: count the outcomes per pixel column and stack them,
    // accepted at the bottom, so the share of each outcome reads as its height.
    QVector<std::array<int, TIMELINE_OUTCOME_COUNT>> bins(plotWidth);
    for (auto &bin : bins)
        bin.fill(0);
    // The enum value is the index into the bin, so the outcomes have to run from 0 to
    // TIMELINE_OUTCOME_COUNT - 1 without holes.
    for (const TimelineTick &tick : strip.ticks) {
        const int column = timelineX(data, layout, tick.utcSeconds) - layout.plot.left();
        ++bins[std::clamp(column, 0, plotWidth - 1)][int(tick.outcome)];
    }
    for (int column = 0; column < plotWidth; ++column) {
        const auto &bin = bins.at(column);
        int total = 0;
        for (int n : bin)
            total += n;
        if (total == 0)
            continue;
        int below = 0;
        int bottom = area.bottom() + 1;
        for (int outcome = 0; outcome < TIMELINE_OUTCOME_COUNT; ++outcome) {
            if (bin[outcome] == 0)
                continue;
            // Each edge comes from the running sum, so rounding errors do not add up and the last
            // outcome ends exactly at the top of the area. With a height of 20, two accepted and
            // one error give edges at 13 and 20, so 13 and 7 rows. A small share can round to no
            // row at all, except for the topmost outcome, which keeps at least one.
            below += bin[outcome];
            const int top = area.bottom() + 1 - int(qint64(area.height()) * below / total);
            if (top < bottom)
                painter.fillRect(
                    QRect(layout.plot.left() + column, top, 1, bottom - top), timelineColor(TimelineOutcome(outcome)));
            bottom = top;
        }
    }
}

// Declared ahead because drawAxis comes before the definition; the chosen step is returned through
// the pointer, which must not be null.
QVector<qint64> axisInstants(const TimelineData &data, const TimelineLayout &layout, qint64 *step);

void drawAxis(QPainter &painter, const TimelineData &data, const TimelineLayout &layout)
{
    const QFont font = timelineFont(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.setPen(QColor(90, 90, 90));
    painter.drawLine(layout.plot.left(), layout.axisY, layout.plot.right(), layout.axisY);
    const QString caption = QStringLiteral("UTC");
    painter.drawText(QPoint(kMargin, layout.axisY + 6 + metrics.ascent()), caption);
    const int captionRight = kMargin + metrics.horizontalAdvance(caption);

    qint64 step = 1;
    const QVector<qint64> instants = axisInstants(data, layout, &step);
    int lastRight = -1;
    // A day number that no instant from 1970 on has, so the first label carries its date.
    int previousDay = -1;
    for (qint64 t : instants) {
        const int x = timelineX(data, layout, t);
        painter.setPen(QColor(90, 90, 90));
        painter.drawLine(x, layout.axisY, x, layout.axisY + 4);
        const int day = int(t / 86400);
        const QString label = axisLabel(t, step, day != previousDay);
        const int textWidth = metrics.horizontalAdvance(label);
        // Kept clear of the "UTC" caption on the left and inside the image on the right, so an
        // outer label may sit off-centre from its mark.
        const int left = std::clamp(x - textWidth / 2, captionRight + 8, layout.width - textWidth);
        // The mark is already drawn, and just its label is dropped. previousDay stays unchanged
        // here, so when a dated label is dropped the next one drawn still shows the date.
        if (left <= lastRight + 6)
            continue;
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QPoint(left, layout.axisY + 6 + metrics.ascent()), label);
        lastRight = left + textWidth;
        previousDay = day;
    }
}

// The label instants of the axis: whole multiples of the step in UTC, so they read as round times.
QVector<qint64> axisInstants(const TimelineData &data, const TimelineLayout &layout, qint64 *step)
{
    // Beyond one day labels can carry a date and are wider, so they get 130 pixels instead of 90.
    const qint64 span = spanOf(data);
    *step = timelineAxisStep(span, layout.plot.width(), span > 86400 ? 130 : 90);
    QVector<qint64> instants;
    // Rounds the start up to a multiple of the step: 100 with a step of 60 gives 60, then 120. For
    // a negative start the remainder is negative too, so -100 gives -60, which is already inside
    // the range and needs no further step.
    qint64 first = data.startUtcSeconds - data.startUtcSeconds % *step;
    if (first < data.startUtcSeconds)
        first += *step;
    for (qint64 t = first; t <= data.endUtcSeconds; t += *step)
        instants.append(t);
    return instants;
}

void drawLegend(QPainter &painter, const TimelineLayout &layout)
{
    const QFont font = timelineFont(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int x = layout.plot.left();
    const int boxTop = layout.legendY + 6;
    // Draws one entry at x and moves x past it, so the calls run from left to right and their
    // order is the order on the image.
    const auto entry = [&](const QColor &colour, const QString &label, bool gap) {
        const QRect box(x, boxTop, 12, 12);
        if (gap) {
            painter.fillRect(box, timelineStripColor());
            painter.fillRect(box, colour);
        } else {
            painter.fillRect(box, colour);
        }
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QPoint(x + 16, boxTop + 6 + metrics.ascent() / 2 - 1), label);
        x += 16 + metrics.horizontalAdvance(label) + 18;
    };
    for (int outcome = 0; outcome < TIMELINE_OUTCOME_COUNT; ++outcome)
        entry(timelineColor(TimelineOutcome(outcome)), outcomeName(TimelineOutcome(outcome)), false);
    entry(timelineGapColor(), QStringLiteral("gap (over twice the step)"), true);
}

} // namespace

// Ticks, stacked columns and legend take their colours from here and so agree. Black is returned
// for a value outside the enum; a new outcome needs a case here and in outcomeName.
QColor timelineColor(TimelineOutcome outcome)
{
    switch (outcome) {
    case TimelineOutcome::Accepted:
        return QColor(46, 160, 67);
    case TimelineOutcome::Duplicate:
        return QColor(66, 133, 244);
    case TimelineOutcome::RejectedTime:
        return QColor(245, 166, 35);
    case TimelineOutcome::Error:
        return QColor(215, 38, 38);
    case TimelineOutcome::NotReached:
        return QColor(170, 170, 170);
    }
    return QColor(0, 0, 0);
}

QColor timelineGapColor()
{
    return QColor(255, 196, 206);
}

QColor timelineStripColor()
{
    return QColor(238, 240, 243);
}

QColor timelineEventColor()
{
    return QColor(250, 190, 90);
}

// Picks the smallest step whose marks are at least minimumPixels apart. One day on 800 pixels with
// a minimum of 90: two hours would be 67 pixels, three hours are 100, so the result is 10800. The
// table must stay in ascending order, since the first match wins.
qint64 timelineAxisStep(qint64 spanSeconds, int plotPixels, int minimumPixels)
{
    static const qint64 steps[] = { 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 2 * 86400,
        5 * 86400, 7 * 86400, 14 * 86400, 30 * 86400, 60 * 86400, 90 * 86400, 180 * 86400, 365 * 86400 };
    const double pixelsPerSecond = double(std::max(plotPixels, 1)) / std::max<qint64>(spanSeconds, 1);
    for (qint64 step : steps) {
        if (step * pixelsPerSecond >= minimumPixels)
            return step;
    }
    // Longer than centuries at this width: whole multiples of a year.
    const qint64 year = 365 * 86400;
    // One year was too narrow to get here, so the result is two or more. If a year takes 40 pixels
    // and 90 are needed, 90 / 40 is cut to 2 and the step becomes 3 years, or 120 pixels.
    const qint64 years = qint64(minimumPixels / (year * pixelsPerSecond)) + 1;
    return years * year;
}

// Works from top to bottom, each part starting where the one before ended. Widths under 700 are
// raised to 700, so callers have to use the width in the result.
TimelineLayout timelineLayout(const TimelineData &data, int width)
{
    TimelineLayout layout;
    layout.width = std::max(width, 700);
    const QFontMetrics nameMetrics(timelineFont(12, true));
    int nameColumn = kNameColumnMinimum;
    const QFontMetrics captionMetrics(timelineFont(10));
    for (const TimelineStrip &strip : data.strips) {
        nameColumn = std::max(nameColumn, nameMetrics.horizontalAdvance(strip.name) + 12);
        nameColumn = std::max(nameColumn, captionMetrics.horizontalAdvance(strip.caption) + 12);
    }
    // The cap wins over long names, which renderTimeline then elides. A quarter of the minimum
    // width is 175, so the cap cannot fall below the minimum column of 110.
    nameColumn = std::min(nameColumn, std::min(kNameColumnMaximum, layout.width / 4));

    const int left = kMargin + nameColumn;
    const int right = layout.width - kMargin - 1;
    int top = kMargin + kTitleHeight;
    if (!data.events.isEmpty()) {
        // Bars are stacked in rows so that overlapping events and their labels stay apart.
        const QFontMetrics labelMetrics(timelineFont(10, true));
        QVector<int> rowEnds;
        QVector<int> rows;
        for (const TimelineEvent &event : data.events) {
            // The same formula as timelineX, written out because layout.plot is not set yet: its
            // top depends on how many event rows there are. Here right - left equals the later
            // plot width minus one, and both must change together.
            const int x0 = left
                + int(double(std::clamp<qint64>(event.startUtcSeconds - data.startUtcSeconds, 0, spanOf(data)))
                        * (right - left) / spanOf(data)
                    + 0.5);
            const int x1 = left
                + int(double(std::clamp<qint64>(event.endUtcSeconds - data.startUtcSeconds, 0, spanOf(data)))
                        * (right - left) / spanOf(data)
                    + 0.5);
            // A label may be longer than its bar, so the row counts as taken up to the end of
            // whichever reaches further.
            const int reach = std::max(x1, x0 + labelMetrics.horizontalAdvance(event.label) + 4);
            int row = 0;
            // Takes the first row that is free at x0, or the last permitted row even if it is
            // occupied. Just the right end of each row is remembered, so an event listed after a
            // later one can be moved down although there was room before it.
            while (row < rowEnds.size() && rowEnds.at(row) >= x0 && row < kEventRows - 1)
                ++row;
            if (row == rowEnds.size())
                rowEnds.append(reach);
            else
                rowEnds[row] = std::max(rowEnds.at(row), reach);
            rows.append(row);
            // At least two pixels wide so that a very short event stays visible. The vertical
            // position is filled in below.
            layout.eventBars.append(QRect(x0, 0, std::max(2, x1 - x0 + 1), kEventRowHeight - 4));
        }
        layout.eventBand = QRect(left, top, right - left + 1, int(rowEnds.size()) * kEventRowHeight + 4);
        for (int i = 0; i < layout.eventBars.size(); ++i)
            layout.eventBars[i].moveTop(top + 2 + rows.at(i) * kEventRowHeight);
        top = layout.eventBand.bottom() + 1 + kStripSpacing;
    }
    int y = top;
    for (int i = 0; i < data.strips.size(); ++i) {
        const QRect band(left, y, right - left + 1, kStripHeight);
        layout.strips.append(band);
        // Seven pixels less above and below than the band, so a gap, which fills the whole band,
        // still shows behind ticks.
        layout.tickAreas.append(band.adjusted(0, 7, 0, -7));
        y += kStripHeight + kStripSpacing;
    }
    // Without strips the plot would have no height; one strip's height is kept free instead.
    if (data.strips.isEmpty())
        y += kStripHeight;
    layout.plot = QRect(left, top, right - left + 1, y - top);
    layout.axisY = y;
    layout.legendY = y + kAxisHeight;
    layout.height = layout.legendY + kLegendHeight + kMargin;
    return layout;
}

// Times outside the range stick to the nearest edge instead of leaving the plot. The start maps to
// plot.left() and the end to plot.right(), hence the width minus one: 101 pixels for 200 seconds
// put second 50 at 25 pixels from the left.
int timelineX(const TimelineData &data, const TimelineLayout &layout, qint64 utcSeconds)
{
    const qint64 offset = std::clamp<qint64>(utcSeconds - data.startUtcSeconds, 0, spanOf(data));
    return layout.plot.left() + int(double(offset) * (layout.plot.width() - 1) / spanOf(data) + 0.5);
}

QImage renderTimeline(const TimelineData &data, int width)
{
    const TimelineLayout layout = timelineLayout(data, width);
    QImage image(layout.width, layout.height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn.
    image.fill(Qt::white);
    QPainter painter(&image);

    painter.setFont(timelineFont(13, true));
    painter.setPen(QColor(30, 30, 30));
    const QFontMetrics titleMetrics(painter.font());
    painter.drawText(QPoint(kMargin, kMargin + titleMetrics.ascent()),
        titleMetrics.elidedText(data.title, Qt::ElideMiddle, layout.width - 2 * kMargin));

    const QFont nameFont = timelineFont(12, true);
    const QFont captionFont = timelineFont(10);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    // timelineLayout adds 12 pixels to the widest text and 10 are taken off here, so names are
    // elided just where the column was capped.
    const int nameWidth = layout.plot.left() - kMargin - 10;
    qint64 gridStep = 1;
    // drawAxis computes its instants from the same data and layout, so the grid lines meet the
    // axis marks.
    const QVector<qint64> gridInstants = axisInstants(data, layout, &gridStep);
    for (int i = 0; i < data.strips.size(); ++i) {
        const TimelineStrip &strip = data.strips.at(i);
        const QRect band = layout.strips.at(i);
        painter.fillRect(band, timelineStripColor());
        painter.setPen(QColor(222, 224, 228));
        for (qint64 t : gridInstants) {
            const int x = timelineX(data, layout, t);
            painter.drawLine(x, band.top(), x, band.bottom());
        }
        // The order matters: gaps cover the grid lines, and the ticks drawn next cover the gaps.
        for (const TimelineGap &gap : strip.gaps) {
            const int x0 = timelineX(data, layout, gap.startUtcSeconds);
            const int x1 = timelineX(data, layout, gap.endUtcSeconds);
            painter.fillRect(QRect(x0, band.top(), std::max(1, x1 - x0 + 1), band.height()), timelineGapColor());
        }
        drawTicks(painter, data, layout, strip, layout.tickAreas.at(i));

        painter.setPen(QColor(30, 30, 30));
        painter.setFont(nameFont);
        const bool captioned = !strip.caption.isEmpty();
        const int nameBaseline
            = captioned ? band.top() + nameMetrics.ascent() + 2 : band.center().y() + nameMetrics.ascent() / 2 - 1;
        painter.drawText(QPoint(kMargin, nameBaseline), nameMetrics.elidedText(strip.name, Qt::ElideRight, nameWidth));
        if (captioned) {
            painter.setFont(captionFont);
            painter.setPen(QColor(100, 100, 100));
            painter.drawText(QPoint(kMargin, band.bottom() - captionMetrics.descent() - 1),
                captionMetrics.elidedText(strip.caption, Qt::ElideRight, nameWidth));
        }
    }
    if (!data.events.isEmpty()) {
        painter.setFont(timelineFont(10, true));
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(
            QPoint(kMargin, layout.eventBand.center().y() + nameMetrics.ascent() / 2 - 1), QStringLiteral("Flares"));
        const QFontMetrics labelMetrics(painter.font());
        for (int i = 0; i < data.events.size(); ++i) {
            const QRect bar = layout.eventBars.at(i);
            painter.fillRect(bar, timelineEventColor());
            painter.setPen(QColor(30, 30, 30));
            painter.drawText(
                QPoint(bar.left() + 3, bar.center().y() + labelMetrics.ascent() / 2 - 1), data.events.at(i).label);
        }
    }
    drawAxis(painter, data, layout);
    drawLegend(painter, layout);
    // Ends painting before the image is handed to the caller, so that no active painter is
    // attached to it.
    painter.end();
    return image;
}
