#pragma once

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

// How the archive's own frame times are gathered over a whole interval and turned
// into lookups: a frame-time index answer is capped by the service, so the interval
// is read in windows sized from the spacing seen in the first one.
namespace FrameTimeWindows {

// The service thins an index answer above this many frames (and says so in its message).
constexpr int serviceFrameLimit = 1000;
// Windows are sized for about this many frames, leaving room for denser stretches.
constexpr int framesPerWindow = 800;

// The typical spacing of sorted, distinct frame instants: the lower median of the gaps
// (1 s up to 2^31 - 1 s), so that one data gap among two gaps is not taken for the cadence.
// 0 without a gap.
int typicalSpacingSeconds(const QVector<qint64> &sortedFrames);

// Length of the windows after the first one: about framesPerWindow frames at the sparser
// of the requested cadence and the typical spacing (the cadence alone when the spacing is
// unknown), never shorter than the first window.
qint64 windowSeconds(int cadenceSeconds, int spacingSeconds, int firstWindowSeconds);

// Windows covering (afterUtc, endUtc]: each starts one second after the previous one ends
// (frame times are whole seconds) and the last ends at endUtc. Empty when afterUtc >= endUtc.
QVector<QPair<QDateTime, QDateTime>> windowsAfter(
    const QDateTime &afterUtc, const QDateTime &endUtc, qint64 windowSeconds);

// Whether the service thinned an answer (its cadence widened), so the window must be split
// to see every frame: it says so in its message, or the answer holds the limit or more.
bool answerWasThinned(int frameCount, const QString &message);

// The requested instants of a source: of the archive's frames inside [startUtc, endUtc], those
// that are the nearest frame to some instant start + k * cadence of the requested sampling. An
// archive sparser than the cadence keeps every frame; a denser one is sampled at the cadence.
QVector<qint64> instantsAtCadence(
    const QVector<qint64> &sortedFrames, int cadenceSeconds, qint64 startUtc, qint64 endUtc);

// The step of a window whose frame times stayed unknown: the archive's spacing when every frame
// then lies within the tolerance of an instant, else twice the tolerance (duplicates rather than
// missed frames); never below the requested cadence.
int fallbackStepSeconds(int cadenceSeconds, int spacingSeconds, int toleranceSeconds);

} // namespace FrameTimeWindows
