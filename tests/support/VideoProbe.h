#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What ffprobe tells about a written video of any format, and single frames decoded by ffmpeg.
namespace VideoProbe {

struct Facts {
    QString codec; // empty when ffprobe failed
    QString formatName; // the container as ffprobe names it ("mov,mp4,...", "matroska,webm", "gif")
    QString pixelFormat;
    QString frameRate; // "25/1"
    QSize size;
    int frames = -1; // decoded frame count
};

Facts probe(const QString &videoFile);
// Frame index (0-based) decoded to an image; null on failure.
QImage frameAt(const QString &videoFile, int index);

} // namespace VideoProbe
