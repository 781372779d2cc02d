#pragma once

#include "annotation/SolarDisk.h"

#include <QDateTime>
#include <QString>

class QJsonObject;
class QSize;

// How one picture sees the Sun: where the disk lies in it, how far away and from which heliographic
// latitude and longitude the observer looks, and how far solar north is turned from the picture's up.
struct SolarView {
    SolarDisk disk;
    QDateTime utc;
    double distanceRadii = 0.0; // observer to Sun centre, in solar radii (215 at 1 AU)
    double b0 = 0.0; // heliographic latitude of the observer, deg
    double observerLongitude = 0.0; // heliographic longitude of the observer in the non-rotating frame, deg
    // FITS CROTA2, deg: the counter-clockwise turn that puts solar north up (north lies that far clockwise).
    double roll = 0.0;

    bool isValid() const { return disk.valid && disk.radius > 0.0 && distanceRadii > 1.0 && utc.isValid(); }
};

// What solarView() had to assume, or why the picture cannot be tracked.
struct SolarViewNotes {
    bool earthAssumed = false; // the metadata names no observer position, so the observer is the Earth
    bool distanceAssumed = false; // neither "dsun" nor "scale": the Earth's distance at the time stands in
    bool rolled = false; // the metadata turns solar north away from the picture's up
    QString problem; // non-empty: the picture cannot be tracked, and why
};

// The view of a rendering `picture` pixels in size taken at `utc`, from its image metadata: the disk
// from "width", "height", "rsun" and the reference pixels; the distance from "dsun" (metres), else from
// the apparent radius "rsun" x "scale" (arcsec per pixel), else the Earth's; the roll
// from "rotation", "crota2" or "crota" (deg); the observer's position from "hgln_obs" and "hglt_obs"
// (Stonyhurst, deg) when given, else the Earth's from the solar ephemeris. A "dsun" more than 3 %
// off the Earth's distance without an observer position is a problem: the observer is not the Earth.
SolarView solarView(const QJsonObject &metadata, const QSize &picture, const QDateTime &utc, SolarViewNotes *notes);
// A view from the Earth of a known disk, for pictures described by their disk alone.
SolarView earthView(const SolarDisk &disk, const QDateTime &utc);
