#pragma once

class QDateTime;

// Where the Sun stands for an observer on Earth, from the low-precision formulas of Meeus,
// Astronomical Algorithms (2nd ed.): chapter 25 for the Sun's apparent longitude and distance
// (good to about 0.01 deg), chapter 29 for the heliographic coordinates of the disk centre.
// Universal time stands in for dynamical time: their minute apart moves nothing here by 0.001 deg
// except the absolute Carrington longitude, which tracking only ever takes differences of.
struct SolarEphemeris {
    double apparentLongitude = 0.0; // geocentric apparent ecliptic longitude of the Sun, deg (0..360)
    double distanceAu = 1.0; // Earth to Sun centre, astronomical units
    double b0 = 0.0; // heliographic latitude of the disk centre, deg
    // Heliographic longitude of the disk centre in the Sun's non-rotating frame (from the ascending
    // node of the solar equator), deg: it advances with the Earth's orbit, 0.95 to 1.02 deg a day.
    double observerLongitude = 0.0;
    double carringtonL0 = 0.0; // Carrington longitude of the disk centre, deg (0..360)

    static SolarEphemeris at(const QDateTime &utc);
    // The Julian day of an instant (UTC taken as the time scale).
    static double julianDay(const QDateTime &utc);
};

constexpr double kAstronomicalUnitMetres = 149597870700.0;
