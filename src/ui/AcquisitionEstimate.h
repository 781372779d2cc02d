#pragma once

#include <QDateTime>
#include <QString>

// Length of a video of frameCount frames at fps frames per second: "hh:mm:ss.zzz", or "--".
QString formatVideoDuration(qint64 frameCount, int fps);

// Nominal frames per datasource for the interval: one at the start and one per full cadence step; -1 when
// the interval or the parameters cannot give an estimate.
qint64 nominalFrameCount(const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds);

// The text of the estimate label.
QString acquisitionEstimateText(const QDateTime &startUtc, const QDateTime &endUtc, int cadenceSeconds, int fps);

// The second estimate line: how many datasources and lookups the plan holds, the disk its frames may fill at
// that width and how long it may take at secondsPerLookup; an invitation to check leaves when there is none.
// With jp2Originals the disk figure counts each frame's JPEG 2000 original too.
QString acquisitionScaleText(
    int sourceCount, qint64 framesPerSource, int imageWidth, double secondsPerLookup, bool jp2Originals = false);

// The estimate's tool tip: the fixed explanation plus the basis of the disk and duration figures, as rich text
// so that it wraps.
QString acquisitionEstimateToolTip(int imageWidth, double secondsPerLookup, bool measured, bool jp2Originals = false);
