#pragma once

#include "roi/RoiDefinition.h"
#include "roi/SessionSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRect>
#include <QSize>
#include <QString>

struct SessionFrame;

// Where the crop of a ROI that follows solar rotation lies in each frame of one datasource.
// The ROI's rectangle holds on the frame taken at its reference time; in every other frame its
// centre moves as the solar surface point under it, found through that frame's own disk centre
// and radius (manifest metadata). The crop keeps its size and stays inside the frame.
class RoiTrack {
public:
    // fallbackMetadata stands in for frames whose own metadata holds no disk (e.g. looked-up metadata).
    RoiTrack(const RoiDefinition &roi, const SessionSource &source, const QJsonObject &fallbackMetadata = {});

    // Tracking is asked for and possible; otherwise the crop is the fixed one.
    bool isActive() const { return m_active; }
    // Why a ROI that asks for tracking cannot have it (empty when it is active or not asked for).
    QString inactiveReason() const { return m_inactiveReason; }
    // The instant the ROI's rectangle refers to.
    QDateTime referenceUtc() const { return m_referenceUtc; }

    // The crop in a frame of the datasource. A frame without time or disk keeps the previous crop,
    // so call it in frame order. *atLimb (when given) tells that the centre was held at the limb.
    QRect cropFor(const SessionFrame &frame, const QSize &frameSize, bool *atLimb = nullptr);

private:
    QJsonObject diskMetadata(const SessionFrame &frame) const;

    RoiDefinition m_roi;
    QJsonObject m_fallbackMetadata;
    QJsonObject m_referenceMetadata;
    QDateTime m_referenceUtc;
    bool m_active = false;
    QString m_inactiveReason;
    QRect m_lastCrop;
};
