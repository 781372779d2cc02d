#pragma once

#include <QPointF>

class QJsonObject;
struct SolarView;

// Helioprojective arcseconds (x to solar west, y to solar north, from the disk centre) and picture pixels,
// in the geometry of one picture: its disk centre (from the reference pixel), its scale (the metadata's
// "scale" at the picture's width) and its roll.

// Arcseconds per picture pixel: "scale" (per pixel of the native "width") at the picture's width; without
// them, the view's apparent solar radius over its disk radius. 0 when neither is known.
double arcsecondsPerPixel(const QJsonObject &metadata, const SolarView &view, int pictureWidth);

// The picture pixel of a position.
QPointF pixelFromHelioprojective(const SolarView &view, double arcsecPerPixel, double xArcsec, double yArcsec);
// The position under a picture pixel.
void helioprojectiveFromPixel(
    const SolarView &view, double arcsecPerPixel, const QPointF &pixel, double *xArcsec, double *yArcsec);
