#pragma once

#include "acquisition/VideoFormat.h"
#include "roi/SessionSource.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// The pure pieces of ROI video rendering: frame geometry of the zoom intro,
// cropping and turning, file names and the ffmpeg command line.
namespace Roi {

// The folder inside each datasource folder that holds the numbered ROI frames while a run lasts.
QString temporaryFramesFolderName(); // ".roi_video_frames"

// Letters, digits, "_" and "-" kept; everything else "_", runs of "_" collapsed; "ROI" when nothing is left.
QString sanitizeRoiName(const QString &name);

// "roi_%1_%2": the 0-based ROI index in three digits, then the sanitized name.
QString roiFrameFolderName(int roiIndex, const QString &roiName);
// "frame_%1.png" with six digits.
QString roiFrameFileName(int sequenceNumber);
// "%1__ROI_%2_%3.mp4": the ROI index + 1 in at least two digits; another format has its own extension,
// and a name suffix (a difference video's "_RD") goes before it.
QString roiVideoFileName(const QString &archiveName, int roiIndex, const QString &roiName,
    VideoFormat format = VideoFormat::Mp4, const QString &nameSuffix = QString());

// Intro frames for a zoom of the given length: seconds x fps rounded half away from zero, at least 2.
int introFrameCount(double seconds, int fps);

// One step per saved frame and one per encoded video, capped at the largest 32-bit int.
int progressTotal(const QVector<int> &framesPerSource, int zoomFrames, int roiCount);

// The smallest rectangle of the output's aspect ratio that holds the whole frame, centred on it
// (null for an empty frame or output).
QRectF introStartRect(const QSize &frameSize, const QSize &outputSize);
// View i of count: start to end, eased by smoothstep; the last view is exactly end.
QRectF introViewRect(const QRectF &start, const QRectF &end, int index, int count);
double smoothstep(double t);

// The region of the frame (it may reach outside) scaled to size; what lies outside is black.
QImage renderRegion(const QImage &frame, const QRectF &region, const QSize &size);

// The image scaled to fit size (its aspect kept), centred on black: a cut of a frame of another size.
QImage fitIntoSize(const QImage &image, const QSize &size);

// Turns by the stored rotation: 90 a quarter turn clockwise as stored by the editor ("90 deg clockwise"),
// -90 counter-clockwise. Quarter turns swap width and height.
QImage rotateFrame(const QImage &image, int rotation);

// ffmpeg's arguments for one ROI video, run inside the ROI frame folder.
QStringList roiFfmpegArguments(int fps, int crf, const QString &outputFile);
QStringList roiFfmpegArguments(int fps, const VideoEncodingOptions &options, const QString &outputFile);

// The end of the "ROI video completed" line: the intro length and the rotation when they apply.
QString roiCompletionSuffix(int zoomFrames, double zoomSeconds, int rotation);

// Indexes of the sources to render: every source with frames, or only the current one when it has frames.
QVector<int> renderableSources(const QVector<SessionSource> &sources, bool allSources, int currentIndex);

} // namespace Roi
