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
