#pragma once

#include "annotation/SolarRotation.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <optional>

// A region of interest, kept as fractions of the full frame so that one set
// applies to every datasource of a session whatever its pixel size.
struct RoiDefinition {
    QString name;
    QRectF rect; // (0, 0) top-left, (1, 1) bottom-right of the frame
    bool enabled = true; // checked for generation
    int rotation = 0; // degrees; the editor writes 0, 90, -90 or 180
    // The crop's centre moves with the solar surface under it (differential rotation), starting from
    // where rect puts it on the frame taken at referenceUtc.
    bool followRotation = false;
    QDateTime referenceUtc; // UTC of the frame shown when the ROI was drawn or last moved; invalid when unknown
    std::optional<RotationLaw> rotationLaw; // how its surface turns; unset: the configured default
    QString eventId; // the solar event it was made on (an ivo:// id); empty for a drawn ROI
};
