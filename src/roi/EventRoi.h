#pragma once

#include "annotation/SolarRotation.h"
#include "events/SolarEvent.h"
#include "roi/RoiDefinition.h"

#include <QSize>
#include <QString>
#include <QVector>

struct LoadedSession;
struct SessionFrame;

namespace Roi {

// The events an ROI can be made on: the session's own (events.json), else the last listing of
// zel-cli events or of the window's Events panel. *origin names the file they came from.
bool availableEvents(const QString &sessionDirectory, QVector<SolarEvent> *events, QString *origin, QString *error);

// "ID" or "ID:WIDTHxHEIGHT" (pixels of the datasource's frames); the id itself may hold colons.
bool parseEventRoiSpec(const QString &text, QString *id, QSize *pixels, QString *error);

// An ROI centred on the event where it lies on the frame (its position carried by the rotation law to
// the frame's time), tracked from that frame, named after the event ("NOAA 13664", "M1.4 flare 12:05")
// and keeping its id. pixels empty: a fifth of the frame's width, square. False when the frame's
// geometry is unknown or the event lies outside the frame.
bool eventRoi(const SolarEvent &event, const SessionFrame &frame, const QSize &frameSize, const QSize &pixels,
    RotationLaw law, RoiDefinition *roi, QString *error);

// The ROIs of --event values ("ID[:WIDTHxHEIGHT]") on the first frame of the session's datasource
// `source`, appended to rois; the law unset: the configured one. False with *error on the first that fails.
bool addEventRois(const LoadedSession &session, int source, const QStringList &specs,
    const std::optional<RotationLaw> &law, QVector<RoiDefinition> *rois, QString *error);

} // namespace Roi
