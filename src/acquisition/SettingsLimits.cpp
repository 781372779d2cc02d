/*
 * Checks the numbers of a session in a fixed order and reports the first one out of range as a
 * sentence for the user, so a caller sees one problem at a time. An empty result means that no
 * check objected. General limits come first; those for videos follow and count only when the
 * session makes videos.
 */
#include "acquisition/SettingsLimits.h"

#include "acquisition/AcquisitionSettings.h"
#include "app/ValueLimits.h"

namespace {

// Each arg call fills the lowest-numbered marker still left, so the calls must stay in the order
// label, minimum, maximum, value. The label goes in first and must hold no marker of its own, or a
// later number would land in it.
QString outside(const QString &what, int value, const IntLimits &limits)
{
    return QStringLiteral("%1 must be a whole number from %2 to %3 (%4 given).")
        .arg(what)
        .arg(limits.minimum)
        .arg(limits.maximum)
        .arg(value);
}

} // namespace

QString settingsLimitProblem(const AcquisitionSettings &s)
{
    // Zero and negative cadences get their own wording; the range check below sees positive values
    // only.
    if (s.cadenceSeconds <= 0)
        return QStringLiteral("Cadence must be greater than zero (%1 s given).").arg(s.cadenceSeconds);
    if (!ValueLimits::cadenceSeconds.contains(s.cadenceSeconds))
        return outside(QStringLiteral("Cadence (s)"), s.cadenceSeconds, ValueLimits::cadenceSeconds);
    if (!ValueLimits::toleranceSeconds.contains(s.maxTimeErrorSeconds))
        return outside(QStringLiteral("Time tolerance (s)"), s.maxTimeErrorSeconds, ValueLimits::toleranceSeconds);
    if (!ValueLimits::imageWidth.contains(s.imageWidth))
        return outside(QStringLiteral("Image width (px)"), s.imageWidth, ValueLimits::imageWidth);
    // 0 takes the settings file's count.
    if (s.parallelRequests != 0 && !ValueLimits::parallelRequests.contains(s.parallelRequests))
        return outside(QStringLiteral("Parallel requests"), s.parallelRequests, ValueLimits::parallelRequests);
    if (!s.createVideos)
        return QString();
    if (!ValueLimits::videoFps.contains(s.videoFps))
        return outside(QStringLiteral("Frame rate (fps)"), s.videoFps, ValueLimits::videoFps);
    if (!ValueLimits::videoCrf.contains(s.videoCrf))
        return outside(QStringLiteral("CRF"), s.videoCrf, ValueLimits::videoCrf);
    // Looked at for GIF output alone: an MP4 session passes whatever width is set.
    if (s.videoFormat == VideoFormat::Gif && !ValueLimits::gifMaxWidth.contains(s.gifMaxWidth))
        return outside(QStringLiteral("GIF width (px)"), s.gifMaxWidth, ValueLimits::gifMaxWidth);
    if (s.differenceVideo != DifferenceMode::None) {
        if (!ValueLimits::differenceStep.contains(s.differenceStep))
            return outside(QStringLiteral("Difference step"), s.differenceStep, ValueLimits::differenceStep);
        // The lag's bounds are built here, starting at 0, so a lag of 0 is accepted while -1 is
        // refused.
        const IntLimits lag { 0, kMaxDifferenceLagSeconds, 0 };
        if (!lag.contains(s.differenceLagSeconds))
            return outside(QStringLiteral("Difference lag (s)"), s.differenceLagSeconds, lag);
    }
    return QString();
}
