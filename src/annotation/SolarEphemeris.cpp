/*
 * Computes the Sun's distance, its apparent longitude and the orientation of its disk for an
 * instant, using closed formulas in Julian days. Angles are held in degrees and turned into
 * radians only for the trigonometric calls.
 */
#include "annotation/SolarEphemeris.h"

#include <QDateTime>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kMsecPerDay = 86400000.0;

// fmod keeps the sign of its input, so negative remainders are shifted up: -390 becomes -30, then
// 330.
double degreesIn0To360(double angle)
{
    const double reduced = std::fmod(angle, 360.0);
    return reduced < 0.0 ? reduced + 360.0 : reduced;
}

} // namespace

// Counts from the epoch in milliseconds, so the time zone of the argument does not matter.
double SolarEphemeris::julianDay(const QDateTime &utc)
{
    return kUnixEpochJulianDay + double(utc.toMSecsSinceEpoch()) / kMsecPerDay;
}

SolarEphemeris SolarEphemeris::at(const QDateTime &utc)
{
    SolarEphemeris result;
    const double jd = julianDay(utc);
    // Julian centuries since J2000.0, negative before it.
    const double t = (jd - 2451545.0) / 36525.0;
    const double meanLongitude = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double meanAnomaly = 357.52911 + 35999.05029 * t - 0.0001537 * t * t;
    const double eccentricity = 0.016708634 - 0.000042037 * t - 0.0000001267 * t * t;
    const double m = meanAnomaly * kDegree;
    // In degrees; it corrects both the mean anomaly and the mean longitude below.
    const double centre = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(m)
        + (0.019993 - 0.000101 * t) * std::sin(2.0 * m) + 0.000289 * std::sin(3.0 * m);
    const double trueAnomaly = (meanAnomaly + centre) * kDegree;
    result.distanceAu
        = 1.000001018 * (1.0 - eccentricity * eccentricity) / (1.0 + eccentricity * std::cos(trueAnomaly));
    const double omega = (125.04 - 1934.136 * t) * kDegree;
    result.apparentLongitude = degreesIn0To360(meanLongitude + centre - 0.00569 - 0.00478 * std::sin(omega));

    // The ascending node of the solar equator on the ecliptic, its inclination, and the Carrington
    // rotation angle since the origin of Carrington longitudes.
    const double node = 73.6667 + 1.3958333 * (jd - 2396758.0) / 36525.0;
    const double inclination = 7.25 * kDegree;
    const double carringtonAngle = (jd - 2398220.0) * 360.0 / 25.38;
    const double fromNode = (result.apparentLongitude - node) * kDegree;
    // The product of sines keeps b0 within 7.25 degrees either side of zero.
    result.b0 = std::asin(std::sin(fromNode) * std::sin(inclination)) / kDegree;
    // tan(eta) = tan(lambda - K) cos I, eta in the quadrant of lambda - K: the atan2 form keeps it.
    const double eta = std::atan2(-std::sin(fromNode) * std::cos(inclination), -std::cos(fromNode)) / kDegree;
    result.observerLongitude = degreesIn0To360(eta);
    // Subtracts first and reduces once, as the rotation angle spans many full turns.
    result.carringtonL0 = degreesIn0To360(eta - carringtonAngle);
    return result;
}
