#pragma once

#include <QStringList>

// The ffmpeg input pattern, relative to the datasource folder ffmpeg runs in.
QString videoFramesPattern();

// ffmpeg's arguments for one datasource video: the numbered timestamped PNGs
// at fps frames per second, H.264 at crf, yuv420p, overwriting outputFile.
QStringList ffmpegArguments(int fps, int crf, const QString &outputFile);
