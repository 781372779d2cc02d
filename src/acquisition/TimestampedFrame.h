#pragma once

#include <QString>

class QDateTime;
class QImage;
class QJsonObject;
struct EventMarking;

// Qt maps a PNG quality q to zlib level (100 - q) * 9 / 91: 80 is level 1, five times faster than
// the default level on solar frames for about a tenth more bytes; 90 and above store uncompressed.
constexpr int TIMESTAMPED_PNG_QUALITY = 80;

// The image the overlays are drawn on: RGB32 when every pixel is opaque (the decoded frame itself,
// without a copy, when it already is RGB32), else an ARGB32 copy that keeps the transparency.
// Either way the pixels equal those of an ARGB32 conversion.
QImage timestampedCanvas(const QImage &image);

// Writes the video copy of an accepted frame: the image with the timestamp (always), the nickname
// and the scale bar drawn in, saved as PNG at zlib level 1. The original is never drawn on.
// On failure returns false with one of "cannot decode downloaded PNG",
// "cannot create timestamped frame directory", "cannot save timestamped PNG".
// The drawn image is handed back through annotated when asked for (the preview shows it).
bool annotateFrame(const QImage &image, const QString &targetFile, const QDateTime &actualUtc, const QString &nickname,
    const QJsonObject &metadata, bool sourceOverlay, bool scaleOverlay, QString *error = nullptr,
    QImage *annotated = nullptr, const EventMarking *events = nullptr);

// The same with the timestamp optional: a re-render may leave it out. events: the solar events to mark.
bool annotateFrameOverlays(const QImage &image, const QString &targetFile, const QDateTime &actualUtc,
    const QString &nickname, const QJsonObject &metadata, bool timestampOverlay, bool sourceOverlay, bool scaleOverlay,
    QString *error = nullptr, QImage *annotated = nullptr, const EventMarking *events = nullptr);
