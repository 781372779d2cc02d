#pragma once

#include "annotation/SolarRotation.h"
#include "roi/RoiDefinition.h"
#include "roi/SessionSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

struct SessionFrame;

// Where the crop of a ROI that follows solar rotation lies in each frame of one datasource.
// The ROI's rectangle holds on the frame taken at its reference time; in every other frame its
// centre moves as the solar surface point under it, by the ROI's rotation law, seen in perspective
// from each frame's observer through that frame's own disk (manifest metadata). The crop keeps its
// size and stays inside the frame.
class RoiTrack {
public:
    // fallbackMetadata stands in for frames whose own metadata holds no disk (e.g. looked-up metadata);
    // defaultLaw is the law of a ROI that names none (unset: configuredDefaultLaw()).
    RoiTrack(const RoiDefinition &roi, const SessionSource &source, const QJsonObject &fallbackMetadata = {},
        std::optional<RotationLaw> defaultLaw = std::nullopt);

    // Tracking is asked for and possible; otherwise the crop is the fixed one.
    bool isActive() const { return m_active; }
    // Why a ROI that asks for tracking cannot have it (empty when it is active or not asked for).
    QString inactiveReason() const { return m_inactiveReason; }
    // The instant the ROI's rectangle refers to.
    QDateTime referenceUtc() const { return m_referenceUtc; }
    RotationLaw law() const { return m_law; }
    // What an active track had to assume about its frames (observer, distance, roll), one line each.
    QStringList notes() const { return m_notes; }

    // The crop in a frame of the datasource. A frame without time or disk keeps the previous crop,
    // so call it in frame order. *atLimb (when given) tells that the centre was held at the limb.
    QRect cropFor(const SessionFrame &frame, const QSize &frameSize, bool *atLimb = nullptr);

    // The law of "tracking/rotationLaw" in sys/zel.ini, for ROIs that name none; Howard et al. when unset or unknown.
    static RotationLaw configuredDefaultLaw();
    // The law the session was recorded with ("rotationLaw" of session.json), else configuredDefaultLaw().
    static RotationLaw sessionDefaultLaw(const QJsonObject &sessionRecord);

private:
    QJsonObject diskMetadata(const SessionFrame &frame) const;

    RoiDefinition m_roi;
    RotationLaw m_law = kDefaultRotationLaw;
    QJsonObject m_fallbackMetadata;
    QJsonObject m_referenceMetadata;
    QDateTime m_referenceUtc;
    bool m_active = false;
    QString m_inactiveReason;
    QStringList m_notes;
    QRect m_lastCrop;
};
