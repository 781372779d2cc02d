/*
 * Moves a ROI's crop rectangle from frame to frame so that it follows the rotation of the Sun. The
 * constructor picks a reference time and disk metadata and activates the track only when the ROI's
 * centre can be placed on the disk; otherwise it records a reason. cropFor() then carries the
 * drawn centre from the reference view to each frame's view. It remembers the last crop for frames
 * that cannot be tracked, so calls belong in frame order and at one frame size. The two static
 * functions choose the rotation law.
 */
#include "roi/RoiTrack.h"

#include "annotation/SolarDisk.h"
#include "annotation/SolarRotation.h"
#include "annotation/SolarScale.h"
#include "annotation/SolarView.h"
#include "app/RuntimeSettings.h"
#include "roi/RoiGeometry.h"
#include "roi/SessionFrame.h"

#include <QSettings>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Only the validity is used; the disk computed for this size is thrown away.
bool hasDisk(const QJsonObject &metadata)
{
    return solarDiskInPicture(metadata, QSize(1024, 1024)).valid;
}

// The picture size the metadata describes natively, for questions that hold at any rendering width.
QSize nativeSize(const QJsonObject &metadata)
{
    return QSize(int(std::lround(metadataNumber(metadata, QStringLiteral("width")))),
        int(std::lround(metadataNumber(metadata, QStringLiteral("height")))));
}

} // namespace

// The ROI's own law wins over defaultLaw, which wins over the configured one. The fallback
// metadata is kept only if it describes a disk, so diskMetadata() returns either usable metadata
// or an empty object. A ROI that does not follow rotation returns early without a reason.
RoiTrack::RoiTrack(const RoiDefinition &roi, const SessionSource &source, const QJsonObject &fallbackMetadata,
    std::optional<RotationLaw> defaultLaw)
    : m_roi(roi)
    , m_law(roi.rotationLaw ? *roi.rotationLaw : defaultLaw.value_or(configuredDefaultLaw()))
    , m_fallbackMetadata(hasDisk(fallbackMetadata) ? fallbackMetadata : QJsonObject())
{
    if (!roi.followRotation)
        return;
    // The reference frame of this datasource is the one closest to the ROI's time; without a
    // recorded time the ROI counts as drawn on the first frame, which the editor shows first.
    const SessionFrame *reference = nullptr;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const SessionFrame &frame : source.frames) {
        if (!frame.actualUtc.isValid())
            continue;
        if (!roi.referenceUtc.isValid()) {
            reference = &frame;
            break;
        }
        // The strict comparison below keeps the earlier entry on a tie: for a ROI drawn at
        // 12:00:00, frames at 11:59:40 and 12:00:20 are both 20000 ms away, and the one listed
        // first is used.
        const qint64 distance = std::llabs(frame.actualUtc.msecsTo(roi.referenceUtc));
        if (distance < bestDistance) {
            bestDistance = distance;
            reference = &frame;
        }
    }
    if (!reference) {
        m_inactiveReason = QStringLiteral("no frame times are recorded in this session");
        return;
    }
    // The ROI's own time is preferred to that of the chosen frame, which then supplies only the
    // metadata. With a ROI time of 12:00:05 and a nearest frame at 12:00:00, the reference view is
    // built for 12:00:05.
    m_referenceUtc = roi.referenceUtc.isValid() ? roi.referenceUtc.toUTC() : reference->actualUtc.toUTC();
    m_referenceMetadata = diskMetadata(*reference);
    if (m_referenceMetadata.isEmpty()) {
        m_inactiveReason = QStringLiteral("no solar disk metadata (rsun, width, height) is recorded for its frames");
        return;
    }
    const QSize size = nativeSize(m_referenceMetadata);
    SolarViewNotes notes;
    const SolarView view = solarView(m_referenceMetadata, size, m_referenceUtc, &notes);
    if (!notes.problem.isEmpty()) {
        m_inactiveReason = notes.problem;
        return;
    }
    // The rectangle is stored as fractions of the frame: a centre of (0.25, 0.5) on 4096 x 4096
    // pixels is (1024, 2048).
    const QPointF centre(roi.rect.center().x() * size.width(), roi.rect.center().y() * size.height());
    HeliographicPoint point;
    // Used only as a test; the point is not kept, because cropFor() starts again from pixels at
    // the size it is given.
    if (!SolarRotation::heliographicFromPixel(centre, view, &point)) {
        m_inactiveReason = QStringLiteral("its centre lies off the solar disk");
        return;
    }
    // These assumptions do not stop the tracking; they are only noted for the caller.
    if (notes.earthAssumed)
        m_notes.append(QStringLiteral("the metadata does not say where the observer is; the Earth is assumed"));
    if (notes.distanceAssumed)
        m_notes.append(QStringLiteral("the metadata gives no distance (dsun); the Earth's is assumed"));
    if (notes.rolled) {
        m_notes.append(QStringLiteral("solar north is turned %1 deg from the frame's up (metadata); the track turns "
                                      "with it")
                           .arg(view.roll, 0, 'f', 2));
    }
    m_active = true;
}

QJsonObject RoiTrack::diskMetadata(const SessionFrame &frame) const
{
    return hasDisk(frame.metadata) ? frame.metadata : m_fallbackMetadata;
}

QRect RoiTrack::cropFor(const SessionFrame &frame, const QSize &frameSize, bool *atLimb)
{
    if (atLimb)
        *atLimb = false;
    const QRect fixed = Roi::pixelRect(m_roi.rect, frameSize);
    if (!m_active || fixed.isNull())
        return fixed;
    // The reference view is rebuilt at this frame's size, so that the drawn and the moved centre
    // are in the same pixels.
    const SolarView reference = solarView(m_referenceMetadata, frameSize, m_referenceUtc, nullptr);
    const SolarView view = solarView(diskMetadata(frame), frameSize, frame.actualUtc.toUTC(), nullptr);
    // Converted to QRectF first because the integer centre is rounded down: a rectangle at 100
    // with width 200 has its centre at 200 here, but at 199 with QRect::center().
    const QPointF centre = QRectF(fixed).center();
    const TrackedPoint moved = SolarRotation::track(centre, reference, view, m_law);
    if (!moved.valid) {
        // A frame without time or disk: where the previous one was, or the drawn place before any.
        return m_lastCrop.isNull() ? fixed : m_lastCrop;
    }
    if (atLimb)
        *atLimb = moved.atLimb;
    // Measured from the drawn place, not from the last crop, so rounding and clamping do not add
    // up over the frames. With x 780, width 200 and a shift of 60.4, x becomes 840 and is held at
    // 824 in a frame 1024 wide.
    const QPointF shift = moved.position - centre;
    // Same size as drawn, moved as a whole, and held inside the frame.
    const int x = std::clamp(fixed.x() + qRound(shift.x()), 0, std::max(0, frameSize.width() - fixed.width()));
    // The inner maximum keeps the upper bound from going below 0, since std::clamp needs ordered
    // bounds.
    const int y = std::clamp(fixed.y() + qRound(shift.y()), 0, std::max(0, frameSize.height() - fixed.height()));
    m_lastCrop = QRect(QPoint(x, y), fixed.size());
    return m_lastCrop;
}

RotationLaw RoiTrack::configuredDefaultLaw()
{
    const QSettings settings(settingsFilePath(), QSettings::IniFormat);
    RotationLaw law = kDefaultRotationLaw;
    // The constant is returned outright, so the result does not depend on what a failed parse
    // leaves in law.
    if (!parseRotationLaw(settings.value(QStringLiteral("tracking/rotationLaw")).toString(), &law))
        return kDefaultRotationLaw;
    return law;
}

// The settings file is read only when the record's own law does not parse.
RotationLaw RoiTrack::sessionDefaultLaw(const QJsonObject &sessionRecord)
{
    RotationLaw law = kDefaultRotationLaw;
    if (parseRotationLaw(sessionRecord.value(QStringLiteral("rotationLaw")).toString(), &law))
        return law;
    return configuredDefaultLaw();
}
