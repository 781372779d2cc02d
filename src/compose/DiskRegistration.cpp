/*
 * Works out where the Sun lies in a rendered picture and how to lay one such picture onto another.
 * layerPlacement() turns image metadata into a centre, a size and a roll, taken from the solar
 * disk or else from the plate scale. registrationTransform() then compares two of these
 * placements, and gives the identity unless both are valid.
 */
#include "compose/DiskRegistration.h"

#include "annotation/SolarDisk.h"
#include "annotation/SolarScale.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSize>

#include <cmath>

bool isCoronagraph(const QString &nickname)
{
    // The word boundaries keep longer words out: "COR2-A" matches, "Corona" does not.
    static const QRegularExpression names(
        QStringLiteral("\\b(LASCO|COR[12]|Metis|CCOR)\\b"), QRegularExpression::CaseInsensitiveOption);
    return names.match(nickname).hasMatch();
}

LayerPlacement layerPlacement(const QJsonObject &metadata, const QSize &picture, bool coronagraph)
{
    LayerPlacement placement;
    // The picture's width is a divisor below, so an empty size ends here with an invalid
    // placement.
    if (picture.isEmpty())
        return placement;
    // The first key holding a number or non-blank text decides, even if its value is 0; later keys
    // are then not consulted.
    for (const char *key : { "rotation", "crota2", "crota" }) {
        const QJsonValue value = metadata.value(QString::fromLatin1(key));
        if (value.isDouble() || (value.isString() && !value.toString().trimmed().isEmpty())) {
            placement.roll = metadataNumber(metadata, QString::fromLatin1(key));
            break;
        }
    }
    const SolarDisk disk = solarDiskInPicture(metadata, picture);
    const double nativeWidth = metadataNumber(metadata, QStringLiteral("width"));
    const double scale = metadataNumber(metadata, QStringLiteral("scale"));
    // A native scale of 0.6 at width 4096, drawn 1024 wide, gives 2.4 arcsec per picture pixel.
    if (nativeWidth > 0.0 && scale > 0.0)
        placement.arcsecPerPixel = scale * nativeWidth / picture.width();
    if (!coronagraph && disk.valid && disk.radius > 0.0) {
        placement.centre = disk.centre;
        placement.radius = disk.radius;
        placement.valid = true;
        return placement;
    }
    placement.byPlateScale = true;
    if (placement.arcsecPerPixel <= 0.0)
        return placement;
    // Without "rsun" the centre still follows from the reference pixels, else the picture's middle.
    const double nativeHeight = metadataNumber(metadata, QStringLiteral("height"));
    const double refX = metadataNumber(metadata, QStringLiteral("refPixelX"));
    const double refY = metadataNumber(metadata, QStringLiteral("refPixelY"));
    if (nativeHeight > 0.0 && refX > 0.0 && refY > 0.0) {
        // Reference pixel 512.5 of 1024 in a picture 512 wide gives (512.5 - 0.5) * 512 / 1024 =
        // 256, the middle.
        placement.centre = QPointF((refX - 0.5) * picture.width() / nativeWidth,
            (nativeHeight - refY + 0.5) * picture.height() / nativeHeight);
    } else {
        placement.centre = QPointF(picture.width() / 2.0, picture.height() / 2.0);
    }
    placement.valid = true;
    return placement;
}

QTransform registrationTransform(const LayerPlacement &layer, const LayerPlacement &base, bool *ok)
{
    // One layer placed by plate scale forces plate scales for both. A layer at 4.8 arcsec per
    // pixel on a base at 2.4 is enlarged by 2.
    double factor = 0.0;
    if (layer.valid && base.valid) {
        if (!layer.byPlateScale && !base.byPlateScale)
            factor = base.radius / layer.radius;
        else if (layer.arcsecPerPixel > 0.0 && base.arcsecPerPixel > 0.0)
            factor = layer.arcsecPerPixel / base.arcsecPerPixel;
    }
    if (ok)
        *ok = factor > 0.0 && std::isfinite(factor);
    if (!(factor > 0.0) || !std::isfinite(factor))
        return QTransform();
    // Layer north is turned back upright, then as far as the base's north is turned.
    QTransform transform;
    // QTransform applies the last call first: the layer's centre moves to the origin, is scaled
    // and turned there, then moves to the base's centre.
    transform.translate(base.centre.x(), base.centre.y());
    transform.rotate(base.roll - layer.roll);
    transform.scale(factor, factor);
    transform.translate(-layer.centre.x(), -layer.centre.y());
    return transform;
}
