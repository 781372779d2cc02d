/*
 * Turns archive frame times, held as whole epoch seconds, into the windows to ask for and the
 * instants to request. Nothing is kept between calls: a spacing measured from one set of frames
 * goes back to the caller, who passes it on to size later windows or to choose a fallback step.
 * Instants are computed in qint64, and cadences or tolerances below their minimum are raised to it
 * rather than refused.
 */
#include "acquisition/FrameTimeWindows.h"

#include <algorithm>
#include <limits>

namespace FrameTimeWindows {

int typicalSpacingSeconds(const QVector<qint64> &sortedFrames)
{
    QVector<int> gaps;
    gaps.reserve(std::max(0, int(sortedFrames.size()) - 1));
    for (int i = 1; i < sortedFrames.size(); ++i) {
        const qint64 gap = sortedFrames.at(i) - sortedFrames.at(i - 1);
        if (gap >= 1 && gap <= std::numeric_limits<int>::max())
            gaps.append(int(gap));
    }
    if (gaps.isEmpty())
        return 0;
    // For gaps of 12 and 3600 s this is index 0, so 12 is returned; gaps.size() / 2 would pick the
    // 3600.
    const int middle = (gaps.size() - 1) / 2;
    std::nth_element(gaps.begin(), gaps.begin() + middle, gaps.end());
    return gaps.at(middle);
}

qint64 windowSeconds(int cadenceSeconds, int spacingSeconds, int firstWindowSeconds)
{
    // An unknown spacing of 0 loses to the cadence here, and the 1 keeps the length positive.
    // Cadence 60 and spacing 12 give 60 * 800 = 48000 s.
    const qint64 sparser = std::max({ qint64(cadenceSeconds), qint64(spacingSeconds), qint64(1) });
    return std::max(sparser * framesPerWindow, qint64(std::max(firstWindowSeconds, 1)));
}

QVector<QPair<QDateTime, QDateTime>> windowsAfter(
    const QDateTime &afterUtc, const QDateTime &endUtc, qint64 windowSeconds)
{
    QVector<QPair<QDateTime, QDateTime>> windows;
    if (!afterUtc.isValid() || !endUtc.isValid() || windowSeconds < 1)
        return windows;
    const qint64 end = endUtc.toSecsSinceEpoch();
    // Both ends of a window belong to it, hence the extra second in the step. After 0 up to 250
    // with length 100 the windows are 1-101, 102-202 and 203-250.
    for (qint64 from = afterUtc.toSecsSinceEpoch() + 1; from <= end; from += windowSeconds + 1) {
        const qint64 to = std::min(end, from + windowSeconds);
        windows.append({ QDateTime::fromSecsSinceEpoch(from, Qt::UTC), QDateTime::fromSecsSinceEpoch(to, Qt::UTC) });
        if (to >= end)
            break;
    }
    return windows;
}

bool answerWasThinned(int frameCount, const QString &message)
{
    return frameCount >= serviceFrameLimit
        || message.contains(QLatin1String("cadence has been changed"), Qt::CaseInsensitive);
}

QVector<qint64> instantsAtCadence(
    const QVector<qint64> &sortedFrames, int cadenceSeconds, qint64 startUtc, qint64 endUtc)
{
    QVector<qint64> frames;
    for (const qint64 frame : sortedFrames) {
        if (frame >= startUtc && frame <= endUtc && (frames.isEmpty() || frame > frames.constLast()))
            frames.append(frame);
    }
    // A frame is kept when some instant start + k * cadence (k >= 0, not after the end) has it as
    // its nearest frame; a tie goes to the earlier frame. Doubled values keep the midpoints whole.
    const qint64 twiceCadence = 2 * qint64(std::max(cadenceSeconds, 1));
    QVector<qint64> instants;
    for (int i = 0; i < frames.size(); ++i) {
        qint64 k = 0;
        if (i > 0) {
            // Frames are at or after startUtc, so lower is not negative and the division rounds
            // down; adding 1 gives the first k strictly past the midpoint. With start 0, cadence
            // 60 and frames 0, 50, 100, frame 50 has lower 50, k 1 and upper 150: 120 fits, so it
            // is kept. Frame 100 has lower 150 and k 2, so it needs an end of at least 120.
            const qint64 lower = frames.at(i - 1) + frames.at(i) - 2 * startUtc; // exclusive
            k = lower / twiceCadence + 1;
        }
        const qint64 upper = i + 1 < frames.size() ? std::min(frames.at(i) + frames.at(i + 1), 2 * endUtc) : 2 * endUtc;
        if (2 * startUtc + k * twiceCadence <= upper)
            instants.append(frames.at(i));
    }
    return instants;
}

int fallbackStepSeconds(int cadenceSeconds, int spacingSeconds, int toleranceSeconds)
{
    const int cadence = std::max(cadenceSeconds, 1);
    // Instants 2t + 1 apart leave no archive frame farther than t from the nearest one.
    const qint64 widest = 2 * qint64(std::max(toleranceSeconds, 0)) + 1;
    // Spacing 36 with tolerance 10 gives min(36, 21) = 21; a cadence of 60 would then raise it to
    // 60.
    qint64 step = spacingSeconds > 0 ? std::min<qint64>(spacingSeconds, widest) : widest;
    return int(std::max<qint64>(step, cadence));
}

} // namespace FrameTimeWindows
