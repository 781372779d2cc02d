#pragma once

#include <QPointF>

class QDateTime;
struct SolarDisk;

// A point on the visible solar surface: heliographic latitude and the longitude
// measured from the central meridian as seen from Earth (west positive), in degrees.
struct HeliographicPoint {
    double latitude = 0.0;
    double centralMeridianDistance = 0.0;
};

// Where a surface point seen in one picture lies in another picture taken later or earlier.
struct TrackedPoint {
    QPointF position; // picture pixels of the later picture
    bool valid = false; // false when the start point is off the disk or a disk is unknown
    bool atLimb = false; // the point rotated out of sight and was held at the limb
};

// Differential rotation of the solar surface for images with solar north up (Helioviewer renders
// them so), projected orthographically: at 1 AU the disk spans half a degree, so the perspective
// correction stays below a pixel except right at the limb.
class SolarRotation {
public:
    // Heliographic latitude of the disk centre seen from Earth, in degrees, from the low-precision
    // formulas of Meeus, Astronomical Algorithms (2nd ed.), chapter 25 (the Sun's apparent longitude)
    // and chapter 29 (sin B0 = sin(lambda - K) sin I, I = 7.25 deg); good to about 0.01 deg.
    static double b0Angle(const QDateTime &utc);

    // Synodic rotation rate in degrees per day at a latitude in degrees: the Snodgrass & Ulrich (1990,
    // ApJ 351, 309) sidereal rate 14.713 - 2.396 sin^2(lat) - 1.787 sin^4(lat) deg/day, less the Earth's
    // mean orbital motion of 0.9856 deg/day, since the pictures are taken from the orbiting Earth.
    static double synodicRate(double latitude);

    // The surface point under a picture pixel; false when the pixel lies off the disk.
    static bool heliographicFromPixel(const QPointF &pixel, const SolarDisk &disk, double b0, HeliographicPoint *point);
    // The picture pixel of a surface point; *visible (when given) is false for a point on the far side.
    static QPointF pixelFromHeliographic(
        const HeliographicPoint &point, const SolarDisk &disk, double b0, bool *visible = nullptr);

    // The surface point under `pixel` of the picture at `from` (disk `fromDisk`), carried by the
    // differential rotation to the instant `to` and projected into the picture with disk `toDisk`.
    // A point that would pass behind the limb stops on it.
    static TrackedPoint track(const QPointF &pixel, const SolarDisk &fromDisk, const QDateTime &from,
        const SolarDisk &toDisk, const QDateTime &to);
};
