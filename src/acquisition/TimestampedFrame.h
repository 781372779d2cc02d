#pragma once

#include <QString>

class QDateTime;
class QImage;
class QJsonObject;

// Writes the video copy of an accepted frame: the image as 32-bit ARGB with the
// timestamp (always), the nickname and the scale bar drawn in, saved as PNG.
// On failure returns false with one of "cannot decode downloaded PNG",
// "cannot create timestamped frame directory", "cannot save timestamped PNG".
bool annotateFrame(const QImage &image, const QString &targetFile, const QDateTime &actualUtc, const QString &nickname,
    const QJsonObject &metadata, bool sourceOverlay, bool scaleOverlay, QString *error = nullptr);
