#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class QDateTime;
struct SolarView;

// A point on the visible solar surface: heliographic latitude and the longitude measured from the
// observer's central meridian (west positive), in degrees.
struct HeliographicPoint {
    double latitude = 0.0;
    double centralMeridianDistance = 0.0;
};

// Where a surface point seen in one picture lies in another picture taken later or earlier.
struct TrackedPoint {
    QPointF position; // picture pixels of the later picture
    bool valid = false; // false when the start point is off the disk or a view is unknown
    bool atLimb = false; // the point rotated out of sight and was held at the limb
};

// How fast the surface turns, by latitude: features of different depth and kind follow different laws.
enum class RotationLaw {
    HowardMagnetic, // Howard, Harvey & Forgach 1990: magnetic features, active regions, sunspots
    SnodgrassMagnetic, // Snodgrass & Ulrich 1990: magnetic features from magnetogram cross-correlation
    Carrington, // rigid, the Carrington rate: coronal holes and filaments, which turn nearly rigidly
    SnodgrassDoppler, // Snodgrass & Ulrich 1990: Doppler features (supergranulation), the fastest
};
constexpr RotationLaw kDefaultRotationLaw = RotationLaw::HowardMagnetic;

// "howard", "snodgrass", "carrington", "doppler": the word of rois.json, the settings and the command line.
QString rotationLawKey(RotationLaw law);
// The word (any case, blanks ignored) to a law; false for anything else.
bool parseRotationLaw(const QString &text, RotationLaw *law);
// The law's name for people, e.g. "Howard et al. 1990 magnetic features".
QString rotationLawTitle(RotationLaw law);
QList<RotationLaw> rotationLaws();

// Differential rotation of the solar surface seen in true perspective from the observer of each picture.
class SolarRotation {
public:
    // Heliographic latitude of the disk centre seen from the Earth, in degrees (SolarEphemeris).
    static double b0Angle(const QDateTime &utc);

    // Sidereal rotation rate in degrees per day at a latitude in degrees: A + B sin^2(lat) + C sin^4(lat).
    static double siderealRate(RotationLaw law, double latitude);

    // The surface point under a picture pixel; false when the pixel lies off the disk.
    static bool heliographicFromPixel(const QPointF &pixel, const SolarView &view, HeliographicPoint *point);
    // The picture pixel of a surface point; *visible (when given) is false for a point on the far side.
    static QPointF pixelFromHeliographic(
        const HeliographicPoint &point, const SolarView &view, bool *visible = nullptr);

    // The surface point under `pixel` of the picture `from`, carried by the rotation law to the time of
    // `to` and projected into that picture. The observer's own motion between the two (its heliographic
    // longitude and latitude in each view) is taken out. A point that would pass behind the limb stops on it.
    static TrackedPoint track(const QPointF &pixel, const SolarView &from, const SolarView &to, RotationLaw law);
};
