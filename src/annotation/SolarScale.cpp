/*
 * Turns the "rsun" and "width" of an image's metadata into kilometres per picture pixel, with 0
 * standing for unusable input so callers need to test just one value. kmPerPixel reads through
 * metadataNumber, which also parses numeric strings; hasScaleMetadata reads the JSON directly, so
 * it can say false where kmPerPixel still finds a scale.
 */
#include "annotation/SolarScale.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

QString scaleBasisText()
{
    return QStringLiteral("Helioviewer rsun + IAU nominal solar radius 695700 km");
}

double metadataNumber(const QJsonObject &metadata, const QString &key)
{
    const QJsonValue value = metadata.value(key);
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        // "nan" and "inf" parse, but no caller can do anything sensible with them.
        return ok && std::isfinite(number) ? number : 0.0;
    }
    return 0.0;
}

double kmPerPixel(const QJsonObject &metadata, int pictureWidth)
{
    if (pictureWidth < 1)
        return 0.0;
    const double rsun = metadataNumber(metadata, QStringLiteral("rsun"));
    const double width = metadataNumber(metadata, QStringLiteral("width"));
    if (!(rsun > 0.0 && width > 0.0))
        return 0.0;
    // Grouped this way so every caller gets bit-identical values.
    const double sourcePixelsPerPicturePixel = width / pictureWidth;
    // With rsun 1000 and width 4000 shown 1000 pixels wide, 695.7 km per source pixel times 4
    // gives 2782.8.
    const double kmPerSourcePixel = NOMINAL_SUN_RADIUS_KM / rsun;
    return kmPerSourcePixel * sourcePixelsPerPicturePixel;
}

bool hasScaleMetadata(const QJsonObject &metadata)
{
    return metadata.value(QStringLiteral("rsun")).toDouble(0) > 0.0
        && metadata.value(QStringLiteral("width")).toDouble(0) > 0.0;
}
