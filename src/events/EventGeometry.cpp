/*
 * Converts between helioprojective arcseconds and picture pixels. arcsecondsPerPixel() supplies
 * the scale that both conversions take, and they undo each other when given the same view and
 * scale.
 */
#include "events/EventGeometry.h"

#include "annotation/SolarScale.h"
#include "annotation/SolarView.h"

#include <QJsonObject>

#include <cmath>

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Turns a (west, north) offset by the roll into the picture's (right, up), or back with -roll.
QPointF turned(const QPointF &offset, double roll)
{
    const double c = std::cos(roll * kDegree);
    const double s = std::sin(roll * kDegree);
    return QPointF(c * offset.x() - s * offset.y(), s * offset.x() + c * offset.y());
}

} // namespace

double arcsecondsPerPixel(const QJsonObject &metadata, const SolarView &view, int pictureWidth)
{
    const double scale = metadataNumber(metadata, QStringLiteral("scale"));
    const double width = metadataNumber(metadata, QStringLiteral("width"));
    if (scale > 0.0 && width > 0.0 && pictureWidth > 0)
        return scale * width / pictureWidth;
    // The asin is the Sun's apparent radius: at 215 solar radii about 959 arcsec, so a disk drawn
    // with radius 400 gives about 2.4 per pixel.
    if (view.isValid())
        return std::asin(1.0 / view.distanceRadii) / kDegree * 3600.0 / view.disk.radius;
    return 0.0;
}

QPointF pixelFromHelioprojective(const SolarView &view, double arcsecPerPixel, double xArcsec, double yArcsec)
{
    // The scale is a divisor and must not be 0. Picture y grows downward, hence the minus below:
    // with centre (512, 512), scale 2 and no roll, (100, 200) lands on (562, 412).
    const QPointF offset = turned(QPointF(xArcsec, yArcsec), -view.roll) / arcsecPerPixel;
    return QPointF(view.disk.centre.x() + offset.x(), view.disk.centre.y() - offset.y());
}

void helioprojectiveFromPixel(
    const SolarView &view, double arcsecPerPixel, const QPointF &pixel, double *xArcsec, double *yArcsec)
{
    const QPointF onSky = turned(QPointF(pixel.x() - view.disk.centre.x(), view.disk.centre.y() - pixel.y()), view.roll)
        * arcsecPerPixel;
    *xArcsec = onSky.x();
    *yArcsec = onSky.y();
}
