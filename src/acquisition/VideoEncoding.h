#pragma once

#include "acquisition/VideoFormat.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

// The ffmpeg input pattern, relative to the datasource folder ffmpeg runs in.
QString videoFramesPattern();

// ffmpeg's arguments for one datasource video: the numbered timestamped PNGs
// at fps frames per second, H.264 at crf, yuv420p, overwriting outputFile.
QStringList ffmpegArguments(int fps, int crf, const QString &outputFile);

// How the frames of one video are brought to one size.
struct FrameSizePlan {
    bool ok = false; // false: no video can be made of them; refusal says why
    QSize size; // every frame of the video has this size
    bool mixed = false; // the frames differ in size and are scaled to fit size, black borders
    QString note; // for the log when mixed, e.g. "frames of 2 sizes (13 at 1024 x 1024, 3 at 512 x 512); ..."
    QString refusal;
};

// The size for a video of frames of these sizes, in order: the size most frames have (the larger
// of two equally common ones); frames of another size are scaled to fit it. Refused when there is
// no frame or a frame has no size, and for an animated GIF of mixed sizes, which ffmpeg cannot
// bring to one size without losing frames.
FrameSizePlan planFrameSizes(const QVector<QSize> &sizes, VideoFormat format = VideoFormat::Mp4);

// The sizes of a numbered PNG sequence (pattern relative to folder, numbered from 0 to the first
// missing number), read from the file headers; an unreadable header gives an invalid size.
QVector<QSize> sequenceFrameSizes(const QString &folder, const QString &pattern);

// planFrameSizes over a sequence on disk, its outcome put into *options (frameSize, mixedSizes);
// false with the reason in *refusal. *note is the log line's text when the sizes were mixed.
bool planSequenceEncoding(const QString &folder, const QString &pattern, VideoEncodingOptions *options,
    QString *note = nullptr, QString *refusal = nullptr);
