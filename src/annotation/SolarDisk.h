#pragma once

#include <QPointF>

class QJsonObject;
class QSize;

// Where the solar disk sits in a rendering of a source image.
struct SolarDisk {
    QPointF centre; // picture pixels, origin at the top-left corner, continuous (pixel 0 spans 0..1)
    double radius = 0.0; // picture pixels
    bool valid = false;
};

// The disk of a rendering `picture` pixels in size, from the metadata's native "width"/"height",
// "rsun" and FITS reference pixels "refPixelX"/"refPixelY" (1-based, y counted from the bottom).
// Without usable reference pixels the centre is the middle of the picture; without "rsun",
// "width" or "height" the result is invalid.
SolarDisk solarDiskInPicture(const QJsonObject &metadata, const QSize &picture);
