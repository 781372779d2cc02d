/*
 * Maps the solar disk from source-image pixels to a scaled rendering, returning a default, invalid
 * disk when the sizes or the radius are unusable.
 */
#include "annotation/SolarDisk.h"

#include "annotation/SolarScale.h"

#include <QJsonObject>
#include <QSize>

#include <cmath>

SolarDisk solarDiskInPicture(const QJsonObject &metadata, const QSize &picture)
{
    SolarDisk disk;
    const double sourceWidth = metadataNumber(metadata, QStringLiteral("width"));
    const double sourceHeight = metadataNumber(metadata, QStringLiteral("height"));
    const double sourceRadius = metadataNumber(metadata, QStringLiteral("rsun"));
    // Written as a negated test so that NaN is rejected along with zero and negative values.
    if (!(sourceWidth > 0.0 && sourceHeight > 0.0 && sourceRadius > 0.0) || picture.width() < 1 || picture.height() < 1)
        return disk;

    const double sx = picture.width() / sourceWidth;
    const double sy = picture.height() / sourceHeight;
    const double refX = metadataNumber(metadata, QStringLiteral("refPixelX"));
    const double refY = metadataNumber(metadata, QStringLiteral("refPixelY"));
    disk.centre = QPointF(picture.width() * 0.5, picture.height() * 0.5);
    // A 1000-row source drawn 500 high with refPixelY 500.5 gives (1000 - 500.5 + 0.5) * 0.5 =
    // 250, the vertical middle.
    if (refX > 0.0 && refY > 0.0) {
        // FITS pixel p covers p - 0.5 .. p + 0.5, and rows count up from the bottom edge.
        disk.centre = QPointF((refX - 0.5) * sx, (sourceHeight - refY + 0.5) * sy);
    }
    // Averages both scales, since a single radius cannot describe unequal stretching.
    disk.radius = sourceRadius * (sx + sy) * 0.5;
    disk.valid = std::isfinite(disk.radius) && std::isfinite(disk.centre.x()) && std::isfinite(disk.centre.y());
    return disk;
}
