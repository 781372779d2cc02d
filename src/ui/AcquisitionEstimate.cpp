/*
 * Turns a requested interval, a cadence and the size of a plan into the estimate lines and their
 * tool tip. The functions keep no state: nominalFrameCount supplies the count, formatVideoDuration
 * turns it into a length, and acquisitionEstimateText joins the two. The disk and duration figures
 * come from PlanEstimate. Input that allows no estimate gives a marker or a fixed sentence instead
 * of a number.
 */
#include "ui/AcquisitionEstimate.h"

#include "acquisition/PlanEstimate.h"

#include <cmath>

QString formatVideoDuration(qint64 frameCount, int fps)
{
    if (frameCount < 1 || fps < 1)
        return QStringLiteral("--");
    // Adding 0.5 before floor rounds to the nearest millisecond: 100 frames at 30 fps are 3333.33
    // ms, shown as 00:00:03.333.
    const qint64 ms = static_cast<qint64>(std::floor(static_cast<double>(frameCount) * 1000.0 / fps + 0.5));
    // Hours are not wrapped at 24, and the two digits below are a minimum width, so 100 hours
    // print as 100.
    const qint64 hours = ms / 3600000;
    const qint64 minutes = (ms / 60000) % 60;
    const qint64 seconds = (ms / 1000) % 60;
    const qint64 millis = ms % 1000;
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(seconds, 2, 10, zero)
        .arg(millis, 3, 10, zero);
}

qint64 nominalFrameCount(const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds)
{
    if (!startUtc.isValid() || !endUtc.isValid() || endUtc < startUtc || cadenceSeconds < 1)
        return -1;
    // The division drops an unfinished step and the 1 counts the frame at the start: 100 s at a
    // cadence of 36 s give 2 + 1 = 3 frames, and equal times give 1.
    return startUtc.secsTo(endUtc) / cadenceSeconds + 1;
}

QString acquisitionEstimateText(const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds, int fps)
{
    const qint64 frames = nominalFrameCount(startUtc, endUtc, cadenceSeconds);
    if (frames < 0 || fps < 1)
        return QStringLiteral("Estimated acquisition: invalid interval or parameters");
    return QStringLiteral("Nominal estimate: %1 frame(s) per datasource  |  video %2 @ %3 fps")
        .arg(QString::number(frames), formatVideoDuration(frames, fps), QString::number(fps));
}

QString acquisitionScaleText(
    int sourceCount, qint64 framesPerSource, int imageWidth, double secondsPerLookup, bool jp2Originals)
{
    if (sourceCount < 1)
        return QStringLiteral("No datasource checked yet.");
    // The product is computed in 64 bits because framesPerSource is a qint64.
    const PlanEstimate plan(framesPerSource * sourceCount, imageWidth, secondsPerLookup, jp2Originals);
    // Each figure keeps its unit on its line when the label wraps.
    const QChar keep(QChar::Nbsp);
    return QStringLiteral("%1 datasource(s), %2 lookup(s), disk up to ~%3, ~%4")
        .arg(QString::number(sourceCount), QString::number(plan.lookups()),
            PlanEstimate::bytesText(plan.bytes()).replace(QLatin1Char(' '), keep),
            PlanEstimate::durationText(plan.seconds()).replace(QLatin1Char(' '), keep));
}

QString acquisitionEstimateToolTip(int imageWidth, double secondsPerLookup, bool measured, bool jp2Originals)
{
    const QString basis = measured
        ? QStringLiteral("%1 s per lookup, as measured in the last session").arg(secondsPerLookup, 0, 'f', 1)
        : QStringLiteral("%1 s per lookup, a default until a session has been measured")
              .arg(secondsPerLookup, 0, 'f', 1);
    // One arg call fills all four places by number, not by position: %4 stands before %2 in the
    // text and is empty without JPEG 2000 originals.
    return QStringLiteral("<p>Nominal estimate based on the requested UTC interval and cadence. The actual number of "
                          "downloaded frames may be lower because Zel adapts to the effective archive cadence, "
                          "removes duplicate image IDs and applies timing tolerances.</p>"
                          "<p>Disk: the original and the timestamped PNG of every lookup at %1 px%4, about %2 per "
                          "frame. Duration: %3.</p>")
        .arg(QString::number(imageWidth),
            PlanEstimate::bytesText(PlanEstimate::bytesPerFrame(imageWidth, jp2Originals)), basis,
            jp2Originals ? QStringLiteral(" and its JPEG 2000 original") : QString());
}
