#pragma once

#include <QString>

class QJsonObject;

// Kilometres per picture pixel, pinned to the IAU nominal solar radius.
constexpr double NOMINAL_SUN_RADIUS_KM = 695700.0;

// The text session records carry under "scaleBasis".
QString scaleBasisText();

// A member of an image metadata object as a number: JSON numbers as they are,
// numeric strings parsed, anything else (and non-finite text) 0.
double metadataNumber(const QJsonObject &metadata, const QString &key);

// Kilometres one pixel of a picture pictureWidth pixels wide spans when it shows
// the whole source image; 0 when the metadata carries no usable scale.
double kmPerPixel(const QJsonObject &metadata, int pictureWidth);

// True when "rsun" and "width" are both positive JSON numbers (strings do not count).
bool hasScaleMetadata(const QJsonObject &metadata);
