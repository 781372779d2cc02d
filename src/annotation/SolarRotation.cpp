#include "annotation/SolarRotation.h"

#include "annotation/SolarDisk.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kMsecPerDay = 86400000.0;

double julianDay(const QDateTime &utc)
{
    return kUnixEpochJulianDay + double(utc.toMSecsSinceEpoch()) / kMsecPerDay;
}

double degreesIn0To360(double angle)
{
    const double reduced = std::fmod(angle, 360.0);
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

} // namespace

double SolarRotation::b0Angle(const QDateTime &utc)
{
    // Universal time stands in for dynamical time: their minute apart moves B0 by far less than 0.001 deg.
    const double jd = julianDay(utc);
    const double t = (jd - 2451545.0) / 36525.0;
    const double meanLongitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double meanAnomaly = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * kDegree;
    const double centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(meanAnomaly)
        + (0.019993 - 0.000101 * t) * std::sin(2.0 * meanAnomaly) + 0.000289 * std::sin(3.0 * meanAnomaly);
    const double omega = (125.04 - 1934.136 * t) * kDegree;
    const double apparentLongitude = degreesIn0To360(meanLongitude + centre - 0.00569 - 0.00478 * std::sin(omega));
    // Longitude of the ascending node of the solar equator on the ecliptic, and its inclination.
    const double node = 73.6667 + 1.3958333 * (jd - 2396758.0) / 36525.0;
    const double inclination = 7.25 * kDegree;
    return std::asin(std::sin((apparentLongitude - node) * kDegree) * std::sin(inclination)) / kDegree;
}

double SolarRotation::synodicRate(double latitude)
{
    const double s2 = std::pow(std::sin(latitude * kDegree), 2);
    const double sidereal = 14.713 - 2.396 * s2 - 1.787 * s2 * s2;
    return sidereal - 360.0 / 365.2564;
}

bool SolarRotation::heliographicFromPixel(
    const QPointF &pixel, const SolarDisk &disk, double b0, HeliographicPoint *point)
{
    if (!disk.valid || !(disk.radius > 0.0))
        return false;
    // Unit sphere seen from +w: u to the west (right), v to the north (up, against the pixel rows).
    const double u = (pixel.x() - disk.centre.x()) / disk.radius;
    const double v = (disk.centre.y() - pixel.y()) / disk.radius;
    const double rho2 = u * u + v * v;
    // A hair of slack keeps points put on the limb by track() on the disk despite rounding.
    if (rho2 > 1.0 + 1e-9)
        return false;
    const double w = std::sqrt(std::max(0.0, 1.0 - rho2));
    const double b = b0 * kDegree;
    const double sinLatitude = std::clamp(v * std::cos(b) + w * std::sin(b), -1.0, 1.0);
    point->latitude = std::asin(sinLatitude) / kDegree;
    point->centralMeridianDistance = std::atan2(u, w * std::cos(b) - v * std::sin(b)) / kDegree;
    return true;
}

QPointF SolarRotation::pixelFromHeliographic(
    const HeliographicPoint &point, const SolarDisk &disk, double b0, bool *visible)
{
    const double latitude = point.latitude * kDegree;
    const double longitude = point.centralMeridianDistance * kDegree;
    const double b = b0 * kDegree;
    const double u = std::cos(latitude) * std::sin(longitude);
    const double v = std::sin(latitude) * std::cos(b) - std::cos(latitude) * std::cos(longitude) * std::sin(b);
    const double w = std::sin(latitude) * std::sin(b) + std::cos(latitude) * std::cos(longitude) * std::cos(b);
    if (visible)
        *visible = w >= 0.0;
    return QPointF(disk.centre.x() + u * disk.radius, disk.centre.y() - v * disk.radius);
}

TrackedPoint SolarRotation::track(const QPointF &pixel, const SolarDisk &fromDisk, const QDateTime &from,
    const SolarDisk &toDisk, const QDateTime &to)
{
    TrackedPoint result;
    HeliographicPoint point;
    if (!from.isValid() || !to.isValid() || !toDisk.valid
        || !heliographicFromPixel(pixel, fromDisk, b0Angle(from), &point))
        return result;
    const double days = double(from.msecsTo(to)) / kMsecPerDay;
    const double targetB0 = b0Angle(to);
    point.centralMeridianDistance += synodicRate(point.latitude) * days;

    // The latitude circle meets the limb where w = 0: cos(cmd) = -tan(lat) tan(B0). The motion is
    // followed without wrapping, so a point that went round the back does not come up on the east limb.
    const double limbCosine = -std::tan(point.latitude * kDegree) * std::tan(targetB0 * kDegree);
    if (limbCosine > -1.0 && limbCosine < 1.0) {
        const double limb = std::acos(limbCosine) / kDegree;
        if (days > 0.0 && point.centralMeridianDistance > limb) {
            point.centralMeridianDistance = limb;
            result.atLimb = true;
        } else if (days < 0.0 && point.centralMeridianDistance < -limb) {
            point.centralMeridianDistance = -limb;
            result.atLimb = true;
        }
    }
    bool visible = true;
    result.position = pixelFromHeliographic(point, toDisk, targetB0, &visible);
    if (!visible) {
        // Only near the poles, when B0 turns a latitude circle out of sight: hold the point on the limb.
        const QPointF offset = result.position - toDisk.centre;
        const double length = std::hypot(offset.x(), offset.y());
        if (length > 0.0)
            result.position = toDisk.centre + offset * (toDisk.radius / length);
        result.atLimb = true;
    }
    result.valid = true;
    return result;
}
