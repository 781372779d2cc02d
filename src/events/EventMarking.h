#pragma once

#include "annotation/SolarRotation.h"
#include "events/SolarEvent.h"

#include <QRect>
#include <QVector>

#include <memory>

class QDateTime;
class QImage;
class QJsonObject;
struct EventRecord;

// The events a session marks on its frames and the law that moves them between two queries; shared
// by the frames drawn on worker threads, never changed once made.
struct EventMarking {
    std::shared_ptr<const QVector<SolarEvent>> events; // null: frames are not marked
    RotationLaw law = kDefaultRotationLaw;

    bool isOn() const { return events != nullptr; }
    static EventMarking fromRecord(const EventRecord &record, RotationLaw law);
};

// Marks the events active at utc on a frame with this metadata, clear of the boxes the other overlays fill.
void drawEventMarking(QImage &image, const EventMarking &marking, const QJsonObject &metadata, const QDateTime &utc,
    const QVector<QRect> &keepClear);
