/*
 * Turns a decoded frame into an annotated PNG on disk. The image is first brought to a 32-bit
 * canvas, then the overlays are drawn, then any event marking, and the result is written through a
 * temporary file that replaces the target only on success. Both public entry points share one
 * path, and each failure ends it with false and a short reason.
 */
#include "acquisition/TimestampedFrame.h"

#include "acquisition/FastPng.h"

#include "annotation/FrameAnnotator.h"
#include "annotation/SolarScale.h"
#include "app/SafeWrite.h"
#include "events/EventMarking.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Returns false so that a caller can set the reason and leave in one statement; a null error
// pointer just drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Reads each scan line as QRgb values, so the image must already be in a 32-bit ARGB layout. The
// first pixel with alpha below 255 ends the scan.
bool everyPixelOpaque(const QImage &argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

} // namespace

QImage timestampedCanvas(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32); // shared; drawing detaches it from the original
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // For opaque pixels the two formats hold the same bytes; only real transparency needs ARGB32.
    if (everyPixelOpaque(argb))
        argb.reinterpretAsFormat(QImage::Format_RGB32);
    return argb;
}

bool annotateFrame(const QImage &image, const QString &targetFile, const QDateTime &actualUtc, const QString &nickname,
    const QJsonObject &metadata, bool sourceOverlay, bool scaleOverlay, QString *error, QImage *annotated,
    const EventMarking *events)
{
    return annotateFrameOverlays(
        image, targetFile, actualUtc, nickname, metadata, true, sourceOverlay, scaleOverlay, error, annotated, events);
}

bool annotateFrameOverlays(const QImage &image, const QString &targetFile, const QDateTime &actualUtc,
    const QString &nickname, const QJsonObject &metadata, bool timestampOverlay, bool sourceOverlay, bool scaleOverlay,
    QString *error, QImage *annotated, const EventMarking *events)
{
    // Refused before the folder or file is touched, so a bad decode leaves nothing on disk.
    if (image.isNull())
        return fail(error, QStringLiteral("cannot decode downloaded PNG"));
    QImage copy = timestampedCanvas(image);
    // Taken from the canvas width and used twice below, for drawing and for the overlay boxes.
    const double km = kmPerPixel(metadata, copy.width());
    drawOverlays(copy, actualUtc, nickname, timestampOverlay, sourceOverlay, scaleOverlay, km);
    // The boxes must be computed from the same flags, time, nickname and scale as the drawing
    // above, or they would describe another layout than the one on the canvas.
    if (events)
        drawEventMarking(copy, *events, metadata, actualUtc,
            overlayBoxes(copy.size(), actualUtc, nickname, timestampOverlay, sourceOverlay, scaleOverlay, km));
    const QFileInfo target(targetFile);
    if (!QDir().mkpath(target.absolutePath()))
        return fail(error, QStringLiteral("cannot create timestamped frame directory"));
    // Through a QSaveFile so that a failed or interrupted save never leaves half a PNG.
    QSaveFile file(target.absoluteFilePath());
    // Qt's own PNG encoder runs only when the fast writer returns false.
    const auto encode
        = [&copy, &file] { return writeFastPng(copy, &file) || copy.save(&file, "PNG", TIMESTAMPED_PNG_QUALITY); };
    // The order matters: a failed open or encode skips the commit, and the QSaveFile then discards
    // its temporary data, leaving an earlier target file as it was.
    if (!file.open(QIODevice::WriteOnly) || !encode() || !commitSaveFile(file))
        return fail(error, QStringLiteral("cannot save timestamped PNG"));
    // Set only after the save succeeded; on failure the caller's image stays unchanged.
    if (annotated)
        *annotated = copy;
    return true;
}
