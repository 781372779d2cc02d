/*
 * Collects the stateless helpers of ROI rendering: names of folders and files, frame counts, the
 * geometry of the zoom intro, image scaling and turning, and the ffmpeg arguments. For an intro,
 * introStartRect gives the first view, introViewRect the view of each step, and renderRegion
 * paints that view at the output size. The frame file names and the ffmpeg input pattern have to
 * agree.
 */
#include "roi/RoiRendering.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Roi {

QString temporaryFramesFolderName()
{
    return QStringLiteral(".roi_video_frames");
}

// Other characters than letters, digits, '_' and '-' become '_', and runs of '_' shrink to one: "
// AR 12//3 " gives "AR_12_3". A blank name gives "ROI", but a name of symbols alone gives "_".
QString sanitizeRoiName(const QString &name)
{
    QString safe = name.trimmed();
    for (QChar &c : safe) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    while (safe.contains(QLatin1String("__")))
        safe.replace(QLatin1String("__"), QLatin1String("_"));
    return safe.isEmpty() ? QStringLiteral("ROI") : safe;
}

// The folder uses the zero-based index, the video file the one-based number: index 4 gives
// "roi_004_..." here and "ROI_05" in roiVideoFileName.
QString roiFrameFolderName(int roiIndex, const QString &roiName)
{
    return QStringLiteral("roi_%1_%2").arg(roiIndex, 3, 10, QLatin1Char('0')).arg(sanitizeRoiName(roiName));
}

QString roiFrameFileName(int sequenceNumber)
{
    // Six digits with leading zeros, to match the "frame_%06d.png" pattern in roiFfmpegArguments.
    return QStringLiteral("frame_%1.png").arg(sequenceNumber, 6, 10, QLatin1Char('0'));
}

QString roiVideoFileName(
    const QString &archiveName, int roiIndex, const QString &roiName, VideoFormat format, const QString &nameSuffix)
{
    // One multi-argument arg(): a '%' in the folder name must not be taken for a placeholder.
    return QStringLiteral("%1__ROI_%2_%3%4%5")
        .arg(archiveName, QStringLiteral("%1").arg(roiIndex + 1, 2, 10, QLatin1Char('0')), sanitizeRoiName(roiName),
            nameSuffix, videoFileExtension(format));
}

// At least two frames, one for the full view and one for the ROI. 2.5 s at 25 fps is 62.5 and
// gives 63.
int introFrameCount(double seconds, int fps)
{
    const double frames = std::round(seconds * fps); // std::round rounds halves away from zero
    if (!std::isfinite(frames))
        return 2;
    return int(std::clamp(frames, 2.0, double(std::numeric_limits<int>::max())));
}

// Each pair of source and ROI counts its frames, its intro and one step more. Sources with 10 and
// 20 frames, 5 intro frames and 2 ROIs give (15 + 25) * 2 + 4 = 84. The sum is kept in 64 bits and
// capped to int.
int progressTotal(const QVector<int> &framesPerSource, int zoomFrames, int roiCount)
{
    qint64 total = 0;
    for (int frames : framesPerSource)
        total += (qint64(frames) + zoomFrames) * roiCount;
    total += qint64(framesPerSource.size()) * roiCount;
    return int(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

// The smallest centred rectangle of the output's aspect that holds the whole frame, so it may
// reach past the edges. A 1000 x 1000 frame with a 200 x 100 output gives x -500 and width 2000.
QRectF introStartRect(const QSize &frameSize, const QSize &outputSize)
{
    if (frameSize.isEmpty() || outputSize.isEmpty())
        return QRectF();
    const double frameWidth = frameSize.width();
    const double frameHeight = frameSize.height();
    const double aspect = double(outputSize.width()) / outputSize.height();
    if (aspect >= frameWidth / frameHeight) {
        const double width = frameHeight * aspect;
        return QRectF((frameWidth - width) / 2.0, 0.0, width, frameHeight);
    }
    const double height = frameWidth / aspect;
    return QRectF(0.0, (frameHeight - height) / 2.0, frameWidth, height);
}

double smoothstep(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// Index 0 gives start and count - 1 gives end; a count below 2 goes straight to end. The easing
// slows both ends: with 5 frames, index 1 has t 0.25 but covers only about 0.16 of the way.
QRectF introViewRect(const QRectF &start, const QRectF &end, int index, int count)
{
    const double t = count < 2 ? 1.0 : double(index) / (count - 1);
    const double e = smoothstep(t);
    return QRectF(start.x() + (end.x() - start.x()) * e, start.y() + (end.y() - start.y()) * e,
        start.width() + (end.width() - start.width()) * e, start.height() + (end.height() - start.height()) * e);
}

QImage renderRegion(const QImage &frame, const QRectF &region, const QSize &size)
{
    QImage output(size, QImage::Format_ARGB32);
    output.fill(Qt::black);
    if (frame.isNull() || region.isEmpty() || size.isEmpty())
        return output;
    // Only the part inside the frame is drawn, at its matching place; the rest stays black. For
    // the region x -500, width 2000 at 200 pixels the scale is 0.1, so a frame 1000 wide lands at
    // x 50 with width 100.
    const QRectF visible = region.intersected(QRectF(QPointF(0, 0), QSizeF(frame.size())));
    if (visible.isEmpty())
        return output;
    const double sx = size.width() / region.width();
    const double sy = size.height() / region.height();
    const QRectF target((visible.left() - region.left()) * sx, (visible.top() - region.top()) * sy,
        visible.width() * sx, visible.height() * sy);
    QPainter painter(&output);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame, visible);
    return output;
}

QImage fitIntoSize(const QImage &image, const QSize &size)
{
    if (image.size() == size || image.isNull() || size.isEmpty())
        return image;
    // Keeps the aspect and centres the result between black bars: 400 x 200 into 200 x 200 becomes
    // 200 x 100 at y 50.
    const QSize fitted = image.size().scaled(size, Qt::KeepAspectRatio);
    const QRectF target(
        QPointF((size.width() - fitted.width()) / 2.0, (size.height() - fitted.height()) / 2.0), QSizeF(fitted));
    QImage output(size, QImage::Format_ARGB32);
    output.fill(Qt::black);
    QPainter painter(&output);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.end();
    return output;
}

QImage rotateFrame(const QImage &image, int rotation)
{
    // The reduced angle serves only to catch whole turns, such as 0 or 360, which need no
    // resampling.
    int turned = rotation % 360;
    if (turned < 0)
        turned += 360;
    if (turned == 0)
        return image.copy();
    // Qt's y axis points down, so a positive angle turns the picture clockwise on screen,
    // which is what the editor's "90 deg clockwise" (stored 90) promises.
    QTransform transform;
    transform.rotate(rotation, Qt::ZAxis);
    return image.transformed(transform, Qt::SmoothTransformation);
}

QStringList roiFfmpegArguments(int fps, int crf, const QString &outputFile)
{
    VideoEncodingOptions options;
    options.crf = crf;
    return roiFfmpegArguments(fps, options, outputFile);
}

QStringList roiFfmpegArguments(int fps, const VideoEncodingOptions &options, const QString &outputFile)
{
    return ffmpegVideoArguments(QStringLiteral("frame_%06d.png"), fps, options, outputFile);
}

QString roiCompletionSuffix(int zoomFrames, double zoomSeconds, int rotation)
{
    QString suffix;
    if (zoomFrames > 0)
        suffix += QStringLiteral("; intro zoom %1 s").arg(zoomSeconds, 0, 'f', 1);
    if (rotation != 0)
        suffix += QStringLiteral("; rotation %1 deg").arg(rotation);
    return suffix;
}

// Datasources without frames are left out in both modes, so the result may be empty.
QVector<int> renderableSources(const QVector<SessionSource> &sources, bool allSources, int currentIndex)
{
    QVector<int> selected;
    if (allSources) {
        for (int i = 0; i < sources.size(); ++i) {
            if (!sources.at(i).frames.isEmpty())
                selected.append(i);
        }
    } else if (currentIndex >= 0 && currentIndex < sources.size() && !sources.at(currentIndex).frames.isEmpty()) {
        selected.append(currentIndex);
    }
    return selected;
}

} // namespace Roi
