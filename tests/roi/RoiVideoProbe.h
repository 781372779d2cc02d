#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>

#include "support/VideoProbe.h"

// What ffprobe and ffmpeg tell about a written ROI video.
namespace RoiVideoProbe {

using Info = VideoProbe::Facts;

Info probe(const QString &videoFile);
// Frame index (0-based) of the video decoded to an image; null on failure.
QImage frameAt(const QString &videoFile, int index);
// SHA-256 of every file below the folder, keyed by relative path, for before/after checks.
QMap<QString, QByteArray> checksums(const QString &folder);

} // namespace RoiVideoProbe
