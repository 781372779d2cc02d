#pragma once

#include <QPointF>
#include <QString>
#include <QTransform>

class QJsonObject;
class QSize;

// How a layer's picture is laid onto the base picture of an overlay.

// Where the Sun lies in one picture and how large it is drawn: the disk from the metadata, or for a
// coronagraph (whose disk is hidden behind its occulter) the reference pixel and the plate scale.
struct LayerPlacement {
    QPointF centre; // picture pixels, continuous
    double radius = 0.0; // solar radius in picture pixels (disk registration)
    double arcsecPerPixel = 0.0; // picture pixels (plate-scale registration)
    double roll = 0.0; // deg, FITS CROTA2: north lies that far clockwise of the picture's up
    bool byPlateScale = false; // centre and plate scale instead of the disk
    bool valid = false;
};

// True for datasources whose disk is hidden behind an occulter (LASCO, COR1/2, Metis, CCOR).
bool isCoronagraph(const QString &nickname);

// The placement of a rendering `picture` pixels in size from its image metadata: "rsun", "width",
// "height", "refPixelX"/"refPixelY" (1-based, y from the bottom), "scale" (arcsec per native pixel) and
// "rotation"/"crota2"/"crota" when the metadata carries one.
LayerPlacement layerPlacement(const QJsonObject &metadata, const QSize &picture, bool coronagraph);

// The transform from the layer's picture to the base's: its centre onto the base's centre, scaled by the
// radii (or plate scales, when either is placed by them) and turned by the difference of the rolls.
// Invalid placements give the identity (nothing known to register by); *ok says whether it was registered.
QTransform registrationTransform(const LayerPlacement &layer, const LayerPlacement &base, bool *ok = nullptr);
