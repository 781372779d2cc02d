#include "annotation/SolarRotation.h"

#include "annotation/SolarEphemeris.h"
#include "annotation/SolarView.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kMsecPerDay = 86400000.0;
// Howard et al. give their rates in microradians per second.
constexpr double kMicroradianPerSecond = 1e-6 * 86400.0 / kDegree;

struct LawTerms {
    double a, b, c; // deg/day, sidereal
};

LawTerms terms(RotationLaw law)
{
    switch (law) {
    case RotationLaw::HowardMagnetic:
        return { 2.894 * kMicroradianPerSecond, -0.428 * kMicroradianPerSecond, -0.370 * kMicroradianPerSecond };
    case RotationLaw::SnodgrassMagnetic:
        return { 14.252, -1.678, -2.401 };
    case RotationLaw::Carrington:
        return { 360.0 / 25.38, 0.0, 0.0 };
    case RotationLaw::SnodgrassDoppler:
        return { 14.713, -2.396, -1.787 };
    }
    return { 0.0, 0.0, 0.0 };
}

// The picture offset (right, up) in pixels turned into solar west and north.
QPointF unrolled(const QPointF &offset, double roll)
{
    const double c = std::cos(roll * kDegree);
    const double s = std::sin(roll * kDegree);
    return QPointF(c * offset.x() - s * offset.y(), s * offset.x() + c * offset.y());
}

double angleIn180(double angle)
{
    double reduced = std::fmod(angle, 360.0);
    if (reduced > 180.0)
        reduced -= 360.0;
    else if (reduced <= -180.0)
        reduced += 360.0;
    return reduced;
}

} // namespace

QString rotationLawKey(RotationLaw law)
{
    switch (law) {
    case RotationLaw::HowardMagnetic:
        return QStringLiteral("howard");
    case RotationLaw::SnodgrassMagnetic:
        return QStringLiteral("snodgrass");
    case RotationLaw::Carrington:
        return QStringLiteral("carrington");
    case RotationLaw::SnodgrassDoppler:
        return QStringLiteral("doppler");
    }
    return QString();
}

bool parseRotationLaw(const QString &text, RotationLaw *law)
{
    const QString key = text.trimmed().toLower();
    for (RotationLaw candidate : rotationLaws()) {
        if (key == rotationLawKey(candidate)) {
            if (law)
                *law = candidate;
            return true;
        }
    }
    return false;
}

QString rotationLawTitle(RotationLaw law)
{
    switch (law) {
    case RotationLaw::HowardMagnetic:
        return QStringLiteral("Howard et al. 1990 magnetic features");
    case RotationLaw::SnodgrassMagnetic:
        return QStringLiteral("Snodgrass & Ulrich 1990 magnetic features");
    case RotationLaw::Carrington:
        return QStringLiteral("rigid Carrington rate");
    case RotationLaw::SnodgrassDoppler:
        return QStringLiteral("Snodgrass & Ulrich 1990 Doppler features");
    }
    return QString();
}

QList<RotationLaw> rotationLaws()
{
    return { RotationLaw::HowardMagnetic, RotationLaw::SnodgrassMagnetic, RotationLaw::Carrington,
        RotationLaw::SnodgrassDoppler };
}

double SolarRotation::b0Angle(const QDateTime &utc)
{
    return SolarEphemeris::at(utc).b0;
}

double SolarRotation::siderealRate(RotationLaw law, double latitude)
{
    const LawTerms t = terms(law);
    const double s2 = std::pow(std::sin(latitude * kDegree), 2);
    return t.a + t.b * s2 + t.c * s2 * s2;
}

bool SolarRotation::heliographicFromPixel(const QPointF &pixel, const SolarView &view, HeliographicPoint *point)
{
    if (!view.isValid())
        return false;
    // Picture offset in disk radii, to the west (right) and north (up, against the pixel rows).
    const QPointF onSky
        = unrolled(QPointF(pixel.x() - view.disk.centre.x(), view.disk.centre.y() - pixel.y()), view.roll)
        / view.disk.radius;
    const double rho = std::hypot(onSky.x(), onSky.y());
    // A hair of slack keeps points put on the limb by track() on the disk despite rounding.
    if (rho > 1.0 + 1e-9)
        return false;
    // The line of sight at angle theta from the disk centre meets the sphere nearest the observer.
    const double distance = view.distanceRadii;
    const double tanTheta = std::min(rho, 1.0) * std::tan(std::asin(1.0 / distance));
    const double theta = std::atan(tanTheta);
    const double along
        = distance * std::cos(theta) - std::sqrt(std::max(0.0, 1.0 - std::pow(distance * std::sin(theta), 2)));
    const double across = along * std::sin(theta);
    const double u = rho > 0.0 ? across * onSky.x() / rho : 0.0;
    const double v = rho > 0.0 ? across * onSky.y() / rho : 0.0;
    const double w = distance - along * std::cos(theta);
    const double b = view.b0 * kDegree;
    const double sinLatitude = std::clamp(v * std::cos(b) + w * std::sin(b), -1.0, 1.0);
    point->latitude = std::asin(sinLatitude) / kDegree;
    point->centralMeridianDistance = std::atan2(u, w * std::cos(b) - v * std::sin(b)) / kDegree;
    return true;
}

QPointF SolarRotation::pixelFromHeliographic(const HeliographicPoint &point, const SolarView &view, bool *visible)
{
    const double latitude = point.latitude * kDegree;
    const double longitude = point.centralMeridianDistance * kDegree;
    const double b = view.b0 * kDegree;
    const double u = std::cos(latitude) * std::sin(longitude);
    const double v = std::sin(latitude) * std::cos(b) - std::cos(latitude) * std::cos(longitude) * std::sin(b);
    const double w = std::sin(latitude) * std::sin(b) + std::cos(latitude) * std::cos(longitude) * std::cos(b);
    const double distance = view.distanceRadii;
    // The far side begins where the line of sight grazes the sphere, a little before w = 0.
    if (visible)
        *visible = w * distance >= 1.0;
    const double across = std::hypot(u, v);
    const double theta = std::atan2(across, distance - w);
    const double rho = std::tan(theta) / std::tan(std::asin(1.0 / distance));
    const QPointF onSky = across > 0.0 ? QPointF(u, v) * (rho / across) : QPointF();
    const QPointF offset = unrolled(onSky, -view.roll) * view.disk.radius;
    return QPointF(view.disk.centre.x() + offset.x(), view.disk.centre.y() - offset.y());
}

TrackedPoint SolarRotation::track(const QPointF &pixel, const SolarView &from, const SolarView &to, RotationLaw law)
{
    TrackedPoint result;
    HeliographicPoint point;
    if (!to.isValid() || !heliographicFromPixel(pixel, from, &point))
        return result;
    const double days = double(from.utc.msecsTo(to.utc)) / kMsecPerDay;
    // Sidereal turn of the surface, less how far the observer went round the Sun meanwhile.
    const double observerMotion = angleIn180(to.observerLongitude - from.observerLongitude);
    point.centralMeridianDistance += siderealRate(law, point.latitude) * days - observerMotion;

    // The latitude circle meets the limb where the line of sight grazes it: w = 1 / distance. The motion
    // is followed without wrapping, so a point that went round the back does not come up on the east limb.
    const double b = to.b0 * kDegree;
    const double latitude = point.latitude * kDegree;
    const double limbCosine
        = (1.0 / to.distanceRadii - std::sin(latitude) * std::sin(b)) / (std::cos(latitude) * std::cos(b));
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
    result.position = pixelFromHeliographic(point, to, &visible);
    const QPointF offset = result.position - to.disk.centre;
    const double length = std::hypot(offset.x(), offset.y());
    if (!visible || length > to.disk.radius) {
        // Near the poles, when B0 turns a latitude circle out of sight, or a hair past the limb by
        // rounding: hold the point on the limb.
        if (length > 0.0)
            result.position = to.disk.centre + offset * (to.disk.radius / length);
        result.atLimb = result.atLimb || !visible;
    }
    result.valid = true;
    return result;
}
